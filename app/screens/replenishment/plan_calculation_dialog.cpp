/*
 * Asks for two day counts in a dialog and hands them back through a coroutine. The constructor
 * fills two combo boxes whose items carry their days as data, and choice() reads that data back.
 * ask() opens the sheet, stores the choice at the moment it is accepted and returns it after the
 * wait, or nothing when the sheet closed another way.
 */
#include "plan_calculation_dialog.h"

#include "app/screens/ordering/ordering_widgets.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_section_header.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

using korvi::design::KorviTheme;
using korvi::ui::textLabel;

namespace {

// The initial value must be among the options: findData gives -1 for an unknown one, which leaves
// the box without a selection. For 30 among 7, 30, 60 and 90 it gives index 1.
QComboBox *daysBox(std::initializer_list<std::pair<const char16_t *, int>> options, int initial,
                   QWidget *parent)
{
    auto *box = new QComboBox(parent);
    for (const auto &[text, days] : options)
        box->addItem(QString::fromUtf16(text), days);
    box->setCurrentIndex(box->findData(initial));
    return box;
}

// With no selection the data is an invalid QVariant, toInt reports failure and the fallback is
// used; zero or a negative count falls back as well.
int daysOf(const QComboBox *box, int fallback)
{
    bool ok = false;
    const int days = box->currentData().toInt(&ok);
    return ok && days > 0 ? days : fallback;
}

} // namespace

PlanCalculationDialog::PlanCalculationDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("replenishment-calculation"));
    setWindowTitle(QStringLiteral("احتساب خطة جديدة"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(10);
    column->addWidget(
        new KorviSectionHeader(QStringLiteral("احتساب خطة جديدة"),
                               QStringLiteral("تُقرأ المبيعات والمخزون والطلبات القادمة من الخادم."), this));
    // Every sheet starts from a month of sales and two weeks of cover.
    m_lookback = daysBox({{u"7 أيام", 7}, {u"30 يوماً", 30}, {u"60 يوماً", 60}, {u"90 يوماً", 90}}, 30, this);
    m_lookback->setObjectName(QStringLiteral("replenishment-lookback"));
    m_coverage = daysBox({{u"7 أيام", 7}, {u"14 يوماً", 14}, {u"21 يوماً", 21}, {u"30 يوماً", 30}}, 14, this);
    m_coverage->setObjectName(QStringLiteral("replenishment-coverage"));
    column->addSpacing(6);
    column->addWidget(
        textLabel(QStringLiteral("فترة تحليل المبيعات"), 700, 11.5, KorviTheme::onSurface, this));
    column->addWidget(m_lookback);
    column->addWidget(textLabel(QStringLiteral("أيام التغطية"), 700, 11.5, KorviTheme::onSurface, this));
    column->addWidget(m_coverage);
    column->addSpacing(8);
    m_start = korvi::ordering::labelledButton(QStringLiteral("ابدأ الاحتساب"), QStringLiteral("insights"),
                                              true, this);
    m_start->setObjectName(QStringLiteral("replenishment-calculation-start"));
    column->addWidget(m_start);
    // The start button is what accepts the dialog here; Escape rejects it, so ask() then returns
    // no choice.
    connect(m_start, &QPushButton::clicked, this, &QDialog::accept);
}

PlanCalculationDialog::Choice PlanCalculationDialog::choice() const
{
    // The fallbacks repeat the preselected values and the defaults of Choice, so all three should
    // change together.
    return {daysOf(m_lookback, 30), daysOf(m_coverage, 14)};
}

QCoro::Task<std::optional<PlanCalculationDialog::Choice>> PlanCalculationDialog::ask(QWidget *opener)
{
    auto *sheet = new PlanCalculationDialog(opener);
    // Without an opener there is no window to align to and the sheet keeps its default place. The
    // width is capped: a window of 1200 px gives 560, one of 400 gives 400.
    if (const QWidget *window = opener != nullptr ? opener->window() : nullptr) {
        // Along the bottom edge of the window, as a sheet.
        const int width = qMin(window->width(), 560);
        korvi::ui::placeAlongWindowBottom(sheet, opener, QSize(width, sheet->sizeHint().height()));
    }
    // The slot and the coroutine share this value. It is filled while the sheet is still there, so
    // nothing after the wait has to read the sheet. The connection is made before the sheet opens
    // and ends with it.
    auto chosen = std::make_shared<std::optional<Choice>>();
    connect(sheet, &QDialog::accepted, sheet, [sheet, chosen] { *chosen = sheet->choice(); });
    auto waiting = korvi::ui::openAndWait(sheet);
    const int result = co_await std::move(waiting);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return *chosen;
}
