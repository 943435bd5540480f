#pragma once

#include <QList>
#include <QWidget>

class KorviHeaderButton;
class KorviHoverGroupMenu;
class QScrollArea;

// The header's module navigation: a home button and one hover menu per
// group, scrolling sideways when they do not fit. It lists modules without
// asking whether the session may open them; the shell answers a request for
// a module the session may not open.
class KorviTopGroupedNavigation final : public QWidget
{
    Q_OBJECT

public:
    explicit KorviTopGroupedNavigation(const QString &activeModuleId, QWidget *parent = nullptr);

    QString activeModuleId() const { return m_activeModuleId; }
    KorviHeaderButton *homeButton() const { return m_home; }
    const QList<KorviHoverGroupMenu *> &groupMenus() const { return m_menus; }

    // Whether the row is wider than the room it has, and scrolls.
    bool overflows() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void openModuleRequested(const QString &moduleId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void closeMenus();
    void placeFades();
    void revealActiveGroup();

    QString m_activeModuleId;
    QScrollArea *m_scroll;
    KorviHeaderButton *m_home;
    QList<KorviHoverGroupMenu *> m_menus;
    QWidget *m_startFade = nullptr;
    QWidget *m_endFade = nullptr;
};
