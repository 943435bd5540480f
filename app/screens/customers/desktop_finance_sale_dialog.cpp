/*
 * Builds a modal view of one sale from its JSON object. The constructor does nearly all the work:
 * it reads each value through the finance helpers, turns it into a label and stacks the labels in
 * a scroll area between a fixed title row and a fixed button row. The small functions before it
 * lay out one fact or one amount and filter the item list. The dialog changes no sale and opens no
 * other page itself; its result code tells the caller which button ended it.
 */
#include "desktop_finance_sale_dialog.h"

#include "app/desktop/view_models/desktop_customers_finance.h"
#include "app/models/json_readers.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_question_dialog.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::ui::textLabel;

namespace {

// Puts a caption and its value on one row. The caption keeps a fixed 90 pixels, so the values of
// successive rows start at the same edge whatever the caption's length, and a long value gets the
// remaining width.
void addFact(QVBoxLayout *column, const QString &label, const QString &value, QWidget *parent)
{
    auto *row = new QHBoxLayout();
    auto *name = textLabel(label, 600, 13, KorviTheme::onSurfaceVariant, parent);
    name->setFixedWidth(90);
    row->addWidget(name, 0);
    row->addWidget(textLabel(value, 700, 13, KorviTheme::onSurface, parent), 1);
    // The row has no parent until this call, which hands it to the column; the labels already
    // belong to the parent widget passed in.
    column->addLayout(row);
}

// Unlike addFact, the caption takes the stretch here, which pushes the amount to the far edge of
// the row. The amount does not wrap, so a number is not split over two lines.
void addAmount(QVBoxLayout *column, const QString &label, qint64 amount, QWidget *parent, QRgb colour)
{
    auto *row = new QHBoxLayout();
    row->addWidget(textLabel(label, 700, 13, KorviTheme::onSurfaceVariant, parent), 1);
    auto *value = textLabel(iqFormat(amount), 800, 14, colour, parent);
    value->setWordWrap(false);
    row->addWidget(value, 0);
    column->addLayout(row);
}

// The elements of a list that are maps; nothing for anything else.
QList<QJsonObject> maps(const QJsonValue &value)
{
    QList<QJsonObject> found;
    // toArray() gives an empty array for a missing key, null or any other type, so a sale without
    // items simply yields an empty list.
    for (const QJsonValue &entry : value.toArray()) {
        if (entry.isObject())
            found.append(entry.toObject());
    }
    return found;
}

} // namespace

QString DesktopFinanceSaleDialog::titleOf(const QJsonObject &sale)
{
    // The result is used for both the window title and the heading, and being static it can be
    // worked out without building a dialog.
    return financeText(sale.value(QLatin1String("sale_number")), QStringLiteral("تفاصيل الفاتورة"));
}

DesktopFinanceSaleDialog::DesktopFinanceSaleDialog(const QJsonObject &sale, QWidget *parent)
    : QDialog(parent)
    , m_title(titleOf(sale))
{
    setObjectName(QStringLiteral("finance-sale-dialog"));
    setWindowTitle(m_title);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 16);
    outer->setSpacing(12);

    auto *head = new QHBoxLayout();
    auto *icon = new QLabel(this);
    icon->setPixmap(KorviIcons::pixmap(u"receipt_long", 26, QColor::fromRgba(KorviTheme::primary)));
    head->addWidget(icon, 0);
    head->addWidget(textLabel(m_title, 800, 18, KorviTheme::onSurface, this), 1);
    outer->addLayout(head);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The dialog's own background shows through, and the content keeps an
    // inner margin on both sides so that no text or card touches an edge.
    scroll->viewport()->setAutoFillBackground(false);
    // The content is at least 720 wide; less the 16 margin on each side, 688 remains for text and
    // cards. The horizontal scroll bar is off, so the scroll area must be kept wide enough for it,
    // which its minimum width does further down.
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    content->setMinimumWidth(contentWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(contentMargin, 4, contentMargin, 8);
    column->setSpacing(8);

    const QString phone = financeCustomerPhone(sale);
    addFact(column, QStringLiteral("العميل"), financeCustomerName(sale), content);
    // A sale without a phone shows a set phrase instead of an empty value. A real number is passed
    // on as a left-to-right run because the text around it is Arabic.
    addFact(column, QStringLiteral("الهاتف"),
            phone.isEmpty() ? QStringLiteral("غير مسجل") : korvi::ui::leftToRightRun(phone), content);
    addFact(column, QStringLiteral("الدفع"), financePaymentLabel(financePaymentMethod(sale)), content);
    addFact(column, QStringLiteral("التاريخ"),
            financeDateTimeText(financeDate(sale.value(QLatin1String("sold_at"))), QStringLiteral("—")),
            content);

    QFrame *box = korvi::ui::cardFrame(content);
    auto *amounts = new QVBoxLayout(box);
    amounts->setContentsMargins(14, 10, 14, 10);
    // Kept in a variable because it is used twice, as the amount and to choose its colour: 5000
    // still owed is drawn in the error colour, while 0 or a negative amount keeps the normal one.
    const qint64 outstanding = financeSaleOutstanding(sale);
    addAmount(amounts, QStringLiteral("الإجمالي"), financeSaleTotal(sale), box, KorviTheme::onSurface);
    addAmount(amounts, QStringLiteral("المدفوع"), financeSalePaid(sale), box, KorviTheme::onSurface);
    addAmount(amounts, QStringLiteral("المتبقي"), outstanding, box,
              outstanding > 0 ? KorviTheme::error : KorviTheme::onSurface);
    column->addWidget(box);

    column->addWidget(textLabel(QStringLiteral("مواد الفاتورة"), 800, 15, KorviTheme::onSurface, content));
    const QList<QJsonObject> items = maps(sale.value(QLatin1String("items")));
    // The heading above stays even without items, so this sentence explains the empty space; the
    // loop below then runs zero times.
    if (items.isEmpty())
        column->addWidget(textLabel(QStringLiteral("لا توجد تفاصيل مواد ضمن الاستجابة الحالية."), 600, 13,
                                    KorviTheme::onSurfaceVariant, content));
    for (const QJsonObject &item : items) {
        // The presence of the key decides, not its value: an item that holds product_name as null
        // does not turn to product_name_snapshot. The snapshot is read only when product_name is
        // absent.
        const QJsonValue name = item.contains(QLatin1String("product_name"))
                                    ? item.value(QLatin1String("product_name"))
                                    : item.value(QLatin1String("product_name_snapshot"));
        auto *row = new QHBoxLayout();
        auto *lines = new QVBoxLayout();
        lines->setSpacing(0);
        lines->addWidget(textLabel(financeText(name, QStringLiteral("مادة غير محددة")), 700, 13,
                                   KorviTheme::onSurface, content));
        lines->addWidget(
            textLabel(QStringLiteral("الكمية: ") +
                          QString::number(korvi::json::asInt(item.value(QLatin1String("quantity")))) +
                          QStringLiteral(" • السعر: ") +
                          iqFormat(korvi::json::asInt(item.value(QLatin1String("unit_price_iqd")))),
                      500, 12, KorviTheme::onSurfaceVariant, content));
        row->addLayout(lines, 1);
        // The line total is read from the item as it stands, not worked out from the quantity and
        // price shown beside it.
        auto *total = textLabel(iqFormat(korvi::json::asInt(item.value(QLatin1String("line_total_iqd")))),
                                700, 13, KorviTheme::onSurface, content);
        total->setWordWrap(false);
        row->addWidget(total, 0);
        column->addLayout(row);
    }
    column->addStretch(1);
    // The content is handed over once its layout is in place, since QScrollArea requires the
    // layout to be set before the widget is.
    scroll->setWidget(content);
    // Room for the content and the scroll bar beside it, so nothing is cut.
    scroll->setMinimumWidth(contentWidth + scroll->verticalScrollBar()->sizeHint().width() + 8);
    outer->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout();
    // Created before the close button, so it comes first in the tab order, although the row below
    // places it after that button.
    m_openPos = new QPushButton(QStringLiteral("فتح نقطة البيع"), this);
    KorviTheme::setRole(m_openPos, KorviTheme::Role::FilledButton);
    m_close = new QPushButton(QStringLiteral("إغلاق"), this);
    KorviTheme::setRole(m_close, KorviTheme::Role::OutlinedButton);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    buttons->addWidget(m_openPos);
    outer->addLayout(buttons);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_openPos, &QPushButton::clicked, this, &QDialog::accept);
    // The second Enter of the press that opened the sale must not open the
    // point of sale as well.
    new KorviEarlyEnterGuard(this);
    // The width is 820; the outer margins take 40 of it, leaving 780 for a scroll area that needs
    // 720 plus 8 plus the width of its scroll bar.
    resize(contentWidth + 100, 560);
}

QStringList DesktopFinanceSaleDialog::texts() const
{
    QStringList found;
    // The search goes through nested children in the order they were created, so the order of
    // creation in the constructor is what makes this the reading order. The icon is a plain QLabel
    // and the buttons are no KorviLabel, so neither appears.
    for (const KorviLabel *label : findChildren<KorviLabel *>()) {
        if (!label->text().isEmpty())
            found.append(label->text());
    }
    return found;
}
