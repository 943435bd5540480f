#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace korvi::design {
class KorviTextLine;
}

// A key figure on a white card: a tinted icon tile, the value in large type
// and its label under it. Value and label stay on one line each and are cut
// with an ellipsis when the tile is narrow.
class KorviMetricTile final : public QWidget
{
    Q_OBJECT

public:
    KorviMetricTile(const QString &icon, const QString &label, const QString &value, const QColor &color,
                    QWidget *parent = nullptr);

    QString label() const;
    QString value() const;

    // A warning tile (a count that needs attention) is framed and tinted in
    // amber instead of the plain card.
    void setWarning(bool warning);
    bool isWarning() const { return m_warning; }

    korvi::design::KorviTextLine *valueLine() const { return m_value; }
    korvi::design::KorviTextLine *labelLine() const { return m_label; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    korvi::design::KorviTextLine *m_value;
    korvi::design::KorviTextLine *m_label;
    bool m_warning = false;
};
