#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

// The prominent card at the top of a module page: the child on a diagonal
// gradient with rounded corners, a soft navy shadow, and two faint
// decorations behind the child (the brand mark at the top end corner, a
// white circle at the bottom start corner), clipped to the card.
//
// The shadow is a graphics effect, so it falls outside the panel onto its
// parent and takes no room in the layout.
class KorviHeroPanel final : public QWidget
{
    Q_OBJECT

public:
    // colors: the gradient from the top start corner to the bottom end corner;
    // callers pass two. With none, the brand's teal to navy.
    KorviHeroPanel(QWidget *child, const QList<QColor> &colors, QWidget *parent = nullptr);

    // The room the panel leaves around its child on every side.
    static constexpr int padding = 20;

    // Where the brand mark is drawn, in the panel's coordinates.
    QRect markRect() const;
    // How far the mark reaches into the child from the child's end edge: a
    // control at the end of the child's first row stands this far in (or
    // further) so the mark never lies under it.
    static int markReach();

    QWidget *child() const { return m_child; }
    QList<QColor> colors() const { return m_colors; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_child;
    QList<QColor> m_colors;
};
