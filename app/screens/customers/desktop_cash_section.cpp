/*
 * Draws the cash figures of one snapshot as four cards, a breakdown with proportional bars and a
 * table of days, and compares the expected cash with an amount typed by the user. The constructor
 * builds the widgets and then feeds in an empty snapshot, so setSnapshot is the one path by which
 * figures reach the cards, bars and table. The calculator depends on the stored snapshot and the
 * text field, and a change of either ends in redrawCalculator. Tiles, amounts and bars are matched
 * to their values by position, so the lists in the build code and the arrays in setSnapshot must
 * keep the same order.
 */
#include "desktop_cash_section.h"

#include "app/models/checked_arithmetic.h"
#include "app/screens/customers/desktop_cash_day_model.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/formats/typed_digits.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTableView>

#include <algorithm>

using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::ui::textLabel;

namespace {

constexpr QRgb settledGreen = 0xFF15803D;
// Upper end of the bars' range; fills are whole thousandths of the largest amount, so short bars
// still differ visibly.
constexpr int barScale = 1000;

// Lets only the digits 0 to 9 in, Arabic-Indic and Persian digits read as
// them: anything else typed or pasted is dropped (a pasted "1,500,000"
// becomes "1500000").
class DigitsOnlyValidator final : public QValidator
{
public:
    using QValidator::QValidator;

    // Cleans the text in place instead of refusing it, which is why the result is Acceptable even
    // for input that held letters. With "12a3" and the cursor at 3, the text becomes "123" and the
    // cursor moves to 2, because two digits were kept before it.
    State validate(QString &input, int &position) const override
    {
        // Converting comes before the range test below, which knows just '0' to '9' and would
        // otherwise drop Arabic-Indic and Persian digits.
        input = korvi::ui::latinDigits(std::move(input));
        QString kept;
        int keptBefore = 0;
        for (int i = 0; i < input.size(); ++i) {
            const QChar c = input.at(i);
            if (c >= u'0' && c <= u'9') {
                kept.append(c);
                if (i < position)
                    ++keptBefore;
            }
        }
        input = kept;
        // The cursor is counted in kept digits; left at its old place it could point past the end
        // of the shortened text.
        position = keptBefore;
        return Acceptable;
    }
};

QFrame *line(QWidget *parent)
{
    auto *divider = new QFrame(parent);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QString());
    return divider;
}

// A label and its amount on one line.
KorviLabel *figureRow(QVBoxLayout *column, const QString &label, QWidget *parent, int weight = 600)
{
    auto *row = new QHBoxLayout();
    row->addWidget(textLabel(label, 600, 13, KorviTheme::onSurfaceVariant, parent), 1);
    auto *amount = textLabel(QString(), weight, 14, KorviTheme::onSurface, parent);
    // An amount broken over two lines would read as two numbers, so the label beside it, which has
    // the stretch, gives way instead.
    amount->setWordWrap(false);
    row->addWidget(amount, 0);
    column->addLayout(row);
    return amount;
}

// Changes the text colour through a copy of the label's palette, so its other colours stay as they
// are.
void tint(KorviLabel *label, QRgb colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(colour));
    label->setPalette(palette);
}

} // namespace

// Builds the cards, the two panels and the day table from top to bottom. The call to setSnapshot
// has to stay last, since it writes to widgets made by all three build methods.
DesktopCashSection::DesktopCashSection(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("customers-cash-section"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_cardsRow = new QWidget(this);
    auto *cards = new QHBoxLayout(m_cardsRow);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(10);
    const std::pair<const char *, const char16_t *> tileTexts[] = {
        {"payments", u"المقبوض النقدي المتوقع"},
        {"credit_card", u"البطاقات"},
        {"account_balance_wallet", u"المحافظ والتحويلات"},
        {"pending_actions", u"الرصيد غير المقبوض"},
    };
    const QRgb colours[] = {KorviTheme::primary, KorviTheme::secondary, KorviTheme::tertiary,
                            KorviTheme::amber};
    // The tile's place in m_cards picks its amount from cardValues in setSnapshot, so a tile added
    // or moved here needs the same change there.
    for (int i = 0; i < 4; ++i) {
        auto *card = new KorviMetricTile(QString::fromLatin1(tileTexts[i].first),
                                         QString::fromUtf16(tileTexts[i].second), iqFormat(0),
                                         QColor::fromRgba(colours[i]), m_cardsRow);
        m_cards.append(card);
        cards->addWidget(card, 1);
    }
    column->addWidget(m_cardsRow);

    m_panels = new QBoxLayout(QBoxLayout::LeftToRight);
    m_panels->setSpacing(12);
    m_panels->addWidget(buildCalculator(), 1);
    m_panels->addWidget(buildBreakdown(), 1);
    column->addLayout(m_panels);
    column->addWidget(buildDays());
    // Puts zeros in the figures and the "no sales" text in place of the table until the owner
    // hands over real data.
    setSnapshot({});
}

// Builds the calculator card and wires it so that typing, pasting and the reset button share one
// route: the field's textChanged signal.
QWidget *DesktopCashSection::buildCalculator()
{
    QFrame *card = korvi::ui::cardFrame(this);
    card->setObjectName(QStringLiteral("cash-reconciliation"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(8);
    column->addWidget(
        textLabel(QStringLiteral("مطابقة الصندوق الفورية"), 800, 16, KorviTheme::onSurface, card));
    column->addWidget(
        textLabel(QStringLiteral("هذه حاسبة مؤقتة للمطابقة ولا تحفظ وردية أو قيداً مالياً على الخادم."), 500,
                  12, KorviTheme::onSurfaceVariant, card));

    column->addWidget(textLabel(QStringLiteral("النقد المعدود فعلياً"), 700, 13, KorviTheme::onSurface, card));
    auto *inputRow = new QHBoxLayout();
    m_counted = new QLineEdit(card);
    m_counted->setObjectName(QStringLiteral("counted-cash"));
    m_counted->setInputMethodHints(Qt::ImhDigitsOnly);
    // The field is the validator's parent, so the two are destroyed together.
    m_counted->setValidator(new DigitsOnlyValidator(m_counted));
    m_counted->setPlaceholderText(QStringLiteral("0"));
    inputRow->addWidget(m_counted, 1);
    inputRow->addWidget(textLabel(QStringLiteral("د.ع"), 700, 13, KorviTheme::onSurfaceVariant, card), 0);
    column->addLayout(inputRow);

    m_expected = figureRow(column, QStringLiteral("النقد المتوقع"), card);
    m_countedLine = figureRow(column, QStringLiteral("النقد المعدود"), card);
    column->addWidget(line(card));
    m_difference = figureRow(column, QStringLiteral("الفرق"), card, 800);

    m_reset = new QPushButton(QStringLiteral("تصفير الحاسبة"), card);
    KorviTheme::setRole(m_reset, KorviTheme::Role::OutlinedButton);
    column->addWidget(m_reset, 0, Qt::AlignLeading);
    column->addStretch(1);

    connect(m_counted, &QLineEdit::textChanged, this, &DesktopCashSection::redrawCalculator);
    // Clearing a filled field emits textChanged, so the reset needs no redraw of its own; on an
    // empty field nothing changes and nothing is redrawn.
    connect(m_reset, &QPushButton::clicked, m_counted, &QLineEdit::clear);
    return card;
}

// Builds one amount row and one bar per payment method, appended to m_amounts and m_bars in step.
// The order of the labels must match the amounts array in setSnapshot: cash, card, wallet,
// transfer, then the credit down payment.
QWidget *DesktopCashSection::buildBreakdown()
{
    QFrame *card = korvi::ui::cardFrame(this);
    card->setObjectName(QStringLiteral("payment-breakdown"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(6);
    column->addWidget(textLabel(QStringLiteral("توزيع المقبوضات"), 800, 16, KorviTheme::onSurface, card));
    const char16_t *labels[] = {u"نقدي", u"بطاقات", u"محافظ", u"تحويلات", u"دفعة مقدمة لبيع آجل"};
    for (const char16_t *label : labels) {
        m_amounts.append(figureRow(column, QString::fromUtf16(label), card));
        auto *bar = new QProgressBar(card);
        bar->setRange(0, barScale);
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        m_bars.append(bar);
        column->addWidget(bar);
    }
    column->addWidget(line(card));
    m_paid = figureRow(column, QStringLiteral("إجمالي المقبوض"), card, 800);
    m_total = figureRow(column, QStringLiteral("إجمالي المبيعات"), card, 800);
    return card;
}

// Stacks the table at index 0 and the "no sales" text at index 1; setSnapshot and showsNoDays rely
// on these two numbers.
QWidget *DesktopCashSection::buildDays()
{
    QFrame *card = korvi::ui::cardFrame(this);
    card->setObjectName(QStringLiteral("daily-cash"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(8);
    column->addWidget(textLabel(QStringLiteral("الحركة اليومية"), 800, 16, KorviTheme::onSurface, card));

    m_dayStack = new QStackedWidget(card);
    m_dayModel = new DesktopCashDayModel(this);
    m_dayTable = new QTableView(m_dayStack);
    m_dayTable->setModel(m_dayModel);
    m_dayTable->verticalHeader()->hide();
    m_dayTable->setSelectionMode(QAbstractItemView::NoSelection);
    m_dayTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_dayTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_dayTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_dayTable->horizontalHeader()->setMinimumSectionSize(110);
    m_dayTable->setMinimumHeight(220);
    m_dayStack->addWidget(m_dayTable);
    m_dayStack->addWidget(textLabel(QStringLiteral("لا توجد مبيعات في الفترة المحددة."), 600, 13,
                                    KorviTheme::onSurfaceVariant, m_dayStack));
    column->addWidget(m_dayStack);
    return card;
}

// Stores the snapshot first, because the calculator redrawn at the end reads the expected cash
// from the stored copy. The typed amount is left alone, so new figures change the difference but
// not what the user counted.
void DesktopCashSection::setSnapshot(const DesktopCashSnapshot &snapshot)
{
    m_snapshot = snapshot;
    // Wallets and transfers share the third card but have separate rows in the breakdown. The
    // saturating sum stops at the 64-bit limit instead of overflowing.
    const qint64 cardValues[] = {snapshot.cashIqd, snapshot.cardIqd,
                                 saturatingAdd(snapshot.walletIqd, snapshot.transferIqd),
                                 snapshot.outstandingIqd};
    for (int i = 0; i < m_cards.size(); ++i)
        m_cards.at(i)->valueLine()->setText(iqFormat(cardValues[i]));

    const qint64 amounts[] = {snapshot.cashIqd, snapshot.cardIqd, snapshot.walletIqd, snapshot.transferIqd,
                              snapshot.creditPaidIqd};
    const qint64 largest = *std::max_element(std::begin(amounts), std::end(amounts));
    for (int i = 0; i < m_amounts.size(); ++i) {
        m_amounts.at(i)->setText(iqFormat(amounts[i]));
        // Each bar is its amount over the largest; all empty when that is 0.
        const int fill =
            largest <= 0 ? 0
                         : int(qBound<double>(0, double(amounts[i]) / double(largest) * barScale, barScale));
        // With 450,000 as the largest amount, 300,000 gives 666.67, cut to 666, and the largest
        // itself gives 1000. The bound keeps a negative amount at 0.
        m_bars.at(i)->setValue(fill);
    }
    m_paid->setText(iqFormat(snapshot.paidIqd));
    m_total->setText(iqFormat(snapshot.totalIqd));

    m_dayModel->setDays(snapshot.days);
    m_dayStack->setCurrentIndex(snapshot.days.isEmpty() ? 1 : 0);
    // The table is sized for at least 3 and at most 12 rows: 1 day still gets the height of 3,
    // while 40 days get the height of 12 and scroll inside the table.
    const int rows = int(qMin<qsizetype>(snapshot.days.size(), 12));
    m_dayTable->setFixedHeight(m_dayTable->horizontalHeader()->sizeHint().height() + 4 +
                               qMax(rows, 3) * m_dayTable->verticalHeader()->defaultSectionSize());
    // The expected cash may have changed although the typed text did not, so textChanged would not
    // cover this case.
    redrawCalculator();
}

// Falls back to 0 when the conversion fails. "9223372036854775807" is the largest value read; one
// more, or any longer number without leading zeros, gives 0.
qint64 DesktopCashSection::countedOf(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

qint64 DesktopCashSection::counted() const
{
    return countedOf(m_counted->text());
}

// Negative when cash is missing: 95,000 counted against 100,000 expected gives -5,000. Worked out
// on demand from the field and the snapshot, so there is no stored result to go stale.
qint64 DesktopCashSection::difference() const
{
    return saturatingSubtract(counted(), m_snapshot.cashIqd);
}

bool DesktopCashSection::isSideBySide() const
{
    return m_panels->direction() == QBoxLayout::LeftToRight;
}

QList<int> DesktopCashSection::barFills() const
{
    QList<int> fills;
    for (const QProgressBar *bar : m_bars)
        fills.append(bar->value());
    return fills;
}

bool DesktopCashSection::showsNoDays() const
{
    return m_dayStack->currentIndex() == 1;
}

// Writes the three calculator lines from the current field and snapshot. The difference is green
// at exactly 0; a surplus is shown in the error colour just like a shortage.
void DesktopCashSection::redrawCalculator()
{
    const qint64 gap = difference();
    m_expected->setText(iqFormat(m_snapshot.cashIqd));
    m_countedLine->setText(iqFormat(counted()));
    m_difference->setText(iqFormat(gap));
    tint(m_difference, gap == 0 ? settledGreen : KorviTheme::error);
}

// Chooses the panels' direction from the section's own width, not the window's. The comparison
// avoids a needless new layout while the width stays on one side of the limit.
void DesktopCashSection::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QBoxLayout::Direction direction =
        width() >= sideBySideMinWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_panels->direction() != direction)
        m_panels->setDirection(direction);
}
