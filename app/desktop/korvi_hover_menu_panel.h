#pragma once

#include "app/desktop/korvi_desktop_module.h"

#include <QList>
#include <QWidget>

class KorviHoverMenuItem;

// The open menu of one header group: a white rounded card, 320 logical
// pixels wide, with one entry per module. It is a child of the window (not a
// pop-up) so it never grabs the pointer: the group button under it keeps
// receiving hover, which the hover-to-open, leave-to-close menu relies on.
class KorviHoverMenuPanel final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int cardWidth = 320;
    // Room around the card for its shadow; none above, so the card's top
    // edge meets the button's bottom edge.
    static constexpr int shadowMargin = 14;

    KorviHoverMenuPanel(const QList<KorviDesktopModule> &modules, const QString &activeModuleId,
                        QWidget *window);

    const QList<KorviHoverMenuItem *> &items() const { return m_items; }
    // The card within the panel, in panel coordinates.
    QRect cardRect() const;

Q_SIGNALS:
    void pointerEntered();
    void pointerLeft();
    void moduleChosen(const QString &moduleId);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QList<KorviHoverMenuItem *> m_items;
};
