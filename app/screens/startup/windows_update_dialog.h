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
// mode only downloads and verifies). A download can always be cancelled
// (its partial file goes). An ordinary offer does not hold the window: it
// stays in front without blocking it, and leaving it cancels its download.
// A forced update cannot be dismissed; when it cannot be installed here
// (no installer on this system, a link that is not https, a failed or
// cancelled download) the dialog says how to install it by hand and offers
// to sign out or quit instead.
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
    // Ends a running download; the dialog stays and may try again.
    void cancelDownload();
    // What "تسجيل الخروج" does; none: the button is not offered.
    void setSignOut(std::function<void()> signOut);
    // Whether this offer can be installed (or, in test mode, tried) here.
    bool installable() const { return m_blockedReason.isEmpty(); }

    static QString failurePrefix();
    // The release date line; a date with its time ("2026-12-14T09:30:00Z")
    // stays left to right inside the Arabic line.
    static QString publishedText(const QString &publishedAt);
    static QString testSuccessNote();
    static QString cancelledNote();
    static QString downloadDoneText();
    // Why an offer cannot be taken here; empty when it can.
    static QString blockedReasonOf(const korvi::services::WindowsUpdateInfo &info, bool installSupported);
    // Said under a forced update that could not be installed.
    static QString forcedFallbackText();

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> runUpdate();
    void setBusy(bool busy);
    void setProgress(double progress);
    bool dismissible() const;
    void showForcedFallback();

    korvi::services::WindowsUpdateInfo m_info;
    ServiceFactory m_factory;
    bool m_busy = false;
    double m_progress = -1;
    korvi::design::KorviLabel *m_note = nullptr;
    QProgressBar *m_bar = nullptr;
    korvi::design::KorviLabel *m_barLabel = nullptr;
    korvi::design::KorviLabel *m_detail = nullptr;
    QPushButton *m_later = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_signOutButton = nullptr;
    QPushButton *m_quitButton = nullptr;
    std::function<void()> m_signOut;
    QString m_blockedReason;
    // The way out of a forced update that cannot be installed is shown.
    bool m_fallbackShown = false;
    // The service of the download in progress, owned by its run.
    korvi::services::WindowsUpdateService *m_running = nullptr;
};

// Shows the dialog over the window holding `context` and ends when it is
// closed. When that window already shows one, it is brought to the front
// instead. `signOut` is offered under a forced update that cannot be
// installed.
QCoro::Task<> showWindowsUpdateDialog(QWidget *context, korvi::services::WindowsUpdateInfo info,
                                      WindowsUpdateDialog::ServiceFactory factory = {},
                                      std::function<void()> signOut = {});

// The program's own update check and dialog for the start-up prompt and the
// shell's command: a new service for each check, the dialog over the window.
KorviPharmacyApp::UpdateCheck windowsUpdateCheck();
KorviPharmacyApp::UpdateDialog windowsUpdateDialog();
