#pragma once

class QScrollArea;
class QWidget;

namespace korvi::design {

// A frameless, transparent vertical scroll area whose page holds `content`
// centred between stretches: as wide as its maximum width where there is
// room, narrower with the window, scrolling when the window is too short.
// The page is the scroll area's widget().
QScrollArea *createCenteredScroll(QWidget *content, int padding, QWidget *parent = nullptr);

} // namespace korvi::design
