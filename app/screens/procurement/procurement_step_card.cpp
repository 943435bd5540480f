/*
 * Builds a card with a painted badge and three texts, and makes it clickable once it has an
 * action. The badge is a stored pixmap drawn from the step, the icon and the highlight, so it is
 * drawn in the constructor and again when the highlight is set. Mouse, keyboard and trigger() all
 * run the same stored action; without one, mouse and key events go on to QFrame.
 */
#include "procurement_step_card.h"

#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::ui::textLabel;

namespace {

// In logical pixels. The icon's place in paintIcon relies on it: 8 of margin, 24 of icon and 8 of
// margin make 40.
constexpr int badgeSize = 40;

} // namespace

ProcurementStepCard::ProcurementStepCard(const QString &step, const QString &icon, const QString &title,
                                         QWidget *parent)
    : QFrame(parent)
    , m_step(step)
    , m_icon(icon)
{
    KorviTheme::setRole(this, KorviTheme::Role::Card);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(14, 12, 14, 12);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(2);
    m_badge = new QLabel(this);
    m_badge->setFixedSize(badgeSize, badgeSize);
    // The badge spans the title and subtitle rows of column 0. The texts stack in column 1, which
    // takes the spare width, with the value in a third row.
    grid->addWidget(m_badge, 0, 0, 2, 1, Qt::AlignTop);
    m_title = textLabel(title, 800, 13, KorviTheme::onSurface, this);
    grid->addWidget(m_title, 0, 1);
    m_subtitle = textLabel(QString(), 500, 11, KorviTheme::onSurfaceVariant, this);
    grid->addWidget(m_subtitle, 1, 1);
    m_value = textLabel(QString(), 800, 13, KorviTheme::primary, this);
    m_value->setWordWrap(false);
    // Amounts and key names read left to right inside the Arabic card.
    m_value->setLayoutDirection(Qt::LeftToRight);
    m_value->setLogicalAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    grid->addWidget(m_value, 2, 1);
    grid->setColumnStretch(1, 1);
    // Comes last because it needs the badge label to exist.
    paintIcon();
}

void ProcurementStepCard::setSubtitle(const QString &subtitle)
{
    m_subtitle->setText(subtitle);
}

void ProcurementStepCard::setValue(const QString &value)
{
    m_value->setText(value);
}

// The badge does not follow the flag by itself, so it is painted again after the flag is stored.
void ProcurementStepCard::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    setProperty(KorviTheme::warningProperty, highlighted);
    paintIcon();
}

// An empty function takes the action away again: the hand cursor goes and Tab passes the card by.
// With an action the card is reached by Tab but takes no focus from a click.
void ProcurementStepCard::setAction(std::function<void()> action)
{
    m_action = std::move(action);
    setCursor(m_action ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(m_action ? Qt::TabFocus : Qt::NoFocus);
}

// Takes 2 px off each side and 4 off the top and bottom, which makes the card 8 px lower.
void ProcurementStepCard::setCompact(bool compact)
{
    layout()->setContentsMargins(compact ? QMargins(12, 8, 12, 8) : QMargins(14, 12, 14, 12));
}

QString ProcurementStepCard::title() const
{
    return m_title->text();
}

QString ProcurementStepCard::subtitle() const
{
    return m_subtitle->text();
}

QString ProcurementStepCard::value() const
{
    return m_value->text();
}

void ProcurementStepCard::trigger()
{
    if (m_action)
        m_action();
}

// Acts on release, and only with the left button and the pointer still over the card, so dragging
// off before letting go cancels the click.
void ProcurementStepCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_action) {
        event->accept();
        // The action may open another page; the card is not touched after it.
        const std::function<void()> action = m_action;
        // Runs the local copy: if the action deletes the card or sets another action, m_action
        // goes away while the running function stays alive.
        action();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

// Return, Enter and Space act as a click. Other keys go to the base class, so they can still reach
// the parent.
void ProcurementStepCard::keyPressEvent(QKeyEvent *event)
{
    if (m_action &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        event->accept();
        const std::function<void()> action = m_action;
        action();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ProcurementStepCard::paintIcon()
{
    const QColor accent = QColor::fromRgba(m_highlighted ? KorviTheme::amber : KorviTheme::primary);
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 2 it is 80
    // by 80, and the coordinates below still run from 0 to 40.
    QPixmap pixmap(QSize(badgeSize, badgeSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, so it is cleared first; the area outside the rounded
    // corners then shows the card.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor pale = accent;
    pale.setAlpha(36);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pale);
    painter.drawRoundedRect(QRectF(0, 0, badgeSize, badgeSize), 12, 12);
    KorviIcons::paint(painter, QRectF(8, 8, 24, 24), m_icon, accent);
    // The step number on a small disc at the icon's corner.
    const QRectF disc(badgeSize - 17, badgeSize - 17, 17, 17);
    // The disc runs from 23 to 40 both ways and overlaps the icon, which ends at 32, so it must be
    // painted after it.
    painter.setBrush(accent);
    painter.drawEllipse(disc);
    QFont font = painter.font();
    // A pixel size keeps the number inside the 17 px disc whatever the screen's font scaling.
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(disc, Qt::AlignCenter, m_step);
    // The painter must let go of the pixmap before the label takes it.
    painter.end();
    m_badge->setPixmap(pixmap);
}
