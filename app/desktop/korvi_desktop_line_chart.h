#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QWidget>

class QPainter;

// A line chart of a short series of non-negative amounts with a label under
// each point, drawn as it is given: the first value at the left edge of the
// plot and the last at the right, whatever the text direction. A series
// with nothing above 0 shows the empty message instead.
class KorviDesktopLineChart final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int labelMaxWidth = 48;
    static constexpr QRgb gridColor = 0xFFE5E7EB;
    static constexpr QRgb labelColor = 0xFF4B5563;

    KorviDesktopLineChart(const QList<double> &values, const QStringList &labels, double height,
                          const QString &emptyMessage, QWidget *parent = nullptr);

    // Not a number, infinite, or not above 0 counts as 0.
    static QList<double> clean(const QList<double> &values);

    // True when the chart shows only its empty message.
    bool showsEmptyMessage() const { return m_empty; }
    const QList<double> &values() const { return m_values; }
    QString emptyMessage() const { return m_emptyMessage; }

    // One drawing of the series on a canvas of `size`; nothing when a side
    // is not finite or not above 0. `values` are cleaned values.
    static void paintChart(QPainter &painter, const QSizeF &size, const QList<double> &values,
                           const QStringList &labels, const QColor &line, const QFont &labelFont);
    // Where the points of a drawing stand.
    static QList<QPointF> pointsFor(const QSizeF &size, const QList<double> &values);
    // The box each drawn label is laid out in (one per labelled point).
    static QList<QRectF> labelBoxes(const QSizeF &size, const QList<double> &values,
                                    const QStringList &labels, const QFont &labelFont);
    // The label style: small, at a fixed text scale.
    static QFont labelFont();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<double> m_values;
    QStringList m_labels;
    double m_height;
    QString m_emptyMessage;
    bool m_empty;
};
