#pragma once

#include <QRgb>
#include <QString>
#include <QWidget>

class QFrame;
class QPushButton;
class QScrollArea;

namespace korvi::design {
class KorviLabel;
}

// Small building blocks the module pages share.
namespace korvi::ui {

// A wrapping text in the kit's typography: weight, size in points and tint.
korvi::design::KorviLabel *textLabel(const QString &text, int weight, qreal size, QRgb tint, QWidget *parent);

// The close button of a dialog's own title bar: the close icon in `tint`,
// named "إغلاق" for its tip and screen readers, never pressed by a stray
// Enter as the default, and marked as its dialog's close button, which Tab
// reaches last (setDialogCloseButton).
QPushButton *dialogCloseButton(QRgb tint, QWidget *parent);

// A frame in the kit's card look.
QFrame *cardFrame(QWidget *parent);

// A row that scrolls sideways when its `content` is wider than the page;
// it shows the page under it and takes only its content's height.
QScrollArea *sidewaysScroll(QWidget *content, QWidget *parent);

// For a drop-down (or any control that takes the mouse wheel) on a page
// that scrolls: the wheel scrolls the page unless the control has the focus,
// so scrolling past it never changes its choice. A click or Tab gives it the
// focus (and the wheel) as before.
void passWheelToPage(QWidget *control);

// The size a dialog opened over `opener` takes: the size it wants, but no
// more than 94% of the width and 90% of the height of the program's window
// (the one under every dialog opened from it), so that in the smallest
// window its buttons stay in view and its content scrolls instead.
QSize roomInWindow(const QWidget *opener, const QSize &wanted);
// For a dialog whose `content` has a set size: makes that content smaller
// by as much as the whole dialog exceeds that room; nothing where it fits.
void fitContentInWindow(QWidget *dialog, QWidget *content, const QWidget *opener);
// Stands a sheet of `size` along the bottom edge of the window holding
// `opener`, centred. The size and place are the sheet's own area, without
// the window system's frame: a move would place that frame there and hang
// the sheet's foot a title bar's height below the window.
void placeAlongWindowBottom(QWidget *sheet, const QWidget *opener, const QSize &size);

// A page's own title bar (hidden when the page stands inside the shell):
// the title on the surface colour with a hairline under it.
class PageTitleBar final : public QWidget
{
public:
    PageTitleBar(const QString &title, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace korvi::ui
