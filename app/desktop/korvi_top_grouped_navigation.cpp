#include "korvi_top_grouped_navigation.h"

#include "app/desktop/korvi_desktop_module_catalog.h"
#include "app/desktop/korvi_header_button.h"
#include "app/desktop/korvi_hover_group_menu.h"
#include "app/desktop/korvi_top_nav_group.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

namespace {

constexpr int kFadeWidth = 36;

// A white fade over one end of the row, telling that more buttons lie
// beyond it. It lets the pointer through to the buttons below.
class EdgeFade final : public QWidget
{
public:
    EdgeFade(bool towardsRight, QWidget *parent)
        : QWidget(parent)
        , m_towardsRight(towardsRight)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedWidth(kFadeWidth);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient gradient(rect().topLeft(), rect().topRight());
        const QColor clear(255, 255, 255, 0);
        gradient.setColorAt(0, m_towardsRight ? clear : Qt::white);
        gradient.setColorAt(1, m_towardsRight ? Qt::white : clear);
        painter.fillRect(rect(), gradient);
    }

private:
    bool m_towardsRight;
};

} // namespace

KorviTopGroupedNavigation::KorviTopGroupedNavigation(const QString &activeModuleId, QWidget *parent)
    : QWidget(parent)
    , m_activeModuleId(activeModuleId)
    , m_scroll(new QScrollArea(this))
    , m_home(new KorviHeaderButton(KorviHeaderButton::Variant::Plain, QStringLiteral("home")))
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);

    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);

    m_home->setObjectName(QStringLiteral("desktop-nav-home"));
    m_home->setToolTip(QStringLiteral("الرئيسية"));
    m_home->setHighlighted(activeModuleId == KorviDesktopModuleCatalog::overviewId);
    connect(m_home, &QAbstractButton::clicked, this,
            [this] { Q_EMIT openModuleRequested(KorviDesktopModuleCatalog::overviewId); });
    row->addWidget(m_home);

    for (const KorviTopNavGroup &group : KorviTopNavGroup::groups()) {
        QList<KorviDesktopModule> modules;
        for (const QString &id : group.moduleIds) {
            if (KorviDesktopModuleCatalog::contains(id))
                modules.append(KorviDesktopModuleCatalog::byId(id));
        }
        if (modules.isEmpty())
            continue;
        auto *menu = new KorviHoverGroupMenu(group, modules, activeModuleId);
        menu->setObjectName(QStringLiteral("desktop-nav-group-") + QString::number(m_menus.size()));
        connect(menu, &KorviHoverGroupMenu::moduleChosen, this,
                &KorviTopGroupedNavigation::openModuleRequested);
        // One menu open at a time: crossing from one group to the next
        // must not leave the first one standing for its close delay.
        connect(menu, &KorviHoverGroupMenu::openChanged, this, [this, menu](bool open) {
            if (!open)
                return;
            for (KorviHoverGroupMenu *other : std::as_const(m_menus)) {
                if (other != menu)
                    other->closeMenu();
            }
        });
        row->addWidget(menu);
        m_menus.append(menu);
    }
    row->addStretch(1);
    m_scroll->setWidget(content);
    // setWidget gives the content a filled background; the header's white
    // shows through instead.
    content->setAutoFillBackground(false);

    m_startFade = new EdgeFade(layoutDirection() == Qt::LeftToRight, this);
    m_endFade = new EdgeFade(layoutDirection() == Qt::RightToLeft, this);
    QScrollBar *bar = m_scroll->horizontalScrollBar();
    // A moved button would leave its menu standing where it was.
    connect(bar, &QScrollBar::valueChanged, this, &KorviTopGroupedNavigation::closeMenus);
    connect(bar, &QScrollBar::valueChanged, this, &KorviTopGroupedNavigation::placeFades);
    connect(bar, &QScrollBar::rangeChanged, this, &KorviTopGroupedNavigation::placeFades);
    // The group of the active module stays in view as the row's room changes.
    connect(bar, &QScrollBar::rangeChanged, this, &KorviTopGroupedNavigation::revealActiveGroup);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(KorviHeaderButton::buttonHeight + 4);
}

QSize KorviTopGroupedNavigation::sizeHint() const
{
    return m_scroll->widget()->sizeHint();
}

bool KorviTopGroupedNavigation::overflows() const
{
    return m_scroll->horizontalScrollBar()->maximum() > 0;
}

void KorviTopGroupedNavigation::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFades();
}

void KorviTopGroupedNavigation::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, &KorviTopGroupedNavigation::revealActiveGroup);
}

void KorviTopGroupedNavigation::revealActiveGroup()
{
    // QScrollArea::ensureWidgetVisible reckons in left-to-right terms only,
    // so the row is scrolled here: the scroll value counts from the row's
    // start, which is its right end in a right-to-left window.
    QWidget *content = m_scroll->widget();
    const int room = m_scroll->viewport()->width();
    for (KorviHoverGroupMenu *menu : std::as_const(m_menus)) {
        if (!menu->button()->isHighlighted())
            continue;
        const QRect target =
            QRect(menu->mapTo(content, QPoint(0, 0)), menu->size()).adjusted(-kFadeWidth, 0, kFadeWidth, 0);
        const int shownLeft = -content->x();
        int left = shownLeft;
        if (target.left() < shownLeft)
            left = target.left();
        else if (target.right() >= shownLeft + room)
            left = target.right() + 1 - room;
        if (left == shownLeft)
            return;
        const int value = layoutDirection() == Qt::RightToLeft ? content->width() - room - left : left;
        m_scroll->horizontalScrollBar()->setValue(value);
        return;
    }
}

void KorviTopGroupedNavigation::placeFades()
{
    // The scroll bar counts from the start of the row in either direction.
    QScrollBar *bar = m_scroll->horizontalScrollBar();
    const bool atStart = bar->value() <= bar->minimum();
    const bool atEnd = bar->value() >= bar->maximum();
    const QRect area = m_scroll->geometry();
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const int left = area.left();
    const int right = area.right() + 1 - kFadeWidth;
    m_startFade->setGeometry(rightToLeft ? right : left, area.top(), kFadeWidth, area.height());
    m_endFade->setGeometry(rightToLeft ? left : right, area.top(), kFadeWidth, area.height());
    m_startFade->setVisible(!atStart);
    m_endFade->setVisible(!atEnd);
    m_startFade->raise();
    m_endFade->raise();
}

void KorviTopGroupedNavigation::closeMenus()
{
    for (KorviHoverGroupMenu *menu : std::as_const(m_menus))
        menu->closeMenu();
}

bool KorviTopGroupedNavigation::eventFilter(QObject *watched, QEvent *event)
{
    // A plain mouse wheel scrolls the row sideways.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint delta = wheel->angleDelta();
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        QScrollBar *bar = m_scroll->horizontalScrollBar();
        bar->setValue(bar->value() - step / 2);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
