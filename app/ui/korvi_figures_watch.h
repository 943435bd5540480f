#pragma once

#include <functional>

class QWidget;

namespace korvi::offline {
class OfflineRuntime;
}

namespace korvi::ui {

// Calls `reload` when a change on this device made the figures `page`
// shows older (OfflineRuntime::figuresChanged): at once while the page is
// shown, else when it is shown next, once.
void reloadWhenFiguresChange(offline::OfflineRuntime &runtime, QWidget *page, std::function<void()> reload);

} // namespace korvi::ui
