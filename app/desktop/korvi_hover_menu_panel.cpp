/*
 * Stacks the menu entries on a painted card and reports pointer crossings and choices as signals.
 * The constructor builds the entries once and fixes the panel's size from them; the panel neither
 * opens nor closes itself, which is left to whoever receives the signals. cardRect() and the
 * layout margins both derive from shadowMargin and have to agree, or entries stray off the card.
 */
#include "korvi_hover_menu_panel.h"

#include "app/desktop/korvi_hover_menu_item.h"
#include "packages/korvi_mobile_design_system/korvi_box_shadow.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QPainter>
#include <QVBoxLayout>

using korvi::design::KorviBoxShadow;
using korvi::design::KorviTheme;

namespace {

constexpr int kCardPadding = 6;
constexpr int kCardRadius = 16;

} // namespace

KorviHoverMenuPanel::KorviHoverMenuPanel(const QList<KorviDesktopModule> &modules,
                                         const QString &activeModuleId, QWidget *window)
    : QWidget(window)
{
    setObjectName(QStringLiteral("desktop-nav-menu"));
    setAttribute(Qt::WA_Hover);
    auto *layout = new QVBoxLayout(this);
    // The card's padding is added to the shadow margin except at the top, where the card touches
    // the panel's edge.
    layout->setContentsMargins(shadowMargin + kCardPadding, kCardPadding, shadowMargin + kCardPadding,
                               shadowMargin + kCardPadding);
    layout->setSpacing(2);
    for (const KorviDesktopModule &module : modules) {
        auto *item = new KorviHoverMenuItem(module, module.id == activeModuleId, this);
        // The id is captured by value because the loop's module reference is gone by the time of a
        // click.
        connect(item, &QAbstractButton::clicked, this, [this, id = module.id] { Q_EMIT moduleChosen(id); });
        layout->addWidget(item);
        m_items.append(item);
    }
    // 320 + 2 * 14 = 348. The width comes first because the height below is computed from width().
    setFixedWidth(cardWidth + 2 * shadowMargin);
    // Entries whose description wraps are taller: the height for the width.
    setFixedHeight(layout->hasHeightForWidth() ? layout->totalHeightForWidth(width())
                                               : layout->sizeHint().height());
}

QRect KorviHoverMenuPanel::cardRect() const
{
    return rect().adjusted(shadowMargin, 0, -shadowMargin, -shadowMargin);
}

void KorviHoverMenuPanel::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    Q_EMIT pointerEntered();
}

void KorviHoverMenuPanel::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    Q_EMIT pointerLeft();
}

void KorviHoverMenuPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the 1 px outline onto whole pixels.
    const QRectF card = QRectF(cardRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    KorviBoxShadow::paint(painter, card, kCardRadius, QColor(0x12, 0x30, 0x4A, 0x26), QPointF(0, 3), 11);
    painter.setPen(QPen(QColor::fromRgba(KorviTheme::outline), 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(card, kCardRadius, kCardRadius);
}
