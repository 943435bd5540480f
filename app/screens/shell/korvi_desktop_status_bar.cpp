/*
 * Draws a row of custom-painted entries that report the offline status and let the user start a
 * few actions. An entry holds only an icon name, a text and a colour, which the bar decides. A
 * snapshot arrives from the notifier, once in the constructor and then through its changed signal;
 * the bar copies it into m_snapshot, and render() rewrites the status entries from that copy with
 * the static text functions. Width is handled apart from content: applyWidth() hides or shows
 * entries without touching their texts. Clicks travel the other way, through run() to the
 * callbacks the bar was given.
 */
#include "korvi_desktop_status_bar.h"

#include "app/offline/last_sync_failure.h"
#include "app/offline/offline_status_notifier.h"
#include "app/screens/shell/korvi_shell_logging.h"
#include "app/ui/korvi_keyboard_items.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"
#include "platform/clock.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <exception>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTypography;
using korvi::offline::ConnectionStanding;
using korvi::offline::OfflineStatusNotifier;
using korvi::offline::OfflineStatusSnapshot;

namespace {

constexpr int itemPadding = 7;
constexpr int glyphGap = 5;
constexpr int horizontalPadding = 12;
constexpr QRgb versionColor = 0xFF4B5563;

// Measuring and painting must share this font: sizeHint() reserves the width that paintEvent()
// later elides against.
QFont itemFont()
{
    return KorviTypography::font(700, KorviStatusItem::fontSize);
}

} // namespace

// --- item --------------------------------------------------------------------

KorviStatusItem::KorviStatusItem(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Makes Qt deliver the HoverEnter and HoverLeave events that event() turns into repaints.
    setAttribute(Qt::WA_Hover);
    // Preferred lets the row squeeze an entry below its sizeHint(), down to minimumSizeHint(); the
    // text is then elided.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    korvi::ui::pressWithEnter(this);
}

// The text lives in the base button, the icon and colour here. A new text changes sizeHint(), so
// the layout has to be told; the explicit update() covers a change of icon or colour alone, for
// which setText() does nothing.
void KorviStatusItem::setContent(const QString &icon, const QString &text, QColor color)
{
    m_icon = icon;
    m_color = color;
    setText(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

void KorviStatusItem::setClickable(bool clickable)
{
    m_clickable = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // An entry that is not clickable lets mouse events fall through to the bar, so it can be
    // neither hovered nor pressed.
    setAttribute(Qt::WA_TransparentForMouseEvents, !clickable);
    // Reached with Tab only: a click must not take the focus from the page
    // (the point of sale's scan field keeps it while the cashier works).
    setFocusPolicy(clickable ? Qt::TabFocus : Qt::NoFocus);
    // Changing the policy does not take the focus from a widget that already has it, so it is
    // given up here.
    if (!clickable && hasFocus())
        clearFocus();
    update();
}

QSize KorviStatusItem::sizeHint() const
{
    // The last pixel is slack for eliding. With a text 60 wide the hint is 7 + 13 + 5 + 60 + 7 + 1
    // = 93; paintEvent() then leaves 93 - 25 - 7 = 61 for the text, so it is drawn whole.
    const int textWidth = QFontMetrics(itemFont()).horizontalAdvance(text());
    return {itemPadding + glyphSize + glyphGap + textWidth + itemPadding + 1,
            KorviDesktopStatusBar::barHeight};
}

QSize KorviStatusItem::minimumSizeHint() const
{
    // Room for the glyph and a few letters; the rest is cut with an ellipsis.
    return {itemPadding + glyphSize + glyphGap + 28 + itemPadding, KorviDesktopStatusBar::barHeight};
}

// Layers go from back to front: hover or press tint, focus ring, glyph, text. Positions are worked
// out left to right and mirrored at the end for right-to-left layouts.
void KorviStatusItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_clickable && (underMouse() || isDown())) {
        // The tint is the entry's own colour made almost transparent, 0x24 (36 of 255) while
        // pressed and 0x14 (20 of 255) under the pointer, so it follows the status colour.
        QColor hover = m_color;
        hover.setAlpha(isDown() ? 0x24 : 0x14);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 4, -1, -4), 7, 7);
    }
    if (m_clickable && hasFocus()) {
        painter.setPen(QPen(QColor::fromRgba(korvi::design::KorviTheme::tertiary), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on the outline, so a 1.5 pen reaches 0.75 outwards; the 1.5 inset
        // keeps the ring from being clipped at the sides.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 4.5, -1.5, -4.5), 7, 7);
    }
    const Qt::LayoutDirection direction = layoutDirection();
    // Mirrors a rectangle within the entry when the layout runs right to left: in an entry 100
    // wide, the glyph at x 7 with width 13 moves to x 80.
    const auto visual = [&](const QRect &logical) { return QStyle::visualRect(direction, rect(), logical); };
    const int middle = height() / 2;
    KorviIcons::paint(painter, visual(QRect(itemPadding, middle - glyphSize / 2, glyphSize, glyphSize)),
                      m_icon, m_color);
    const int textStart = itemPadding + glyphSize + glyphGap;
    // An entry narrower than 32 would give a negative width; it is held at zero.
    const int textWidth = qMax(0, width() - textStart - itemPadding);
    const QFontMetrics metrics(itemFont());
    painter.setPen(m_color);
    painter.setFont(itemFont());
    // visualAlignment() resolves the leading edge to an absolute left or right, so the painter
    // does not flip it a second time.
    painter.drawText(visual(QRect(textStart, 0, textWidth, height())),
                     int(QStyle::visualAlignment(direction, Qt::AlignLeading | Qt::AlignVCenter)) |
                         Qt::TextSingleLine,
                     metrics.elidedText(text(), Qt::ElideRight, textWidth));
}

// paintEvent() reads underMouse(), so the pointer entering or leaving needs a repaint. The event
// still goes on to the base class, which does the button's own handling.
bool KorviStatusItem::event(QEvent *event)
{
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        update();
    return QAbstractButton::event(event);
}

// --- divider -----------------------------------------------------------------

KorviStatusDivider::KorviStatusDivider(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(1, 14);
}

void KorviStatusDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(lineColor));
}

// --- bar ---------------------------------------------------------------------

KorviDesktopStatusBar::KorviDesktopStatusBar(const AuthSession &session,
                                             const KorviDesktopModule &activeModule,
                                             OfflineStatusNotifier *status, Callbacks callbacks,
                                             const korvi::platform::Clock *clock, QTimeZone zone,
                                             QWidget *parent)
    : QWidget(parent)
    , m_callbacks(std::move(callbacks))
    , m_clock(clock)
    , m_zone(std::move(zone))
    , m_status(status)
    , m_pharmacy(new KorviStatusItem)
    , m_moduleDivider(new KorviStatusDivider)
    , m_module(new KorviStatusItem)
    , m_connection(new KorviStatusItem)
    , m_counters(new KorviStatusItem)
    , m_lastSyncDivider(new KorviStatusDivider)
    , m_lastSync(new KorviStatusItem)
    , m_sync(new KorviStatusItem)
    , m_version(new KorviLabel(versionText()))
{
    setObjectName(QStringLiteral("korvi-desktop-status-bar"));
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // The session is read only during construction and not kept, so a later change of pharmacy
    // does not reach this entry by itself.
    const QString pharmacyName = session.approvedPharmacyName().value_or(QStringLiteral("الصيدلية"));
    // Switching needs a second pharmacy to go to; with one or none the entry stays a plain label
    // under another object name.
    if (session.approvedPharmacies().size() >= 2) {
        m_pharmacy->setObjectName(QStringLiteral("desktop-change-active-pharmacy"));
        m_pharmacy->setContent(QStringLiteral("swap_horiz"), pharmacyName, QColor::fromRgba(teal));
        m_pharmacy->setClickable(true);
        connect(m_pharmacy, &QAbstractButton::clicked, this,
                [this] { run(m_callbacks.switchPharmacy, QStringLiteral("تعذر تبديل الصيدلية.")); });
    } else {
        m_pharmacy->setObjectName(QStringLiteral("korvi-status-pharmacy"));
        m_pharmacy->setContent(QStringLiteral("local_pharmacy"), pharmacyName);
    }
    m_module->setObjectName(QStringLiteral("korvi-status-module"));
    m_connection->setObjectName(QStringLiteral("korvi-status-connection"));
    m_connection->setClickable(true);
    m_counters->setObjectName(QStringLiteral("korvi-status-outbox"));
    m_counters->setClickable(true);
    m_lastSync->setObjectName(QStringLiteral("korvi-status-last-sync"));
    m_sync->setObjectName(QStringLiteral("korvi-status-sync"));
    m_sync->setClickable(true);
    m_version->setObjectName(QStringLiteral("korvi-status-version"));
    KorviTypography::style(600, QColor::fromRgba(versionColor), KorviStatusItem::fontSize).applyTo(m_version);
    // The version keeps its full width; when room is short, the entries give way instead.
    m_version->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    const QString openOfflineFailed = QStringLiteral("تعذر فتح مركز المزامنة.");
    connect(m_connection, &QAbstractButton::clicked, this,
            [this, openOfflineFailed] { run(m_callbacks.openOffline, openOfflineFailed); });
    connect(m_counters, &QAbstractButton::clicked, this,
            [this, openOfflineFailed] { run(m_callbacks.openOffline, openOfflineFailed); });
    connect(m_sync, &QAbstractButton::clicked, this,
            [this] { run(m_callbacks.syncNow, QStringLiteral("تعذر بدء المزامنة.")); });

    // The entries were created without a parent; adding them to this layout makes them children of
    // the bar, which then owns them. The top margin of 1 leaves room for the line that
    // paintEvent() draws.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(horizontalPadding, 1, horizontalPadding, 0);
    row->setSpacing(2);
    row->addWidget(m_pharmacy);
    row->addWidget(m_moduleDivider);
    row->addWidget(m_module);
    // The stretch takes the spare width, holding the pharmacy and module at the leading end and
    // the rest at the trailing end.
    row->addStretch(1);
    row->addWidget(m_connection);
    row->addWidget(new KorviStatusDivider);
    row->addWidget(m_counters);
    row->addWidget(m_lastSyncDivider);
    row->addWidget(m_lastSync);
    row->addWidget(new KorviStatusDivider);
    row->addWidget(m_sync);
    row->addWidget(new KorviStatusDivider);
    // Gives the version the inner padding that a KorviStatusItem includes in its own width.
    row->addSpacing(itemPadding);
    row->addWidget(m_version);

    setActiveModule(activeModule);
    // The signal reports only later changes, so the current value is fetched first. Should the
    // notifier be destroyed before the bar, the last copied snapshot stays on show.
    if (m_status) {
        m_snapshot = m_status->value();
        connect(m_status, &OfflineStatusNotifier::changed, this, &KorviDesktopStatusBar::setSnapshot);
    }
    // Needed without a notifier too: the status entries have no text until the first render.
    render();
    // Must follow the layout code: showing an entry that has no parent yet would open it as a
    // window of its own.
    applyWidth();
}

KorviDesktopStatusBar::~KorviDesktopStatusBar() = default;

// Also updates the entry while a narrow bar hides it, so it is current when it reappears.
void KorviDesktopStatusBar::setActiveModule(const KorviDesktopModule &module)
{
    m_module->setContent(module.icon, module.label);
}

void KorviDesktopStatusBar::setSnapshot(const OfflineStatusSnapshot &snapshot)
{
    m_snapshot = snapshot;
    render();
}

// Runs on construction and for each new snapshot; the age in the last-sync label is measured at
// that moment.
void KorviDesktopStatusBar::render()
{
    const OfflineStatusSnapshot &snapshot = m_snapshot;
    // There is no default branch, so the compiler can warn when a standing is added but not
    // handled here.
    switch (korvi::offline::connectionStandingOf(snapshot)) {
    case ConnectionStanding::Connected:
        m_connection->setContent(QStringLiteral("cloud_done"), connectionText(snapshot),
                                 QColor::fromRgba(online));
        break;
    case ConnectionStanding::LastSyncFailed:
        m_connection->setContent(QStringLiteral("sync_problem"), connectionText(snapshot),
                                 QColor::fromRgba(offline));
        break;
    case ConnectionStanding::SignInRevoked:
        m_connection->setContent(QStringLiteral("lock"), connectionText(snapshot), QColor::fromRgba(alert));
        break;
    case ConnectionStanding::NoNetwork:
    case ConnectionStanding::ServerUnreachable:
        m_connection->setContent(QStringLiteral("cloud_off"), connectionText(snapshot),
                                 QColor::fromRgba(offline));
        break;
    }
    // Any other case sets an empty tooltip, which clears the error left by an earlier snapshot.
    m_connection->setToolTip(snapshot.lastError() &&
                                     connectionStandingOf(snapshot) != ConnectionStanding::Connected
                                 ? *snapshot.lastError()
                                 : QString());

    // Only failures and conflicts raise the alert colour: 12 pending with none of either stays in
    // the default colour, a single conflict turns the whole entry red.
    const bool troubled = snapshot.failed() + snapshot.conflicts() >= 1;
    m_counters->setContent(QStringLiteral("pending_actions"), countersText(snapshot),
                           QColor::fromRgba(troubled ? alert : KorviStatusItem::defaultColor));
    // Refused the offline copy, the account never gets one: that, not the
    // time of a synchronisation still to come, is what the place says.
    if (snapshot.failure() == korvi::offline::OfflineFailureReason::CopyRefused && snapshot.lastError())
        m_lastSync->setContent(QStringLiteral("cloud_off"), *snapshot.lastError(), QColor::fromRgba(offline));
    else
        m_lastSync->setContent(QStringLiteral("schedule"),
                               lastSyncLabel(snapshot.lastSyncAt(), now(), m_zone));
    // The icon font has one style: the turning arrows stand for a running
    // synchronisation, the plain ones for the button.
    m_sync->setContent(snapshot.syncing() ? QStringLiteral("autorenew") : QStringLiteral("sync"),
                       syncText(snapshot.syncing()), QColor::fromRgba(teal));
}

// Each divider goes with its entry, so no two lines are left side by side. At a width of 999 both
// pairs are hidden, at 1000 they are shown.
void KorviDesktopStatusBar::applyWidth()
{
    const bool wide = isWide();
    m_moduleDivider->setVisible(wide);
    m_module->setVisible(wide);
    m_lastSyncDivider->setVisible(wide);
    m_lastSync->setVisible(wide);
}

// An empty callback makes the click do nothing. Exceptions stop here because they must not travel
// through Qt's signal delivery and event loop; the log gets the detail, the user only the given
// sentence.
void KorviDesktopStatusBar::run(const std::function<void()> &action, const QString &failure)
{
    if (!action)
        return;
    try {
        action();
    } catch (const std::exception &error) {
        qCWarning(lcShell) << "A status bar action failed:" << error.what();
        KorviSnackBar::show(this, failure);
    } catch (...) {
        qCWarning(lcShell) << "A status bar action failed";
        KorviSnackBar::show(this, failure);
    }
}

// The clock is not owned and is asked at every render, so it must outlive the bar's use of it. UTC
// is fine as the fallback, since secsTo() compares instants whatever their zones.
QDateTime KorviDesktopStatusBar::now() const
{
    return m_clock != nullptr ? m_clock->now() : QDateTime::currentDateTimeUtc();
}

QString KorviDesktopStatusBar::connectionText(const OfflineStatusSnapshot &snapshot)
{
    switch (connectionStandingOf(snapshot)) {
    case ConnectionStanding::Connected:
        return QStringLiteral("متصل بالخادم");
    case ConnectionStanding::LastSyncFailed:
        // The reason itself, cut where the bar ends; whole in the tooltip.
        return QStringLiteral("تعذرت المزامنة: ") + snapshot.lastError().value_or(QString());
    case ConnectionStanding::SignInRevoked:
        return QStringLiteral("انتهت جلسة الدخول — سجّل الدخول من جديد");
    case ConnectionStanding::ServerUnreachable:
        return QStringLiteral("الخادم غير متاح");
    case ConnectionStanding::NoNetwork:
        break;
    }
    // NoNetwork leaves the switch to end here, which also gives the function a value on every
    // path.
    return QStringLiteral("دون إنترنت");
}

// Zeros are written out, so the three numbers keep their places: pending, failed, conflicts.
QString KorviDesktopStatusBar::countersText(const OfflineStatusSnapshot &snapshot)
{
    return QStringLiteral("معلق ") + QString::number(snapshot.pending()) + QStringLiteral("  فاشل ") +
           QString::number(snapshot.failed()) + QStringLiteral("  تعارض ") +
           QString::number(snapshot.conflicts());
}

QString KorviDesktopStatusBar::syncText(bool syncing)
{
    return syncing ? QStringLiteral("جاري المزامنة") : QStringLiteral("مزامنة الآن");
}

QString KorviDesktopStatusBar::lastSyncLabel(const std::optional<QDateTime> &lastSyncAt, const QDateTime &now,
                                             const QTimeZone &zone)
{
    // No time and an invalid time both read as never synchronised.
    if (!lastSyncAt || !lastSyncAt->isValid())
        return QStringLiteral("لم تتم المزامنة بعد");
    // Whole minutes, rounded towards zero: 59 seconds give 0 and read as now, as does a time ahead
    // of the clock, whose difference is negative. 7,500 seconds give 125 minutes, shown below as 2
    // hours.
    const qint64 minutes = lastSyncAt->secsTo(now) / 60;
    if (minutes < 1)
        return QStringLiteral("آخر مزامنة الآن");
    if (minutes < 60)
        return QStringLiteral("آخر مزامنة قبل ") + QString::number(minutes) + QStringLiteral(" د");
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("آخر مزامنة قبل ") + QString::number(hours) + QStringLiteral(" س");
    // From 24 hours on the date is shown, and the zone decides which day that is: 22:30 UTC
    // already belongs to the next day at UTC+3. An invalid zone falls back to the system's local
    // time.
    const QDate day = (zone.isValid() ? lastSyncAt->toTimeZone(zone) : lastSyncAt->toLocalTime()).date();
    return QStringLiteral("آخر مزامنة ") + QString::number(day.year()) + QLatin1Char('/') +
           QString::number(day.month()) + QLatin1Char('/') + QString::number(day.day());
}

QString KorviDesktopStatusBar::versionText()
{
    return QStringLiteral("Desktop V3.0");
}

void KorviDesktopStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // Drawn after the white fill, which would otherwise cover it.
    painter.fillRect(QRect(0, 0, width(), 1), QColor::fromRgba(KorviStatusDivider::lineColor));
}

void KorviDesktopStatusBar::resizeEvent(QResizeEvent *event)
{
    // width() already holds the new size here, so applyWidth() decides on the current width.
    QWidget::resizeEvent(event);
    applyWidth();
}
