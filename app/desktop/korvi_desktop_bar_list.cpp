/*
 * Shows labelled values as rows, each with a bar scaled against the largest value, or a centred
 * message when there is nothing to show. The constructor does all the building: it tests for the
 * empty case, has fractionsFor() turn the values into shares, and gives each track its share to
 * paint. The child widgets belong to the list through Qt's parent ownership.
 */
#include "korvi_desktop_bar_list.h"

#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

// Turns NaN, infinities and negative values into 0, so one bad value cannot upset the scale of the
// others.
double cleaned(double value)
{
    return std::isfinite(value) && value > 0 ? value : 0.0;
}

// A track 8 high with fully rounded ends, filled from the start side.
class BarTrack final : public QWidget
{
public:
    // The fraction is painted as given, so the caller must keep it within 0 and 1, as
    // fractionsFor() does.
    BarTrack(double fraction, QWidget *parent)
        : QWidget(parent)
        , m_fraction(fraction)
    {
        setFixedHeight(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        const QRectF track = QRectF(rect());
        const double radius = track.height() / 2;
        QColor trackColor = QColor::fromRgba(0xFFE5E7EB);
        trackColor.setAlpha(120);
        painter.setBrush(trackColor);
        painter.drawRoundedRect(track, radius, radius);
        // With no share, only the empty track is painted.
        if (m_fraction <= 0)
            return;
        const double width = track.width() * m_fraction;
        // Right-to-left fills from the right edge: a quarter of a track 200 wide covers 150 to
        // 200. QRectF's right() is the true edge, so no correction by one is needed.
        const QRectF filled = layoutDirection() == Qt::RightToLeft
                                  ? QRectF(track.right() - width, track.top(), width, track.height())
                                  : QRectF(track.left(), track.top(), width, track.height());
        painter.setBrush(QColor::fromRgba(KorviTheme::primary));
        painter.drawRoundedRect(filled, radius, radius);
    }

private:
    double m_fraction;
};

} // namespace

// Scales by the largest value, not the sum: 50, 200 and -10 give 0.25, 1 and 0. The results match
// the items one to one, in order.
QList<double> KorviDesktopBarList::fractionsFor(const QList<KorviDesktopBarItem> &items)
{
    double top = 0;
    for (const KorviDesktopBarItem &item : items)
        top = std::max(top, cleaned(item.value));
    QList<double> fractions;
    // The test on `top` avoids dividing by zero when no value is usable; all fractions are then 0.
    for (const KorviDesktopBarItem &item : items)
        fractions.append(top > 0 ? std::clamp(cleaned(item.value) / top, 0.0, 1.0) : 0.0);
    return fractions;
}

KorviDesktopBarList::KorviDesktopBarList(const QList<KorviDesktopBarItem> &items, const QString &emptyMessage,
                                         QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("desktop-bar-list"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Only values of 0 or less make the list empty: a list of NaN values
    // still shows its rows.
    m_empty = items.isEmpty() || std::all_of(items.cbegin(), items.cend(),
                                             [](const KorviDesktopBarItem &item) { return item.value <= 0; });
    if (m_empty) {
        auto *message = new korvi::design::KorviLabel(emptyMessage, this);
        message->setObjectName(QStringLiteral("empty-message"));
        message->setWordWrap(true);
        message->setLogicalAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        KorviTypography::style(500, QColor::fromRgba(KorviTheme::onSurfaceVariant), 13).applyTo(message);
        column->addSpacing(32);
        column->addWidget(message);
        column->addSpacing(32);
        // Leaves m_fractions empty, since no bars are built.
        return;
    }

    m_fractions = fractionsFor(items);
    // Items of 0 or less still get a row with an empty track, as long as the list as a whole is
    // not empty.
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto *label = new korvi::design::KorviTextLine(items[i].label, this);
        label->setObjectName(QStringLiteral("bar-label"));
        KorviTypography::style(700, QColor::fromRgba(KorviTheme::onSurface), 13).applyTo(label);
        auto *value = new korvi::design::KorviTextLine(items[i].valueText, this);
        value->setObjectName(QStringLiteral("bar-value"));
        KorviTypography::style(700, QColor::fromRgba(KorviTheme::onSurfaceVariant), 13).applyTo(value);
        value->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The label takes all the spare width, which pushes the value to the far end of the row.
        row->addWidget(label, 1);
        row->addWidget(value, 0);
        column->addLayout(row);
        column->addSpacing(6);
        column->addWidget(new BarTrack(m_fractions[i], this));
        // The gap goes only between items, so the last bar ends flush with the list.
        if (i + 1 < items.size())
            column->addSpacing(13);
    }
}
