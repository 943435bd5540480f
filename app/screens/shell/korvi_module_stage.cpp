#include "korvi_module_stage.h"

#include "app/ui/korvi_keyboard_conventions.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

using korvi::design::KorviTheme;

// The incoming page during a transition: a picture of it drawn over the
// stage at the transition's opacity and offset. A picture rather than an
// opacity effect on the page itself, which would re-render every child of a
// large page on each frame.
class KorviModuleStageOverlay final : public QWidget
{
public:
    explicit KorviModuleStageOverlay(KorviModuleStage *stage)
        : QWidget(stage)
        , m_stage(stage)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), qMax(0, m_stage->m_radius - 1), qMax(0, m_stage->m_radius - 1));
        painter.setClipPath(clip);
        painter.fillRect(rect(), QColor::fromRgba(KorviTheme::surface));
        const qreal progress = m_stage->m_progress;
        const qreal offset = (1.0 - progress) * KorviModuleStage::slideFraction * m_stage->width();
        painter.setOpacity(progress);
        painter.drawPixmap(QPointF(offset, 0), m_stage->m_snapshot);
    }

private:
    KorviModuleStage *m_stage;
};

KorviModuleStage::KorviModuleStage(QWidget *parent)
    : QWidget(parent)
    , m_stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("desktop-module-stage"));
    auto *layout = new QVBoxLayout(this);
    // Inside the 1-pixel border.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_stack);
    m_overlay = new KorviModuleStageOverlay(this);

    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(transitionMs);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        m_overlay->update();
    });
    connect(&m_animation, &QVariantAnimation::finished, this, &KorviModuleStage::endTransition);
}

void KorviModuleStage::setRadius(int radius)
{
    if (m_radius == radius)
        return;
    m_radius = radius;
    update();
}

void KorviModuleStage::insertPage(int index, QWidget *page)
{
    m_stack->insertWidget(index, page);
    korvi::ui::setFocusHome(page);
}

void KorviModuleStage::removePage(QWidget *page)
{
    m_stack->removeWidget(page);
}

void KorviModuleStage::setActivePage(QWidget *page, bool animate)
{
    if (page == nullptr || m_stack->indexOf(page) < 0)
        return;
    if (m_shownOnce && m_stack->currentWidget() == page)
        return;
    const bool transition = animate && m_shownOnce && isVisible();
    // The stage holds the focus while the pages change, so the stack does not
    // hand it to the first control of a page that never had it (a button, a
    // table) as if the page had chosen it.
    if (QWidget *outgoing = m_stack->currentWidget(); outgoing != nullptr && outgoing != page) {
        QWidget *focus = window()->focusWidget();
        if (focus != nullptr && outgoing->isAncestorOf(focus))
            setFocus(Qt::OtherFocusReason);
    }
    m_stack->setCurrentWidget(page);
    m_shownOnce = true;
    // After the page's own showing, which may focus a control of its choice.
    const QPointer<QWidget> shown(page);
    const QPointer<QStackedWidget> stack(m_stack);
    QTimer::singleShot(0, this, [shown, stack] {
        if (!shown || !stack || stack->currentWidget() != shown || !shown->isVisible())
            return;
        // The page itself holding the focus is no choice: nothing types there.
        QWidget *focus = shown->window()->focusWidget();
        if (focus != nullptr && shown->isAncestorOf(focus) && focus->isVisible())
            return;
        if (QWidget *target = korvi::ui::returnFocusOf(shown))
            korvi::ui::placeFocus(target);
    });
    if (transition)
        startTransition();
    else if (isTransitionRunning()) {
        m_animation.stop();
        endTransition();
    }
}

QWidget *KorviModuleStage::activePage() const
{
    return m_stack->currentWidget();
}

int KorviModuleStage::count() const
{
    return m_stack->count();
}

QWidget *KorviModuleStage::pageAt(int index) const
{
    return m_stack->widget(index);
}

int KorviModuleStage::indexOf(QWidget *page) const
{
    return m_stack->indexOf(page);
}

void KorviModuleStage::startTransition()
{
    m_animation.stop();
    QWidget *page = m_stack->currentWidget();
    m_snapshot = page->grab();
    m_progress = 0.0;
    m_overlay->setGeometry(m_stack->geometry());
    m_overlay->show();
    m_overlay->raise();
    m_animation.start();
}

void KorviModuleStage::endTransition()
{
    m_progress = 1.0;
    m_overlay->hide();
    m_snapshot = QPixmap();
}

void KorviModuleStage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(KorviTheme::outline), 1));
    painter.setBrush(QColor::fromRgba(KorviTheme::surface));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

void KorviModuleStage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_overlay->isVisible())
        m_overlay->setGeometry(m_stack->geometry());
}
