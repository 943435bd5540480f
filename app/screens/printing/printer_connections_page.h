#pragma once

#include "app/services/korvi_print_settings.h"
#include "app/services/korvi_print_settings_repository.h"
#include "app/services/korvi_printer_failure_kind.h"
#include "app/services/thermal/korvi_printer_device.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class KorviEscPosPrinterService;
class QPushButton;
class QVBoxLayout;
namespace korvi::design {
class KorviLabel;
}

// The direct printers: discovers USB and Bluetooth LE thermal printers,
// links one and makes it the default printer of the print settings (which
// switches direct printing on), unlinks printers, cancels the default and
// tests the default printer (test page, feed and cut, drawer pulse). Every
// printer operation goes through the process's direct printing service; the
// settings belong to the scope that was active when the page was made.
class PrinterConnectionsPage final : public QWidget
{
    Q_OBJECT

public:
    // `embedded`: inside the shell's stage, without a title bar of its own.
    PrinterConnectionsPage(KorviPrintSettingsRepository repository, bool embedded, QWidget *parent = nullptr);
    // Leaves the device stream and stops a running discovery, unawaited.
    ~PrinterConnectionsPage() override;

    static QString title();
    // Opens the page as a page of its own over the window of `opener`
    // (window-modal) and completes when it closes.
    static QCoro::Task<> openAsPage(QWidget *opener, KorviPrintSettingsRepository repository);

    // The sentence shown for a failed printer operation or discovery: a
    // direct-print failure's own, else the one of the printer's failure kind.
    static QString friendlyText(const std::exception_ptr &failure);
    static QString friendlyText(KorviPrinterFailureKind kind);

    bool isLoading() const { return m_loading; }
    bool isScanning() const { return m_scanning; }
    const QString &errorText() const { return m_errorText; }
    const QString &busyPrinter() const { return m_busyPrinter; }
    const QList<KorviPrinterDevice> &devices() const { return m_devices; }
    const KorviPrintSettings &settings() const { return m_settings; }

    // The operations of the page's buttons.
    QCoro::Task<> scan();
    void stopScan();
    QCoro::Task<> link(KorviPrinterDevice device);
    // The roll the printer being linked prints on; none when the user
    // closed the question.
    QCoro::Task<std::optional<KorviPaperSize>> rollWidthFor(KorviPrinterDescriptor printer);
    QCoro::Task<> unlink(KorviPrinterDevice device);
    QCoro::Task<> clearDefault();
    QCoro::Task<> testPrint();
    QCoro::Task<> cutPaper();
    QCoro::Task<> openDrawer();

Q_SIGNALS:
    void loaded();
    void scanFinished();
    // After a link, an unlink, the cancelled default or a printer test,
    // failed or not (and after the drawer question was declined).
    void operationFinished();
    // The back button of the page's own title bar.
    void closeRequested();

protected:
    // Coming back into view, the page shows the settings as stored now.
    void showEvent(QShowEvent *event) override;

private:
    using HardwareAction = std::function<QCoro::Task<>(const KorviPrintSettings &)>;

    QCoro::Task<> initialize();
    QCoro::Task<> runHardwareAction(HardwareAction action, QString successText);
    void onDevices(const QList<KorviPrinterDevice> &devices);
    void onDevicesFailed(KorviPrinterFailureKind kind, const QString &detail);
    void render();
    void renderDefaultCard();
    QWidget *buildDeviceArea();
    QWidget *deviceRow(const KorviPrinterDevice &device, QWidget *parent);
    // The failure of one way of reaching printers, above the printers the
    // others found.
    QWidget *errorBeside(QWidget *parent);
    void launch(QCoro::Task<> task);
    void notify(const QString &text);

    KorviPrintSettingsRepository m_repository;
    KorviEscPosPrinterService &m_service;
    bool m_embedded = true;
    KorviPrintSettings m_settings;
    QList<KorviPrinterDevice> m_devices;
    bool m_loading = true;
    bool m_scanning = false;
    QString m_errorText;
    QString m_busyPrinter;

    QPushButton *m_scanButton = nullptr;
    QPushButton *m_rescanButton = nullptr;
    korvi::design::KorviLabel *m_defaultLine = nullptr;
    QWidget *m_defaultActions = nullptr;
    QList<QPushButton *> m_defaultButtons;
    QVBoxLayout *m_deviceColumn = nullptr;
    QWidget *m_deviceArea = nullptr;
};
