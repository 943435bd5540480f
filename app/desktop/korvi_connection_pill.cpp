/*
 * Paints a small rounded pill that shows the connection state by colour, with an optional short
 * text and a fuller tooltip. The setters store a value and call refresh() only when something
 * changed; refresh() renews the tooltip and accessible name and asks for a new layout and repaint.
 * Measuring and painting both go through text(), so they agree on whether there is a label.
 * stateOf() only translates a status snapshot; its result takes effect once passed to setState().
 */
#include "korvi_connection_pill.h"

#include "app/offline/last_sync_failure.h"

#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QPainter>
#include <QStyle>

using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

constexpr int kHeight = 32;
constexpr int kDot = 10;
constexpr int kPadding = 9;
constexpr int kGap = 7;

// Shared by sizeHint() and paintEvent(), so the label is painted in the font it was measured in.
QFont pillFont()
{
    return KorviTypography::font(700, 12);
}

} // namespace

KorviConnectionPill::KorviConnectionPill(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("desktop-connection-pill"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Needed here because setState() returns early for the default state, which would leave the
    // tooltip and accessible name unset.
    refresh();
}

void KorviConnectionPill::setReachable(bool reachable)
{
    // Passing no reason also clears one left by an earlier setState().
    setState(reachable ? State::Connected : State::Offline);
}

void KorviConnectionPill::setState(State state, const QString &reason)
{
    if (m_state == state && m_reason == reason)
        return;
    m_state = state;
    m_reason = reason;
    refresh();
}

void KorviConnectionPill::setShowText(bool showText)
{
    if (m_showText == showText)
        return;
    m_showText = showText;
    refresh();
}

KorviConnectionPill::State KorviConnectionPill::stateOf(const korvi::offline::OfflineStatusSnapshot &snapshot)
{
    using korvi::offline::ConnectionStanding;
    switch (korvi::offline::connectionStandingOf(snapshot)) {
    case ConnectionStanding::Connected:
        return State::Connected;
    case ConnectionStanding::SignInRevoked:
        return State::SignInRevoked;
    case ConnectionStanding::LastSyncFailed:
        return State::SyncFailed;
    // No network and an unreachable server look the same on the pill; only a reason passed to
    // setState() can tell them apart.
    case ConnectionStanding::NoNetwork:
    case ConnectionStanding::ServerUnreachable:
        break;
    }
    return State::Offline;
}

// An empty result means a dot alone, and the size, the painting and the accessible name all act on
// that.
QString KorviConnectionPill::text() const
{
    if (!m_showText)
        return {};
    switch (m_state) {
    case State::Connected:
        return QStringLiteral("متصل");
    case State::SyncFailed:
        return QStringLiteral("تعذرت المزامنة");
    case State::SignInRevoked:
        return QStringLiteral("سجّل الدخول");
    case State::Offline:
        break;
    }
    return QStringLiteral("دون اتصال");
}

QColor KorviConnectionPill::color() const
{
    switch (m_state) {
    case State::Connected:
        return QColor::fromRgba(0xFF16A34A);
    case State::SignInRevoked:
        return QColor::fromRgba(KorviTheme::error);
    // These two share amber, so the label and tooltip have to tell them apart.
    case State::SyncFailed:
    case State::Offline:
        break;
    }
    return QColor::fromRgba(KorviTheme::amber);
}

void KorviConnectionPill::refresh()
{
    QString tip;
    switch (m_state) {
    case State::Connected:
        tip = QStringLiteral("متصل بالخادم");
        break;
    case State::Offline:
        tip = QStringLiteral("غير متصل بالخادم");
        break;
    case State::SyncFailed:
        tip = QStringLiteral("متصل بالخادم، لكن تعذرت آخر مزامنة.");
        break;
    case State::SignInRevoked:
        tip = QStringLiteral("لم يعد الخادم يقبل جلسة الدخول. سجّل الدخول من جديد لإرسال العمليات المحفوظة.");
        break;
    }
    // A reason stored along with Connected is kept but not shown.
    if (!m_reason.isEmpty() && m_state != State::Connected)
        tip += QLatin1Char('\n') + m_reason;
    setToolTip(tip);
    // Without a label the tooltip becomes the name, so a screen reader still has something to say.
    setAccessibleName(text().isEmpty() ? tip : text());
    // The size policy is fixed, so the layout must be told that a new label changes the width.
    updateGeometry();
    update();
}

QSize KorviConnectionPill::sizeHint() const
{
    const QString label = text();
    if (label.isEmpty())
        return {kHeight, kHeight};
    return {2 * kPadding + kDot + kGap + QFontMetrics(pillFont()).horizontalAdvance(label), kHeight};
}

void KorviConnectionPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = color();
    QColor tint = base;
    tint.setAlpha(0x1F);
    // Centres the pill when the widget is taller: at height 40, 4 are taken off the top and
    // bottom.
    const QRectF box = QRectF(rect()).adjusted(0, (height() - kHeight) / 2.0, 0, -(height() - kHeight) / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(box, kHeight / 2.0, kHeight / 2.0);

    const QString label = text();
    const int middle = height() / 2;
    // Laid out as for left-to-right; visualRect() mirrors it for right-to-left layouts, as it does
    // the text below.
    const QRect logicalDot = label.isEmpty() ? QRect((width() - kDot) / 2, middle - kDot / 2, kDot, kDot)
                                             : QRect(kPadding, middle - kDot / 2, kDot, kDot);
    painter.setBrush(base);
    painter.drawEllipse(QStyle::visualRect(layoutDirection(), rect(), logicalDot));
    if (!label.isEmpty()) {
        // The same parts as in sizeHint(): at that width, taking off 2 * 9 + 10 + 7 = 35 leaves
        // exactly the label's measured width.
        const QRect logicalText(kPadding + kDot + kGap, 0, width() - 2 * kPadding - kDot - kGap, height());
        painter.setPen(base.darker(115));
        painter.setFont(pillFont());
        painter.drawText(QStyle::visualRect(layoutDirection(), rect(), logicalText), Qt::AlignCenter, label);
    }
}
