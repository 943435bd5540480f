/*
 * Lays out a panel's head as one row of icon tile, title over subtitle, and badge, and keeps the
 * subtitle cut to the room it gets. The full subtitle is stored apart from the label, which shows
 * a shortened copy. Setting the subtitle or resizing the widget cuts that stored text afresh, so a
 * header that grows wider shows more of it again.
 */
#include "desktop_pos_panel_header.h"

#include "app/ui/korvi_icon_tile.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>

using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

DesktopPosPanelHeader::DesktopPosPanelHeader(const QString &icon, const QString &title,
                                             const QString &subtitle, const QString &badge,
                                             QWidget *parent)
    : QWidget(parent)
    , m_title(new KorviLabel(title))
    , m_subtitle(new KorviLabel)
    , m_badge(new KorviLabel(badge))
    , m_subtitleText(subtitle)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new KorviIconTile(icon, 38, 12, QColor::fromRgba(KorviTheme::primaryContainer), 20,
                                    QColor::fromRgba(KorviTheme::primary)), 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_title->setFont(KorviTypography::font(800, 15));
    m_subtitle->setFont(KorviTypography::font(500, 12));
    QPalette muted = m_subtitle->palette();
    muted.setColor(QPalette::WindowText, QColor::fromRgba(KorviTheme::onSurfaceVariant));
    m_subtitle->setPalette(muted);
    m_subtitle->setMinimumWidth(40);
    // With the Ignored policy the label's text asks the layout for no width, so a long subtitle
    // cannot push the panel wider; it takes what the row leaves, down to the minimum of 40.
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);

    m_badge->setFont(KorviTypography::font(700, 11));
    m_badge->setLogicalAlignment(Qt::AlignCenter);
    KorviTheme::setRole(m_badge, KorviTheme::Role::Chip);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    // Only once it has a parent: a parentless widget made visible is a window.
    m_badge->setVisible(!badge.isEmpty());
    // The final width is not known yet; resizeEvent() cuts the text again once the layout has
    // given one.
    elide();
}

QString DesktopPosPanelHeader::title() const
{
    return m_title->text();
}

QString DesktopPosPanelHeader::badge() const
{
    return m_badge->text();
}

void DesktopPosPanelHeader::setSubtitle(const QString &subtitle)
{
    m_subtitleText = subtitle;
    elide();
}

void DesktopPosPanelHeader::setBadge(const QString &badge)
{
    m_badge->setText(badge);
    m_badge->setVisible(!badge.isEmpty());
}

void DesktopPosPanelHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elide();
}

void DesktopPosPanelHeader::elide()
{
    // Widths under 40 count as 40, the same figure as the label's minimum width.
    const int width = qMax(40, m_subtitle->width());
    m_subtitle->setText(m_subtitle->fontMetrics().elidedText(m_subtitleText, Qt::ElideRight, width));
    // The tooltip carries the uncut text, so the words behind the ellipsis can still be read.
    m_subtitle->setToolTip(m_subtitleText);
}
