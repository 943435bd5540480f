/*
 * Draws a pharmacy card as one custom-painted button whose contents are ordinary child widgets.
 * Two flags, busy and current, decide its look: their setters store the value and call refresh(),
 * which swaps icons and tints and requests a repaint, and paintEvent() then picks the card's
 * colours from the same flags plus the enabled, hover and focus state. The card does not disable
 * itself or start a choice; the owner listens to clicked and sets those states.
 */
#include "pharmacy_choice_tile.h"

#include "app/ui/korvi_keyboard_items.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QPainter>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

// Together with the row's 14 px margins above and below, this makes the card at least 46 + 28 = 74
// px high.
constexpr int avatarSize = 46;

QColor color(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

// The round teal avatar behind the pharmacy icon or the spinner.
class Avatar final : public QWidget
{
public:
    explicit Avatar(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(avatarSize, avatarSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color(KorviTheme::primaryContainer));
        painter.drawEllipse(QRectF(rect()));
    }
};

KorviLabel *iconLabel(QWidget *parent, int size)
{
    auto *label = new KorviLabel({}, parent);
    label->setFont(KorviIcons::font(size));
    label->setLogicalAlignment(Qt::AlignCenter);
    return label;
}

void tint(QWidget *widget, QRgb rgb)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color(rgb));
    widget->setPalette(palette);
}

} // namespace

// Members are initialised in the header's order, and m_avatar has to precede the spinner and the
// icon, which take it as their parent. The argument has been moved from, so the body reads
// m_pharmacy.
PharmacyChoiceTile::PharmacyChoiceTile(ApprovedPharmacyMembership pharmacy, QWidget *parent)
    : QAbstractButton(parent)
    , m_pharmacy(std::move(pharmacy))
    , m_avatar(new Avatar(this))
    , m_spinner(new korvi::design::KorviSpinner(22, color(KorviTheme::primary), m_avatar))
    , m_avatarIcon(iconLabel(m_avatar, 24))
    , m_trailing(iconLabel(this, 24))
{
    setObjectName(QStringLiteral("pharmacy-choice-%1").arg(m_pharmacy.id));
    setAccessibleName(QStringLiteral("اختيار ") + m_pharmacy.name);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    korvi::ui::pressWithEnter(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // Spinner and icon share this layout, but refresh() shows just one at a time; a layout skips
    // hidden widgets, so the visible one sits in the centre.
    auto *avatarLayout = new QVBoxLayout(m_avatar);
    avatarLayout->setContentsMargins(0, 0, 0, 0);
    avatarLayout->addWidget(m_avatarIcon, 0, Qt::AlignCenter);
    avatarLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_avatarIcon->setText(KorviIcons::glyph(u"local_pharmacy"));
    tint(m_avatarIcon, KorviTheme::primary);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new KorviLabel(m_pharmacy.name, this);
    name->setObjectName(QStringLiteral("name"));
    KorviTypography::style(900, color(KorviTheme::navy), 15).applyTo(name);
    texts->addWidget(name);
    auto *facility = new KorviLabel(QStringLiteral("معرّف المنشأة: ") + QString::number(m_pharmacy.id), this);
    facility->setObjectName(QStringLiteral("facilityId"));
    KorviTypography::style(600, color(KorviTheme::onSurfaceVariant), 12).applyTo(facility);
    texts->addWidget(facility);
    row->addLayout(texts, 1);
    row->addWidget(m_trailing, 0, Qt::AlignVCenter);

    // The card is one button: its parts must not take the clicks.
    for (QWidget *part : findChildren<QWidget *>())
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    refresh();
}

void PharmacyChoiceTile::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

void PharmacyChoiceTile::setCurrent(bool current)
{
    m_current = current;
    refresh();
}

QSize PharmacyChoiceTile::sizeHint() const
{
    // The width is a fixed preference; the height comes from the layout and, with the Fixed
    // vertical policy, is the height the card gets.
    return {360, layout()->sizeHint().height()};
}

QSize PharmacyChoiceTile::minimumSizeHint() const
{
    return {200, layout()->minimumSize().height()};
}

void PharmacyChoiceTile::refresh()
{
    m_spinner->setVisible(m_busy);
    m_avatarIcon->setVisible(!m_busy);
    // The chevron points towards the end of the line: left in Arabic.
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    m_trailing->setText(
        KorviIcons::glyph(m_current ? u"check_circle" : (rightToLeft ? u"chevron_left" : u"chevron_right")));
    tint(m_trailing, m_current ? KorviTheme::primary : KorviTheme::onSurfaceVariant);
    update();
}

void PharmacyChoiceTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The running choice keeps its normal fill though the page disables it, so it stands out from
    // the other disabled cards. Hover darkens the fill by about 3 percent, on an enabled card
    // only.
    QColor fill = color(m_current ? KorviTheme::primaryContainer : KorviTheme::surface);
    QColor outline = color(m_current ? KorviTheme::primary : KorviTheme::outline);
    if (!isEnabled() && !m_busy)
        fill = color(KorviTheme::surfaceContainerHighest);
    else if (underMouse() && isEnabled())
        fill = fill.darker(103);
    painter.setPen(QPen(outline, m_current ? 1.5 : 1));
    painter.setBrush(fill);
    // Inset by 1 px because the pen is centred on the path: at a width of 1.5 it reaches 0.75 px
    // outwards and would otherwise be clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 18, 18);
    if (hasFocus()) {
        painter.setPen(QPen(color(KorviTheme::tertiary), 2));
        painter.setBrush(Qt::NoBrush);
        // The ring lies one pixel further in than the outline, and its radius drops from 18 to 17
        // to keep the corners parallel.
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 17, 17);
    }
}
