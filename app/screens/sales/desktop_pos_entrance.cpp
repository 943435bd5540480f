/*
 * Plays a single fade and slide on a widget by painting it through a temporary graphics effect.
 * attach() makes the entrance a child of its target, and an event filter waits for the first Show
 * unless the target is already visible. begin() then installs the effect and runs the delay,
 * startMotion() runs the animation, and its values reach the effect through apply(). finish()
 * takes the effect off and schedules the object's deletion. The started and finished flags keep
 * these steps from running twice, and guarded pointers cover a target or effect that goes away
 * early.
 */
#include "desktop_pos_entrance.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QPainter>
#include <QWidget>

#include <cmath>

namespace {

// Read when attaching, so switching it off leaves entrances that are already attached to play to
// their end.
bool entrancesEnabled = true;

// Paints its widget shifted sideways and faded; nothing at opacity 0.
class EntranceEffect final : public QGraphicsEffect
{
public:
    // The shift may have either sign, so its size is rounded up to whole units: a distance of 5.4
    // reserves 6 on both sides.
    EntranceEffect(qreal maxShift, QObject *parent)
        : QGraphicsEffect(parent)
        , m_maxShift(std::ceil(std::abs(maxShift)))
    {}

    void set(qreal opacity, qreal shift)
    {
        // qFuzzyCompare is relative and of little use next to 0, where the shift ends; adding 1 to
        // both sides gives it a usable scale.
        if (qFuzzyCompare(opacity, m_opacity) && qFuzzyCompare(shift + 1, m_shift + 1))
            return;
        m_opacity = opacity;
        m_shift = shift;
        update();
    }

    QRectF boundingRectFor(const QRectF &rect) const override
    {
        // Room for the shifted picture on either side.
        return rect.adjusted(-m_maxShift, 0, m_maxShift, 0);
    }

protected:
    void draw(QPainter *painter) override
    {
        if (m_opacity <= 0.0)
            return;
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (pixmap.isNull())
            return;
        painter->save();
        // Multiplied, not replaced, so a fade already set on the painter still counts.
        painter->setOpacity(painter->opacity() * m_opacity);
        painter->drawPixmap(QPointF(offset) + QPointF(m_shift, 0), pixmap);
        painter->restore();
    }

private:
    qreal m_maxShift;
    qreal m_opacity = 0;
    qreal m_shift = 0;
};

} // namespace

DesktopPosEntrance *DesktopPosEntrance::attach(QWidget *target, int delayMs, int durationMs,
                                               qreal slideFraction, int firstStepMs)
{
    // The effect of a running entrance counts here too, so a second call during the motion gets
    // null. Before the first show no effect is set yet, and begin() checks again.
    if (target == nullptr || !entrancesEnabled || target->graphicsEffect() != nullptr)
        return nullptr;
    return new DesktopPosEntrance(target, delayMs, durationMs, slideFraction, firstStepMs);
}

DesktopPosEntrance *DesktopPosEntrance::attachPanel(QWidget *panel, int delayMs)
{
    return attach(panel, delayMs, panelDurationMs, panelSlide);
}

DesktopPosEntrance *DesktopPosEntrance::attachLine(QWidget *row)
{
    return attach(row, 0, lineDurationMs, lineSlide, lineFirstStepMs);
}

void DesktopPosEntrance::setEnabled(bool enabled)
{
    entrancesEnabled = enabled;
}

bool DesktopPosEntrance::isEnabled()
{
    return entrancesEnabled;
}

// The first step is held between 0 and the duration: 16 of 220 stays 16, while 300 of 220 becomes
// 220. Durations below 1 count as 1.
DesktopPosEntrance::DesktopPosEntrance(QWidget *target, int delayMs, int durationMs, qreal slideFraction,
                                       int firstStepMs)
    : QObject(target)
    , m_target(target)
    , m_slideFraction(slideFraction)
    , m_firstStepMs(qBound(0, firstStepMs, qMax(1, durationMs)))
{
    setObjectName(QStringLiteral("pos-entrance"));
    m_delay.setSingleShot(true);
    m_delay.setInterval(qMax(0, delayMs));
    connect(&m_delay, &QTimer::timeout, this, [this] { startMotion(); });
    m_motion.setStartValue(0.0);
    m_motion.setEndValue(1.0);
    m_motion.setDuration(qMax(1, durationMs));
    m_motion.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_motion, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { apply(value.toReal()); });
    connect(&m_motion, &QVariantAnimation::finished, this, &DesktopPosEntrance::finish);
    target->installEventFilter(this);
    // Already on screen: the entrance starts now.
    if (target->isVisible())
        begin();
}

bool DesktopPosEntrance::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target && event->type() == QEvent::Show && !m_started)
        begin();
    return QObject::eventFilter(watched, event);
}

void DesktopPosEntrance::begin()
{
    if (m_started || !m_target)
        return;
    m_started = true;
    m_target->removeEventFilter(this);
    // Another effect arrived since: that one stays and the widget just appears.
    if (m_target->graphicsEffect() != nullptr) {
        finish();
        return;
    }
    // The distance is fixed when the motion starts; a relayout meanwhile
    // does not make the widget jump.
    m_distance = m_slideFraction * qMax(1, m_target->width());
    auto *effect = new EntranceEffect(m_distance, m_target);
    m_effect = effect;
    m_target->setGraphicsEffect(effect);
    // Drawn at progress 0 before the delay starts; this is what keeps the widget invisible while
    // it waits.
    apply(0.0);
    if (m_delay.interval() == 0)
        startMotion();
    else
        m_delay.start();
}

void DesktopPosEntrance::startMotion()
{
    m_motion.start();
    // The animation timer's first tick is a frame away; the step it would
    // draw is drawn now instead.
    if (m_firstStepMs > 0 && m_motion.state() == QAbstractAnimation::Running)
        m_motion.setCurrentTime(m_firstStepMs);
}

void DesktopPosEntrance::apply(qreal progress)
{
    m_progress = progress;
    // The cast holds because begin() alone sets m_effect. If another effect replaces this one, Qt
    // deletes ours, the pointer turns null and the motion runs on without drawing.
    auto *effect = static_cast<EntranceEffect *>(m_effect.data());
    if (effect == nullptr || !m_target)
        return;
    // From the reading start: the right edge in a right-to-left layout.
    const qreal towardStart = m_target->layoutDirection() == Qt::RightToLeft ? 1.0 : -1.0;
    // A width of 400 at a fraction of 0.025 gives a distance of 10; at progress 0.2 the shift is 8
    // to the right in a right-to-left layout, 8 to the left otherwise, and 0 at the end.
    const qreal shift = towardStart * m_distance * (1.0 - progress);
    effect->set(progress, shift);
}

void DesktopPosEntrance::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_delay.stop();
    m_progress = 1.0;
    if (m_target) {
        m_target->removeEventFilter(this);
        // Removing the effect deletes it; one set by someone else stays.
        if (m_effect && m_target->graphicsEffect() == m_effect)
            m_target->setGraphicsEffect(nullptr);
        m_target->update();
    }
    Q_EMIT finished();
    // Deferred because this usually runs inside a signal of m_motion, a member that an immediate
    // delete would destroy while it is still emitting.
    deleteLater();
}
