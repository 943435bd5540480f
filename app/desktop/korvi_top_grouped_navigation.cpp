/*
 * Lays out the home button, the group menus and an overflow menu in one row and decides on each
 * resize which groups stand in it. The menus are made once, in the constructor; fitGroups()
 * afterwards shows or hides them and hands the modules of the left-out groups to the overflow
 * menu. A choice in a menu leaves through openModuleRequested(). The overflow menu is not part of
 * m_menus, so code that goes over all the menus has to treat it separately.
 */
#include "korvi_top_grouped_navigation.h"

#include "app/desktop/korvi_desktop_module_catalog.h"
#include "app/desktop/korvi_header_button.h"
#include "app/desktop/korvi_hover_group_menu.h"
#include "app/desktop/korvi_top_nav_group.h"

#include <QHBoxLayout>

namespace {

constexpr int kSpacing = 2;

KorviTopNavGroup overflowGroup()
{
    // No ids: its modules arrive through setModules() in fitGroups().
    return {QStringLiteral("المزيد"), QStringLiteral("more_horiz"), {}};
}

} // namespace

KorviTopGroupedNavigation::KorviTopGroupedNavigation(const QString &activeModuleId, QWidget *parent)
    : QWidget(parent)
    , m_activeModuleId(activeModuleId)
    , m_home(new KorviHeaderButton(KorviHeaderButton::Variant::Plain, QStringLiteral("home")))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);

    m_home->setObjectName(QStringLiteral("desktop-nav-home"));
    m_home->setToolTip(QStringLiteral("الرئيسية"));
    m_home->setHighlighted(activeModuleId == KorviDesktopModuleCatalog::overviewId);
    connect(m_home, &QAbstractButton::clicked, this,
            [this] { Q_EMIT openModuleRequested(KorviDesktopModuleCatalog::overviewId); });
    row->addWidget(m_home);

    for (const KorviTopNavGroup &group : KorviTopNavGroup::groups()) {
        QList<KorviDesktopModule> modules;
        for (const QString &id : group.moduleIds) {
            // Ids the catalogue does not know are skipped, and a group left with none gets no
            // menu, so the object names below number the menus kept rather than the table's rows.
            if (KorviDesktopModuleCatalog::contains(id))
                modules.append(KorviDesktopModuleCatalog::byId(id));
        }
        if (modules.isEmpty())
            continue;
        auto *menu = new KorviHoverGroupMenu(group, modules, activeModuleId);
        menu->setObjectName(QStringLiteral("desktop-nav-group-") + QString::number(m_menus.size()));
        connect(menu, &KorviHoverGroupMenu::moduleChosen, this,
                &KorviTopGroupedNavigation::openModuleRequested);
        keepOneMenuOpen(menu);
        row->addWidget(menu);
        m_menus.append(menu);
    }
    // Starts as if all groups fit, which matches the overflow menu being hidden below; fitGroups()
    // compares against this pair.
    m_shown = int(m_menus.size());

    m_overflow = new KorviHoverGroupMenu(overflowGroup(), {}, activeModuleId);
    m_overflow->setObjectName(QStringLiteral("desktop-nav-overflow"));
    m_overflow->button()->setToolTip(QStringLiteral("بقية الأقسام"));
    connect(m_overflow, &KorviHoverGroupMenu::moduleChosen, this,
            &KorviTopGroupedNavigation::openModuleRequested);
    keepOneMenuOpen(m_overflow);
    m_overflow->hide();
    row->addWidget(m_overflow);
    row->addStretch(1);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(KorviHeaderButton::buttonHeight + 4);
}

void KorviTopGroupedNavigation::keepOneMenuOpen(KorviHoverGroupMenu *menu)
{
    // One menu open at a time: crossing from one group to the next must
    // not leave the first one standing for its close delay.
    connect(menu, &KorviHoverGroupMenu::openChanged, this, [this, menu](bool open) {
        // Closes are ignored, so shutting the other menus below does not set off another round.
        if (!open)
            return;
        for (KorviHoverGroupMenu *other : std::as_const(m_menus)) {
            if (other != menu)
                other->closeMenu();
        }
        if (m_overflow != menu)
            m_overflow->closeMenu();
    });
}

QSize KorviTopGroupedNavigation::sizeHint() const
{
    int width = m_home->sizeHint().width();
    // Counts the groups now hidden as well; fitGroups() relies on this to see when the whole row
    // fits again.
    for (const KorviHoverGroupMenu *menu : m_menus)
        width += kSpacing + menu->sizeHint().width();
    return {width, height()};
}

QSize KorviTopGroupedNavigation::minimumSizeHint() const
{
    // The home button and the overflow menu holding every group.
    return {m_home->sizeHint().width() + kSpacing + m_overflow->sizeHint().width(), height()};
}

void KorviTopGroupedNavigation::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitGroups();
}

void KorviTopGroupedNavigation::fitGroups()
{
    // Groups keep their order: the first ones stand in the row as long as
    // they fit, with room left for the overflow menu when any is left out.
    const int room = width();
    int shown = int(m_menus.size());
    if (sizeHint().width() > room) {
        // Room for the overflow menu is set aside first. With home 40, overflow 80 and three
        // groups of 100, the full row needs 40 + 3 * 102 = 346; at 330 the count starts at 122,
        // reaches 224 and 326, and a third group would make 428, so two stay.
        int used = m_home->sizeHint().width() + kSpacing + m_overflow->sizeHint().width();
        shown = 0;
        while (shown < m_menus.size()) {
            const int next = kSpacing + m_menus.at(shown)->sizeHint().width();
            if (used + next > room)
                break;
            used += next;
            ++shown;
        }
    }
    // Nothing to do when the count is the same and the overflow menu's visibility already suits
    // it; this keeps an ordinary resize from touching open menus.
    if (shown == m_shown && m_overflow->isHidden() == (shown == m_menus.size()))
        return;
    m_shown = shown;
    QList<KorviDesktopModule> rest;
    for (int index = 0; index < m_menus.size(); ++index) {
        KorviHoverGroupMenu *menu = m_menus.at(index);
        const bool inRow = index < shown;
        if (!inRow) {
            menu->closeMenu();
            rest.append(menu->modules());
        }
        menu->setVisible(inRow);
    }
    m_overflow->setModules(rest);
    m_overflow->setVisible(!rest.isEmpty());
}
