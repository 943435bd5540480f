/*
 * Paints a rounded, tinted box around an icon and a wrapping text. One lookup turns the kind into
 * an icon name and three colours: the constructor uses them for the icon and the text, paintEvent
 * for the fill and the border. The kind is set at construction and stays, so only the text and its
 * weight change later.
 */
#include "inventory_notice.h"

#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QPainter>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

struct Look
{
    const char16_t *icon;
    QRgb tint;
    QRgb fill;
    QRgb text;
};

Look lookOf(InventoryNotice::Kind kind)
{
    switch (kind) {
    case InventoryNotice::Kind::Error:
        return {u"error", KorviTheme::error, KorviTheme::errorContainer, KorviTheme::onErrorContainer};
    case InventoryNotice::Kind::Info:
        return {u"info", KorviTheme::secondary, KorviTheme::secondaryContainer, KorviTheme::navy};
    case InventoryNotice::Kind::Success:
        return {u"check_circle", KorviTheme::primary, KorviTheme::primaryContainer, KorviTheme::navy};
    }
    // Reached only by a value outside the enumerators, which then looks like Info. Without a
    // default case, the compiler can warn when a new kind is not handled above.
    return {u"info", KorviTheme::secondary, KorviTheme::secondaryContainer, KorviTheme::navy};
}

} // namespace

InventoryNotice::InventoryNotice(Kind kind, const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_text(new KorviLabel(text, this))
{
    const Look look = lookOf(kind);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    // The icon is a character of the icon font, so it is coloured like text, through the palette's
    // WindowText role.
    auto *icon = new KorviLabel(KorviIcons::glyph(QStringView(look.icon)), this);
    icon->setFont(KorviIcons::font(22));
    QPalette palette = icon->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(look.tint));
    icon->setPalette(palette);
    // Keeps the icon beside the first line when the text wraps.
    row->addWidget(icon, 0, Qt::AlignTop);
    m_text->setObjectName(QStringLiteral("text"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    KorviTypography::style(600, QColor::fromRgba(look.text), 13).applyTo(m_text);
    row->addWidget(m_text, 1);
}

QString InventoryNotice::text() const
{
    return m_text->text();
}

void InventoryNotice::setText(const QString &text)
{
    m_text->setText(text);
}

// Builds the whole style again with the constructor's size and colour, so only the weight moves
// between 600 and 800. Change those values in both places.
void InventoryNotice::setEmphasised(bool emphasised)
{
    KorviTypography::style(emphasised ? 800 : 600, QColor::fromRgba(lookOf(m_kind).text), 13).applyTo(m_text);
}

void InventoryNotice::paintEvent(QPaintEvent *)
{
    const Look look = lookOf(m_kind);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor outline = QColor::fromRgba(look.tint);
    outline.setAlphaF(0.35F);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(QColor::fromRgba(look.fill));
    // The half-pixel inset keeps the outline inside the widget: a box of 200 by 50 is drawn from
    // 0.5 to 199.5 and from 0.5 to 49.5, so the one-pixel pen is not cut at the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}
