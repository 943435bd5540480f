/*
 * Paints a coloured strip with one message about the connection or the sync, and hides when there
 * is nothing to say. Signals from the network monitor and from the offline status both lead to
 * rebuild(), which has stripFor() choose the message and stores it in m_strip. Sizing and painting
 * then work from m_strip: linesFor() wraps the text, heightForWidth() turns the line count into a
 * height and paintEvent() draws the same lines. They must keep sharing one font and one padding,
 * or the text would no longer fit the height.
 */
#include "network_banner.h"

#include "app/offline/last_sync_failure.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_status_snapshot.h"
#include "app/screens/network/app_network_state.h"
#include "app/ui/wrapped_lines.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextOption>

using korvi::design::KorviTypography;
using korvi::offline::OfflineStatusSnapshot;

namespace {

// Taken off on both sides for wrapping and for drawing: a banner 400 wide wraps its text at 368.
constexpr int horizontalPadding = 16;
constexpr int verticalPadding = 8;

} // namespace

NetworkBanner::NetworkBanner(AppNetworkState &monitor, korvi::offline::OfflineRuntime &runtime,
                             QWidget *parent)
    : QWidget(parent)
    , m_monitor(monitor)
    , m_runtime(runtime)
{
    setObjectName(QStringLiteral("korvi-network-banner"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&monitor, &AppNetworkState::changed, this, &NetworkBanner::rebuild);
    connect(&runtime.status(), &korvi::offline::OfflineStatusNotifier::changed, this,
            &NetworkBanner::rebuild);
    // The signals report later changes, so the state already reached is read here.
    rebuild();
}

// Depends on its arguments alone, and the first match wins: no network, server unreachable,
// sign-in revoked, failed or conflicting operations, last sync failed, operations waiting. Moving
// a test changes which message hides the others.
std::optional<NetworkBanner::Strip> NetworkBanner::stripFor(bool monitorKnown, bool monitorNetworkAvailable,
                                                            bool reachabilityKnown,
                                                            const OfflineStatusSnapshot &snapshot)
{
    // Before both have looked once, "no network" would only be a guess.
    if (!monitorKnown || !reachabilityKnown)
        return std::nullopt;
    // Either side seeing no network is enough: the runtime learns of a lost
    // network only at its next re-check, the monitor within 5 s.
    const bool network = monitorNetworkAvailable && snapshot.networkAvailable();
    // Two pending, one failed and no conflicts make 3, which is enough to keep the strip up while
    // online.
    const qint64 unsettled = snapshot.pending() + snapshot.failed() + snapshot.conflicts();
    const korvi::offline::ConnectionStanding standing = korvi::offline::connectionStandingOf(snapshot);
    const bool signInRevoked = standing == korvi::offline::ConnectionStanding::SignInRevoked;
    // All four must hold for the strip to go. A failed last sync with nothing unsettled therefore
    // shows no strip.
    if (network && snapshot.online() && unsettled == 0 && !signInRevoked)
        return std::nullopt;
    if (!network)
        return Strip{Kind::NoNetwork, QColor::fromRgba(orange800),
                     QStringLiteral("لا توجد شبكة. العمليات المدعومة تُحفظ محلياً وتُزامن تلقائياً عند عودة "
                                    "الاتصال.")};
    if (!snapshot.online())
        return Strip{Kind::ServerUnreachable, QColor::fromRgba(deepOrange800),
                     QStringLiteral("تعذر الوصول إلى خادم كورفي فارما. تم تفعيل وضع العمل دون اتصال، ويُعاد "
                                    "الفحص تلقائياً كل خمس ثوانٍ.")};
    if (signInRevoked) {
        // Nothing leaves the device until the user signs in again: that,
        // and what waits for it, is the one thing worth saying.
        QString text = QStringLiteral("انتهت جلسة الدخول ولم يعد الخادم يقبلها. سجّل الدخول من جديد");
        // The count covers failed and conflicting operations as well, since this case is tested
        // before theirs.
        if (unsettled > 0)
            text +=
                QStringLiteral(" لإرسال ") + QString::number(unsettled) + QStringLiteral(" عملية محفوظة.");
        else
            text += QLatin1Char('.');
        return Strip{Kind::SignInRevoked, QColor::fromRgba(red800), text};
    }
    if (snapshot.failed() > 0 || snapshot.conflicts() > 0) {
        // Only the counts there are: "0 failed" would read as a problem.
        QStringList parts;
        // With 2 failed and 1 in conflict both parts are joined by "و"; with 2 failed and no
        // conflict the first stands alone.
        if (snapshot.failed() > 0)
            parts.append(QString::number(snapshot.failed()) + QStringLiteral(" عملية فاشلة"));
        if (snapshot.conflicts() > 0)
            parts.append(QString::number(snapshot.conflicts()) + QStringLiteral(" عملية متعارضة"));
        return Strip{Kind::PartialSync, QColor::fromRgba(red800),
                     QStringLiteral("المزامنة جزئية: توجد ") + parts.join(QStringLiteral(" و")) +
                         QStringLiteral(" تحتاج مراجعة.")};
    }
    // Failed and conflicting operations were dealt with above, so from here on pending() is the
    // whole count to report.
    if (standing == korvi::offline::ConnectionStanding::LastSyncFailed)
        return Strip{Kind::SyncFailed, QColor::fromRgba(deepOrange800),
                     QStringLiteral("تعذرت آخر مزامنة: ") + snapshot.lastError().value_or(QString()) +
                         QStringLiteral(" توجد ") + QString::number(snapshot.pending()) +
                         QStringLiteral(" عملية محلية محفوظة بانتظار إعادة الإرسال.")};
    return Strip{Kind::Pending, QColor::fromRgba(blueGrey800),
                 QStringLiteral("توجد ") + QString::number(snapshot.pending()) +
                     QStringLiteral(" عملية محلية محفوظة بانتظار إعادة الإرسال الآمن.")};
}

void NetworkBanner::rebuild()
{
    // Both sources are read afresh, so it does not matter which signal led here.
    m_strip = stripFor(m_monitor.known(), m_monitor.networkAvailable(), m_runtime.reachabilityKnown(),
                       m_runtime.status().value());
    // The text is painted rather than held by a label, so assistive tools can read it only through
    // this name.
    setAccessibleName(m_strip ? m_strip->text : QString());
    if (!m_strip) {
        hide();
        return;
    }
    // A new message may wrap to another number of lines at the same width, and no resize event
    // would come to correct the height.
    fitHeight();
    // Needed when the new message has the same height, since the size then gives no cause to
    // repaint.
    update();
    // A banner without a parent is a test's own window; it is shown by the test.
    if (parentWidget() != nullptr)
        show();
}

QFont NetworkBanner::textFont() const
{
    return KorviTypography::font(800, 13);
}

QStringList NetworkBanner::linesFor(int width) const
{
    if (!m_strip)
        return {};
    // Before the first layout the width may be smaller than the padding: 20 - 32 is -12, which is
    // raised to 1 so that wrapping gets a positive width.
    const int available = qMax(1, width - 2 * horizontalPadding);
    const QString &text = m_strip->text;
    return korvi::ui::wrappedLines(text, textFont(), available, maxLines, layoutDirection(),
                                   QTextOption::WordWrap);
}

QStringList NetworkBanner::shownLines() const
{
    return linesFor(width());
}

int NetworkBanner::heightForWidth(int width) const
{
    // Counts at least one line, so the height never falls to bare padding. With a line spacing of
    // 20, two lines need 2 * 8 + 2 * 20 = 56.
    const int lines = qMax<int>(1, linesFor(width).size());
    return 2 * verticalPadding + lines * QFontMetrics(textFont()).lineSpacing();
}

QSize NetworkBanner::sizeHint() const
{
    // The floor of 320 keeps a banner that has no real width yet from asking for the height of
    // text wrapped into a sliver.
    const int width = qMax(320, this->width());
    return {width, heightForWidth(width)};
}

QSize NetworkBanner::minimumSizeHint() const
{
    // The zero width lets the window shrink freely; the height still follows the present width.
    return {0, heightForWidth(width())};
}

void NetworkBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width can change the wrapping and with it the height.
    fitHeight();
}

void NetworkBanner::fitHeight()
{
    const int wanted = heightForWidth(width());
    // Fixing the height causes another resize event, which comes back here. The width is unchanged
    // then, so the limits already match and the cycle ends.
    if (minimumHeight() != wanted || maximumHeight() != wanted)
        setFixedHeight(wanted);
}

void NetworkBanner::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Wrapping and drawing both use the layout direction, so the strip is painted again when it
    // changes.
    if (event->type() == QEvent::LayoutDirectionChange)
        update();
}

void NetworkBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_strip ? m_strip->color : QColor(Qt::transparent));
    if (!m_strip)
        return;
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(textFont());
    painter.setPen(Qt::white);
    const QStringList lines = shownLines();
    const int lineHeight = QFontMetrics(textFont()).lineSpacing();
    // Centres the block of lines: at height 56, two lines of 20 start at (56 - 40) / 2 = 8.
    const int top = (height() - int(lines.size()) * lineHeight) / 2;
    // The lines are already wrapped, so drawText() must not break them again. The forced direction
    // keeps a line that starts with a number in the banner's reading order.
    const int flags =
        Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine |
        (layoutDirection() == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRect box(horizontalPadding, top + int(i) * lineHeight, width() - 2 * horizontalPadding,
                        lineHeight);
        painter.drawText(box, flags, lines[i]);
    }
}
