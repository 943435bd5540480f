#pragma once

#include "app/desktop/korvi_desktop_module.h"
#include "app/desktop/korvi_hover_menu_panel.h"
#include "app/desktop/korvi_top_nav_group.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class KorviHeaderButton;

// One group of the header's navigation: a button with the group's icon,
// label and a down arrow, and its menu. The menu opens when the pointer
// enters the button or on a click, and closes shortly after the pointer has
// left both the button and the menu; the short delay lets the pointer cross
// from the button into the menu below it.
class KorviHoverGroupMenu final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int closeDelayMs = 10;

    // modules: the catalogue entries of the group's ids, in menu order.
    KorviHoverGroupMenu(const KorviTopNavGroup &group, const QList<KorviDesktopModule> &modules,
                        const QString &activeModuleId, QWidget *parent = nullptr);
    ~KorviHoverGroupMenu() override;

    const KorviTopNavGroup &group() const { return m_group; }
    const QList<KorviDesktopModule> &modules() const { return m_modules; }
    // New entries for the menu, closing it if open; the button is
    // highlighted when one of them is the active module.
    void setModules(const QList<KorviDesktopModule> &modules);
    KorviHeaderButton *button() const { return m_button; }
    // The open menu; null while closed.
    KorviHoverMenuPanel *panel() const { return m_panel; }

    bool isOpen() const;
    bool isClosePending() const { return m_closeTimer.isActive(); }

    void openMenu();
    void closeMenu();
    // What a click on the group button does.
    void toggleFromClick();

Q_SIGNALS:
    void moduleChosen(const QString &moduleId);
    void openChanged(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleClose();
    void cancelClose();
    void closeIfLeft();
    void select(const QString &moduleId);
    void placePanel();

    KorviTopNavGroup m_group;
    QList<KorviDesktopModule> m_modules;
    QString m_activeModuleId;
    KorviHeaderButton *m_button;
    QPointer<KorviHoverMenuPanel> m_panel;
    QTimer m_closeTimer;
    bool m_overButton = false;
    bool m_overMenu = false;
};
