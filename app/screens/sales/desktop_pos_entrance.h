#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

class QWidget;

// The one-time entrance of a widget of the point of sale: when the widget is
// first shown it stays invisible for a delay, then fades from 0 to full
// opacity while sliding in from a fraction of its own width (from the
// reading start), with an ease-out cubic curve. Only the first show plays
// it; later shows, relayouts and resizes do not.
//
// The motion is painted by a temporary graphics effect, so the widget's
// geometry (owned by a layout or by the page) is never touched and the
// widget takes clicks at once. When the motion ends the effect is removed
// (effects slow painting down) and the entrance deletes itself: a widget has
// an entrance child only while its entrance is pending or running.
class DesktopPosEntrance final : public QObject
{
    Q_OBJECT

public:
    static constexpr int panelDurationMs = 230;
    static constexpr qreal panelSlide = 0.018;
    static constexpr int searchPanelDelayMs = 0;
    static constexpr int invoicePanelDelayMs = 55;
    static constexpr int paymentPanelDelayMs = 110;
    static constexpr int lineDurationMs = 220;
    static constexpr qreal lineSlide = 0.025;
    // A row is drawn in the frame that adds it at the motion's first step
    // (one frame in), not at its start: at opacity 0 it would paint nothing,
    // and a scanned line would show only at the animation's next tick.
    static constexpr int lineFirstStepMs = 16;

    // Gives target its entrance, owned by target. Returns null (and the
    // widget simply appears) while entrances are switched off or when the
    // widget already carries a graphics effect of its own.
    // `firstStepMs` is how far into the motion its first drawn frame is.
    static DesktopPosEntrance *attach(QWidget *target, int delayMs, int durationMs, qreal slideFraction,
                                      int firstStepMs = 0);
    static DesktopPosEntrance *attachPanel(QWidget *panel, int delayMs);
    static DesktopPosEntrance *attachLine(QWidget *row);

    // Process-wide: while off, new entrances are not attached (widgets
    // appear in their final state at once). On by default.
    static void setEnabled(bool enabled);
    static bool isEnabled();

    // True once the first show has started the delay or the motion.
    bool hasStarted() const { return m_started; }
    // The motion's progress, 0 before it moves and 1 at its end.
    qreal progress() const { return m_progress; }

Q_SIGNALS:
    // The widget stands in its final state and carries no effect any more.
    void finished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DesktopPosEntrance(QWidget *target, int delayMs, int durationMs, qreal slideFraction, int firstStepMs);
    void begin();
    void startMotion();
    void apply(qreal progress);
    void finish();

    QPointer<QWidget> m_target;
    qreal m_slideFraction;
    int m_firstStepMs;
    QTimer m_delay;
    QVariantAnimation m_motion;
    QPointer<QObject> m_effect;
    qreal m_distance = 0;
    qreal m_progress = 0;
    bool m_started = false;
    bool m_finished = false;
};
