#pragma once

#include "app/desktop/korvi_connection_pill.h"

#include "app/models/auth_session.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

class KorviConnectionPill;
class KorviHeaderButton;
class KorviTopGroupedNavigation;

class QHBoxLayout;

// The bar across the top of the desktop: from the start, the active
// module's identity, the grouped module navigation and the quick actions
// (new sale, connection, cart, search and commands, refresh and density on
// wide headers, the account menu). It keeps no state beyond its open menus:
// the shell sets what it shows and answers every signal; opening a module
// the session may not open is the shell's to refuse.
class KorviUnifiedTopHeader final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int horizontalPadding = 16;
    // Width inside the padding from which the header shows its long texts
    // and the refresh and density buttons.
    static constexpr int wideWidth = 1100;
    static constexpr int compactHeight = 64;
    static constexpr int regularHeight = 70;

    KorviUnifiedTopHeader(const AuthSession &session, const QString &activeModuleId, bool compact = false,
                          QWidget *parent = nullptr);

    QString activeModuleId() const { return m_activeModuleId; }
    // A new active module builds the contents afresh, which closes any menu.
    void setActiveModuleId(const QString &moduleId);
    bool isCompact() const { return m_compact; }
    void setCompact(bool compact);
    int cartCount() const { return m_cartCount; }
    void setCartCount(int count);
    bool isServerReachable() const { return m_connection != KorviConnectionPill::State::Offline; }
    // Connected or offline, with no reason.
    void setServerReachable(bool reachable);
    // Fed from the offline runtime's status: how the connection stands and
    // the sentence of its problem.
    void setConnection(KorviConnectionPill::State state, const QString &reason = {});
    void showOfflineStatus(const korvi::offline::OfflineStatusSnapshot &snapshot);

    bool isWide() const { return m_wide; }

    // The parts, for the shell and tests. Buttons the session may not use
    // are null.
    QWidget *contents() const { return m_contents; }
    KorviTopGroupedNavigation *navigation() const { return m_navigation; }
    KorviHeaderButton *newSaleButton() const { return m_newSale; }
    KorviConnectionPill *connectionPill() const { return m_pill; }
    KorviHeaderButton *cartButton() const { return m_cart; }
    KorviHeaderButton *searchButton() const { return m_search; }
    KorviHeaderButton *refreshButton() const { return m_refresh; }
    KorviHeaderButton *densityButton() const { return m_density; }
    KorviHeaderButton *accountButton() const { return m_account; }
    QMenu *accountMenu() const { return m_accountMenu; }

    // The letter on the account button: the first of the trimmed name, or
    // "م" for a blank name.
    static QString initialOf(const QString &name);

Q_SIGNALS:
    void openModuleRequested(const QString &moduleId);
    void newSaleRequested();
    void cartRequested();
    void accountRequested();
    void logoutRequested();
    void refreshRequested();
    void densityToggleRequested();
    void helpRequested();
    void updateCheckRequested();
    void commandPaletteRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    QWidget *buildIdentity();
    QWidget *buildActions();
    QMenu *buildAccountMenu();
    void applyWidth();
    void showAccountMenu();

    AuthSession m_session;
    QString m_activeModuleId;
    bool m_compact;
    bool m_wide = false;
    int m_cartCount = 0;
    KorviConnectionPill::State m_connection = KorviConnectionPill::State::Offline;
    QString m_connectionReason;

    QHBoxLayout *m_layout;
    QWidget *m_contents = nullptr;
    KorviTopGroupedNavigation *m_navigation = nullptr;
    KorviHeaderButton *m_newSale = nullptr;
    KorviConnectionPill *m_pill = nullptr;
    KorviHeaderButton *m_cart = nullptr;
    KorviHeaderButton *m_search = nullptr;
    KorviHeaderButton *m_refresh = nullptr;
    KorviHeaderButton *m_density = nullptr;
    KorviHeaderButton *m_account = nullptr;
    QPointer<QMenu> m_accountMenu;
};
