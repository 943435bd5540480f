#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// A rounded square tile with a Material icon in its centre: the icon holder
// of the metric tiles, the empty state and the error panel.
class KorviIconTile final : public QWidget
{
    Q_OBJECT

public:
    KorviIconTile(const QString &icon, int tileSize, int radius, const QColor &background, int iconSize,
                  const QColor &iconColor, QWidget *parent = nullptr);

    QString icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    int m_radius;
    QColor m_background;
    int m_iconSize;
    QColor m_iconColor;
};
