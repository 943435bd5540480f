#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <functional>

// Ends the process as soon as something inside the first widget of the
// watched class has been painted, so the parent can time the start of a process up to its
// first frame. A start that never gets there ends with exit code 2.
class FirstFrameWatch final : public QObject
{
public:
    // `atFrame` runs just before the process ends at the first frame.
    explicit FirstFrameWatch(const char *className, int limitMs = 30000, std::function<void()> atFrame = {})
        : m_className(className)
        , m_atFrame(std::move(atFrame))
    {
        QTimer::singleShot(limitMs, this, [] {
            std::fprintf(stderr, "no first frame within the limit\n");
            std::_Exit(2);
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && insideWatched(watched)) {
            // Leave right after this paint: tearing down the application is
            // not part of its start.
            QTimer::singleShot(0, [atFrame = m_atFrame] {
                if (atFrame)
                    atFrame();
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    // A page may paint nothing itself and only its children; the first
    // paint inside it is its first frame.
    bool insideWatched(const QObject *object) const
    {
        for (; object != nullptr; object = object->parent()) {
            if (object->inherits(m_className))
                return true;
        }
        return false;
    }

    const char *m_className;
    std::function<void()> m_atFrame;
};
