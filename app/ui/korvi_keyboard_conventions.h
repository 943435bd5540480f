#pragma once

class QApplication;

namespace korvi::ui {

// The keyboard and wheel conventions every window of the program follows,
// kept in one application-wide filter rather than in each page:
// - Enter (or the keypad's) on a focused push or tool button presses it,
//   as Space does; dialogs keep their own Enter (their default button).
// - Tab and Shift+Tab in a multi-line text field move the focus, as in
//   the other fields of a form; no tab character is typed.
// - A key with Ctrl or Alt on a drop-down (not one that is typed into)
//   goes on to its page's commands instead of the drop-down's search.
// - Over a drop-down or a number box that does not have the focus, the
//   mouse wheel scrolls the page it sits in and changes nothing; a click or
//   Tab gives it the focus, and the wheel, as before. The wheel alone no
//   longer gives such a control the focus.
// - A multi-line text field starts its lines at the page's start edge (the
//   right in Arabic), as one-line fields do.
void installKeyboardConventions(QApplication &application);

} // namespace korvi::ui
