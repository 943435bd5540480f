/*
 * Builds the window's top bar: page identity, grouped navigation and action buttons, plus an
 * account menu. State such as the active module, density, cart count and connection lives in the
 * header, while the widgets showing it are thrown away and remade by rebuild() when the module or
 * density changes. The cart and connection setters therefore store their value first and then
 * update the current widget if there is one. applyWidth() adapts the actions to the room after a
 * rebuild and on each resize. Choices leave as signals; the header changes no page itself.
 */
#include "korvi_unified_top_header.h"

#include "app/desktop/korvi_connection_pill.h"
#include "app/desktop/korvi_desktop_module_catalog.h"
#include "app/desktop/korvi_header_button.h"
#include "app/desktop/korvi_hover_group_menu.h"
#include "app/desktop/korvi_top_grouped_navigation.h"
#include "app/offline/offline_status_snapshot.h"
#include "app/ui/korvi_icon_tile.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidgetAction>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTextLine;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

QColor rgb(QRgb value)
{
    return QColor::fromRgba(value);
}

// A text in one colour whether its widget is enabled or not: the account
// menu's first entry is disabled only so that it cannot be chosen.
void paintText(QWidget *widget, int weight, qreal size, const QColor &color)
{
    widget->setFont(KorviTypography::font(weight, size));
    QPalette palette = widget->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, color);
    widget->setPalette(palette);
}

KorviHeaderButton *iconButton(const QString &icon, const QString &toolTip, const QString &name)
{
    auto *button = new KorviHeaderButton(KorviHeaderButton::Variant::Plain, icon);
    button->setToolTip(toolTip);
    button->setObjectName(name);
    return button;
}

} // namespace

KorviUnifiedTopHeader::KorviUnifiedTopHeader(const AuthSession &session, const QString &activeModuleId,
                                             bool compact, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_activeModuleId(activeModuleId)
    , m_compact(compact)
    , m_layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("desktop-header"));
    // The 1 px bottom margin keeps the contents clear of the line paintEvent() draws there.
    m_layout->setContentsMargins(horizontalPadding, 0, horizontalPadding, 1);
    m_layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // rebuild() tests m_contents and m_accountMenu before setting them, so both have to be null by
    // now.
    rebuild();
}

QString KorviUnifiedTopHeader::initialOf(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("م");
    // A letter outside the basic plane is two UTF-16 units.
    return trimmed.left(trimmed.at(0).isHighSurrogate() ? 2 : 1);
}

void KorviUnifiedTopHeader::setActiveModuleId(const QString &moduleId)
{
    // Returning here on the same id keeps a repeated call from replacing the widgets and closing
    // an open menu.
    if (m_activeModuleId == moduleId)
        return;
    m_activeModuleId = moduleId;
    rebuild();
}

void KorviUnifiedTopHeader::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    m_compact = compact;
    rebuild();
}

void KorviUnifiedTopHeader::setCartCount(int count)
{
    // Kept even without a cart button, because buildActions() puts the count on the next one it
    // makes.
    m_cartCount = count;
    if (m_cart != nullptr)
        m_cart->setBadgeCount(count);
}

void KorviUnifiedTopHeader::setServerReachable(bool reachable)
{
    setConnection(reachable ? KorviConnectionPill::State::Connected : KorviConnectionPill::State::Offline);
}

void KorviUnifiedTopHeader::setConnection(KorviConnectionPill::State state, const QString &reason)
{
    // Stored as well as shown: a rebuilt pill starts from these two values in buildActions().
    m_connection = state;
    m_connectionReason = reason;
    if (m_pill != nullptr)
        m_pill->setState(state, reason);
}

void KorviUnifiedTopHeader::showOfflineStatus(const korvi::offline::OfflineStatusSnapshot &snapshot)
{
    const KorviConnectionPill::State state = KorviConnectionPill::stateOf(snapshot);
    // A last error in the snapshot is passed on as the reason only when the state is not
    // Connected; a snapshot without one gives an empty reason.
    setConnection(state, state == KorviConnectionPill::State::Connected
                             ? QString()
                             : snapshot.lastError().value_or(QString()));
}

void KorviUnifiedTopHeader::rebuild()
{
    // Contents are keyed by the active module: a new key means new group
    // menus, so an open menu and its pending close go with the old ones.
    // The rebuild often runs inside a signal of one of the old buttons or of
    // the account menu (a chosen module makes a new active module), so the
    // old parts leave the header at once and are deleted once control is
    // back in the loop.
    if (m_contents != nullptr) {
        if (m_navigation != nullptr) {
            for (KorviHoverGroupMenu *menu : m_navigation->groupMenus())
                menu->closeMenu();
        }
        m_layout->removeWidget(m_contents);
        m_contents->hide();
        // Once detached, the old contents no longer turn up in a search by object name under the
        // header, and the header's destructor would not free them: deleteLater() does.
        m_contents->setParent(nullptr);
        m_contents->deleteLater();
    }
    // Cleared before setFixedHeight() below, which can resize the header and run applyWidth() in
    // the middle of the rebuild; the null pointers make it return early.
    m_contents = nullptr;
    m_navigation = nullptr;
    m_newSale = m_cart = m_search = m_refresh = m_density = m_account = nullptr;
    m_pill = nullptr;
    // The account menu is a child of the header and not of m_contents, so it needs its own
    // removal, deferred for the same reason.
    if (m_accountMenu != nullptr) {
        m_accountMenu->hide();
        m_accountMenu->deleteLater();
    }
    setFixedHeight(m_compact ? compactHeight : regularHeight);

    m_contents = new QWidget(this);
    m_contents->setObjectName(QStringLiteral("desktop-header-") + m_activeModuleId);
    auto *row = new QHBoxLayout(m_contents);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(buildIdentity());

    m_navigation = new KorviTopGroupedNavigation(m_activeModuleId, m_contents);
    connect(m_navigation, &KorviTopGroupedNavigation::openModuleRequested, this,
            &KorviUnifiedTopHeader::openModuleRequested);
    // The stretch gives the navigation whatever width the other two parts leave, and its
    // fitGroups() works with that.
    row->addWidget(m_navigation, 1);
    row->addWidget(buildActions());
    m_layout->addWidget(m_contents);
    m_accountMenu = buildAccountMenu();
    // The new buttons do not yet have the texts and visibility for this width, and a rebuild need
    // not cause a resize, so this is called outright.
    applyWidth();
}

QWidget *KorviUnifiedTopHeader::buildIdentity()
{
    const KorviDesktopModule &module = KorviDesktopModuleCatalog::byId(m_activeModuleId);
    auto *identity = new QWidget;
    identity->setObjectName(QStringLiteral("desktop-page-identity"));
    // A fixed width keeps the navigation's room the same whatever the length of the page label.
    identity->setFixedWidth(m_compact ? 205 : 255);
    auto *row = new QHBoxLayout(identity);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const int tile = m_compact ? 38 : 42;
    row->addWidget(new KorviIconTile(module.icon, tile, 12, rgb(KorviTheme::primaryContainer), 22,
                                     rgb(KorviTheme::primary)));

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    // This stretch and the one at the end centre the one or two text lines vertically.
    texts->addStretch(1);
    auto *label = new KorviTextLine(module.label);
    label->setObjectName(QStringLiteral("desktop-page-label"));
    KorviTypography::style(800, rgb(KorviTheme::navy), 15).applyTo(label);
    label->setLineHeight(1.5);
    texts->addWidget(label);
    if (!m_compact) {
        auto *description = new KorviTextLine(module.description);
        description->setObjectName(QStringLiteral("desktop-page-description"));
        KorviTypography::style(500, rgb(KorviTheme::onSurfaceVariant), 11.5).applyTo(description);
        description->setLineHeight(1.5);
        texts->addWidget(description);
    }
    texts->addStretch(1);
    row->addLayout(texts, 1);
    return identity;
}

QWidget *KorviUnifiedTopHeader::buildActions()
{
    auto *actions = new QWidget;
    actions->setObjectName(QStringLiteral("desktop-essential-actions"));
    auto *row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    m_newSale = nullptr;
    // For a session that cannot open sales the pointer stays null, and applyWidth() checks for
    // that.
    if (m_session.canOpenModule(QStringLiteral("sales"))) {
        m_newSale = new KorviHeaderButton(KorviHeaderButton::Variant::Filled, QStringLiteral("add"));
        m_newSale->setObjectName(QStringLiteral("desktop-new-sale"));
        connect(m_newSale, &QAbstractButton::clicked, this, &KorviUnifiedTopHeader::newSaleRequested);
        row->addWidget(m_newSale);
    }

    m_pill = new KorviConnectionPill;
    m_pill->setState(m_connection, m_connectionReason);
    row->addWidget(m_pill);

    m_cart = nullptr;
    // Null for a session that cannot open the cart; setCartCount() then just stores the number.
    if (m_session.canOpenModule(QStringLiteral("cart"))) {
        m_cart = iconButton(QStringLiteral("shopping_cart"), QStringLiteral("سلة طلب المذخر"),
                            QStringLiteral("desktop-cart"));
        m_cart->setBadgeCount(m_cartCount);
        connect(m_cart, &QAbstractButton::clicked, this, &KorviUnifiedTopHeader::cartRequested);
        row->addWidget(m_cart);
    }

    m_search = iconButton(QStringLiteral("search"), QStringLiteral("البحث والأوامر"),
                          QStringLiteral("desktop-search"));
    connect(m_search, &QAbstractButton::clicked, this, &KorviUnifiedTopHeader::commandPaletteRequested);
    row->addWidget(m_search);

    m_refresh = iconButton(QStringLiteral("refresh"), QStringLiteral("تحديث الوحدة الحالية"),
                           QStringLiteral("desktop-refresh"));
    connect(m_refresh, &QAbstractButton::clicked, this, &KorviUnifiedTopHeader::refreshRequested);
    row->addWidget(m_refresh);

    // Icon and tooltip name the density a click leads to, not the current one: compact offers the
    // comfortable view. The click just emits the request; m_compact changes when setCompact() is
    // called, and the rebuild then brings the other button.
    m_density = m_compact ? iconButton(QStringLiteral("density_medium"), QStringLiteral("عرض مريح"),
                                       QStringLiteral("desktop-density"))
                          : iconButton(QStringLiteral("density_small"), QStringLiteral("عرض مدمج"),
                                       QStringLiteral("desktop-density"));
    connect(m_density, &QAbstractButton::clicked, this, &KorviUnifiedTopHeader::densityToggleRequested);
    row->addWidget(m_density);

    m_account = new KorviHeaderButton(KorviHeaderButton::Variant::Avatar, {}, initialOf(m_session.name()));
    m_account->setObjectName(QStringLiteral("desktop-account"));
    m_account->setToolTip(QStringLiteral("الحساب"));
    connect(m_account, &QAbstractButton::clicked, this, &KorviUnifiedTopHeader::showAccountMenu);
    row->addWidget(m_account);
    return actions;
}

QMenu *KorviUnifiedTopHeader::buildAccountMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("desktop-account-menu"));

    auto *who = new QWidget(menu);
    auto *lines = new QVBoxLayout(who);
    lines->setContentsMargins(16, 8, 16, 8);
    lines->setSpacing(0);
    auto *name = new KorviLabel(m_session.name().trimmed());
    name->setObjectName(QStringLiteral("desktop-account-name"));
    paintText(name, 800, 14, rgb(KorviTheme::navy));
    auto *role = new KorviLabel(m_session.primaryRoleLabel());
    role->setObjectName(QStringLiteral("desktop-account-role"));
    paintText(role, 500, 12, rgb(KorviTheme::onSurfaceVariant));
    lines->addWidget(name);
    lines->addWidget(role);
    // The widget action takes ownership of the name and role widget and lets it stand among the
    // menu's entries.
    auto *header = new QWidgetAction(menu);
    header->setDefaultWidget(who);
    header->setEnabled(false);
    menu->addAction(header);
    menu->addSeparator();

    // The data string is the entry's identity for the handler below, so the visible text can
    // change without affecting what is emitted.
    const auto entry = [&](const QString &icon, const QString &text, const QString &value, QRgb colour) {
        QAction *action = menu->addAction(KorviIcons::icon(icon, rgb(colour), 20), text);
        action->setData(value);
        return action;
    };
    entry(QStringLiteral("manage_accounts"), QStringLiteral("الحساب والإعدادات"), QStringLiteral("account"),
          KorviTheme::navy);
    entry(QStringLiteral("system_update"), QStringLiteral("فحص التحديثات"), QStringLiteral("updates"),
          KorviTheme::navy);
    entry(QStringLiteral("keyboard"), QStringLiteral("الاختصارات والمساعدة"), QStringLiteral("help"),
          KorviTheme::navy);
    menu->addSeparator();
    entry(QStringLiteral("logout"), QStringLiteral("تسجيل الخروج"), QStringLiteral("logout"),
          KorviTheme::error);

    // One handler serves all entries and picks the signal from the data string. Anything not
    // matched ends in accountRequested(): "account" has no branch of its own, and a new entry
    // added without one would emit that signal too.
    connect(menu, &QMenu::triggered, this, [this](QAction *action) {
        const QString value = action->data().toString();
        if (value == u"logout")
            Q_EMIT logoutRequested();
        else if (value == u"updates")
            Q_EMIT updateCheckRequested();
        else if (value == u"help")
            Q_EMIT helpRequested();
        else
            Q_EMIT accountRequested();
    });
    return menu;
}

void KorviUnifiedTopHeader::showAccountMenu()
{
    if (m_accountMenu == nullptr || m_account == nullptr)
        return;
    // Under the button, opening towards the inside of the window: the
    // button stands at the trailing end of the bar.
    const QSize size = m_accountMenu->sizeHint();
    // popup() expects global coordinates. The menu's width comes from its size hint because it may
    // not have been shown yet.
    const QPoint bottomLeft = m_account->mapToGlobal(QPoint(0, m_account->height()));
    const QPoint bottomRight = m_account->mapToGlobal(QPoint(m_account->width(), m_account->height()));
    // Right-to-left lines up the left edges, so the menu extends to the right. Left-to-right lines
    // up the right edges: a button ending at x = 1200 and a 220 px menu give x = 980.
    const QPoint topLeft = layoutDirection() == Qt::RightToLeft
                               ? bottomLeft
                               : QPoint(bottomRight.x() - size.width(), bottomRight.y());
    // popup() returns at once, unlike exec(), so the choice arrives later through the triggered
    // handler.
    m_accountMenu->popup(topLeft);
}

void KorviUnifiedTopHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

void KorviUnifiedTopHeader::applyWidth()
{
    // The padding on both sides is not usable room, so it is taken off before the comparison.
    m_wide = width() - 2 * horizontalPadding >= wideWidth;
    // Resizing can run while the contents are being rebuilt.
    if (m_contents == nullptr || m_density == nullptr)
        return;
    if (m_newSale != nullptr) {
        m_newSale->setText(m_wide ? QStringLiteral("بيع جديد") : QStringLiteral("بيع"));
        m_newSale->updateGeometry();
    }
    // The pill and the refresh button need no null check of their own: buildActions() makes both
    // before m_density, which was checked above.
    m_pill->setShowText(m_wide);
    // On a narrow bar the refresh and density buttons give up their space, which falls to the
    // navigation through its stretch.
    m_refresh->setVisible(m_wide);
    m_density->setVisible(m_wide);
}

void KorviUnifiedTopHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.fillRect(QRect(0, height() - 1, width(), 1), rgb(KorviTheme::outline));
}
