#pragma once

// The drawing kit of the home dashboard: its colours, the boxes and cards
// its panels are made of, and the small texts, icons and buttons in them.

#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"

#include <QColor>
#include <QList>
#include <QMouseEvent>
#include <QPainter>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

class QAbstractButton;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace korvi::overview::dashboard {

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTextLine;

inline constexpr QRgb kBackground = 0xFFF7F9FC;
inline constexpr QRgb kSkeleton = 0xFFE9EDF5;
inline constexpr QRgb kBorder = 0xFFE5E7EB;
inline constexpr QRgb kGrey = 0xFF4B5563;
inline constexpr QRgb kInk = 0xFF111827;
inline constexpr QRgb kGreen = 0xFF16A34A;
inline constexpr QRgb kRed = 0xFFEF4444;
inline constexpr QRgb kAmber = 0xFFF3A63A;

QString isolatedLeadingNumber(const QString &text);
qint64 wholeNumber(double value);
QColor rgba(quint32 value);
QColor tint(quint32 value, int alpha);

// The quick actions of the daily work panel, in their order.
struct DailyAction
{
    const char16_t *title;
    const char16_t *moduleId;
    const char16_t *icon;
};
inline constexpr DailyAction kDailyActions[] = {
    {u"بيع جديد", u"sales", u"point_of_sale"},
    {u"بحث عن دواء", u"catalog", u"search"},
    {u"المواد والمخزون", u"inventory", u"inventory_2"},
    {u"طلب من مذخر", u"cart", u"shopping_cart"},
    {u"المشتريات", u"procurement", u"local_shipping"},
    {u"العملاء والديون", u"customers", u"people"},
    {u"كشف الحساب", u"statement", u"account_balance_wallet"},
    {u"التقارير", u"reports", u"analytics"},
};

// A rounded box in one fill and an optional border.
class TintedBox : public QWidget
{
public:
    TintedBox(const QColor &fill, const QColor &border, qreal radius, QWidget *parent)
        : QWidget(parent)
        , m_fill(fill)
        , m_border(border)
        , m_radius(radius)
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(m_border.isValid() ? QPen(m_border, 1) : QPen(Qt::NoPen));
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }

private:
    QColor m_fill;
    QColor m_border;
    qreal m_radius;
};

// A white card that runs an action when clicked.
class ClickableCard : public TintedBox
{
public:
    ClickableCard(std::function<void()> action, QWidget *parent)
        : TintedBox(Qt::white, rgba(kBorder), 16, parent)
        , m_action(std::move(action))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_action)
            // Queued: the action may rebuild the page under this card.
            QTimer::singleShot(0, parentWidget(), m_action);
        TintedBox::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_action;
};

QFrame *divider(QWidget *parent);
KorviTextLine *line(const QString &text, int weight, qreal size, QRgb color, QWidget *parent);
KorviLabel *lines(const QString &text, int weight, qreal size, QRgb color, int maxLines, QWidget *parent);
QLabel *icon(const QString &name, int size, QRgb color, QWidget *parent);
QPushButton *button(const QString &text, const QString &iconName, bool filled, QWidget *parent);
void onClick(QAbstractButton *button, QObject *context, std::function<void()> action);

// A panel: white card, a header of title and subtitle with an optional
// element at its end, the content under it.
struct Panel
{
    QWidget *frame = nullptr;
    QVBoxLayout *body = nullptr;
};

Panel panel(const QString &title, const QString &subtitle, QWidget *trailing, QWidget *parent);
QWidget *periodPill(const QString &text, QWidget *parent);
QWidget *inlineEmpty(const QString &iconName, const QString &text, QWidget *parent);

// A square in a faint tint of a colour with an icon of that colour.
class IconSquare final : public QWidget
{
public:
    IconSquare(int side, QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(side, side);
    }
    void set(const QString &name, const QColor &color)
    {
        m_name = name;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        QColor fill = m_color;
        fill.setAlpha(30);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        const qreal glyph = width() * 0.56;
        KorviIcons::paint(painter, QRectF((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph),
                          m_name, m_color);
    }

private:
    QString m_name;
    QColor m_color;
};

QWidget *iconSquare(const QString &name, QRgb color, int side, QWidget *parent);
QWidget *rowOf(const QList<std::pair<QWidget *, int>> &parts, int gap, QWidget *parent);
QWidget *columnOf(const QList<QWidget *> &parts, int gap, QWidget *parent);

} // namespace korvi::overview::dashboard
