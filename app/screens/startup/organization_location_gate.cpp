/*
 * Shows a child widget with an advisory banner above it that depends on whether the pharmacy's
 * location is verified. Construction starts the first read: a cached status is displayed at once
 * and then confirmed by refreshCachedStatus(), otherwise initialLoad() asks for one. Later checks
 * enter through reload(), from the button or from a resume, and take the quiet path while a cached
 * status is on display or the full path otherwise. Results go through showResult() to
 * applyDisplay(), which alone shows or hides the banner after construction. m_checking keeps
 * re-checks from overlapping, and m_sequence lets a newer read make an older answer void.
 */
#include "organization_location_gate.h"

#include "app/models/failure_text.h"
#include "app/services/transport/api_transport_exception.h"
#include "app/services/organization_location_api.h"
#include "app/services/organization_location_api_exception.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"
#include "packages/korvi_mobile_security/korvi_app_lifecycle_observer.h"
#include "platform/clock.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>

using korvi::design::KorviBusyButton;
using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::security::KorviAppLifecycleObserver;
using korvi::security::KorviAppLifecycleState;
using korvi::services::ApiTransportException;
using korvi::services::OrganizationLocationApi;
using korvi::services::OrganizationLocationApiException;
using korvi::services::OrganizationLocationStatus;

namespace {

QColor color(QRgb rgb)
{
    // fromRgba keeps the alpha byte of the theme value; the QColor constructor that takes a QRgb
    // would ignore it.
    return QColor::fromRgba(rgb);
}

// The advisory strip above the application, in the theme's tertiary
// container colour.
class AdvisoryStrip final : public QWidget
{
public:
    explicit AdvisoryStrip(QWidget *parent)
        : QWidget(parent)
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), color(KorviTheme::tertiaryContainer));
        // Drawn after the background so that it stays on top: a one-pixel line on the last row, y
        // = 59 for a strip 60 pixels high.
        painter.fillRect(QRect(0, height() - 1, width(), 1), color(KorviTheme::outline));
    }
};

// A failure that may pass: the server or the network may answer next time.
bool isTransient(const std::exception_ptr &failure)
{
    // An exception_ptr can only be inspected by throwing it again. Of the status codes, 408, 429
    // and everything from 500 up count as passing: 503 gives true, 404 gives false. A transport
    // exception always counts as passing, and any other type does not.
    try {
        std::rethrow_exception(failure);
    } catch (const OrganizationLocationApiException &error) {
        const int status = error.statusCode();
        return status == 408 || status == 429 || status >= 500;
    } catch (const ApiTransportException &) {
        return true;
    } catch (...) {
        return false;
    }
}

QString failureText(const std::exception_ptr &failure)
{
    // Prefers the message meant for users, then the exception's own text, then a generic phrase,
    // so the result is never missing.
    return korvi::userMessageOf(failure).value_or(
        korvi::whatOf(failure).value_or(QStringLiteral("خطأ غير معروف")));
}

} // namespace

// The gate owns the api. The child becomes the gate's child widget once it is added to the layout.
// The clock is kept by reference and must outlive the gate, and an observer passed in stays with
// the caller.
OrganizationLocationGate::OrganizationLocationGate(std::unique_ptr<OrganizationLocationApi> api,
                                                   QWidget *child, const korvi::platform::Clock &clock,
                                                   KorviAppLifecycleObserver *lifecycle, QWidget *parent)
    : QWidget(parent)
    , m_api(std::move(api))
    , m_child(child)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("korvi-location-gate"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_banner = new AdvisoryStrip(this);
    m_banner->setObjectName(QStringLiteral("korvi-location-advisory"));
    auto *row = new QHBoxLayout(m_banner);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(14);
    auto *icon = new KorviLabel(KorviIcons::glyph(u"location_on"), m_banner);
    icon->setFont(KorviIcons::font(26));
    QPalette iconPalette = icon->palette();
    iconPalette.setColor(QPalette::WindowText, color(KorviTheme::onTertiaryContainer));
    icon->setPalette(iconPalette);
    icon->setFixedSize(30, 30);
    icon->setLogicalAlignment(Qt::AlignCenter);
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new KorviLabel({}, m_banner);
    m_title->setObjectName(QStringLiteral("korvi-location-advisory-title"));
    m_title->setWordWrap(true);
    KorviTypography::style(800, color(KorviTheme::onTertiaryContainer), 14).applyTo(m_title);
    m_message = new KorviLabel({}, m_banner);
    m_message->setObjectName(QStringLiteral("korvi-location-advisory-message"));
    m_message->setWordWrap(true);
    KorviTypography::style(500, color(KorviTheme::onTertiaryContainer), 12).applyTo(m_message);
    texts->addWidget(m_title);
    texts->addWidget(m_message);
    row->addLayout(texts, 1);

    const QString recheckLabel = QStringLiteral("إعادة التحقق");
    m_recheck = new KorviBusyButton(recheckLabel, QStringLiteral("refresh"), recheckLabel,
                                    color(KorviTheme::navy), m_banner);
    m_recheck->setObjectName(QStringLiteral("korvi-location-recheck"));
    KorviTheme::setRole(m_recheck, KorviTheme::Role::OutlinedButton);
    row->addWidget(m_recheck, 0, Qt::AlignVCenter);
    connect(m_recheck, &QPushButton::clicked, this, &OrganizationLocationGate::reload);

    column->addWidget(m_banner);
    column->addWidget(m_child, 1);
    // Hidden until a result calls for it, so the banner does not flash up before the first status
    // is known.
    m_banner->hide();

    // Without an observer from the caller the gate makes one for the whole application and parents
    // it to itself, so both end together.
    if (lifecycle == nullptr)
        lifecycle = new KorviAppLifecycleObserver(KorviAppLifecycleObserver::Source::Application, this);
    connect(lifecycle, &KorviAppLifecycleObserver::stateChanged, this, [this](KorviAppLifecycleState state) {
        if (state == KorviAppLifecycleState::Resumed)
            onResumed();
    });

    // Must stay last: it can call applyDisplay() before it returns, which needs the banner and
    // both labels to exist.
    startInitialLoad();
}

// Defined here because the header only forward-declares the api class, and destroying the
// unique_ptr needs the complete type.
OrganizationLocationGate::~OrganizationLocationGate() = default;

QString OrganizationLocationGate::unverifiedTitle()
{
    return QStringLiteral("موقع المنشأة غير مثبت");
}

QString OrganizationLocationGate::unverifiedMessage(const QString &nameAr)
{
    // A name made only of spaces counts as empty and gets the general wording, so the sentence
    // never has a gap where the name belongs.
    const QString name = nameAr.trimmed();
    if (name.isEmpty())
        return QStringLiteral(
            "يمكن متابعة الإدارة من Windows، لكن يجب تثبيت الموقع من تطبيق الهاتف أو لوحة الإدارة قبل "
            "الاعتماد على الاستلام والتسليم.");
    return QStringLiteral("يمكن متابعة إدارة ") + name +
           QStringLiteral(
               " من Windows، لكن يجب تثبيت الموقع من تطبيق الهاتف أو لوحة الإدارة قبل الاعتماد على "
               "الاستلام والتسليم.");
}

QString OrganizationLocationGate::failedTitle()
{
    return QStringLiteral("تعذر التحقق من الموقع المحفوظ");
}

QString OrganizationLocationGate::failedMessage()
{
    return QStringLiteral(
        "لن تتوقف نسخة Windows. تحقق من الاتصال ثم أعد المحاولة، بينما تبقى خدمات التوصيل معتمدة على "
        "موقع المنشأة المحفوظ في الخادم.");
}

QString OrganizationLocationGate::cachedNoticeText()
{
    return QStringLiteral("تعذر الوصول إلى الخادم؛ تم فتح التطبيق بآخر تحقق موقع صالح.");
}

qint64 OrganizationLocationGate::pharmacyId() const
{
    return m_api->organizationId();
}

bool OrganizationLocationGate::isBannerVisible() const
{
    // Asks isHidden() rather than isVisible(), which would also be false while the gate itself or
    // its window is not on screen.
    return !m_banner->isHidden();
}

QString OrganizationLocationGate::bannerTitle() const
{
    // The labels keep their last text while the banner is hidden, so that old text is held back
    // here and an empty string returned.
    return isBannerVisible() ? m_title->text() : QString();
}

QString OrganizationLocationGate::bannerMessage() const
{
    return isBannerVisible() ? m_message->text() : QString();
}

void OrganizationLocationGate::startInitialLoad()
{
    // Recorded for the first load too, so a resume right after start-up falls inside the interval
    // and does not ask again.
    m_lastCheckStartedMs = m_clock.monotonicMs();
    std::optional<OrganizationLocationStatus> cached;
    try {
        cached = m_api->cachedStatus();
    } catch (const std::exception &error) {
        // An unreadable keyring is a cache miss: the server is asked instead.
        qWarning("Reading the cached location status failed: %s", error.what());
    }
    if (!cached) {
        // The number is taken before the read starts; initialLoad() compares it with m_sequence
        // when the answer arrives.
        const quint64 sequence = ++m_sequence;
        setPending();
        // The coroutine runs on by itself. Nothing here waits for it, and the empty callback
        // merely completes the connection.
        QCoro::connect(initialLoad(sequence), this, [] {});
        return;
    }
    // Makes the next reload() choose the quiet confirmation, which leaves the cached result on
    // display while it runs.
    m_showingCached = true;
    showResult(std::move(cached), false);
    // Confirmed with the server once the cached answer has been drawn.
    QTimer::singleShot(0, this, [this] { QCoro::connect(refreshCachedStatus(), this, [] {}); });
}

// Does not set m_checking, so a re-check may start while this read is pending. If this read holds
// number 1 and a full re-check takes 2, the answer to 1 is dropped when it arrives. It is also the
// one read here that passes true to status().
QCoro::Task<> OrganizationLocationGate::initialLoad(quint64 sequence)
{
    QPointer<OrganizationLocationGate> self(this);
    std::optional<OrganizationLocationStatus> status;
    bool failed = false;
    try {
        auto reading = m_api->status(true);
        status = co_await std::move(reading);
    } catch (...) {
        failed = true;
        qWarning("Reading the location status failed: %s", qPrintable(failureText(std::current_exception())));
    }
    // The pointer is tested first, since m_sequence may only be read while the gate exists.
    if (!self || sequence != m_sequence)
        co_return;
    showResult(std::move(status), failed);
}

// Confirms a cached status without going through Pending, so the banner neither disappears nor
// flickers while the server is asked.
QCoro::Task<> OrganizationLocationGate::refreshCachedStatus()
{
    // This run is queued by a zero timer as well as started by reload(), so another check may
    // already be under way when its turn comes.
    if (m_checking)
        co_return;
    QPointer<OrganizationLocationGate> self(this);
    setChecking(true);
    m_lastCheckStartedMs = m_clock.monotonicMs();
    std::optional<OrganizationLocationStatus> fresh;
    // Kept for after the try block, where the gate's existence is tested before any member is
    // changed.
    std::exception_ptr failure;
    try {
        auto reading = m_api->status(false);
        fresh = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (fresh) {
        m_showingCached = false;
        m_notice.clear();
        // Makes an earlier numbered read void, so it cannot replace this fresh answer if it
        // arrives later.
        ++m_sequence;
        showResult(std::move(fresh), false);
    } else if (isTransient(failure)) {
        // The cached status stays and the next re-check tries the server again.
        m_notice = cachedNoticeText();
        qInfo("%s", qPrintable(m_notice));
    } else {
        // Not a passing failure: the next re-check is a full one.
        m_showingCached = false;
        m_notice = failureText(failure);
        qWarning("Confirming the cached location status failed: %s", qPrintable(m_notice));
    }
    setChecking(false);
}

// Hides the banner through Pending and reads again. The first steps run before any suspension, so
// m_checking is already set when reload() returns.
QCoro::Task<> OrganizationLocationGate::fullRecheck()
{
    QPointer<OrganizationLocationGate> self(this);
    setChecking(true);
    m_lastCheckStartedMs = m_clock.monotonicMs();
    const quint64 sequence = ++m_sequence;
    setPending();
    std::optional<OrganizationLocationStatus> status;
    bool failed = false;
    try {
        auto reading = m_api->status(false);
        status = co_await std::move(reading);
    } catch (...) {
        failed = true;
        qWarning("Checking the location status failed: %s",
                 qPrintable(failureText(std::current_exception())));
    }
    if (!self)
        co_return;
    // An outdated answer is not displayed, but the checking state is still cleared below;
    // otherwise the button would stay busy and reload() would refuse every later check.
    if (sequence == m_sequence)
        showResult(std::move(status), failed);
    setChecking(false);
}

void OrganizationLocationGate::reload()
{
    // Repeated clicks and resumes are dropped, not queued.
    if (m_checking)
        return;
    if (m_showingCached)
        QCoro::connect(refreshCachedStatus(), this, [] {});
    else
        QCoro::connect(fullRecheck(), this, [] {});
}

void OrganizationLocationGate::onResumed()
{
    // Window activation resumes the desktop application many times a minute;
    // the server is asked again only once the interval has passed.
    const qint64 now = m_clock.monotonicMs();
    // The interval counts from the start of the last check, whichever path started it. With a
    // check at 10000 ms and an interval of 60000 ms, a resume at 69999 ms is ignored and one at
    // 70000 ms goes on to reload().
    if (m_lastCheckStartedMs && now - *m_lastCheckStartedMs < resumeRecheckInterval.count())
        return;
    reload();
}

// On failure the status argument is ignored and m_status keeps its earlier value. On success an
// empty status replaces it and counts as unverified.
void OrganizationLocationGate::showResult(std::optional<OrganizationLocationStatus> status, bool failed)
{
    if (failed) {
        // The last status stays known, but the display tells the failure.
        m_display = Display::Failed;
    } else {
        m_status = std::move(status);
        m_display = m_status && m_status->locationVerified() ? Display::Verified : Display::Unverified;
    }
    applyDisplay();
}

void OrganizationLocationGate::setPending()
{
    // Changes the display alone; m_status still holds the last known status while the new read
    // runs.
    m_display = Display::Pending;
    applyDisplay();
}

void OrganizationLocationGate::setChecking(bool checking)
{
    // The flag and the button's busy look change together here, so the button does not invite a
    // click that reload() would drop.
    m_checking = checking;
    m_recheck->setBusy(checking);
}

void OrganizationLocationGate::applyDisplay()
{
    // Pending and Verified return early with the label texts untouched; the other two set both
    // texts first and then fall out to show the banner.
    switch (m_display) {
    case Display::Pending:
    case Display::Verified:
        m_banner->hide();
        return;
    case Display::Failed:
        m_title->setText(failedTitle());
        m_message->setText(failedMessage());
        break;
    case Display::Unverified:
        m_title->setText(unverifiedTitle());
        // The display can be Unverified with no status at all; the empty name then selects the
        // general wording.
        m_message->setText(unverifiedMessage(m_status ? m_status->nameAr() : QString()));
        break;
    }
    m_banner->show();
}
