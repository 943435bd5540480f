/*
 * Shows the pharmacy's account statement as a page with three states: a loading placeholder, an
 * error panel with a retry, and the statement itself. The constructor builds all the widgets once
 * and starts the first load; later answers only change the values in them. A load runs from
 * refresh() through showAnswer(), which parses the answer into m_data, to showStatement(), which
 * fills the tiles and guide steps and resets chip and search. Chip and search changes go straight
 * to redrawTable(), which works out the visible rows from m_data again and asks the server
 * nothing. m_loadNumber ties the loads together: an answer whose number is no longer current is
 * dropped.
 */
#include "pharmacy_statement_page.h"

#include "procurement_page_parts.h"
#include "procurement_step_card.h"

#include "app/models/json_readers.h"
#include "app/screens/printing/korvi_module_print_button.h"
#include "app/services/pharmacy_api.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/ui/korvi_page_parts.h"
#include "app/widgets/korvi_error_panel.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>

#include <algorithm>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::ui::textLabel;

namespace {

// Used twice, as the fixed height of the table's rows and in the height redrawTable() gives the
// whole table, so both follow a change here.
constexpr int rowHeight = 50;
// The table grows with its entries up to this many rows; beyond that it keeps its height and
// scrolls inside.
constexpr int tableRowsShown = 12;

// The one test behind both the chip counts and the visible rows, so the two agree. The filters may
// overlap: an entry with a debit of 5000 and a balance of 0 counts under debit and under balanced.
bool keeps(PharmacyStatementFilter filter, const PharmacyStatementRow &row)
{
    switch (filter) {
    case PharmacyStatementFilter::all:
        return true;
    case PharmacyStatementFilter::debit:
        return row.debitIqd > 0;
    case PharmacyStatementFilter::credit:
        return row.creditIqd > 0;
    case PharmacyStatementFilter::balanced:
        // The balance may be missing, and a missing balance does not equal 0, so an entry with an
        // unknown balance is not counted as settled.
        return row.balanceIqd == qint64(0);
    }
    // Reached only by a value outside the four enumerators; it narrows nothing.
    return true;
}

} // namespace

// The visible entries, one per row; the amounts in the money format.
class StatementEntriesModel final : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Replaces all rows at once. The swap has to stand between the begin and end calls, which make
    // the attached view forget its old rows and ask for the new ones.
    void setRows(QList<PharmacyStatementRow> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A valid parent means a cell, and cells in a flat table have no children, so the answer
        // is 0 there, as Qt expects of table models.
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 6; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Keeps at() within the list; a column out of range ends in the default case of the switch
        // below.
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const PharmacyStatementRow &row = m_rows.at(index.row());
        if (role == Qt::DisplayRole) {
            switch (index.column()) {
            case 0:
                return korvi::ui::leftToRightRun(row.date);
            case 1:
                return row.description;
            case 2:
                return korvi::ui::leftToRightRun(row.documentNumber);
            case 3:
                return iqFormat(row.debitIqd);
            case 4:
                return iqFormat(row.creditIqd);
            case 5:
                // The balance can be missing, unlike debit and credit, so it goes through the
                // formatter that the tiles use for their optional totals.
                return moneyFigureText(row.balanceIqd);
            default:
                return {};
            }
        }
        if (role == Qt::FontRole && index.column() == 5) {
            QFont font;
            font.setBold(true);
            return font;
        }
        // Rows have a fixed height, so a long description may not fit its cell; the tooltip gives
        // it in full.
        if (role == Qt::ToolTipRole && index.column() == 1)
            return row.description;
        // Leading follows the layout direction: in a right-to-left layout the texts start at the
        // right edge.
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeading | Qt::AlignVCenter));
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        // The order must match the column cases in data() and the widths in buildTable().
        static const char16_t *const titles[] = {u"التاريخ", u"الوصف", u"المستند",
                                                 u"مدين",    u"دائن",  u"الرصيد"};
        return section >= 0 && section < 6 ? QString::fromUtf16(titles[section]) : QString();
    }

private:
    QList<PharmacyStatementRow> m_rows;
};

// --- the page -----------------------------------------------------------------

PharmacyStatementPage::PharmacyStatementPage(std::shared_ptr<korvi::services::PharmacyApi> api, bool,
                                             QWidget *parent)
    : QWidget(parent)
    , m_api(std::move(api))
{
    setObjectName(QStringLiteral("pharmacy-statement-page"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The pages must be added in the order of State, Loading, Failed, Loaded, because showState()
    // uses the enum value as the page index.
    m_states = new QStackedWidget(this);
    outer->addWidget(m_states);

    // Loading: blocks in the statement's shape around the progress indicator.
    auto *loading = new QWidget(m_states);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->setContentsMargins(20, 18, 20, 18);
    loadingColumn->setSpacing(12);
    const auto block = [loading](int height) {
        QFrame *frame = korvi::ui::cardFrame(loading);
        frame->setFixedHeight(height);
        return frame;
    };
    loadingColumn->addWidget(block(56));
    auto *tilesRow = new QHBoxLayout();
    tilesRow->setSpacing(12);
    for (int i = 0; i < 3; ++i)
        tilesRow->addWidget(block(92));
    loadingColumn->addLayout(tilesRow);
    QFrame *large = korvi::ui::cardFrame(loading);
    auto *largeColumn = new QVBoxLayout(large);
    largeColumn->addWidget(new KorviSpinner(36, QColor::fromRgba(KorviTheme::primary), large), 0,
                           Qt::AlignCenter);
    loadingColumn->addWidget(large, 1);
    m_states->addWidget(loading);

    auto *failed = new QWidget(m_states);
    auto *failedColumn = new QVBoxLayout(failed);
    m_error = new KorviErrorPanel(QString(), failed);
    m_error->setObjectName(QStringLiteral("statement-error"));
    m_error->setTitle(QStringLiteral("تعذر تحميل كشف الحساب"));
    m_error->setMaximumWidth(520);
    // refresh() is a coroutine, so a plain signal handler hands its task to launch() instead of
    // awaiting it.
    connect(m_error, &KorviErrorPanel::retryRequested, this,
            [this] { korvi::procurement::launch(this, refresh(), "reloading the statement"); });
    failedColumn->addWidget(m_error, 0, Qt::AlignCenter);
    m_states->addWidget(failed);

    // Must exist before buildLoaded() runs, which makes its content a child of this scroll area.
    m_scroll = new QScrollArea(m_states);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(buildLoaded());
    m_states->addWidget(m_scroll);

    // Comes last because refresh() runs at once up to its first wait and switches the page stack,
    // and because an answer writes into the tiles, steps and table made by buildLoaded().
    korvi::procurement::launch(this, refresh(), "loading the statement");
}

PharmacyStatementPage::~PharmacyStatementPage() = default;

// The order here is the order of the chips on the page; a filter left out of this list gets no
// chip.
QList<PharmacyStatementFilter> PharmacyStatementPage::filters()
{
    return {PharmacyStatementFilter::all, PharmacyStatementFilter::debit, PharmacyStatementFilter::credit,
            PharmacyStatementFilter::balanced};
}

QString PharmacyStatementPage::filterLabel(PharmacyStatementFilter filter)
{
    switch (filter) {
    case PharmacyStatementFilter::all:
        return QStringLiteral("الكل");
    case PharmacyStatementFilter::debit:
        return QStringLiteral("مدين");
    case PharmacyStatementFilter::credit:
        return QStringLiteral("دائن");
    case PharmacyStatementFilter::balanced:
        return QStringLiteral("مسدد");
    }
    return {};
}

// Runs once, from the constructor. The returned widget goes to the scroll area, which takes
// ownership of it, and the members set here stay valid as long as the page does.
QWidget *PharmacyStatementPage::buildLoaded()
{
    auto *content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("statement-content"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(14);

    auto *header = new QHBoxLayout();
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(
        textLabel(QStringLiteral("كشف حساب الصيدلية"), 900, 20, KorviTheme::onSurface, content));
    titles->addWidget(textLabel(QStringLiteral("القيود المدينة والدائنة مع الرصيد المتحرك"), 500, 12,
                                KorviTheme::onSurfaceVariant, content));
    header->addLayout(titles, 1);
    m_printSlot = new QHBoxLayout();
    m_printSlot->setObjectName(QStringLiteral("statement-print-slot"));
    m_printSlot->addWidget(new KorviModulePrintButton(KorviPrintModule::statement, false, {}, content));
    header->addLayout(m_printSlot);
    m_refresh = new QPushButton(content);
    m_refresh->setObjectName(QStringLiteral("statement-refresh"));
    m_refresh->setIcon(KorviIcons::icon(u"refresh", QColor::fromRgba(KorviTheme::primary), 22));
    m_refresh->setToolTip(QStringLiteral("تحديث كشف الحساب"));
    KorviTheme::setRole(m_refresh, KorviTheme::Role::IconButton);
    connect(m_refresh, &QPushButton::clicked, this,
            [this] { korvi::procurement::launch(this, refresh(), "reloading the statement"); });
    header->addWidget(m_refresh, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // The tiles are created below but not placed; updateLayout() puts them into this grid, since
    // their cells depend on the page's width.
    m_tilesGrid = new QGridLayout();
    m_tilesGrid->setSpacing(12);
    // showStatement() fills the tiles by index, so debit, credit, balance must stay in this order.
    const struct
    {
        const char16_t *icon, *label;
        QRgb color;
    } tiles[] = {
        {u"trending_up", u"إجمالي المدين", KorviTheme::amber},
        {u"trending_down", u"إجمالي الدائن", 0xFF16A34A},
        {u"account_balance_wallet", u"الرصيد", KorviTheme::primary},
    };
    for (const auto &tile : tiles) {
        auto *metric = new KorviMetricTile(QString::fromUtf16(tile.icon), QString::fromUtf16(tile.label),
                                           QStringLiteral("0"), QColor::fromRgba(tile.color), content);
        metric->setMinimumWidth(210);
        // Inside the scrolling page a tile keeps its height; the page scrolls.
        metric->setMinimumHeight(metric->sizeHint().height());
        m_tiles.append(metric);
    }
    column->addLayout(m_tilesGrid);

    auto *guide = new QWidget(content);
    guide->setObjectName(QStringLiteral("statement-guide"));
    // The direction is only a start value; updateLayout() turns the row into a column on a narrow
    // page.
    m_guideLayout = new QBoxLayout(QBoxLayout::LeftToRight, guide);
    m_guideLayout->setContentsMargins(0, 0, 0, 0);
    m_guideLayout->setSpacing(10);
    // The other code reaches the steps by index: 0 shows the balance, 1 the total credit, 2 the
    // number of entries, and 3 starts a reload.
    const std::pair<const char16_t *, const char16_t *> steps[] = {
        {u"manage_search", u"راجع الدين"},
        {u"payments", u"راجع الدفعات"},
        {u"fact_check", u"طابق القيود"},
        {u"refresh", u"حدث الكشف"},
    };
    for (int i = 0; i < 4; ++i) {
        auto *card = new ProcurementStepCard(QString::number(i + 1), QString::fromUtf16(steps[i].first),
                                             QString::fromUtf16(steps[i].second), guide);
        m_steps.append(card);
        m_guideLayout->addWidget(card, 1);
    }
    // Payments to a warehouse are not entered here: they come in the
    // statement as its credit entries.
    m_steps.at(1)->setSubtitle(QStringLiteral("الدفعات المسجلة للمذخر تظهر دائنة في الكشف"));
    m_steps.at(2)->setSubtitle(QStringLiteral("قارن المستندات مع المقبوضات"));
    m_steps.at(3)->setSubtitle(QStringLiteral("اسحب للتحديث أو اضغط هنا"));
    m_steps.at(3)->setValue(QStringLiteral("Ctrl+R"));
    m_steps.at(3)->setAction(
        [this] { korvi::procurement::launch(this, refresh(), "reloading the statement"); });
    column->addWidget(guide);

    column->addWidget(buildTable(content));
    column->addStretch(1);
    return content;
}

// Builds the card of entries: heading with the count, search field, chips, and a stack that holds
// either a message or the table. The texts of count, chips and message stay blank until
// redrawTable() sets them.
QWidget *PharmacyStatementPage::buildTable(QWidget *parent)
{
    QFrame *card = korvi::ui::cardFrame(parent);
    card->setObjectName(QStringLiteral("statement-table"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);

    auto *heading = new QHBoxLayout();
    heading->addWidget(
        textLabel(QStringLiteral("قيود الحساب مع المذاخر"), 800, 15, KorviTheme::onSurface, card), 1);
    m_count = textLabel(QString(), 700, 12, KorviTheme::onSurfaceVariant, card);
    m_count->setObjectName(QStringLiteral("statement-count"));
    m_count->setWordWrap(false);
    heading->addWidget(m_count);
    column->addLayout(heading);

    column->addWidget(
        textLabel(QStringLiteral("بحث في كشف الحساب"), 700, 12, KorviTheme::onSurfaceVariant, card));
    m_search = new QLineEdit(card);
    m_search->setObjectName(QStringLiteral("statement-search"));
    m_search->setPlaceholderText(QStringLiteral("الوصف، رقم المستند، التاريخ، مبلغ الدين أو الدفعة"));
    m_search->addAction(KorviIcons::icon(u"search", QColor::fromRgba(KorviTheme::suffixIcon), 20),
                        QLineEdit::LeadingPosition);
    QAction *clear =
        m_search->addAction(KorviIcons::icon(u"close", QColor::fromRgba(KorviTheme::suffixIcon), 20),
                            QLineEdit::TrailingPosition);
    clear->setToolTip(QStringLiteral("مسح البحث"));
    clear->setObjectName(QStringLiteral("statement-search-clear"));
    clear->setVisible(false);
    // Clearing the field emits textChanged, so the handler below also hides this action and
    // redraws the table.
    connect(clear, &QAction::triggered, m_search, &QLineEdit::clear);
    connect(m_search, &QLineEdit::textChanged, this, [this, clear](const QString &text) {
        clear->setVisible(!text.isEmpty());
        redrawTable();
    });
    column->addWidget(m_search);
    column->addWidget(textLabel(QStringLiteral("استخدم البحث لمراجعة دفعات العملاء والبيع الآجل بسرعة"), 500,
                                11, KorviTheme::onSurfaceVariant, card));

    auto *chips = new QWidget(card);
    auto *chipsRow = new QHBoxLayout(chips);
    chipsRow->setContentsMargins(0, 0, 0, 0);
    chipsRow->setSpacing(8);
    for (const PharmacyStatementFilter filter : filters()) {
        auto *chip = new QPushButton(chips);
        chip->setCheckable(true);
        KorviTheme::setRole(chip, KorviTheme::Role::Chip);
        // The debit chip reads in amber, the others in the page's teal.
        chip->setProperty(KorviTheme::warningProperty, filter == PharmacyStatementFilter::debit);
        // A checkable button toggles itself on a click, so pressing the active chip would switch
        // it off. setFilter() ends in redrawTable(), which sets the checked state of every chip
        // from m_filter again, so exactly one stays checked.
        connect(chip, &QPushButton::clicked, this, [this, filter] { setFilter(filter); });
        m_chips.append({filter, chip});
        chipsRow->addWidget(chip);
    }
    chipsRow->addStretch(1);
    column->addWidget(chips);

    m_body = new QStackedWidget(card);
    m_empty = textLabel(QString(), 600, 13, KorviTheme::onSurfaceVariant, m_body);
    m_empty->setObjectName(QStringLiteral("statement-empty"));
    m_empty->setLogicalAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_empty->setMinimumHeight(120);
    m_body->addWidget(m_empty);

    m_model = new StatementEntriesModel(this);
    // Created without a parent; setWidget() below passes it to m_tableScroll, which then owns it.
    m_table = new QTableView();
    m_table->setObjectName(QStringLiteral("statement-entries"));
    m_table->setModel(m_model);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setShowGrid(false);
    m_table->setWordWrap(true);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->verticalHeader()->hide();
    // Rows must not be resized by content or by hand, since redrawTable() computes the table's
    // height as rows times rowHeight.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(rowHeight);
    // Sideways scrolling belongs to m_tableScroll around the table; a second bar in here would
    // compete with it.
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView *columns = m_table->horizontalHeader();
    columns->setHighlightSections(false);
    columns->setSectionsClickable(false);
    // The widths add up to 1040, the same as tableMinWidth. Change them together, or the columns
    // no longer fit the least width exactly.
    const int widths[] = {150, 260, 190, 140, 140, 160};
    for (int i = 0; i < 6; ++i)
        columns->resizeSection(i, widths[i]);
    // Width beyond the sum of the columns goes to the balance column.
    columns->setStretchLastSection(true);
    m_table->setMinimumWidth(tableMinWidth);
    // Narrower than the table's least width: the table scrolls sideways.
    m_tableScroll = new QScrollArea(m_body);
    m_tableScroll->setFrameShape(QFrame::NoFrame);
    m_tableScroll->setWidgetResizable(true);
    // The outer area scrolls sideways only; up and down the table scrolls by itself, so its header
    // stays in view.
    m_tableScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableScroll->viewport()->setAutoFillBackground(false);
    m_tableScroll->setWidget(m_table);
    m_body->addWidget(m_tableScroll);
    column->addWidget(m_body);
    return card;
}

// Gives null for a filter that has no chip, so a caller with a filter outside filters() must
// check.
QPushButton *PharmacyStatementPage::chip(PharmacyStatementFilter filter) const
{
    for (const auto &[value, chip] : m_chips) {
        if (value == filter)
            return chip;
    }
    return nullptr;
}

QCoro::Task<> PharmacyStatementPage::refresh()
{
    // Each load takes the next number. If load 1 is waiting when load 2 starts, the answer to 1
    // finds m_loadNumber at 2 and is dropped, whichever arrives first.
    const quint64 number = ++m_loadNumber;
    // The page can be destroyed while the coroutine waits; this pointer then turns null.
    QPointer<PharmacyStatementPage> self(this);
    showState(State::Loading);
    auto reading = korvi::procurement::readAnswer(
        m_api, [](korvi::services::PharmacyApi &api) { return api.pharmacyStatement(); });
    const korvi::procurement::PageAnswer loaded = co_await std::move(reading);
    // The pointer must be tested first, since reading m_loadNumber goes through the page. A
    // superseded load ends here without touching the page and without emitting loadFinished.
    if (!self || number != m_loadNumber)
        co_return;
    if (loaded.failure) {
        m_error->setMessage(korvi::procurement::failureMessage(loaded.failure));
        showState(State::Failed);
    } else {
        // This raises m_loadNumber once more, which does no harm here because the check above has
        // already passed.
        showAnswer(loaded.answer);
    }
    // Emitted after the new state shows, for a failed load as well as a successful one; listeners
    // tell them apart by state(). A direct call of showAnswer() does not emit it.
    Q_EMIT loadFinished();
}

void PharmacyStatementPage::showAnswer(const QJsonObject &answer)
{
    // Makes the number of a load still waiting out of date, so its late answer cannot replace this
    // one.
    ++m_loadNumber;
    m_data = PharmacyStatementData::read(answer);
    // A new statement is a new table: its chip and search start afresh.
    showStatement();
    // Switched after the widgets are filled, so the previous statement does not reappear for a
    // moment.
    showState(State::Loaded);
    m_search->setFocus(Qt::OtherFocusReason);
}

void PharmacyStatementPage::showState(State state)
{
    m_state = state;
    // Relies on the order in which the constructor added the pages.
    m_states->setCurrentIndex(static_cast<int>(state));
}

void PharmacyStatementPage::showStatement()
{
    // Same order as the tiles in buildLoaded(); a missing total stays missing and is not turned
    // into 0.
    const std::optional<qint64> values[] = {m_data.totalDebit, m_data.totalCredit, m_data.balance};
    for (int i = 0; i < 3; ++i)
        m_tiles.at(i)->valueLine()->setText(moneyFigureText(values[i]));

    // An unknown balance is neither open nor settled: the step says nothing of it.
    const bool open = m_data.balance.value_or(0) > 0;
    // The unknown case is tested first because open is false for it too. A balance of 25000 reads
    // as open and is highlighted, 0 or -5000 reads as nothing open, and a missing one as unknown.
    m_steps.at(0)->setSubtitle(!m_data.balance ? QStringLiteral("الرصيد غير معروف")
                               : open ? QStringLiteral("يوجد رصيد مطلوب المتابعة")
                                      : QStringLiteral("لا يوجد رصيد مفتوح"));
    m_steps.at(0)->setValue(moneyFigureText(m_data.balance));
    m_steps.at(0)->setHighlighted(open);
    m_steps.at(1)->setValue(moneyFigureText(m_data.totalCredit));
    // Counts the whole statement, not the rows left by chip and search.
    m_steps.at(2)->setValue(QString::number(m_data.rows.size()) + QStringLiteral(" قيد"));

    m_filter = PharmacyStatementFilter::all;
    // Without the block, clearing the text would redraw the table here and again at the end of
    // this method.
    m_search->blockSignals(true);
    m_search->clear();
    m_search->blockSignals(false);
    // The blocked signal also skips the handler that hides the clear action, so it is hidden by
    // hand. It is found by the object name given in buildTable(), and the two names must stay
    // equal.
    for (QAction *action : m_search->actions()) {
        if (action->objectName() == u"statement-search-clear")
            action->setVisible(false);
    }
    redrawTable();
    // Also gives the tiles their cells when no resize has come since they were built.
    updateLayout();
}

// Leaves the search text as it is; chip and search narrow the table together.
void PharmacyStatementPage::setFilter(PharmacyStatementFilter filter)
{
    m_filter = filter;
    redrawTable();
}

qsizetype PharmacyStatementPage::filterCount(PharmacyStatementFilter filter) const
{
    return std::count_if(m_data.rows.cbegin(), m_data.rows.cend(),
                         [filter](const PharmacyStatementRow &row) { return keeps(filter, row); });
}

// An entry must pass the chip and, when there is a query, contain it. Case and outer spaces of the
// query do not matter, and the entries keep the order of the statement.
QList<PharmacyStatementRow> PharmacyStatementPage::visibleRows() const
{
    const QString query = m_search->text().trimmed().toLower();
    QList<PharmacyStatementRow> rows;
    for (const PharmacyStatementRow &row : m_data.rows) {
        if (!keeps(m_filter, row))
            continue;
        if (!query.isEmpty()) {
            // The query is matched as one piece against all fields joined by spaces. Amounts stand
            // here as plain digits, without the table's formatting: a debit of 25000 is found by
            // 25000 and by 500, while a typed thousands separator does not match it. A missing
            // balance adds no digits.
            const QString haystack =
                QStringList{row.date,
                            row.description,
                            row.documentNumber,
                            QString::number(row.debitIqd),
                            QString::number(row.creditIqd),
                            row.balanceIqd ? QString::number(*row.balanceIqd) : QString()}
                    .join(QLatin1Char(' '))
                    .toLower();
            if (!haystack.contains(query))
                continue;
        }
        rows.append(row);
    }
    return rows;
}

// Brings count, chips, rows and height in line with m_data, m_filter and the search text. Whatever
// changes one of these three has to end up here.
void PharmacyStatementPage::redrawTable()
{
    const QList<PharmacyStatementRow> rows = visibleRows();
    // Visible entries first, then all of them, for example 3 / 40.
    m_count->setText(QStringLiteral("%1 / %2 قيد").arg(rows.size()).arg(m_data.rows.size()));
    for (const auto &[filter, chip] : m_chips) {
        // The chip counts ignore the search, so a chip may show 12 while the table lists 3.
        chip->setText(filterLabel(filter) + QLatin1Char(' ') + QString::number(filterCount(filter)));
        chip->setChecked(filter == m_filter);
    }
    m_model->setRows(rows);
    // An empty statement also leaves no visible rows, so it must be tested first to get its own
    // message instead of the one about search and filter.
    if (m_data.rows.isEmpty()) {
        m_empty->setText(QStringLiteral("لا توجد قيود مالية في كشف الحساب."));
        m_body->setCurrentWidget(m_empty);
    } else if (rows.isEmpty()) {
        m_empty->setText(QStringLiteral("لا توجد قيود مطابقة للبحث أو الفلتر الحالي."));
        m_body->setCurrentWidget(m_empty);
    } else {
        m_body->setCurrentWidget(m_tableScroll);
        // With 3 entries the rows take 150 pixels, with 20 they take 600, for 12 rows, and the
        // rest is reached by scrolling. The header's height and 4 pixels are added to that.
        const int shown = std::min(static_cast<int>(rows.size()), tableRowsShown);
        const int height = m_table->horizontalHeader()->sizeHint().height() + shown * rowHeight + 4;
        m_table->setFixedHeight(height);
        // Leaves room for the sideways bar below the table, so that it does not cover the last row
        // when it appears.
        m_tableScroll->setFixedHeight(height + m_tableScroll->horizontalScrollBar()->sizeHint().height());
    }
}

// A later successful load does not clear this text, so read it together with state().
QString PharmacyStatementPage::errorText() const
{
    return m_error->message();
}

QList<std::pair<QString, QString>> PharmacyStatementPage::tileTexts() const
{
    QList<std::pair<QString, QString>> texts;
    for (const KorviMetricTile *tile : m_tiles)
        texts.append({tile->label(), tile->value()});
    return texts;
}

QString PharmacyStatementPage::emptyText() const
{
    // The label keeps its last message while the table shows, so the current page of the stack
    // decides, not the text.
    return m_body->currentWidget() == m_empty ? m_empty->text() : QString();
}

QString PharmacyStatementPage::countText() const
{
    return m_count->text();
}

void PharmacyStatementPage::updateLayout()
{
    // The page's width less the scroll bar.
    const int width = this->width() - 16;
    // A page 1100 wide leaves 1084 and gets three columns, 800 leaves 784 and gets two, 600 leaves
    // 584 and gets one.
    const int columns = width >= 1020 ? 3 : (width >= 680 ? 2 : 1);
    // Takes the tiles out of the grid without deleting them; the loop below places the same
    // widgets again.
    for (KorviMetricTile *tile : std::as_const(m_tiles))
        m_tilesGrid->removeWidget(tile);
    // Fills row by row: with two columns, the third tile has index 2 and goes to row 1, column 0.
    for (int i = 0; i < m_tiles.size(); ++i)
        m_tilesGrid->addWidget(m_tiles.at(i), i / columns, i % columns);
    // Goes over all three possible columns, so that one used by a wider layout before gives up its
    // share of the space.
    for (int c = 0; c < 3; ++c)
        m_tilesGrid->setColumnStretch(c, c < columns ? 1 : 0);

    // The 40 are the content's left and right margins of 20 each. The guide thus becomes one row
    // from a page width of 1036, the same width at which the tiles get three columns.
    const bool oneRow = width - 40 >= 980;
    m_guideLayout->setDirection(oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    for (ProcurementStepCard *card : std::as_const(m_steps))
        card->setCompact(!oneRow);
}

void PharmacyStatementPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Depends on the grid, tiles and steps that the constructor has made; the arrangement is
    // worked out afresh from the new width.
    updateLayout();
}
