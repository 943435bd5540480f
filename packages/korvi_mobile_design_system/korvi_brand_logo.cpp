/*
 * Builds the whole logo once, in the constructor, as a row holding the badge and a column of text
 * lines; from then on the layouts and the child widgets do the placing and painting.
 */
#include "korvi_brand_logo.h"

#include "packages/korvi_mobile_design_system/korvi_brand_badge.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>

#include <cmath>

namespace korvi::design {

// A size of zero or less becomes 1, so the fractions taken of it below stay positive.
KorviBrandLogo::KorviBrandLogo(int size, bool showTagline, QWidget *parent)
    : QWidget(parent)
    , m_size(qMax(1, size))
{
    setAccessibleName(QStringLiteral("كورفي فارما"));
    // Rounds a fraction of the side to whole pixels: a side of 100 gives gaps of 18 and 4, while
    // at 10 the 0.04 gap rounds to 0.
    const auto part = [this](qreal factor) { return static_cast<int>(std::lround(m_size * factor)); };

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(part(0.18));

    m_badge = new KorviBrandBadge(m_size, this);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(part(0.04));
    // Paired with the stretch at the end, this keeps the text vertically centred whether or not
    // there is a tagline.
    column->addStretch(1);

    m_wordMark = new KorviTextLine(wordMark(), this);
    m_wordMark->setObjectName(QStringLiteral("wordMark"));
    m_wordMark->setOverflow(KorviTextLine::Overflow::Fade);
    m_wordMark->setLineHeight(1.1);
    KorviTypography::style(900, QColor::fromRgba(KorviTheme::navy), 0.34 * m_size).applyTo(m_wordMark);
    column->addWidget(m_wordMark);

    // Without a tagline the pointer stays null, which is what hasTagline() tests.
    if (showTagline) {
        m_tagline = new KorviTextLine(tagline(), this);
        m_tagline->setObjectName(QStringLiteral("tagline"));
        KorviTypography::style(700, QColor::fromRgba(KorviTheme::primary), 0.15 * m_size).applyTo(m_tagline);
        column->addWidget(m_tagline);
    }
    column->addStretch(1);
    row->addLayout(column, 1);
}

QString KorviBrandLogo::wordMark()
{
    return QStringLiteral("Korvi Pharma");
}

QString KorviBrandLogo::tagline()
{
    return QStringLiteral("منصة متكاملة لإدارة الأعمال الدوائية");
}

} // namespace korvi::design
