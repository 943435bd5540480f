/*
 * Makes and places the small widgets that pages and dialogs share. The factory functions hand each
 * new widget to the parent passed in and style it through the kit, taking colours as QRgb. The
 * sizing functions start from the widget that opened a dialog and work out what its window has
 * room for; fitContentInWindow measures a finished dialog, so its layout must be filled first. No
 * state is kept between calls.
 */
#include "korvi_page_parts.h"

#include "app/ui/korvi_keyboard_conventions.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

namespace korvi::ui {

using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

KorviLabel *textLabel(const QString &text, int weight, qreal size, QRgb tint, QWidget *parent)
{
    auto *label = new KorviLabel(text, parent);
    label->setWordWrap(true);
    // fromRgba keeps the alpha of the tint; building a QColor straight from a QRgb would make it
    // opaque.
    KorviTypography::style(weight, QColor::fromRgba(tint), size).applyTo(label);
    return label;
}

QPushButton *dialogCloseButton(QRgb tint, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setIcon(korvi::design::KorviIcons::icon(u"close", QColor::fromRgba(tint), 22));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(QStringLiteral("إغلاق"));
    button->setAccessibleName(QStringLiteral("إغلاق"));
    // A push button inside a QDialog is auto-default unless told otherwise, and could then take
    // Enter.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    KorviTheme::setRole(button, KorviTheme::Role::IconButton);
    setDialogCloseButton(button);
    return button;
}

namespace {

// Hands an unfocused control's wheel on to its parents (the page's scroll
// area): an ignored event that the filter marks handled goes up the chain.
class WheelToPage final : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Wheel && watched->isWidgetType() &&
            !static_cast<QWidget *>(watched)->hasFocus()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QSize roomInWindow(const QWidget *opener, const QSize &wanted)
{
    if (opener == nullptr)
        return wanted;
    const QWidget *window = opener->window();
    // window() stops at the nearest dialog, so with dialogs opened from dialogs the loop climbs
    // until a window has no parent.
    while (window->parentWidget() != nullptr)
        window = window->parentWidget()->window();
    // In a 1366 x 768 window the limits are 1284 x 691, so a wanted 500 x 800 becomes 500 x 691.
    return {qMin(wanted.width(), int(window->width() * 0.94)),
            qMin(wanted.height(), int(window->height() * 0.90))};
}

void fitContentInWindow(QWidget *dialog, QWidget *content, const QWidget *opener)
{
    const QSize whole = dialog->sizeHint().expandedTo(dialog->minimumSizeHint());
    // The room is at most `whole`, so an axis that fits gives zero, never a negative excess that
    // would enlarge the content. With 500 x 800 cut to 500 x 691, content set to 440 x 600 becomes
    // 440 x 491.
    const QSize excess = whole - roomInWindow(opener, whole);
    if (excess.width() > 0 || excess.height() > 0)
        content->setFixedSize(content->minimumSize() - excess);
}

void placeAlongWindowBottom(QWidget *sheet, const QWidget *opener, const QSize &size)
{
    const QWidget *window = opener != nullptr ? opener->window() : nullptr;
    // Without an opener there is no edge to stand on, so only the size is set.
    if (window == nullptr) {
        sheet->resize(size);
        return;
    }
    // For a window 1000 x 700 at (200, 100) this is (700, 800); a 400 x 300 sheet then starts at
    // (500, 500).
    const QPoint bottom = window->mapToGlobal(QPoint(window->width() / 2, window->height()));
    sheet->setGeometry(bottom.x() - size.width() / 2, bottom.y() - size.height(), size.width(),
                       size.height());
}

void passWheelToPage(QWidget *control)
{
    // StrongFocus leaves out focus by wheel, which would let the control take the very event the
    // filter passes on.
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new WheelToPage(control));
}

QFrame *cardFrame(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    KorviTheme::setRole(frame, KorviTheme::Role::Card);
    return frame;
}

QScrollArea *sidewaysScroll(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content stretches to fill a wider viewport; the bar appears only once its minimum width
    // no longer fits.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    // After setWidget, which fills the content's background: the row shows
    // the page under it.
    content->setAutoFillBackground(false);
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return scroll;
}

PageTitleBar::PageTitleBar(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(64);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 0, 24, 0);
    auto *label = textLabel(title, 800, 20, KorviTheme::onSurface, this);
    // The bar's height is fixed, so a wrapped second line would have no room to grow into.
    label->setWordWrap(false);
    row->addWidget(label);
}

void PageTitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(KorviTheme::surface));
    // Drawn after the surface, which would otherwise cover it; in the 64 pixel bar it is row 63.
    painter.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(KorviTheme::outline));
}

} // namespace korvi::ui
