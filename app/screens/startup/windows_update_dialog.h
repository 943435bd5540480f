#pragma once

#include "app/screens/startup/korvi_pharmacy_app.h"
#include "app/services/windows_update_info.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace korvi::services {
class WindowsUpdateService;
} // namespace korvi::services
namespace korvi::design {
class KorviLabel;
} // namespace korvi::design

// The offer of a new Windows build: what runs, what is on offer and its
// notes, and the button that downloads, verifies and installs it (in test
// mode only downloads and verifies). A forced update can be left only by
// installing it: Escape, the window's close button and "لاحقاً" are gone.
// While a download runs the dialog cannot be closed either.
class WindowsUpdateDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int maxWidth = 500;
    static constexpr int shownNotes = 5;
    // A new service for each attempt; none: the build's own.
    using ServiceFactory = std::function<std::unique_ptr<korvi::services::WindowsUpdateService>()>;

    explicit WindowsUpdateDialog(korvi::services::WindowsUpdateInfo info, ServiceFactory factory = {},
                                 QWidget *parent = nullptr);
    ~WindowsUpdateDialog() override;

    bool busy() const { return m_busy; }
    // Between 0 and 1; negative while the total is unknown.
    double progress() const { return m_progress; }
    QString note() const;

    // The main button's action.
    void startUpdate();

    static QString failurePrefix();
    // The release date line; a date with its time ("2026-12-14T09:30:00Z")
    // stays left to right inside the Arabic line.
    static QString publishedText(const QString &publishedAt);
    static QString testSuccessNote();

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> runUpdate();
    void setBusy(bool busy);
    void setProgress(double progress);
    bool dismissible() const;

    korvi::services::WindowsUpdateInfo m_info;
    ServiceFactory m_factory;
    bool m_busy = false;
    double m_progress = -1;
    korvi::design::KorviLabel *m_note = nullptr;
    QProgressBar *m_bar = nullptr;
    korvi::design::KorviLabel *m_barLabel = nullptr;
    QPushButton *m_later = nullptr;
    QPushButton *m_start = nullptr;
};

// Shows the dialog over the window holding `context` and ends when it is
// closed.
QCoro::Task<> showWindowsUpdateDialog(QWidget *context, korvi::services::WindowsUpdateInfo info,
                                      WindowsUpdateDialog::ServiceFactory factory = {});

// The program's own update check and dialog for the start-up prompt and the
// shell's command: a new service for each check, the dialog over the window.
KorviPharmacyApp::UpdateCheck windowsUpdateCheck();
KorviPharmacyApp::UpdateDialog windowsUpdateDialog();
