#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

// A small stadium-shaped status label: an optional icon and the text, both in
// one colour, on a faint background of the same colour.
class KorviPill final : public QWidget
{
    Q_OBJECT

public:
    // icon: a Material icon name, or empty for none.
    KorviPill(const QString &label, const QColor &color, const QString &icon = {}, QWidget *parent = nullptr);

    QString label() const;
    QColor color() const { return m_color; }
    bool hasIcon() const { return m_icon != nullptr; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    QLabel *m_icon = nullptr;
    QLabel *m_label;
};
