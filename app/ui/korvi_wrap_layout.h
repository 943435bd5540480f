#pragma once

#include <QLayout>
#include <QList>

// Items side by side at their preferred sizes, wrapping to a new row when
// the next one would not fit; rows start at the layout's leading edge. The
// height follows the width (heightForWidth), so a row of buttons that is
// too long for a narrow window takes a second row instead of squeezing its
// buttons or hiding some of them.
class KorviWrapLayout final : public QLayout
{
public:
    // `spacing`: the gap between items and between rows.
    explicit KorviWrapLayout(int spacing, QWidget *parent = nullptr);
    ~KorviWrapLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &area, bool place) const;

    QList<QLayoutItem *> m_items;
    int m_gap;
};
