/*
 * Shows one customer account as a panel of widgets that is built again on each call of setAccount.
 * The frame and its outer layout last as long as the panel, while a single content widget holds
 * whatever depends on the account and is replaced as a whole. Clicks leave the panel as signals,
 * one carrying the sale's record and one asking for a new sale, so the owner decides what opens.
 * texts and saleButtons reflect the current content and are empty before the first account.
 */
#include "desktop_customer_details.h"

#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::ui::textLabel;

namespace {

// The first letter of the name in a teal circle.
class InitialBadge final : public QWidget
{
public:
    // An empty name shows "?", so the circle is not left blank.
    InitialBadge(const QString &name, QWidget *parent)
        : QWidget(parent)
        , m_text(name.isEmpty() ? QStringLiteral("?") : name.left(1))
    {
        setFixedSize(48, 48);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a pen the circle gets no outline; a pen is set again below, since the letter is
        // drawn with it.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(KorviTheme::primaryContainer));
        painter.drawEllipse(rect());
        painter.setPen(QColor::fromRgba(KorviTheme::primary));
        painter.setFont(korvi::design::KorviTypography::font(800, 20));
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// Adds a label and amount row to the column. strong makes both heavier and the amount larger;
// redWhenDue colours the amount as an error, but just when it is above 0, so a settled balance
// stays in the normal colour.
void addFigure(QVBoxLayout *column, const QString &label, qint64 amount, QWidget *parent, bool strong = false,
               bool redWhenDue = false)
{
    auto *row = new QHBoxLayout();
    row->addWidget(textLabel(label, strong ? 800 : 600, 13, KorviTheme::onSurfaceVariant, parent), 1);
    const QRgb colour = redWhenDue && amount > 0 ? KorviTheme::error : KorviTheme::onSurface;
    auto *value = textLabel(iqFormat(amount), strong ? 800 : 700, strong ? 15 : 13, colour, parent);
    value->setWordWrap(false);
    row->addWidget(value, 0);
    column->addLayout(row);
}

} // namespace

// Prepares the empty card; the content widget stays null until the first setAccount, and the other
// methods allow for that.
DesktopCustomerDetails::DesktopCustomerDetails(QWidget *parent)
    : QFrame(parent)
    , m_outer(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("customer-details"));
    KorviTheme::setRole(this, KorviTheme::Role::Card);
    m_outer->setContentsMargins(18, 16, 18, 16);
}

// Copies the account, drops the old content and builds the new one from top to bottom: head,
// totals, age of the debt, sales. New widgets are parented to the content widget or to something
// inside it, so the next call removes them together.
void DesktopCustomerDetails::setAccount(const DesktopCustomerAccount &account)
{
    m_account = account;
    // These pointers belong to the old content, so the list is emptied before those buttons are
    // deleted.
    m_saleButtons.clear();
    // The panel's content is made anew for each account (a few dozen
    // widgets at most); the old content goes with its widgets.
    if (m_content != nullptr) {
        // Deletion waits for the event loop, so a call made from a signal of one of the old
        // buttons does not destroy its sender. Hiding takes the old content out of the layout
        // meanwhile, so the two do not share the space.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    m_outer->addWidget(m_content);
    m_body = new QVBoxLayout(m_content);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(8);
    QWidget *panel = m_content;

    auto *head = new QHBoxLayout();
    head->setSpacing(10);
    head->addWidget(new InitialBadge(account.name, panel), 0);
    auto *names = new QVBoxLayout();
    names->setSpacing(2);
    names->addWidget(textLabel(account.name, 800, 16, KorviTheme::onSurface, panel));
    // The phone is set as a left-to-right run, so that its digits and sign keep their order inside
    // the Arabic panel.
    names->addWidget(textLabel(account.phone.isEmpty() ? QStringLiteral("لا يوجد هاتف")
                                                       : korvi::ui::leftToRightRun(account.phone),
                               600, 13, KorviTheme::onSurfaceVariant, panel));
    head->addLayout(names, 1);
    auto *sale = new QToolButton(panel);
    sale->setObjectName(QStringLiteral("details-new-sale"));
    sale->setIcon(KorviIcons::icon(u"point_of_sale", QColor::fromRgba(KorviTheme::primary), 22));
    sale->setToolTip(QStringLiteral("بيع جديد"));
    KorviTheme::setRole(sale, KorviTheme::Role::IconButton);
    connect(sale, &QToolButton::clicked, this, &DesktopCustomerDetails::newSaleRequested);
    head->addWidget(sale, 0, Qt::AlignTop);
    m_body->addLayout(head);

    auto *totals = new QVBoxLayout();
    addFigure(totals, QStringLiteral("إجمالي التعامل"), account.totalIqd, panel);
    addFigure(totals, QStringLiteral("المدفوع"), account.paidIqd, panel);
    // The remaining balance is the strong row of the three and turns red while something is owed.
    addFigure(totals, QStringLiteral("الرصيد المتبقي"), account.outstandingIqd, panel, true, true);
    m_body->addLayout(totals);

    m_body->addWidget(textLabel(QStringLiteral("عمر الرصيد"), 800, 14, KorviTheme::onSurface, panel));
    auto *aging = new QVBoxLayout();
    addFigure(aging, QStringLiteral("حتى 30 يوماً"), account.aging.upTo30Iqd, panel);
    addFigure(aging, QStringLiteral("31 إلى 60 يوماً"), account.aging.days31To60Iqd, panel);
    addFigure(aging, QStringLiteral("61 إلى 90 يوماً"), account.aging.days61To90Iqd, panel);
    // Of the four age groups just the oldest turns red, and only with an amount in it.
    addFigure(aging, QStringLiteral("أكثر من 90 يوماً"), account.aging.over90Iqd, panel, false, true);
    m_body->addLayout(aging);

    // The count covers the whole list, while the buttons below stop at salesShown: an account with
    // 23 sales shows 23 in the heading and 8 buttons.
    m_body->addWidget(textLabel(QStringLiteral("آخر الفواتير (%1)").arg(numberFormat(account.sales.size())),
                                800, 14, KorviTheme::onSurface, panel));
    if (account.sales.isEmpty())
        m_body->addWidget(
            textLabel(QStringLiteral("لا توجد فواتير."), 600, 13, KorviTheme::onSurfaceVariant, panel));
    for (qsizetype i = 0; i < qMin<qsizetype>(account.sales.size(), salesShown); ++i) {
        // A copy of the record, kept because the click handler below needs it long after this loop
        // has ended.
        const QJsonObject record = account.sales.at(i);
        auto *button = new QPushButton(panel);
        button->setObjectName(QStringLiteral("details-sale"));
        button->setCursor(Qt::PointingHandCursor);
        KorviTheme::setRole(button, KorviTheme::Role::OutlinedButton);
        button->setMinimumHeight(56);
        // The button has no text of its own; labels in a layout inside it give two lines on one
        // side and the amounts on the other.
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(8, 4, 8, 4);
        auto *left = new QVBoxLayout();
        left->setSpacing(0);
        left->addWidget(
            textLabel(financeText(record.value(QLatin1String("sale_number")), QStringLiteral("فاتورة")), 700,
                      13, KorviTheme::onSurface, button));
        left->addWidget(textLabel(
            financeDateTimeText(financeDate(record.value(QLatin1String("sold_at"))), QStringLiteral("—")) +
                QStringLiteral(" • ") + financePaymentLabel(financePaymentMethod(record)),
            500, 12, KorviTheme::onSurfaceVariant, button));
        row->addLayout(left, 1);
        auto *right = new QVBoxLayout();
        right->setSpacing(0);
        right->addWidget(
            textLabel(iqFormat(financeSaleTotal(record)), 700, 13, KorviTheme::onSurface, button));
        // The "remaining" line is left out for a sale with nothing due.
        const qint64 outstanding = financeSaleOutstanding(record);
        if (outstanding > 0)
            right->addWidget(textLabel(QStringLiteral("متبقي ") + iqFormat(outstanding), 700, 12,
                                       KorviTheme::error, button));
        row->addLayout(right, 0);
        // The labels lie over the button and could take the mouse; made transparent, they let
        // hover and clicks reach the button anywhere on its surface.
        for (QWidget *child : button->findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The record is captured by value, so the signal carries the sale this button was built
        // for.
        connect(button, &QPushButton::clicked, this, [this, record] { Q_EMIT saleChosen(record); });
        m_saleButtons.append(button);
        m_body->addWidget(button);
    }
    // Takes up spare height below the last sale, so the rows keep their own heights at the top.
    m_body->addStretch(1);
    // Tab reaches the account's buttons after the list it was chosen from.
    korvi::ui::takeTabPlace(m_content);
}

// Searches the current content and not the whole panel, because old content awaiting deletion is
// still a child of the panel and would add the previous account's texts. Text drawn by the badge
// is not a label and is not included.
QStringList DesktopCustomerDetails::texts() const
{
    QStringList found;
    if (m_content == nullptr)
        return found;
    for (const KorviLabel *label : m_content->findChildren<KorviLabel *>()) {
        if (!label->text().isEmpty())
            found.append(label->text());
    }
    return found;
}
