/*
 * Shows an icon beside a wrapping text on a rounded, tinted panel that the widget paints itself.
 * The error flag is fixed at construction and picks the colours twice: the constructor uses it for
 * icon and text, paintEvent() for fill and outline. There is no setter for text or kind, so a
 * changed message needs a new notice.
 */
#include "selection_notice.h"

#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QPainter>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

constexpr QRgb warningContainer = 0xFFFFF7E6;
constexpr QRgb onWarningContainer = 0xFF7A4B00;

} // namespace

SelectionNotice::SelectionNotice(const QString &icon, const QString &text, bool isError, QWidget *parent)
    : QWidget(parent)
    , m_isError(isError)
    , m_text(new korvi::design::KorviLabel(text, this))
{
    setObjectName(isError ? QStringLiteral("errorNotice") : QStringLiteral("warningNotice"));
    const QColor tint = QColor::fromRgba(isError ? KorviTheme::error : KorviTheme::amber);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    auto *iconLabel = new korvi::design::KorviLabel(KorviIcons::glyph(icon), this);
    iconLabel->setFont(KorviIcons::font(22));
    QPalette palette = iconLabel->palette();
    palette.setColor(QPalette::WindowText, tint);
    iconLabel->setPalette(palette);
    // Top alignment keeps the icon beside the first line when the text wraps.
    row->addWidget(iconLabel, 0, Qt::AlignTop);

    m_text->setObjectName(QStringLiteral("text"));
    m_text->setWordWrap(true);
    KorviTypography::style(700, QColor::fromRgba(isError ? KorviTheme::onErrorContainer : onWarningContainer),
                           13)
        .applyTo(m_text);
    row->addWidget(m_text, 1);
}

QString SelectionNotice::text() const
{
    // PharmacySelectionPage::refresh() compares this with its current error to decide whether the
    // notice must be rebuilt.
    return m_text->text();
}

void SelectionNotice::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor outline = QColor::fromRgba(m_isError ? KorviTheme::error : KorviTheme::amber);
    outline.setAlphaF(0.35F);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(QColor::fromRgba(m_isError ? KorviTheme::errorContainer : warningContainer));
    // The half-pixel inset puts the middle of the 1 px pen on pixel centres, so the straight edges
    // cover exactly the outermost pixels.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}
