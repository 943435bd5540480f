#include "korvi_connection_pill.h"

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
    refresh();
}

void KorviConnectionPill::setReachable(bool reachable)
{
    if (m_reachable == reachable)
        return;
    m_reachable = reachable;
    refresh();
}

void KorviConnectionPill::setShowText(bool showText)
{
    if (m_showText == showText)
        return;
    m_showText = showText;
    refresh();
}

QString KorviConnectionPill::text() const
{
    if (!m_showText)
        return {};
    return m_reachable ? QStringLiteral("متصل") : QStringLiteral("دون اتصال");
}

QColor KorviConnectionPill::color() const
{
    return QColor::fromRgba(m_reachable ? 0xFF16A34A : KorviTheme::amber);
}

void KorviConnectionPill::refresh()
{
    setToolTip(m_reachable ? QStringLiteral("متصل بالخادم") : QStringLiteral("غير متصل بالخادم"));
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
    const QRectF box = QRectF(rect()).adjusted(0, (height() - kHeight) / 2.0, 0, -(height() - kHeight) / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(box, kHeight / 2.0, kHeight / 2.0);

    const QString label = text();
    const int middle = height() / 2;
    const QRect logicalDot = label.isEmpty() ? QRect((width() - kDot) / 2, middle - kDot / 2, kDot, kDot)
                                             : QRect(kPadding, middle - kDot / 2, kDot, kDot);
    painter.setBrush(base);
    painter.drawEllipse(QStyle::visualRect(layoutDirection(), rect(), logicalDot));
    if (!label.isEmpty()) {
        const QRect logicalText(kPadding + kDot + kGap, 0, width() - 2 * kPadding - kDot - kGap, height());
        painter.setPen(base.darker(115));
        painter.setFont(pillFont());
        painter.drawText(QStyle::visualRect(layoutDirection(), rect(), logicalText), Qt::AlignCenter, label);
    }
}
