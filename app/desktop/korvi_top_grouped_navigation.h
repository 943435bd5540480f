#pragma once

#include <QList>
#include <QWidget>

class KorviHeaderButton;
class KorviHoverGroupMenu;

// The header's module navigation: a home button and one hover menu per
// group. Groups that do not fit in the room the header leaves go, from the
// last one back, into a "المزيد" menu at the end of the row, which lists
// their modules; every module stays one hover and one click away at any
// window width. It lists modules without asking whether the session may
// open them; the shell answers a request for a module the session may not
// open.
class KorviTopGroupedNavigation final : public QWidget
{
    Q_OBJECT

public:
    explicit KorviTopGroupedNavigation(const QString &activeModuleId, QWidget *parent = nullptr);

    QString activeModuleId() const { return m_activeModuleId; }
    KorviHeaderButton *homeButton() const { return m_home; }
    // Every group, shown in the row or not.
    const QList<KorviHoverGroupMenu *> &groupMenus() const { return m_menus; }
    // The menu of the groups that do not fit; hidden while they all fit.
    KorviHoverGroupMenu *overflowMenu() const { return m_overflow; }
    // How many groups stand in the row; the rest are in the overflow menu.
    int shownGroupCount() const { return m_shown; }

    // Whether some groups did not fit and went into the overflow menu.
    bool overflows() const { return m_shown < m_menus.size(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void openModuleRequested(const QString &moduleId);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitGroups();
    void keepOneMenuOpen(KorviHoverGroupMenu *menu);

    QString m_activeModuleId;
    KorviHeaderButton *m_home;
    QList<KorviHoverGroupMenu *> m_menus;
    KorviHoverGroupMenu *m_overflow = nullptr;
    int m_shown = 0;
};
