/*
 * Builds a modal question that sums up a cart and turns the answer into a bool. The constructor
 * reads the totals once and writes them as rows of label and value, so the dialog shows the cart
 * as it was when asked. The two buttons end it through reject and accept, and confirm, a
 * coroutine, waits for that end and compares the result with Accepted. rowValue reads a shown
 * figure back from the rows.
 */
#include "desktop_pos_confirm_dialog.h"

#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_question_dialog.h"
#include "app/ui/formats/number_format.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QFrame>
#include <QPushButton>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

// One row: the label at the leading end, the value at the trailing end.
QWidget *summaryRow(const QString &label, const QString &value, bool emphasised, QWidget *parent)
{
    // The object name and the rowLabel property are what rowValue searches by, together with the
    // name "value" on the figure; renaming one of them here makes rowValue return an empty text.
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("pos-confirm-row"));
    row->setProperty("rowLabel", label);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto *name = new KorviLabel(label, row);
    auto *figure = new KorviLabel(value, row);
    figure->setObjectName(QStringLiteral("value"));
    figure->setLogicalAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    const QColor text = QColor::fromRgba(emphasised ? KorviTheme::primary : KorviTheme::onSurface);
    KorviTypography::style(emphasised ? 800 : 500, QColor::fromRgba(KorviTheme::onSurfaceVariant),
                           emphasised ? 16 : 14)
        .applyTo(name);
    KorviTypography::style(emphasised ? 900 : 700, text, emphasised ? 20 : 14).applyTo(figure);
    // The label takes the spare width, which pushes the figure to the trailing end at its own
    // width.
    layout->addWidget(name, 1);
    layout->addWidget(figure, 0);
    return row;
}

} // namespace

QString DesktopPosConfirmDialog::title()
{
    return QStringLiteral("اعتماد فاتورة البيع");
}

DesktopPosConfirmDialog::DesktopPosConfirmDialog(const DesktopPosCart &cart, QWidget *parent)
    : QDialog(parent)
    , m_review(new QPushButton(QStringLiteral("مراجعة"), this))
    , m_approve(new QPushButton(QStringLiteral("اعتماد"), this))
{
    setObjectName(QStringLiteral("pos-confirm-dialog"));
    setWindowTitle(title());
    setModal(true);

    // Asked only about a cart whose figures are safe (the checkout checked
    // them); a damaged one still shows rather than fails.
    const std::optional<DesktopPosTotals> totals = cart.tryTotals();
    // Takes a pointer to the member to show, so the check for missing totals stands in one place:
    // without totals each amount reads "—". It holds totals by reference and is used only while
    // the constructor runs.
    const auto money = [&totals](qint64 DesktopPosTotals::*figure) {
        return totals ? iqFormat((*totals).*figure) : QStringLiteral("—");
    };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 22);
    column->setSpacing(6);
    auto *heading = new KorviLabel(title(), this);
    heading->setObjectName(QStringLiteral("pos-confirm-title"));
    KorviTypography::style(900, QColor::fromRgba(KorviTheme::onSurface), 20).applyTo(heading);
    column->addWidget(heading);
    column->addSpacing(10);

    auto *rows = new QWidget(this);
    rows->setFixedWidth(contentWidth);
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(2);
    rowsLayout->addWidget(summaryRow(QStringLiteral("عدد المواد"),
                                     totals ? numberFormat(totals->itemsCount) : QStringLiteral("—"), false,
                                     rows));
    rowsLayout->addWidget(
        summaryRow(QStringLiteral("المجموع"), money(&DesktopPosTotals::subtotalIqd), false, rows));
    rowsLayout->addWidget(
        summaryRow(QStringLiteral("الخصم"), money(&DesktopPosTotals::normalizedDiscountIqd), false, rows));
    auto *divider = new QFrame(rows);
    divider->setFrameShape(QFrame::HLine);
    rowsLayout->addSpacing(4);
    rowsLayout->addWidget(divider);
    rowsLayout->addSpacing(4);
    rowsLayout->addWidget(
        summaryRow(QStringLiteral("الصافي"), money(&DesktopPosTotals::totalIqd), true, rows));
    // What is paid and what goes back, beside the net: a code scanned into
    // the paid field shows here as an absurd change before it is approved.
    rowsLayout->addWidget(
        summaryRow(QStringLiteral("المدفوع"), money(&DesktopPosTotals::effectivePaidIqd), false, rows));
    // One row for two cases: with 500 still due the row is "المتبقي", with nothing due it is
    // "الباقي", the change to give back. Without totals the second case is taken and its figure is
    // "—".
    if (totals && totals->remainingIqd >= 1)
        rowsLayout->addWidget(
            summaryRow(QStringLiteral("المتبقي"), money(&DesktopPosTotals::remainingIqd), false, rows));
    else
        rowsLayout->addWidget(
            summaryRow(QStringLiteral("الباقي"), money(&DesktopPosTotals::changeIqd), false, rows));
    // The test is for credit alone, so a method other than credit reads as cash.
    rowsLayout->addWidget(summaryRow(QStringLiteral("طريقة الدفع"),
                                     cart.paymentMethod() == DesktopPosCart::creditMethod()
                                         ? QStringLiteral("آجل")
                                         : QStringLiteral("نقدي"),
                                     false, rows));
    column->addWidget(rows);
    column->addSpacing(16);

    m_review->setObjectName(QStringLiteral("pos-confirm-review"));
    KorviTheme::setRole(m_review, KorviTheme::Role::OutlinedButton);
    m_approve->setObjectName(QStringLiteral("pos-confirm-approve"));
    m_approve->setIcon(
        KorviIcons::icon(QStringLiteral("check"), QColor::fromRgba(KorviTheme::onPrimary), 20));
    // Enter presses the default button unless another auto-default button has the focus, so it
    // approves here; the guard made at the end of the constructor covers the first moments.
    m_approve->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // Actions stand at the trailing end, the confirming one last.
    buttons->addStretch(1);
    buttons->addWidget(m_review);
    buttons->addWidget(m_approve);
    column->addLayout(buttons);

    connect(m_review, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_approve, &QPushButton::clicked, this, &QDialog::accept);
    // An Enter before the sale could be read approves nothing: the lone
    // Enter of a scan whose digits the window system lost while the
    // question took the keys, or a second press of the keys that asked.
    new KorviEarlyEnterGuard(this);
}

QString DesktopPosConfirmDialog::rowValue(const QString &label) const
{
    // Compares the stored label, not the drawn one, and returns the first match. Of "المتبقي" and
    // "الباقي" only one has a row, so asking for the other gives an empty text.
    for (QWidget *row : findChildren<QWidget *>(QStringLiteral("pos-confirm-row"))) {
        if (row->property("rowLabel").toString() == label) {
            if (auto *value = row->findChild<KorviLabel *>(QStringLiteral("value")))
                return value->text();
        }
    }
    return {};
}

QCoro::Task<bool> DesktopPosConfirmDialog::confirm(QWidget *parent, DesktopPosCart cart)
{
    // The cart is a parameter by value, so the coroutine keeps its own copy and no reference to
    // the caller's cart has to outlive a suspension. Closing the dialog with Escape ends in
    // Rejected, which compares as false.
    auto waiting = korvi::ui::openAndWait(new DesktopPosConfirmDialog(cart, parent));
    co_return co_await std::move(waiting) == QDialog::Accepted;
}
