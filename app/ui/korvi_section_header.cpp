/*
 * Lays out a section's heading as a row: a painted accent bar, then a column with the title and an
 * optional subtitle. Both texts come from one helper and are styled afterwards, each with its own
 * weight, size and colour. The header only arranges its children; the bar paints itself.
 */
#include "korvi_section_header.h"

#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

// Has a fixed size, so the row neither stretches it nor squeezes it when the title wraps.
class AccentBar final : public QWidget
{
public:
    explicit AccentBar(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(5, 38);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(KorviTheme::tertiary));
        // The radius is half the 5 pixel width, which rounds the ends fully.
        painter.drawRoundedRect(QRectF(rect()), 2.5, 2.5);
    }
};

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new korvi::design::KorviLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

KorviSectionHeader::KorviSectionHeader(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent)
    , m_title(plainLabel(title, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new AccentBar(this), 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    m_title->setObjectName(QStringLiteral("title"));
    KorviTypography::style(900, QColor::fromRgba(KorviTheme::onSurface), 18).applyTo(m_title);
    column->addWidget(m_title);
    // For an empty subtitle no label is made, so the column adds no spacing under the title and
    // subtitleLabel returns null.
    if (!subtitle.isEmpty()) {
        m_subtitle = plainLabel(subtitle, this);
        m_subtitle->setObjectName(QStringLiteral("subtitle"));
        KorviTypography::style(400, QColor::fromRgba(KorviTheme::onSurfaceVariant), 11.5).applyTo(m_subtitle);
        column->addWidget(m_subtitle);
    }
    // The stretch gives the texts all the width the bar leaves.
    row->addLayout(column, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}
