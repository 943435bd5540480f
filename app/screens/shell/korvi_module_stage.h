#pragma once

#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

class QStackedWidget;

// The module stage in its frame (a white panel with a thin border and
// rounded corners): one page per open tab, every one kept alive with its
// state, loaded data and timers; only the active page is shown. Showing
// another page fades it in and slides it from a small sideways offset over
// 120 ms; the first page shown appears at rest.
class KorviModuleStage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int transitionMs = 120;
    // The starting offset of the slide, as a share of the stage's width.
    static constexpr qreal slideFraction = 0.006;

    explicit KorviModuleStage(QWidget *parent = nullptr);

    int radius() const { return m_radius; }
    void setRadius(int radius);

    // The stage takes ownership of an inserted page and makes it a focus
    // home: the focus it loses to a resize, a closed dialog or a control
    // that went comes back into it (korvi::ui::installKeyboardConventions).
    void insertPage(int index, QWidget *page);
    // Takes the page out of the stage; the caller disposes of it.
    void removePage(QWidget *page);
    // Shows the page; with animate, by the transition (never for the first
    // page shown, nor while the stage is hidden). Unless the page puts the
    // focus somewhere of its own as it shows, it goes back to the control
    // that had it when the page was left, else to the page's first text
    // field (its search), else to its first control, so that what is typed
    // next lands in the page.
    void setActivePage(QWidget *page, bool animate = true);

    QWidget *activePage() const;
    int count() const;
    QWidget *pageAt(int index) const;
    int indexOf(QWidget *page) const;

    bool isTransitionRunning() const { return m_animation.state() == QAbstractAnimation::Running; }
    // Drawn over the stage while a transition runs.
    QWidget *transitionOverlay() const { return m_overlay; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void startTransition();
    void endTransition();

    QStackedWidget *m_stack;
    QWidget *m_overlay;
    QPixmap m_snapshot;
    qreal m_progress = 1.0;
    QVariantAnimation m_animation;
    int m_radius = 18;
    bool m_shownOnce = false;

    friend class KorviModuleStageOverlay;
};
