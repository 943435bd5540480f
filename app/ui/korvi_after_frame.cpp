#include "korvi_after_frame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <exception>

namespace korvi::ui {

namespace {

const QEvent::Type kRunEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// The widget's child while it waits. A top-level widget paints its dirty
// widgets while it handles its update request (its window, while handling
// its first exposure), so the work is queued from there and runs once that
// frame is done.
class FrameWait final : public QObject
{
public:
    FrameWait(QWidget *widget, std::function<void()> work)
        : QObject(widget)
        , m_work(std::move(work))
    {}

    void watch(QWidget *top, QWindow *window, std::chrono::milliseconds limit)
    {
        m_top = top;
        m_window = window;
        top->installEventFilter(this);
        window->installEventFilter(this);
        QTimer::singleShot(limit, this, [this] { run(); });
    }

    void run()
    {
        if (m_done)
            return;
        m_done = true;
        if (m_top != nullptr)
            m_top->removeEventFilter(this);
        if (m_window != nullptr)
            m_window->removeEventFilter(this);
        const std::function<void()> work = std::move(m_work);
        deleteLater();
        // Nothing may leave the event loop's handler.
        try {
            if (work)
                work();
        } catch (const std::exception &error) {
            std::fprintf(stderr, "Work after the frame failed: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "Work after the frame failed\n");
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool frame = (watched == m_top && event->type() == QEvent::UpdateRequest) ||
                           (watched == m_window && event->type() == QEvent::Expose);
        if (frame && !m_queued) {
            m_queued = true;
            // Behind everything the frame itself queues, at low priority.
            QCoreApplication::postEvent(this, new QEvent(kRunEvent), Qt::LowEventPriority);
        }
        return false;
    }

    bool event(QEvent *event) override
    {
        if (event->type() != kRunEvent)
            return QObject::event(event);
        run();
        return true;
    }

private:
    std::function<void()> m_work;
    QPointer<QWidget> m_top;
    QPointer<QWindow> m_window;
    bool m_queued = false;
    bool m_done = false;
};

} // namespace

void afterNextFrame(QWidget *widget, std::function<void()> work, std::chrono::milliseconds limit)
{
    if (widget == nullptr)
        return;
    auto *wait = new FrameWait(widget, std::move(work));
    QWidget *top = widget->window();
    QWindow *window = top->windowHandle();
    if (!top->isVisible() || window == nullptr || !window->isExposed()) {
        QTimer::singleShot(0, wait, [wait] { wait->run(); });
        return;
    }
    wait->watch(top, window, limit);
}

} // namespace korvi::ui
