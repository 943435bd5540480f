#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

class QPainter;
class QRectF;

namespace korvi::design {

// A small circular progress indicator: a turning arc. It turns only while
// shown.
class KorviSpinner final : public QWidget
{
    Q_OBJECT

public:
    explicit KorviSpinner(int size = 18, const QColor &color = QColor(), QWidget *parent = nullptr);

    // Draws the arc in box at the given angle (degrees), its stroke a tenth
    // of the box's smaller side.
    static void paint(QPainter &painter, const QRectF &box, const QColor &color, int angle);
    // The arc as a square pixmap, for a button's icon.
    static QPixmap pixmap(int size, const QColor &color, int angle, qreal devicePixelRatio = 1.0);

    int angle() const { return m_angle; }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_size;
    QColor m_color;
    int m_angle = 0;
    QTimer m_timer;
};

} // namespace korvi::design
