/*
 * Provides the two dialogs around sending a cart: a sheet that asks for the payment method
 * beforehand and a message that lists the created orders afterwards. The sheet keeps its choice
 * solely in two radio buttons, which the option frames draw around and the method is read from.
 * ask() opens the sheet and returns "cash" or "credit", or no value when it was dismissed. The
 * success dialog assembles its text once, from static helpers, and leaves it to the result code
 * whether the user wants to see the orders.
 */
#include "cart_checkout_dialogs.h"

#include "app/models/json_readers.h"
#include "app/screens/ordering/ordering_widgets.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::ui::textLabel;

namespace {

// The two method values, shared by the sheet's answer and the success text, so both compare
// against the same spelling.
const QString cash = QStringLiteral("cash");
const QString credit = QStringLiteral("credit");

// One payment option: icon, title and text beside its radio button; a click
// anywhere on it selects it, and the selected one is drawn highlighted.
class PaymentOption final : public QFrame
{
public:
    // Expects a radio button made by the caller and takes it over as a child. The frame holds no
    // selected state of its own; the button is the one place where it is kept.
    PaymentOption(const QString &icon, const QString &title, const QString &text, QRadioButton *radio,
                  QWidget *parent)
        : QFrame(parent)
        , m_radio(radio)
    {
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        auto *glyph = new QLabel(this);
        glyph->setPixmap(
            KorviIcons::pixmap(icon, 28, QColor::fromRgba(KorviTheme::primary), devicePixelRatioF()));
        row->addWidget(glyph);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(textLabel(title, 800, 12.5, KorviTheme::onSurface, this));
        texts->addWidget(textLabel(text, 600, 10.5, KorviTheme::onSurfaceVariant, this));
        row->addLayout(texts, 1);
        // Each radio button gets its own option as parent. Qt's automatic exclusion works only
        // among siblings, so the sheet has to put the two buttons into one group.
        radio->setParent(this);
        radio->setAccessibleName(title);
        row->addWidget(radio);
        // Choosing one option makes the group uncheck the other, so both buttons emit toggled and
        // both frames are redrawn; without this the old highlight would stay.
        connect(radio, &QRadioButton::toggled, this, [this] { update(); });
    }

protected:
    // Sets the mark instead of flipping it, so a second click on the chosen option leaves it
    // chosen.
    void mouseReleaseEvent(QMouseEvent *) override { m_radio->setChecked(true); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Read from the button at each paint, so a change made by mouse, keyboard or choose()
        // shows alike.
        const bool chosen = m_radio->isChecked();
        painter.setPen(
            QPen(QColor::fromRgba(chosen ? KorviTheme::primary : KorviTheme::outline), chosen ? 2 : 1));
        painter.setBrush(QColor::fromRgba(chosen ? KorviTheme::primaryContainer : KorviTheme::surface));
        // The chosen border is 2 wide and drawn centred on its path, so half of it falls outside.
        // Moving the path in by 1 keeps it whole: in a frame 100 wide the path runs from 1 to 99
        // and the stroke from 0 to 100.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
    }

private:
    QRadioButton *m_radio;
};

// The grab handle at the top of the sheet.
class GrabHandle final : public QWidget
{
public:
    explicit GrabHandle(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(44, 5);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(KorviTheme::disabledFill));
        // The radius is half the height of 5, which gives the handle fully round ends.
        painter.drawRoundedRect(QRectF(rect()), 2.5, 2.5);
    }
};

} // namespace

// The radio buttons are created without a parent in the initialiser list, and each passes to its
// PaymentOption when that is built. They must exist before the options, which connect to them.
CartPaymentSheet::CartPaymentSheet(QWidget *parent)
    : QDialog(parent)
    , m_cash(new QRadioButton)
    , m_credit(new QRadioButton)
{
    setObjectName(QStringLiteral("cart-payment-sheet"));
    setWindowTitle(QStringLiteral("إرسال طلبات السلة"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 12, 24, 24);
    column->setSpacing(12);
    column->addWidget(new GrabHandle(this), 0, Qt::AlignHCenter);
    column->addWidget(textLabel(QStringLiteral("إرسال طلبات السلة"), 800, 16, KorviTheme::onSurface, this));
    column->addWidget(textLabel(QStringLiteral("سيتم فصل السلة تلقائياً إلى طلب مستقل لكل مذخر."), 600, 11,
                                KorviTheme::onSurfaceVariant, this));
    // Makes the two choices exclude each other although they sit in different parents. The group
    // does not own the buttons; it belongs to the sheet.
    auto *group = new QButtonGroup(this);
    group->addButton(m_cash);
    group->addButton(m_credit);
    column->addWidget(new PaymentOption(QStringLiteral("payments"), QStringLiteral("دفع عند الاستلام"),
                                        QStringLiteral("يدفع للمندوب عند تسليم الطلب"), m_cash, this));
    column->addWidget(new PaymentOption(QStringLiteral("credit_card"), QStringLiteral("شراء آجل"),
                                        QStringLiteral("ضمن السقف الائتماني للصيدلية"), m_credit, this));
    m_confirm = korvi::ordering::labelledButton(QStringLiteral("تأكيد وإرسال الطلب"), QStringLiteral("send"),
                                                true, this);
    column->addWidget(m_confirm);
    // Every checkout starts on cash.
    m_cash->setChecked(true);
    // Confirming is what leads to accept; dismissing the sheet with Escape rejects it, and ask()
    // then returns no value.
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
}

// The group keeps one button marked, so looking at the credit button is enough and the answer is
// never empty.
QString CartPaymentSheet::method() const
{
    return m_credit->isChecked() ? credit : cash;
}

// A value other than "credit" selects cash, the same default that the sheet opens with.
void CartPaymentSheet::choose(const QString &method)
{
    (method == credit ? m_credit : m_cash)->setChecked(true);
}

QCoro::Task<std::optional<QString>> CartPaymentSheet::ask(QWidget *opener)
{
    auto *sheet = new CartPaymentSheet(opener);
    // Without an opener there is no window to align with, so the sheet keeps its default size and
    // place.
    if (opener != nullptr) {
        // Along the bottom edge of the window, as a sheet.
        const int width = korvi::ui::roomInWindow(opener, QSize(620, 0)).width();
        // The width has to be settled first, since wrapped text makes the height depend on it. A
        // layout without that dependence uses its size hint. The resulting size is then fitted to
        // the window once more, because the height was not part of the first request.
        const int height =
            sheet->hasHeightForWidth() ? sheet->heightForWidth(width) : sheet->sizeHint().height();
        korvi::ui::placeAlongWindowBottom(sheet, opener,
                                          korvi::ui::roomInWindow(opener, QSize(width, height)));
    }
    // The method is copied at the moment of acceptance into a string that the handler and this
    // coroutine share, so it can be returned without going back to the sheet.
    auto chosen = std::make_shared<QString>();
    connect(sheet, &QDialog::accepted, sheet, [sheet, chosen] { *chosen = sheet->method(); });
    auto waiting = korvi::ui::openAndWait(sheet);
    const int result = co_await std::move(waiting);
    // An empty string would mean that the handler never ran, and it is treated like a dismissal.
    if (result != QDialog::Accepted || chosen->isEmpty())
        co_return std::nullopt;
    co_return *chosen;
}

// The text is put together in the initialiser list by static functions, which need no finished
// object. It is kept in m_content and shown unchanged by the label.
CartCheckoutSuccessDialog::CartCheckoutSuccessDialog(const QString &method, const QList<QJsonObject> &orders,
                                                     QWidget *parent)
    : QDialog(parent)
    , m_content(contentOf(method, orders))
{
    setObjectName(QStringLiteral("cart-checkout-success"));
    setWindowTitle(QStringLiteral("تم إرسال الطلبات"));
    setMinimumWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(12);
    auto *icon = new QLabel(this);
    icon->setPixmap(KorviIcons::pixmap(u"check_circle", 44, QColor(0x16, 0xA3, 0x4A), devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(textLabel(QStringLiteral("تم إرسال الطلبات"), 800, 16, KorviTheme::onSurface, this));
    column->addWidget(textLabel(m_content, 600, 11.5, KorviTheme::onSurfaceVariant, this));
    m_orders = new QPushButton(QStringLiteral("عرض طلباتي"), this);
    column->addWidget(m_orders);
    // The orders button accepts while Escape rejects, so the result code tells a wish to see the
    // orders from merely closing the message.
    connect(m_orders, &QPushButton::clicked, this, &QDialog::accept);
}

// A method other than "credit" reads as payment on delivery, in line with choose().
QString CartCheckoutSuccessDialog::methodLine(const QString &method)
{
    return method == credit ? QStringLiteral("طريقة السداد: آجل")
                            : QStringLiteral("طريقة السداد: عند الاستلام");
}

// Gives one line for each order, in the order received. An order numbered "A-17" whose warehouse
// is an object with the name_ar "X" becomes "A-17 — X"; a warehouse given as plain text is used
// directly.
QString CartCheckoutSuccessDialog::summaryOf(const QList<QJsonObject> &orders)
{
    QStringList lines;
    for (const QJsonObject &order : orders) {
        // A record written as text would show raw JSON; its name is meant.
        const QJsonValue warehouse = order.value(QStringLiteral("warehouse"));
        const QString name =
            warehouse.isObject()
                ? korvi::json::recordText(warehouse.toObject().value(QStringLiteral("name_ar")))
                : korvi::json::recordText(warehouse);
        lines.append(korvi::json::recordText(order.value(QStringLiteral("order_number"))) +
                     QStringLiteral(" — ") + name);
    }
    return lines.join(QLatin1Char('\n'));
}

// The method line comes first, then the orders. An empty list has an empty summary, and a general
// sentence of success takes its place so that the message is not cut short.
QString CartCheckoutSuccessDialog::contentOf(const QString &method, const QList<QJsonObject> &orders)
{
    const QString summary = summaryOf(orders);
    return methodLine(method) + QLatin1Char('\n') +
           (summary.isEmpty() ? QStringLiteral("تمت العملية بنجاح.") : summary);
}
