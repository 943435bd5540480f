#pragma once

#include "app/services/korvi_print_settings.h"
#include "app/services/korvi_print_settings_repository.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
namespace korvi::design {
class KorviBusyButton;
class KorviLabel;
} // namespace korvi::design

// Edits the print settings of the scope that is active when the page is
// made: paper, receipt currency and barcode, logo, the print offer after a
// sale, the direct printing options and the header and footer texts. Nothing
// is stored before "حفظ الإعدادات"; the sample receipt prints the values on
// the screen through the system print dialog.
class PrintSettingsPage final : public QWidget
{
    Q_OBJECT

public:
    struct Services
    {
        // Reads the pharmacy's profile for blank header fields; a failure
        // (or none given) leaves the stored texts as they are.
        std::function<QCoro::Task<QJsonObject>()> readProfile;
        // Opens the printer connections page as a page of its own and
        // completes when it closes; none leaves the printers row disabled.
        std::function<QCoro::Task<>(QWidget *page)> openPrinterConnections;
    };

    // `embedded`: inside the shell's stage, without a title bar (and so
    // without the reset button).
    PrintSettingsPage(KorviPrintSettingsRepository repository, Services services, bool embedded,
                      QWidget *parent = nullptr);
    ~PrintSettingsPage() override;

    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    // The settings as the screen holds them (the five texts trimmed).
    KorviPrintSettings editedSettings() const;

    // The operations of the page's buttons.
    QCoro::Task<> save();
    QCoro::Task<> reset();
    QCoro::Task<> printSample();
    QCoro::Task<> openPrinters();

Q_SIGNALS:
    // After every load (the opening one and the one after a reset).
    void loaded();
    void saveFinished();
    void sampleFinished();
    void printersReturned();

protected:
    // Coming back into view, the page shows what is stored now (another
    // page may have changed it), keeping the values edited here unsaved.
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> load();
    // The stored settings with the header texts filled from the profile
    // read at the last load.
    KorviPrintSettings resolved(const KorviPrintSettings &stored) const;
    // Shows the stored settings with this page's unsaved edits over them.
    void showStored(const KorviPrintSettings &stored);
    QWidget *buildContent();
    void showSettings(const KorviPrintSettings &settings);
    void takeOverDirectPrinting(const KorviPrintSettings &stored);
    void refreshDependentRows();
    void setLoading(bool loading);
    void setSaving(bool saving);
    void launch(QCoro::Task<> task);

    KorviPrintSettingsRepository m_repository;
    Services m_services;
    bool m_embedded = true;
    bool m_loading = true;
    bool m_saving = false;
    // Changed only on the printer connections page.
    std::optional<KorviPrinterDescriptor> m_defaultPrinter;
    // The settings as stored when the screen last showed them: what differs
    // from them on the screen (typed, or filled from the profile) is what
    // this page changed.
    KorviPrintSettings m_shown;
    std::optional<QJsonObject> m_profile;

    QPushButton *m_resetButton = nullptr;
    QStackedWidget *m_stack = nullptr;
    QButtonGroup *m_paper = nullptr;
    QComboBox *m_currency = nullptr;
    QWidget *m_customSymbolRow = nullptr;
    QLineEdit *m_customSymbol = nullptr;
    QButtonGroup *m_barcode = nullptr;
    QCheckBox *m_showLogo = nullptr;
    QCheckBox *m_autoPrompt = nullptr;
    QPushButton *m_printersRow = nullptr;
    korvi::design::KorviLabel *m_printersTitle = nullptr;
    korvi::design::KorviLabel *m_printersLine = nullptr;
    QCheckBox *m_direct = nullptr;
    QCheckBox *m_reconnect = nullptr;
    QCheckBox *m_cut = nullptr;
    QCheckBox *m_drawer = nullptr;
    QWidget *m_pinRow = nullptr;
    QButtonGroup *m_pin = nullptr;
    QLineEdit *m_pharmacyName = nullptr;
    QLineEdit *m_phone = nullptr;
    QPlainTextEdit *m_address = nullptr;
    QPlainTextEdit *m_footer = nullptr;
    korvi::design::KorviBusyButton *m_saveButton = nullptr;
    QPushButton *m_sampleButton = nullptr;
};
