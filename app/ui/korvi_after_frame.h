#pragma once

#include <QWidget>

#include <chrono>
#include <functional>

namespace korvi::ui {

// Runs `work` once `widget`'s window has painted its next frame, so that
// start-up work the first frame need not wait for does not hold it back. A
// window that is not on the screen paints nothing: the work then runs on the
// next turn of the event loop, and it runs after `limit` at the latest. It
// never runs once `widget` is gone.
void afterNextFrame(QWidget *widget, std::function<void()> work,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(1000));

} // namespace korvi::ui
