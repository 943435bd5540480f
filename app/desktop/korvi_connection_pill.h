#pragma once

#include <QWidget>

// The header's connection state: a dot, green while the server answers and
// amber otherwise, on a faint tint of the same colour, followed by a short
// text when there is room.
class KorviConnectionPill final : public QWidget
{
    Q_OBJECT

public:
    explicit KorviConnectionPill(QWidget *parent = nullptr);

    bool isReachable() const { return m_reachable; }
    void setReachable(bool reachable);

    bool showsText() const { return m_showText; }
    void setShowText(bool showText);

    QString text() const;
    QColor color() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    bool m_reachable = false;
    bool m_showText = true;
};
