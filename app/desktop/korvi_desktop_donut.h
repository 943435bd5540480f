#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

// One part of a donut ring.
struct KorviDonutSegment
{
    QString label;
    double value = 0;
    QColor color;
};

// A ring of segments drawn clockwise from the top over a full background
// ring, with a centre text and a caption in its middle. Only positive
// segments draw; without any, the background ring alone shows.
class KorviDesktopDonut final : public QWidget
{
    Q_OBJECT

public:
    static constexpr QRgb ringColor = 0xFFE9EEF6;
    static constexpr double strokeWidth = 13;
    // How much shorter each segment is drawn than its share, so neighbours
    // stay apart.
    static constexpr double gapRadians = 0.055;

    KorviDesktopDonut(const QList<KorviDonutSegment> &segments, const QString &centerText,
                      const QString &caption, int side = 152, QWidget *parent = nullptr);

    QString centerText() const { return m_centerText; }
    QString caption() const { return m_caption; }

    // The ring in `square`: radius half the smaller side less 10.
    static void paintRing(QPainter &painter, const QRectF &square, const QList<KorviDonutSegment> &segments);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<KorviDonutSegment> m_segments;
    QString m_centerText;
    QString m_caption;
};
