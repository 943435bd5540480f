#pragma once

class QApplication;
class QWidget;

namespace korvi::ui {

// The keyboard and wheel conventions every window of the program follows,
// kept in one application-wide filter rather than in each page:
// - Enter (or the keypad's) on a focused button presses it, as Space does
//   (a push or tool button, or one the program draws; not a check box or
//   a radio button). In a dialog too: an Enter that the focused button lets
//   pass (one that is not the dialog's default) presses that button, not
//   the default one. A button or a dialog that handles Enter itself (a
//   question that waits before it takes keys, a chooser that takes keys
//   only from a person) keeps doing so: it sees the key first.
// - Tab and Shift+Tab in a multi-line text field move the focus, as in
//   the other fields of a form; no tab character is typed. In a list or
//   table they leave it too, rather than walk its cells: the arrows do.
//   A page's scroll area is no stop of Tab's.
// - A key with Ctrl or Alt on a drop-down (not one that is typed into)
//   goes on to its page's commands instead of the drop-down's search.
// - Over a drop-down or a number box that does not have the focus, the
//   mouse wheel scrolls the page it sits in and changes nothing; a click or
//   Tab gives it the focus, and the wheel, as before. The wheel alone no
//   longer gives such a control the focus.
// - A multi-line text field starts its lines at the page's start edge (the
//   right in Arabic), as one-line fields do.
// - The focus stays where the next key belongs. A focus home is a place the
//   focus belongs in (the shell marks each module page as one). When the
//   control that holds the focus in the shown home goes (hidden by a resize
//   or a change of layout, disabled, deleted), or a dialog or pop-up over
//   it closes, and the focus would end on nothing, outside the home (in
//   the shell's frame, whose keys open other modules) or, for a disabled
//   control, on the home's next control (which the next key would press),
//   it comes back: to
//   the control that opened the dialog when that can take it, else to the
//   home's first text field, else to its first control. A focus the user
//   moves out himself (a click, Tab) stays where it went. A dialog that
//   places the focus nowhere itself opens with it on its first text field.
// - A control of a dialog disabled while it has the focus (a button gone
//   busy at its press) leaves the focus with the dialog itself, not with
//   the next control, where the next key would type into a field or press
//   another button; Enter and Space do nothing meanwhile. When the control
//   is enabled again (the answer came, the dialog stays) and the focus is
//   still the dialog's, it goes back to the control, or to the dialog's
//   first field when the control went; a dialog that closes hands it back
//   to its opener as above.
void installKeyboardConventions(QApplication &application);

// Marks `home` as a focus home (see above) for as long as it lives.
void setFocusHome(QWidget *home);
bool isFocusHome(const QWidget *widget);

// Marks `button` as the one that closes its dialog from the dialog's own
// title bar: Tab reaches it last. Buttons are known by this mark, never by
// their words (see dialogCloseButton in korvi_page_parts.h).
void setDialogCloseButton(QWidget *button);
bool isDialogCloseButton(const QWidget *widget);

// The control of `home` that takes the focus when it is shown or when its
// focus has to come back: its first text field that can be typed in (its
// search, a form's notes), else its first list or table that has rows (the cart's lines, the
// orders), else its first control that Tab reaches; null when it has none.
QWidget *firstFocusOf(QWidget *home);

// Gives `control` the focus as the program's own choice, not the user's: a
// page's control that arrives later (its list, once loaded) may take it over.
void placeFocus(QWidget *control);
// The control last given the focus by `placeFocus` while it still has it.
QWidget *placedFocus();

// Puts the controls of `part`, a panel built after the page around it (a
// card replaced at each load), into Tab's order right after `after`, in
// their own order: a widget built later would otherwise come after the
// whole window, behind the shell's frame.
void followInTabOrder(QWidget *after, QWidget *part);

// Puts the controls of `part`, a panel or card built or rebuilt after the
// page or dialog around it, into Tab's order where the part shows: after
// the control that comes before it in its page's layouts (a right-to-left
// row from the right, a column from the top, a grid by rows), in the
// same order within the part. The page is the focus home around `part`,
// else its window. Call it once the part is in its place in the layout.
void takeTabPlace(QWidget *part);

// Where the focus goes back to in `home`: the control that last had it
// there while it can still hold it, else `firstFocusOf(home)`.
QWidget *returnFocusOf(QWidget *home);

} // namespace korvi::ui
