/*
 * Offers an update, downloads it and reports progress and failure, in an ordinary form that can be
 * dismissed and a forced form that cannot. showWindowsUpdateDialog() opens the dialog, and
 * startUpdate() launches runUpdate(), which creates a service for that run and feeds its progress
 * to the bar. The coroutine owns the service while m_running merely points at it, so
 * cancelDownload() can reach it from the buttons and the destructor. When a forced update cannot
 * be installed or fails, showForcedFallback() opens other ways out. The functions at the end adapt
 * the check and the dialog to the hooks the application expects.
 */
#include "app/screens/startup/windows_update_dialog.h"
#include "app/models/timer_wait.h"

#include "app/models/detached_work.h"
#include "app/models/failure_text.h"
#include "app/services/windows_update_service.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::services::WindowsUpdateInfo;
using korvi::services::WindowsUpdateService;

namespace {

Q_LOGGING_CATEGORY(lcUpdateDialog, "korvi.update.dialog")

QString versionLine(const QString &label, const QString &version, qint64 build)
{
    QString line = label + version;
    // A build number below 1 counts as unknown and is left out: version 2.4 with build 57 shows
    // both, with build 0 only 2.4.
    if (build >= 1)
        line += QStringLiteral(" (بناء ") + QString::number(build) + QLatin1Char(')');
    return line;
}

// What the user reads, and the code that names the failure for support.
struct FailureText
{
    QString sentence;
    QString code;
};

// The exception's own text serves as the code, or UPDATE_FAILED if it has none. A failure without
// a user message gets the sentence that belongs to that code.
FailureText failureText(const std::exception_ptr &failure)
{
    const QString code = korvi::whatOf(failure).value_or(QStringLiteral("UPDATE_FAILED"));
    return {
        korvi::userMessageOf(failure).value_or(korvi::services::WindowsUpdateException::sentenceFor(code)),
        code};
}

} // namespace

// Builds all widgets up front and hides those for later states. The buttons differ by form: a
// forced dialog gets sign-out and quit, an ordinary one gets later, so m_later or the other two
// stay null.
WindowsUpdateDialog::WindowsUpdateDialog(WindowsUpdateInfo info, ServiceFactory factory, QWidget *parent)
    : QDialog(parent)
    , m_info(std::move(info))
    , m_factory(std::move(factory))
{
    setObjectName(QStringLiteral("korvi-update-dialog"));
    const bool forced = m_info.forceUpdate;
    // Only a forced update holds the window; an ordinary offer, and its
    // download, leave the counter free to sell.
    setModal(forced);
    setLayoutDirection(Qt::RightToLeft);
    setMaximumWidth(maxWidth);
    {
        // This service is created just to ask whether installing is supported and ends with the
        // block; runUpdate() makes its own. An empty factory means the standard service.
        const std::unique_ptr<WindowsUpdateService> probe =
            m_factory ? m_factory() : std::make_unique<WindowsUpdateService>();
        m_blockedReason = blockedReasonOf(m_info, probe->installSupported());
    }
    const QString title = forced ? QStringLiteral("تحديث إلزامي متوفر") : QStringLiteral("تحديث جديد متوفر");
    setWindowTitle(title);
    // Done before the dialog is shown, because changing window flags on a visible widget hides it.
    if (forced)
        setWindowFlag(Qt::WindowCloseButtonHint, false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(10);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("korvi-update-icon"));
    icon->setPixmap(KorviIcons::pixmap(forced ? u"priority_high" : u"system_update", 28,
                                       QColor::fromRgba(forced ? KorviTheme::error : KorviTheme::tertiary),
                                       devicePixelRatioF()));
    auto *titleLabel = new KorviLabel(title);
    titleLabel->setObjectName(QStringLiteral("korvi-update-title"));
    titleLabel->setFont(KorviTypography::font(800, 18));
    heading->addWidget(icon);
    heading->addWidget(titleLabel, 1);
    layout->addLayout(heading);

    auto *body = new KorviLabel(
        versionLine(QStringLiteral("النسخة الحالية: "), m_info.currentVersion, m_info.currentBuild) +
        QLatin1Char('\n') +
        versionLine(QStringLiteral("النسخة الجديدة: "), m_info.latestVersion, m_info.latestBuild) +
        QLatin1Char('\n') + QStringLiteral("الحجم: ") + korvi::ui::leftToRightRun(m_info.sizeLabel()));
    body->setObjectName(QStringLiteral("korvi-update-body"));
    body->setWordWrap(true);
    layout->addWidget(body);

    // Date and notes are optional; an empty value adds no row, so no heading stands without
    // content.
    if (!m_info.publishedAt.isEmpty()) {
        auto *published = new KorviLabel(publishedText(m_info.publishedAt));
        published->setObjectName(QStringLiteral("korvi-update-published"));
        layout->addWidget(published);
    }
    if (!m_info.releaseNotes.isEmpty()) {
        auto *notesHeading = new KorviLabel(QStringLiteral("ملاحظات التحديث:"));
        notesHeading->setObjectName(QStringLiteral("korvi-update-notes-heading"));
        notesHeading->setFont(KorviTypography::font(700, 14));
        layout->addWidget(notesHeading);
        auto *notes = new QVBoxLayout;
        notes->setSpacing(2);
        // Shows at most shownNotes entries; any beyond that are left out without a hint.
        const qsizetype count = std::min<qsizetype>(m_info.releaseNotes.size(), shownNotes);
        for (qsizetype i = 0; i < count; ++i) {
            auto *line = new KorviLabel(QStringLiteral("• ") + m_info.releaseNotes.at(i));
            line->setObjectName(QStringLiteral("korvi-update-note-%1").arg(i));
            line->setWordWrap(true);
            notes->addWidget(line);
        }
        layout->addLayout(notes);
    }

    // A blocking reason wins over the test-mode text, and that over the ordinary one, so the user
    // first reads why the button cannot work.
    m_note = new KorviLabel(
        !m_blockedReason.isEmpty() ? m_blockedReason
        : m_info.testMode          ? QStringLiteral("وضع اختبار: سيتم تنزيل الملف والتحقق منه فقط بدون تثبيت.")
                                   : QStringLiteral("سيتم تنزيل التحديث وتثبيته من داخل البرنامج بدون فتح المتصفح."));
    m_note->setObjectName(QStringLiteral("korvi-update-status"));
    m_note->setWordWrap(true);
    m_note->setFont(KorviTypography::font(700, 12));
    QPalette grey = m_note->palette();
    grey.setColor(QPalette::WindowText, QColor::fromRgba(KorviTheme::onSurfaceVariant));
    m_note->setPalette(grey);
    layout->addWidget(m_note);
    // The failure's code, for whoever helps the user.
    m_detail = new KorviLabel;
    m_detail->setObjectName(QStringLiteral("korvi-update-detail"));
    m_detail->setWordWrap(true);
    m_detail->setFont(KorviTypography::font(400, 11));
    m_detail->setPalette(grey);
    // Selectable so that the user can copy the code.
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_detail->hide();
    layout->addWidget(m_detail);

    m_bar = new QProgressBar;
    m_bar->setObjectName(QStringLiteral("korvi-update-progress"));
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    m_bar->hide();
    m_barLabel = new KorviLabel;
    m_barLabel->setObjectName(QStringLiteral("korvi-update-progress-label"));
    m_barLabel->hide();
    layout->addWidget(m_bar);
    layout->addWidget(m_barLabel);
    layout->addSpacing(6);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    actions->addStretch(1);
    if (forced) {
        // Only once the update cannot be installed: then the user may sign
        // out or quit rather than stay before a dialog that leads nowhere.
        m_signOutButton = new QPushButton(QStringLiteral("تسجيل الخروج"));
        m_signOutButton->setObjectName(QStringLiteral("korvi-update-sign-out"));
        KorviTheme::setRole(m_signOutButton, KorviTheme::Role::TextButton);
        connect(m_signOutButton, &QPushButton::clicked, this, [this] {
            // Copied to a local first, so the callback can still be run whatever cancelling and
            // closing do to the dialog and its members.
            const std::function<void()> signOut = m_signOut;
            cancelDownload();
            // Calls the base class by name, because the override of reject() refuses to close a
            // forced dialog.
            QDialog::reject();
            if (signOut)
                signOut();
        });
        m_signOutButton->hide();
        actions->addWidget(m_signOutButton);
        m_quitButton = new QPushButton(QStringLiteral("إغلاق البرنامج"));
        m_quitButton->setObjectName(QStringLiteral("korvi-update-quit"));
        KorviTheme::setRole(m_quitButton, KorviTheme::Role::TextButton);
        connect(m_quitButton, &QPushButton::clicked, this, [this] {
            cancelDownload();
            QCoreApplication::quit();
        });
        m_quitButton->hide();
        actions->addWidget(m_quitButton);
    } else {
        m_later = new QPushButton(QStringLiteral("لاحقاً"));
        m_later->setObjectName(QStringLiteral("korvi-update-later"));
        KorviTheme::setRole(m_later, KorviTheme::Role::TextButton);
        // Goes through the virtual reject(), so the override runs and also ends a download in
        // progress.
        connect(m_later, &QPushButton::clicked, this, &QDialog::reject);
        actions->addWidget(m_later);
    }
    m_cancel = new QPushButton(QStringLiteral("إلغاء التنزيل"));
    m_cancel->setObjectName(QStringLiteral("korvi-update-cancel"));
    KorviTheme::setRole(m_cancel, KorviTheme::Role::TextButton);
    connect(m_cancel, &QPushButton::clicked, this, &WindowsUpdateDialog::cancelDownload);
    m_cancel->hide();
    actions->addWidget(m_cancel);
    m_start =
        new QPushButton(m_info.testMode ? QStringLiteral("اختبار التنزيل") : QStringLiteral("تحديث الآن"));
    m_start->setObjectName(QStringLiteral("korvi-update-start"));
    m_start->setIcon(KorviIcons::icon(m_info.testMode ? u"verified" : u"system_update",
                                      QColor::fromRgba(KorviTheme::onPrimary), 20));
    KorviTheme::setRole(m_start, KorviTheme::Role::FilledButton);
    // setBusy() applies the same condition after a run, so an update that cannot be installed does
    // not become startable later.
    m_start->setEnabled(installable());
    connect(m_start, &QPushButton::clicked, this, &WindowsUpdateDialog::startUpdate);
    actions->addWidget(m_start);
    layout->addLayout(actions);

    // Has to follow the creation of the buttons it reveals and precede resize(), so that the
    // height hint counts them. The sign-out button waits for setSignOut(), as no callback exists
    // yet.
    if (forced && !installable())
        showForcedFallback();
    resize(maxWidth, sizeHint().height());
}

WindowsUpdateDialog::~WindowsUpdateDialog()
{
    // A download that outlives its dialog would have nobody to report to.
    cancelDownload();
}

// The download link is checked first because test mode needs it too; support for installing
// matters only outside test mode. An empty result means that nothing blocks the update.
QString WindowsUpdateDialog::blockedReasonOf(const WindowsUpdateInfo &info, bool installSupported)
{
    if (!info.hasValidDownload())
        return QStringLiteral("لا يمكن تنزيل هذا التحديث من داخل البرنامج: رابط ملفه ليس رابطاً آمناً "
                              "(https). ثبّت النسخة الجديدة يدوياً من ملف التثبيت، أو أبلغ مسؤول النظام.");
    if (!info.testMode && !installSupported)
        return QStringLiteral("لا يمكن تثبيت التحديث من داخل البرنامج على هذا الجهاز. ثبّت النسخة الجديدة "
                              "يدوياً من ملف التثبيت.");
    return {};
}

QString WindowsUpdateDialog::forcedFallbackText()
{
    return QStringLiteral("هذا التحديث إلزامي: إن تعذر تثبيته من هنا فثبّت النسخة الجديدة يدوياً من ملف "
                          "التثبيت (اطلبه من مسؤول النظام)، أو سجّل الخروج أو أغلق البرنامج.");
}

QString WindowsUpdateDialog::cancelledNote()
{
    return QStringLiteral("أُلغي تنزيل التحديث، ولم يُحفظ منه شيء.");
}

QString WindowsUpdateDialog::downloadDoneText()
{
    return QStringLiteral("اكتمل التنزيل");
}

// May be called after the fallback has appeared, as happens when the constructor shows it; the
// button is then revealed here. An empty callback keeps it hidden, since it would sign nobody out.
void WindowsUpdateDialog::setSignOut(std::function<void()> signOut)
{
    m_signOut = std::move(signOut);
    if (m_signOutButton != nullptr)
        m_signOutButton->setVisible(m_fallbackShown && m_signOut);
}

void WindowsUpdateDialog::showForcedFallback()
{
    // An ordinary update leaves at once, so runUpdate() can call this after any failure without
    // testing the form.
    if (!m_info.forceUpdate)
        return;
    m_fallbackShown = true;
    // Puts the general advice above a failure code already there. runUpdate() clears the label at
    // the start of each run, so texts from several attempts do not pile up.
    m_detail->setText(m_detail->text().isEmpty()
                          ? forcedFallbackText()
                          : forcedFallbackText() + QLatin1Char('\n') + m_detail->text());
    m_detail->show();
    if (m_signOutButton != nullptr && m_signOut)
        m_signOutButton->show();
    if (m_quitButton != nullptr)
        m_quitButton->show();
}

void WindowsUpdateDialog::cancelDownload()
{
    // Null means no run is active, so calling this from any exit path, even twice, does no harm.
    // The run itself ends in runUpdate(), which clears the pointer and releases the service.
    if (m_running != nullptr)
        m_running->dispose();
}

QString WindowsUpdateDialog::publishedText(const QString &publishedAt)
{
    return QStringLiteral("تاريخ الإصدار: ") + korvi::ui::leftToRightRun(publishedAt);
}

QString WindowsUpdateDialog::note() const
{
    return m_note->text();
}

QString WindowsUpdateDialog::failurePrefix()
{
    return QStringLiteral("فشل التحديث: ");
}

QString WindowsUpdateDialog::testSuccessNote()
{
    return QStringLiteral("نجح اختبار التنزيل والتحقق من SHA256. لم يتم التثبيت لأن manifest في وضع اختبار.");
}

bool WindowsUpdateDialog::dismissible() const
{
    return !m_info.forceUpdate;
}

// Escape and closing the window both arrive here through QDialog, so refusing here covers them;
// the two overrides below also stop those events earlier.
void WindowsUpdateDialog::reject()
{
    // A forced update stays on screen; leaving an ordinary one ends its
    // download.
    if (!dismissible())
        return;
    cancelDownload();
    QDialog::reject();
}

void WindowsUpdateDialog::closeEvent(QCloseEvent *event)
{
    if (!dismissible()) {
        event->ignore();
        return;
    }
    // The base class calls the virtual reject() for a visible dialog, so closing an ordinary offer
    // cancels its download as well.
    QDialog::closeEvent(event);
}

void WindowsUpdateDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && !dismissible()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void WindowsUpdateDialog::startUpdate()
{
    // m_busy is set before the first suspension in runUpdate(), so a second click finds it set and
    // starts no second download.
    if (m_busy || !installable())
        return;
    // The task runs on its own; every step after an await checks that the
    // dialog still exists.
    korvi::runDetached(runUpdate(), "Update run failed", lcUpdateDialog());
}

// Carries one attempt from the click to its result. The service lives in this coroutine's frame
// and so outlasts a dialog destroyed in mid-download; after the wait, members may be touched only
// once self has been tested.
QCoro::Task<> WindowsUpdateDialog::runUpdate()
{
    QPointer<WindowsUpdateDialog> self(this);
    setBusy(true);
    // A negative value means unknown progress, so the bar runs without a percentage until the
    // first sizes arrive.
    setProgress(-1);
    m_note->setText(QStringLiteral("جاري تنزيل التحديث من السيرفر..."));
    m_detail->clear();
    m_detail->hide();

    std::unique_ptr<WindowsUpdateService> service =
        m_factory ? m_factory() : std::make_unique<WindowsUpdateService>();
    // Published before the download starts, so that a cancel can reach the service as soon as it
    // works.
    m_running = service.get();
    std::optional<korvi::services::WindowsUpdateInstallResult> result;
    std::exception_ptr failure;
    try {
        // The callback holds the guarded pointer, so a progress report after the dialog has gone
        // is ignored. A total below 1 means the size is unknown and gives -1; 512 of 2048 bytes
        // gives 0.25.
        auto running = service->downloadAndInstall(m_info, [self](qint64 received, qint64 total) {
            if (self)
                self->setProgress(total < 1 ? -1.0 : double(received) / double(total));
        });
        result = co_await std::move(running);
    } catch (...) {
        // Stored instead of handled on the spot, so success and failure share the same release of
        // the service below.
        failure = std::current_exception();
    }
    // Cleared before the service is destroyed; otherwise a later cancelDownload() would call into
    // a freed object.
    if (self)
        m_running = nullptr;
    service->dispose();
    service.reset();
    if (!self)
        co_return;

    if (failure) {
        // Frees the start button again, so the user can retry after a failure or a cancel.
        setBusy(false);
        const FailureText text = failureText(failure);
        qCWarning(lcUpdateDialog, "Update failed: %s", qPrintable(text.code));
        // A cancel arrives as a failure with its own code. It gets a neutral note, without a code
        // line or a snack bar, as the user asked for it.
        if (text.code == QLatin1String(WindowsUpdateService::cancelledCode)) {
            m_note->setText(cancelledNote());
        } else {
            m_note->setText(failurePrefix() + text.sentence);
            m_detail->setText(QStringLiteral("الرمز: ") + korvi::ui::leftToRightRun(text.code));
            m_detail->show();
            KorviSnackBar::show(this, failurePrefix() + text.sentence);
        }
        showForcedFallback();
        co_return;
    }
    // Outside test mode the program is ending; nothing more to show.
    if (!result || !result->testMode)
        co_return;
    // The order matters: setBusy(false) hides the bar and its label and setProgress() writes a
    // percentage, so both are shown again afterwards and the label text is replaced last.
    setBusy(false);
    setProgress(1.0);
    m_bar->show();
    m_barLabel->setText(downloadDoneText());
    m_barLabel->show();
    m_note->setText(testSuccessNote());
    KorviSnackBar::show(this, QStringLiteral("تم تنزيل التحديث الاختباري والتحقق منه: ") +
                                  korvi::ui::leftToRightRun(result->path));
}

// Ties the cancel button, bar and label to a running download. The start button also needs
// installable(), so the end of a run alone does not enable it.
void WindowsUpdateDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_cancel->setVisible(busy);
    m_start->setEnabled(!busy && installable());
    m_bar->setVisible(busy);
    m_barLabel->setVisible(busy);
}

void WindowsUpdateDialog::setProgress(double progress)
{
    // Any negative value becomes exactly -1, the mark for unknown; others are limited to 0 to 1,
    // so 1.2 counts as full.
    m_progress = progress < 0 ? -1.0 : std::clamp(progress, 0.0, 1.0);
    if (m_progress < 0) {
        // In Qt a range from 0 to 0 turns the bar into a moving busy indicator.
        m_bar->setRange(0, 0);
        m_barLabel->setText(QStringLiteral("جاري التحميل..."));
        return;
    }
    const int percent = int(std::lround(m_progress * 100.0));
    // The bar has 1000 steps so that it moves more smoothly than the whole percent in the label:
    // 0.3333 sets the bar to 333 and the label to 33%. Setting the range again also ends the busy
    // indicator.
    m_bar->setRange(0, 1000);
    m_bar->setValue(int(std::lround(m_progress * 1000.0)));
    m_barLabel->setText(QStringLiteral("جاري التحميل ") +
                        korvi::ui::leftToRightRun(QString::number(percent) + QStringLiteral("%")));
}

// The task ends when the dialog has closed, or at once if an offer is already on screen; the new
// info, factory and callback are then dropped.
QCoro::Task<> showWindowsUpdateDialog(QWidget *context, WindowsUpdateInfo info,
                                      WindowsUpdateDialog::ServiceFactory factory,
                                      std::function<void()> signOut)
{
    // The top-level window becomes the parent. Without a context there is no owner, so the search
    // for an open offer is skipped.
    QWidget *owner = context != nullptr ? context->window() : nullptr;
    // One offer at a time: a second check while one is shown brings it
    // forward rather than stacking another.
    if (owner != nullptr) {
        // Direct children are enough, since each dialog made below has this same window as its
        // parent.
        const auto shown = owner->findChildren<WindowsUpdateDialog *>(Qt::FindDirectChildrenOnly);
        for (WindowsUpdateDialog *open : shown) {
            if (open->isVisible()) {
                open->raise();
                open->activateWindow();
                co_return;
            }
        }
    }
    auto *dialog = new WindowsUpdateDialog(std::move(info), std::move(factory), owner);
    // Set before the dialog opens, so a forced update that is blocked from the start already
    // offers sign-out when it appears.
    dialog->setSignOut(std::move(signOut));
    if (dialog->isModal()) {
        auto waiting = korvi::ui::openAndWait(dialog);
        co_await std::move(waiting);
        co_return;
    }
    // An ordinary offer stays in front of its window without holding it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Turns the destruction of the dialog into a timeout on the next pass of the event loop, so
    // this coroutine does not resume from inside the dialog's destructor. The timer is also the
    // connection's context, so the link goes if the timer goes first.
    const auto relay = std::make_unique<QTimer>();
    relay->setSingleShot(true);
    QTimer *timer = relay.get();
    QObject::connect(dialog, &QObject::destroyed, timer, [timer] { timer->start(0); });
    // The wait is set up before show(), so it is in place before the user can close the dialog.
    auto ended = korvi::nextTimeout(timer);
    dialog->show();
    co_await std::move(ended);
}

namespace {

QCoro::Task<std::optional<KorviPharmacyApp::AvailableUpdate>> checkForWindowsUpdate()
{
    // Lives in the coroutine's frame, so it stays alive until the check has answered. An exception
    // from the check passes on to whoever awaits the task.
    WindowsUpdateService service;
    auto checking = service.check();
    const std::optional<WindowsUpdateInfo> info = co_await std::move(checking);
    if (!info)
        co_return std::nullopt;
    co_return KorviPharmacyApp::AvailableUpdate{info->latestVersion, *info};
}

} // namespace

KorviPharmacyApp::UpdateCheck windowsUpdateCheck()
{
    return checkForWindowsUpdate;
}

KorviPharmacyApp::UpdateDialog windowsUpdateDialog()
{
    // Returns without waiting: the dialog runs as detached work, and its failures go to the log
    // category of this dialog.
    return [](QWidget *window, const KorviPharmacyApp::AvailableUpdate &update) {
        if (!update.info)
            return;
        // The application that owns the session signs it out.
        QPointer<KorviPharmacyApp> app =
            window != nullptr ? qobject_cast<KorviPharmacyApp *>(window) : nullptr;
        // The window may merely contain the application widget instead of being it, so its
        // descendants are searched next. If neither gives one, signOut stays empty and the dialog
        // keeps its sign-out button hidden.
        if (!app && window != nullptr)
            app = window->findChild<KorviPharmacyApp *>();
        std::function<void()> signOut;
        if (app) {
            // Captures the guarded pointer and tests it again on use, since the application widget
            // may be gone by the time the user clicks.
            signOut = [app] {
                if (app)
                    korvi::runDetached(app->logout(), "Sign-out from the update dialog failed",
                                       lcUpdateDialog());
            };
        }
        korvi::runDetached(showWindowsUpdateDialog(window, *update.info, {}, std::move(signOut)),
                           "Update run failed", lcUpdateDialog());
    };
}
