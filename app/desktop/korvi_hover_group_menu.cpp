/*
 * Runs a drop-down menu that opens on hover or click and closes once the pointer has left. The
 * button's enter and leave events and the panel's pointer signals set two flags and start or stop
 * one shared timer; when it fires, the menu closes if neither flag is set. The panel is created
 * for each opening as a child of the top-level window and discarded on closing. While it is open,
 * an application-wide event filter also watches for outside clicks and Escape.
 */
#include "korvi_hover_group_menu.h"

#include "app/desktop/korvi_header_button.h"
#include "app/desktop/korvi_hover_menu_panel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>

KorviHoverGroupMenu::KorviHoverGroupMenu(const KorviTopNavGroup &group,
                                         const QList<KorviDesktopModule> &modules,
                                         const QString &activeModuleId, QWidget *parent)
    : QWidget(parent)
    , m_group(group)
    , m_modules(modules)
    , m_activeModuleId(activeModuleId)
    , m_button(new KorviHeaderButton(KorviHeaderButton::Variant::Plain, group.icon, group.label, this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    m_button->setArrow(true);
    // Called here for the highlight; no panel exists yet, so the closeMenu() inside it emits
    // nothing.
    setModules(modules);
    m_button->installEventFilter(this);
    connect(m_button, &QAbstractButton::clicked, this, &KorviHoverGroupMenu::toggleFromClick);

    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(closeDelayMs);
    connect(&m_closeTimer, &QTimer::timeout, this, &KorviHoverGroupMenu::closeIfLeft);
}

KorviHoverGroupMenu::~KorviHoverGroupMenu()
{
    m_closeTimer.stop();
    // The panel belongs to the window, which outlives this menu.
    delete m_panel.data();
}

void KorviHoverGroupMenu::setModules(const QList<KorviDesktopModule> &modules)
{
    // An open panel was built from the old entries, so it is closed before the list is replaced.
    closeMenu();
    m_modules = modules;
    bool holdsActive = false;
    for (const KorviDesktopModule &module : modules)
        holdsActive = holdsActive || module.id == m_activeModuleId;
    m_button->setHighlighted(holdsActive);
}

bool KorviHoverGroupMenu::isOpen() const
{
    return m_panel != nullptr && m_panel->isVisible();
}

void KorviHoverGroupMenu::openMenu()
{
    if (isOpen())
        return;
    // With the window as its parent the panel can extend below the header without being clipped by
    // this small widget.
    QWidget *host = window();
    // A panel can still exist although isOpen() is false, for instance when the window around it
    // is hidden. It is removed so that two never coexist.
    delete m_panel.data();
    m_panel = new KorviHoverMenuPanel(m_modules, m_activeModuleId, host);
    connect(m_panel, &KorviHoverMenuPanel::pointerEntered, this, [this] {
        m_overMenu = true;
        cancelClose();
    });
    connect(m_panel, &KorviHoverMenuPanel::pointerLeft, this, [this] {
        m_overMenu = false;
        scheduleClose();
    });
    connect(m_panel, &KorviHoverMenuPanel::moduleChosen, this, &KorviHoverGroupMenu::select);
    placePanel();
    m_panel->show();
    m_panel->raise();
    // Clicks elsewhere and Escape close the menu too.
    qApp->installEventFilter(this);
    Q_EMIT openChanged(true);
}

void KorviHoverGroupMenu::closeMenu()
{
    // Timer and filter are stopped even when there is no panel, which makes repeated calls
    // harmless; openChanged(false) is sent just when a panel was there.
    cancelClose();
    qApp->removeEventFilter(this);
    if (m_panel == nullptr)
        return;
    // The discarded panel may not report the pointer leaving, and a stale true would keep
    // closeIfLeft() from closing the next menu.
    m_overMenu = false;
    m_panel->hide();
    // Deletion is deferred because this can run inside a signal from the panel itself, as when
    // select() handles moduleChosen.
    m_panel->deleteLater();
    m_panel = nullptr;
    Q_EMIT openChanged(false);
}

// Entering the button has usually opened the menu already, so a mouse click then closes it; from
// the keyboard the first click opens it.
void KorviHoverGroupMenu::toggleFromClick()
{
    cancelClose();
    if (isOpen())
        closeMenu();
    else
        openMenu();
}

void KorviHoverGroupMenu::placePanel()
{
    // Flush under the button, its leading edge in line with the button's,
    // kept inside the window.
    QWidget *host = m_panel->parentWidget();
    const QPoint buttonTopLeft = m_button->mapTo(host, QPoint(0, 0));
    const QRect button(buttonTopLeft, m_button->size());
    const int margin = KorviHoverMenuPanel::shadowMargin;
    // QRect::right() is the last pixel inside, hence the + 1. With a button from 500 to 599, a
    // margin of 10 and a panel 240 wide, x is 370 right-to-left, and the card ends at 600 in line
    // with the button.
    int x = layoutDirection() == Qt::RightToLeft ? button.right() + 1 + margin - m_panel->width()
                                                 : button.left() - margin;
    // The card stays inside the window; its shadow margin may fall outside.
    x = qBound(-margin, x, qMax(-margin, host->width() + margin - m_panel->width()));
    m_panel->move(x, button.bottom() + 1);
}

void KorviHoverGroupMenu::scheduleClose()
{
    // Starting a running timer restarts it, so the delay counts from the latest departure.
    m_closeTimer.start();
}

void KorviHoverGroupMenu::cancelClose()
{
    m_closeTimer.stop();
}

void KorviHoverGroupMenu::closeIfLeft()
{
    // The flags are read when the timer fires, so a pointer that has reached the panel by then
    // keeps the menu open.
    if (isOpen() && !m_overButton && !m_overMenu)
        closeMenu();
}

void KorviHoverGroupMenu::select(const QString &moduleId)
{
    cancelClose();
    // The menu is closed before the signal, so a slot that switches modules finds it closed.
    if (isOpen())
        closeMenu();
    Q_EMIT moduleChosen(moduleId);
}

// Returns false on each path: events are observed and still reach their target.
bool KorviHoverGroupMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_button) {
        if (event->type() == QEvent::Enter) {
            m_overButton = true;
            cancelClose();
            if (!isOpen())
                openMenu();
        } else if (event->type() == QEvent::Leave) {
            m_overButton = false;
            scheduleClose();
        }
        // Returning here keeps a press on the button from counting as an outside click. Otherwise
        // the press would close the menu and the click that follows would open it again.
        return false;
    }
    // Installed on the application only while the menu is open.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        // The cast relies on the isWidgetType() test above, since an application filter also sees
        // events for objects that are not widgets, such as the native window object.
        auto *widget = static_cast<QWidget *>(watched);
        const bool inside = (m_panel != nullptr && (widget == m_panel || m_panel->isAncestorOf(widget))) ||
                            widget == m_button;
        if (!inside)
            closeMenu();
    } else if (event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        closeMenu();
    }
    return false;
}
