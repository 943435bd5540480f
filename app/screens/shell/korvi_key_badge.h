#pragma once

#include <QString>
#include <QWidget>

class QPainter;
class QRect;

// A key label ("Ctrl + K", "Enter") on a small grey chip, as the palette's
// search field, its result rows and the help show key bindings.
class KorviKeyBadge final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal fontSize = 9.5;
    static constexpr int radius = 7;
    static constexpr QRgb textColor = 0xFF4B5563;
    static constexpr QRgb fillColor = 0xFFF0F4F6;
    static constexpr QRgb borderColor = 0xFFE5E7EB;

    explicit KorviKeyBadge(const QString &label, QWidget *parent = nullptr);

    QString label() const { return m_label; }

    // The chip's size for a label, and the chip painted into a box; shared
    // with the palette's row painter, which draws badges without widgets.
    static QSize sizeFor(const QString &label);
    static void paint(QPainter &painter, const QRect &box, const QString &label);

    QSize sizeHint() const override { return sizeFor(m_label); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
};
