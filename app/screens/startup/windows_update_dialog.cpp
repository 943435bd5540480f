#include "app/screens/startup/windows_update_dialog.h"

#include "app/models/detached_work.h"
#include "app/services/windows_update_service.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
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
    if (build >= 1)
        line += QStringLiteral(" (بناء ") + QString::number(build) + QLatin1Char(')');
    return line;
}

QString failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("UPDATE_FAILED");
    }
}

} // namespace

WindowsUpdateDialog::WindowsUpdateDialog(WindowsUpdateInfo info, ServiceFactory factory, QWidget *parent)
    : QDialog(parent)
    , m_info(std::move(info))
    , m_factory(std::move(factory))
{
    setObjectName(QStringLiteral("korvi-update-dialog"));
    setModal(true);
    setLayoutDirection(Qt::RightToLeft);
    setMaximumWidth(maxWidth);
    const bool forced = m_info.forceUpdate;
    const QString title = forced ? QStringLiteral("تحديث إلزامي متوفر") : QStringLiteral("تحديث جديد متوفر");
    setWindowTitle(title);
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
        const qsizetype count = std::min<qsizetype>(m_info.releaseNotes.size(), shownNotes);
        for (qsizetype i = 0; i < count; ++i) {
            auto *line = new KorviLabel(QStringLiteral("• ") + m_info.releaseNotes.at(i));
            line->setObjectName(QStringLiteral("korvi-update-note-%1").arg(i));
            line->setWordWrap(true);
            notes->addWidget(line);
        }
        layout->addLayout(notes);
    }

    m_note = new KorviLabel(
        m_info.testMode ? QStringLiteral("وضع اختبار: سيتم تنزيل الملف والتحقق منه فقط بدون تثبيت.")
                        : QStringLiteral("سيتم تنزيل التحديث وتثبيته من داخل البرنامج بدون فتح المتصفح."));
    m_note->setObjectName(QStringLiteral("korvi-update-status"));
    m_note->setWordWrap(true);
    m_note->setFont(KorviTypography::font(700, 12));
    QPalette grey = m_note->palette();
    grey.setColor(QPalette::WindowText, QColor::fromRgba(KorviTheme::onSurfaceVariant));
    m_note->setPalette(grey);
    layout->addWidget(m_note);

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
    if (!forced) {
        m_later = new QPushButton(QStringLiteral("لاحقاً"));
        m_later->setObjectName(QStringLiteral("korvi-update-later"));
        KorviTheme::setRole(m_later, KorviTheme::Role::TextButton);
        connect(m_later, &QPushButton::clicked, this, &QDialog::reject);
        actions->addWidget(m_later);
    }
    m_start =
        new QPushButton(m_info.testMode ? QStringLiteral("اختبار التنزيل") : QStringLiteral("تحديث الآن"));
    m_start->setObjectName(QStringLiteral("korvi-update-start"));
    m_start->setIcon(KorviIcons::icon(m_info.testMode ? u"verified" : u"system_update",
                                      QColor::fromRgba(KorviTheme::onPrimary), 20));
    KorviTheme::setRole(m_start, KorviTheme::Role::FilledButton);
    m_start->setEnabled(m_info.hasValidDownload());
    connect(m_start, &QPushButton::clicked, this, &WindowsUpdateDialog::startUpdate);
    actions->addWidget(m_start);
    layout->addLayout(actions);

    resize(maxWidth, sizeHint().height());
}

WindowsUpdateDialog::~WindowsUpdateDialog() = default;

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
    return !m_info.forceUpdate && !m_busy;
}

void WindowsUpdateDialog::reject()
{
    // A forced update stays on screen; a running download ends first.
    if (dismissible())
        QDialog::reject();
}

void WindowsUpdateDialog::closeEvent(QCloseEvent *event)
{
    if (!dismissible()) {
        event->ignore();
        return;
    }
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
    if (m_busy || !m_info.hasValidDownload())
        return;
    // The task runs on its own; every step after an await checks that the
    // dialog still exists.
    korvi::runDetached(runUpdate(), "Update run failed", lcUpdateDialog());
}

QCoro::Task<> WindowsUpdateDialog::runUpdate()
{
    QPointer<WindowsUpdateDialog> self(this);
    setBusy(true);
    setProgress(-1);
    m_note->setText(QStringLiteral("جاري تنزيل التحديث من السيرفر..."));

    std::unique_ptr<WindowsUpdateService> service =
        m_factory ? m_factory() : std::make_unique<WindowsUpdateService>();
    std::optional<korvi::services::WindowsUpdateInstallResult> result;
    std::exception_ptr failure;
    try {
        auto running = service->downloadAndInstall(m_info, [self](qint64 received, qint64 total) {
            if (self)
                self->setProgress(total < 1 ? -1.0 : double(received) / double(total));
        });
        result = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    service->dispose();
    service.reset();
    if (!self)
        co_return;

    if (failure) {
        setBusy(false);
        const QString text = failurePrefix() + failureText(failure);
        m_note->setText(text);
        KorviSnackBar::show(this, text);
        co_return;
    }
    // Outside test mode the program is ending; nothing more to show.
    if (!result || !result->testMode)
        co_return;
    setBusy(false);
    setProgress(1.0);
    m_bar->show();
    m_barLabel->show();
    m_note->setText(testSuccessNote());
    KorviSnackBar::show(this, QStringLiteral("تم تنزيل التحديث الاختباري والتحقق منه: ") +
                                  korvi::ui::leftToRightRun(result->path));
}

void WindowsUpdateDialog::setBusy(bool busy)
{
    m_busy = busy;
    if (m_later)
        m_later->setEnabled(!busy);
    m_start->setEnabled(!busy && m_info.hasValidDownload());
    m_bar->setVisible(busy);
    m_barLabel->setVisible(busy);
}

void WindowsUpdateDialog::setProgress(double progress)
{
    m_progress = progress < 0 ? -1.0 : std::clamp(progress, 0.0, 1.0);
    if (m_progress < 0) {
        m_bar->setRange(0, 0);
        m_barLabel->setText(QStringLiteral("جاري التحميل..."));
        return;
    }
    const int percent = int(std::lround(m_progress * 100.0));
    m_bar->setRange(0, 1000);
    m_bar->setValue(int(std::lround(m_progress * 1000.0)));
    m_barLabel->setText(QStringLiteral("جاري التحميل ") +
                        korvi::ui::leftToRightRun(QString::number(percent) + QStringLiteral("%")));
}

QCoro::Task<> showWindowsUpdateDialog(QWidget *context, WindowsUpdateInfo info,
                                      WindowsUpdateDialog::ServiceFactory factory)
{
    QWidget *owner = context != nullptr ? context->window() : nullptr;
    auto *dialog = new WindowsUpdateDialog(std::move(info), std::move(factory), owner);
    auto waiting = korvi::ui::openAndWait(dialog);
    co_await std::move(waiting);
}

namespace {

QCoro::Task<std::optional<KorviPharmacyApp::AvailableUpdate>> checkForWindowsUpdate()
{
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
    return [](QWidget *window, const KorviPharmacyApp::AvailableUpdate &update) {
        if (!update.info)
            return;
        korvi::runDetached(showWindowsUpdateDialog(window, *update.info), "Update run failed",
                           lcUpdateDialog());
    };
}
