/*
 * Supplies the small building blocks of the dashboard: colours, text lines, icons, buttons, framed
 * panels and row or column holders. The builders hand back Qt widgets that belong to the parent
 * they were given. Colours travel as 0xAARRGGBB numbers and become QColor through rgba. panel
 * leaves its body layout empty for the caller to fill, while rowOf and columnOf take over widgets
 * made earlier by reparenting them.
 */
#include "desktop_overview_parts.h"

#include "app/models/json_readers.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <cmath>

using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace korvi::overview::dashboard {

// A text that starts with a signed number ("-73.0% عن ...") keeps the sign
// before the digits on a right-to-left line: the number is isolated as a
// left-to-right run.
QString isolatedLeadingNumber(const QString &text)
{
    // Text without a leading sign, such as "12%", is returned as it came.
    if (!text.startsWith(u'+') && !text.startsWith(u'-'))
        return text;
    // For "-73.0% عن ..." the first space is at index 6, so "-73.0%" goes between U+2066
    // (left-to-right isolate) and U+2069 (end of isolate). Without a space the whole text is
    // isolated.
    const qsizetype end = text.indexOf(u' ');
    const qsizetype cut = end < 0 ? text.size() : end;
    return QChar(0x2066) + text.left(cut) + QChar(0x2069) + text.mid(cut);
}

// A legend value to the nearest whole number.
qint64 wholeNumber(double value)
{
    // std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3; the conversion
    // then has no fraction left to cut.
    return korvi::json::truncateToInt64(std::round(value));
}

QColor rgba(quint32 value)
{
    // The top byte is the opacity: 0xFF9CA3AF is opaque, while 0x9CA3AF would be fully
    // transparent.
    return QColor::fromRgba(value);
}

QColor tint(quint32 value, int alpha)
{
    QColor color = rgba(value);
    // Replaces the opacity held in `value`; the range is 0 to 255.
    color.setAlpha(alpha);
    return color;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    // The palette's window colour is painted because automatic filling is on; without it the line
    // would not show its colour.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, rgba(kBorder));
    line->setPalette(palette);
    return line;
}

KorviTextLine *line(const QString &text, int weight, qreal size, QRgb color, QWidget *parent)
{
    auto *label = new KorviTextLine(text, parent);
    KorviTypography::style(weight, rgba(color), size).applyTo(label);
    return label;
}

// A wrapping text cut to `maxLines` lines.
KorviLabel *lines(const QString &text, int weight, qreal size, QRgb color, int maxLines, QWidget *parent)
{
    KorviLabel *label = korvi::ui::textLabel(text, weight, size, color, parent);
    // With a line spacing of 15.4 and two lines this is 30.8, rounded up to 31, plus 2, so 33. It
    // is a maximum, so a shorter text can take less.
    label->setMaximumHeight(int(std::ceil(QFontMetricsF(label->font()).lineSpacing() * maxLines)) + 2);
    return label;
}

QLabel *icon(const QString &name, int size, QRgb color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The pixel ratio is read once, here, so the pixmap suits the screen the parent is on now;
    // without a parent it is 1.0.
    label->setPixmap(KorviIcons::pixmap(name, size, rgba(color), parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    return label;
}

QPushButton *button(const QString &text, const QString &iconName, bool filled, QWidget *parent)
{
    auto *push = new QPushButton(text, parent);
    KorviTheme::setRole(push, filled ? KorviTheme::Role::FilledButton : KorviTheme::Role::OutlinedButton);
    push->setIcon(KorviIcons::icon(iconName, filled ? Qt::white : rgba(KorviTheme::primary), 20));
    push->setIconSize(QSize(20, 20));
    push->setCursor(Qt::PointingHandCursor);
    return push;
}

// Connects a button to an action that runs once the click is over, since
// the action may rebuild the page around the button.
void onClick(QAbstractButton *button, QObject *context, std::function<void()> action)
{
    // `context` guards both the connection and the timer: if it is destroyed before the timer
    // fires, the action is dropped. The lambda does not hold the button, which may be gone by
    // then.
    QObject::connect(button, &QAbstractButton::clicked, context,
                     [context, action = std::move(action)] { QTimer::singleShot(0, context, action); });
}

Panel panel(const QString &title, const QString &subtitle, QWidget *trailing, QWidget *parent)
{
    Panel made;
    made.frame = new TintedBox(Qt::white, rgba(kBorder), 18, parent);
    auto *column = new QVBoxLayout(made.frame);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    KorviTextLine *titleLine = line(title, 800, 16, kInk, made.frame);
    titleLine->setObjectName(QStringLiteral("panel-title"));
    texts->addWidget(titleLine);
    KorviTextLine *subtitleLine = line(subtitle, 500, 12, kGrey, made.frame);
    subtitleLine->setObjectName(QStringLiteral("panel-subtitle"));
    texts->addWidget(subtitleLine);
    header->addLayout(texts, 1);
    if (trailing != nullptr) {
        trailing->setParent(made.frame);
        header->addWidget(trailing, 0, Qt::AlignTop);
    }
    column->addLayout(header);
    made.body = new QVBoxLayout;
    made.body->setSpacing(0);
    column->addLayout(made.body, 1);
    return made;
}

QWidget *periodPill(const QString &text, QWidget *parent)
{
    auto *box = new TintedBox(Qt::white, rgba(kBorder), 10, parent);
    box->setObjectName(QStringLiteral("period-pill"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 3, 10, 3);
    KorviTextLine *label = line(text, 700, 11, kGrey, box);
    label->setObjectName(QStringLiteral("pill-text"));
    row->addWidget(label);
    // Fixed both ways, so the pill keeps to its text's size instead of stretching in a header.
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

QWidget *inlineEmpty(const QString &iconName, const QString &text, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("inline-empty"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(8, 22, 8, 22);
    column->setSpacing(8);
    column->addWidget(icon(iconName, 30, 0xFF9CA3AF, box), 0, Qt::AlignHCenter);
    KorviLabel *label = korvi::ui::textLabel(text, 600, 13, kGrey, box);
    label->setObjectName(QStringLiteral("empty-text"));
    label->setLogicalAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(label);
    return box;
}

QWidget *iconSquare(const QString &name, QRgb color, int side, QWidget *parent)
{
    auto *square = new IconSquare(side, parent);
    square->set(name, rgba(color));
    return square;
}

// Lays `parts` side by side with the given stretch, aligned at the top.
QWidget *rowOf(const QList<std::pair<QWidget *, int>> &parts, int gap, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    for (const auto &[widget, stretch] : parts) {
        widget->setParent(row);
        // Ignored makes the stretch factors decide the width rather than the widgets' size hints:
        // stretches 2 and 1 with gap 16 in a row of 916 give 600 and 300.
        widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(widget, stretch, Qt::AlignTop);
    }
    return row;
}

QWidget *columnOf(const QList<QWidget *> &parts, int gap, QWidget *parent)
{
    auto *column = new QWidget(parent);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    // Widgets stack in list order, and an empty list gives an empty holder.
    for (QWidget *widget : parts) {
        widget->setParent(column);
        layout->addWidget(widget);
    }
    return column;
}

} // namespace korvi::overview::dashboard
