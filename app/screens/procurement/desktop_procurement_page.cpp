/*
 * Runs a purchasing workspace in which refresh() gathers one Bundle through loadBundle() and
 * redraw() paints it through view(), which combines the bundle with the search, filter, sort and
 * supplier of the moment. setFilter(), setSort() and setWarehouse() store a value and redraw
 * without asking the server again. refresh(), openOrder() and exportCsv() are coroutines that the
 * page may not survive, so they hold a QPointer and test it after waiting. The page's keys come in
 * through event(), eventFilter() and keyPressEvent(), which share one test of what counts as a
 * page key.
 */
#include "desktop_procurement_page.h"

#include "procurement_orders_model.h"
#include "procurement_page_parts.h"
#include "procurement_step_card.h"

#include "app/models/json_readers.h"
#include "app/screens/ordering/pharmacy_order_detail_page.h"
#include "app/services/csv_export_writer.h"
#include "app/services/desktop_procurement_export_service.h"
#include "app/services/pharmacy_api.h"
#include "app/services/pharmacy_credit_compatibility.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_hero_panel.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/ui/korvi_page_load.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_section_header.h"
#include "app/ui/korvi_wrap_layout.h"
#include "app/widgets/korvi_error_panel.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/scheduler.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::models::WarehouseSummary;
using korvi::procurement::failureMessage;
using korvi::ui::textLabel;

namespace {

// Limits the table's height, not its content: redraw() gives the model all matching rows and stops
// the height growing at this many.
constexpr int tableRowsShown = 10;

// Matched to m_chips by position in redraw(), so the words and the chips must keep the same order,
// and there may be no more chips than words.
const QString chipWords[] = {
    QStringLiteral("الكل"),           QStringLiteral("قيد التنفيذ"), QStringLiteral("مرسلة"),
    QStringLiteral("قيد التجهيز"),    QStringLiteral("في الطريق"),   QStringLiteral("مسلّمة"),
    QStringLiteral("ملغاة / مرفوضة"), QStringLiteral("شراء آجل"),
};

// Gives the number written after a chip's word. The switch has no default, so a compiler can point
// out a filter added without a count; a value outside the enum falls through to 0.
qint64 chipCount(DesktopProcurementFilter filter, const DesktopProcurementMetrics &metrics)
{
    switch (filter) {
    case DesktopProcurementFilter::all:
        return metrics.ordersCount;
    case DesktopProcurementFilter::active:
        return metrics.activeCount;
    case DesktopProcurementFilter::submitted:
        return metrics.submittedCount;
    case DesktopProcurementFilter::preparing:
        return metrics.preparingCount;
    case DesktopProcurementFilter::outForDelivery:
        return metrics.outForDeliveryCount;
    case DesktopProcurementFilter::delivered:
        return metrics.deliveredCount;
    case DesktopProcurementFilter::cancelled:
        return metrics.cancelledCount;
    case DesktopProcurementFilter::credit:
        // Whether any credit is in use, not the number of credit orders.
        return metrics.creditUsedIqd > 0 ? 1 : 0;
    }
    return 0;
}

// Ctrl+F, Ctrl+R and Ctrl+E, the page's own keys (the keypad modifier is ignored).
bool isPageKey(const QKeyEvent *event)
{
    // The whole modifier set is compared, so Ctrl+Shift+F is not a page key, while Ctrl+F with the
    // keypad flag set still is.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return false;
    return event->key() == Qt::Key_F || event->key() == Qt::Key_R || event->key() == Qt::Key_E;
}

// The timers of the page's load: its reads are all the server's, so the
// load's limit only marks when each read is waited for on its own.
korvi::platform::Scheduler &loadScheduler()
{
    // Made at the first load and kept until the program ends, so the timers of a load that
    // outlives its page still have their scheduler.
    static korvi::platform::SystemScheduler scheduler;
    return scheduler;
}

// Gathers what one refresh() shows. The client is taken by value: the coroutine's frame then owns
// a share of it, and the reads can finish even when the page that asked is gone.
QCoro::Task<DesktopProcurementPage::Bundle> loadBundle(std::shared_ptr<korvi::services::PharmacyApi> api)
{
    // The orders make the page; each other part that fails becomes a
    // warning line (in the order the failures happen) and leaves its
    // figures unknown.
    korvi::ui::PageLoad load(loadScheduler());
    // The four reads are started before the first co_await, so they overlap and the wait is about
    // as long as the slowest one, not the sum.
    auto orders = api->orders();
    auto warehouses = load.serverRead(QStringLiteral("تعذر تحميل دليل المذاخر"), api->listWarehouses());
    auto returns = load.serverRead(QStringLiteral("تعذر تحميل المرتجعات"), api->returns());
    auto statement = load.serverRead(QStringLiteral("تعذر تحميل كشف الحساب"), api->pharmacyStatement());

    DesktopProcurementPage::Bundle bundle;
    // Kept aside instead of thrown on the spot, because the other three reads still have to be
    // awaited and C++ allows no co_await inside a catch block.
    std::exception_ptr ordersFailure;
    try {
        bundle.orders = co_await std::move(orders);
    } catch (...) {
        ordersFailure = std::current_exception();
    }
    // Every read ends before the load does, the client kept alive meanwhile.
    const auto warehousesRead = co_await std::move(warehouses);
    const auto returnsRead = co_await std::move(returns);
    const auto statementRead = co_await std::move(statement);
    // Without the orders the load ends here, before any credit request is made; refresh() catches
    // the exception and shows the error panel.
    if (ordersFailure)
        std::rethrow_exception(ordersFailure);
    // A failed read and an empty answer both leave an empty value in the bundle. Only the flag
    // beside it tells them apart, so the two have to be set together.
    bundle.warehouses = warehousesRead.valueOr({});
    bundle.warehousesRead = warehousesRead.known();
    bundle.returns = returnsRead.valueOr({});
    bundle.returnsRead = returnsRead.known();
    bundle.statement = statementRead.valueOr({});
    bundle.statementRead = statementRead.known();

    // The credit read comes last because it takes the orders and the statement with it. They are
    // copied, since the bundle still needs its own. After a failed statement read the statement
    // passed on is empty.
    korvi::services::PharmacyCreditFallbacks fallbacks;
    fallbacks.orders = bundle.orders;
    fallbacks.statement = bundle.statement;
    auto credit =
        load.serverRead(QStringLiteral("تعذر تحميل الائتمان"), api->creditStatus(std::move(fallbacks)));
    const auto creditRead = co_await std::move(credit);
    // Three outcomes: the server's answer, a figure computed from the statement, or nothing. In
    // the second case creditRead stays true, so redraw() shows the computed amount; only when both
    // the credit and the statement reads fail does the tile turn to "—".
    if (creditRead.known()) {
        bundle.creditStatus = creditRead.valueOr({});
    } else if (bundle.statementRead) {
        // Computed from the statement and the orders, and said to be.
        bundle.creditStatus =
            korvi::services::buildPharmacyCreditCompatibility(bundle.orders, bundle.statement);
    } else {
        bundle.creditRead = false;
    }
    // Taken after the credit read, so that a failure there is among the lines too.
    bundle.warnings = load.failures();
    co_return bundle;
}

// A style sheet rule that depends on a dynamic property is not evaluated again when the property
// changes; taking the style off and putting it back makes the new value show.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

// --- construction -------------------------------------------------------------

DesktopProcurementPage::DesktopProcurementPage(
    std::shared_ptr<korvi::services::PharmacyApi> api, const DesktopProcurementExportService &exportService,
    std::function<void()> onOpenCatalog, std::function<void()> onOpenCart,
    std::function<void()> onOpenReturns, std::function<void()> onOpenReplenishment,
    std::function<void()> onOpenStatement, std::function<void()> onOpenCredit,
    std::optional<AuthSession> session, QWidget *parent)
    : QWidget(parent)
    , m_api(std::move(api))
    , m_exportService(exportService)
    , m_onOpenCatalog(std::move(onOpenCatalog))
    , m_onOpenCart(std::move(onOpenCart))
    , m_onOpenReturns(std::move(onOpenReturns))
    , m_onOpenReplenishment(std::move(onOpenReplenishment))
    , m_onOpenStatement(std::move(onOpenStatement))
    , m_onOpenCredit(std::move(onOpenCredit))
    , m_session(std::move(session))
{
    setObjectName(QStringLiteral("desktop-procurement-page"));
    // Lets the page itself hold the focus, so its keys also work when no field or button inside
    // has it.
    setFocusPolicy(Qt::StrongFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The three widgets must be added in the order of the Content values, loading, failed, loaded,
    // because showContent() uses the value as the index.
    m_states = new QStackedWidget(this);
    outer->addWidget(m_states);

    auto *loading = new QWidget(m_states);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(new KorviSpinner(36, QColor::fromRgba(KorviTheme::primary), loading), 0,
                             Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_states->addWidget(loading);

    m_errorPanel = new KorviErrorPanel(QString(), m_states);
    m_errorPanel->setObjectName(QStringLiteral("procurement-error"));
    m_errorPanel->setTitle(QStringLiteral("تعذر تحميل المشتريات"));
    connect(m_errorPanel, &KorviErrorPanel::retryRequested, this, [this] { launch(refresh()); });
    m_states->addWidget(m_errorPanel);

    m_scroll = new QScrollArea(m_states);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // With no horizontal scrolling the workspace has to fit the page's width, which is why
    // updateLayout() stacks the parts on a narrow page.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(buildWorkspace());
    m_states->addWidget(m_scroll);

    // Must stay last: refresh() uses m_search and m_states before it first waits, so they have to
    // exist by then.
    launch(refresh());
}

DesktopProcurementPage::~DesktopProcurementPage() = default;

// Takes over a task that no caller awaits, such as one begun by a key, by the retry button or by
// the constructor.
void DesktopProcurementPage::launch(QCoro::Task<> task)
{
    korvi::procurement::launch(this, std::move(task), "the procurement workspace");
}

// --- state --------------------------------------------------------------------

bool DesktopProcurementPage::mayExport() const
{
    // A missing session counts as having no right to export.
    return m_session && m_session->canExportReports();
}

DesktopProcurementView DesktopProcurementPage::view() const
{
    // Stands in until the first load succeeds, so the controls and redraw() can ask for a view at
    // any time. Being static, it outlives the call.
    static const Bundle none;
    const Bundle &bundle = m_bundle ? *m_bundle : none;
    return DesktopProcurementView(bundle.orders, bundle.warehouses, bundle.returns, bundle.statement,
                                  bundle.creditStatus, m_search->text(), m_filter, m_sort, m_warehouseId);
}

QString DesktopProcurementPage::errorText() const
{
    return m_errorPanel->message();
}

QList<std::pair<QString, QString>> DesktopProcurementPage::metricTexts() const
{
    QList<std::pair<QString, QString>> texts;
    for (const KorviMetricTile *tile : m_tiles)
        texts.append({tile->label(), tile->value()});
    return texts;
}

QList<std::pair<QString, QString>> DesktopProcurementPage::tileTexts() const
{
    QList<std::pair<QString, QString>> texts;
    for (const KorviMetricTile *tile : m_tiles)
        texts.append({tile->label(), tile->value()});
    return texts;
}

KorviMetricTile *DesktopProcurementPage::creditTile() const
{
    // The credit tile has to be the last one added: redraw() relies on the same place for its
    // value, label and tooltip. The list must not be empty.
    return m_tiles.last();
}

QString DesktopProcurementPage::heroLine() const
{
    return m_heroLine->text();
}

QString DesktopProcurementPage::warningText() const
{
    return m_warningText->text();
}

bool DesktopProcurementPage::warningsShown() const
{
    // isHidden() tells whether the box itself was hidden. isVisible() would also be false whenever
    // the page or its stack page is not on screen.
    return !m_warnings->isHidden();
}

QStringList DesktopProcurementPage::supplierTileNames() const
{
    QStringList names;
    // Read from the property that redrawSuppliers() sets, which holds the bare name without the
    // counts and the amount.
    for (const QPushButton *tile : m_supplierButtons)
        names.append(tile->property("supplierName").toString());
    return names;
}

QString DesktopProcurementPage::supplierNote() const
{
    // redrawSuppliers() writes the text even when every supplier has a tile, so the hidden state
    // decides whether there is a note at all.
    return m_supplierNote->isHidden() ? QString() : m_supplierNote->text();
}

bool DesktopProcurementPage::sideBySide() const
{
    return m_panelsLayout->direction() == QBoxLayout::RightToLeft ||
           m_panelsLayout->direction() == QBoxLayout::LeftToRight;
}

bool DesktopProcurementPage::workflowInOneRow() const
{
    return m_workflowLayout->direction() == QBoxLayout::LeftToRight;
}

QPushButton *DesktopProcurementPage::chip(DesktopProcurementFilter filter) const
{
    // Searched by value, so callers need not know the chips' order; a filter without a chip gives
    // null.
    for (const auto &[value, chip] : m_chips) {
        if (value == filter)
            return chip;
    }
    return nullptr;
}

// --- loading ------------------------------------------------------------------

QCoro::Task<> DesktopProcurementPage::refresh()
{
    // Each call takes the next number and remembers it. If load 1 is waiting when Ctrl+R starts
    // load 2, load 1 finds 1 != 2 on its return and leaves without touching the page, m_loading or
    // the signal; load 2 settles all three.
    const quint64 number = ++m_loadNumber;
    // The page may be destroyed during the wait. The pointer is tested before m_loadNumber, since
    // reading a member of a destroyed page would be undefined.
    QPointer<DesktopProcurementPage> self(this);
    m_loading = true;
    // Read before showContent(), because switching the stack hides the field and takes its focus
    // away.
    const bool searching = m_search->hasFocus();
    showContent(Content::Loading);
    Bundle bundle;
    std::exception_ptr failure;
    // A missing client follows the same path as a failed read, only without waiting: the error
    // panel is up before the call returns.
    if (!m_api) {
        failure = std::make_exception_ptr(std::runtime_error("no ordering client"));
    } else {
        try {
            auto loading = loadBundle(m_api);
            bundle = co_await std::move(loading);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Only the newest load changes the page: an older one that ends later
    // would show figures the controls no longer describe.
    if (!self || number != m_loadNumber)
        co_return;
    m_loading = false;
    if (failure) {
        // m_bundle is left as it was, so after a failed reload view() and exportCsv() still work
        // from the last good load.
        m_errorPanel->setMessage(failureMessage(failure));
        showContent(Content::Failed);
    } else {
        // The bundle must be in place first: the drop-down reads it without a check, and redraw()
        // takes its figures from it.
        m_bundle = std::move(bundle);
        fillWarehouseDropDown();
        redraw();
        showContent(Content::Loaded);
        // Hidden while loading, the search gets back the focus it had.
        if (searching)
            m_search->setFocus(Qt::OtherFocusReason);
    }
    // Sent last, when m_loading, the bundle and the visible content already agree, so a listener
    // can read any of them.
    Q_EMIT loadFinished();
}

void DesktopProcurementPage::showContent(Content content)
{
    m_content = content;
    m_states->setCurrentIndex(static_cast<int>(content));
}

void DesktopProcurementPage::fillWarehouseDropDown()
{
    // Clearing and refilling a combo box emits change signals. The flag is up meanwhile, so a slot
    // that checks it can tell them from a choice by the user.
    m_fillingControls = true;
    m_warehouses->clear();
    // The entry for all warehouses has to be at index 0, the place used here and elsewhere when no
    // supplier is chosen.
    m_warehouses->addItem(QStringLiteral("جميع المذاخر"), qint64(0));
    for (const WarehouseSummary &warehouse : m_bundle->warehouses)
        m_warehouses->addItem(warehouse.nameAr, warehouse.id);
    // findData() gives -1 for an id that the new directory lacks, and std::max turns it into 0.
    // The list then shows its first entry, while m_warehouseId keeps the id and view() goes on
    // filtering by it.
    const int index = m_warehouseId ? m_warehouses->findData(*m_warehouseId) : 0;
    m_warehouses->setCurrentIndex(std::max(index, 0));
    m_fillingControls = false;
}

// --- controls -----------------------------------------------------------------

void DesktopProcurementPage::setFilter(DesktopProcurementFilter filter)
{
    // Only the value is stored here; redraw() checks the matching chip, so a call from code and a
    // click look the same.
    m_filter = filter;
    redraw();
}

void DesktopProcurementPage::setSort(DesktopProcurementSort sort)
{
    m_sort = sort;
    // Brings the drop-down along when the sort is set from code. Its entries are found by the
    // enum's int value, which must be their item data.
    m_sorts->setCurrentIndex(m_sorts->findData(static_cast<int>(sort)));
    redraw();
}

void DesktopProcurementPage::setWarehouse(std::optional<qint64> warehouseId)
{
    m_warehouseId = warehouseId;
    const int index = warehouseId ? m_warehouses->findData(*warehouseId) : 0;
    // A supplier known only from orders or returns has no entry to show.
    m_warehouses->setCurrentIndex(std::max(index, 0));
    redraw();
}

void DesktopProcurementPage::clearFilters()
{
    // Covers the text change that clear() emits, so the page is drawn once below, after all four
    // controls are back, and not from a half-reset state.
    m_fillingControls = true;
    m_search->clear();
    m_fillingControls = false;
    m_filter = DesktopProcurementFilter::all;
    m_sort = DesktopProcurementSort::newest;
    // The first entry of the sort list has to be the newest-first one, or the list and m_sort
    // would disagree after a reset.
    m_sorts->setCurrentIndex(0);
    m_warehouseId.reset();
    m_warehouses->setCurrentIndex(0);
    redraw();
    m_search->setFocus(Qt::OtherFocusReason);
}

// --- drawing ------------------------------------------------------------------

void DesktopProcurementPage::redraw()
{
    // Metrics, rows and supplier summaries all come from this one view, so the numbers in one
    // drawing belong together. Before the first good load it is an empty view.
    const DesktopProcurementView current = view();
    const DesktopProcurementMetrics metrics = current.metrics();
    const QList<QJsonObject> rows = current.rows();

    // A part whose read failed has no figures: "—", never 0.
    const auto known = [this](bool Bundle::*read, std::optional<qint64> value) {
        // The flag is passed as a pointer to member. With warehousesRead false, for example, the
        // count becomes nullopt and is written as unknown; the same happens while there is no
        // bundle.
        return m_bundle && (*m_bundle).*read ? value : std::nullopt;
    };
    const QString warehouses = countFigureText(known(&Bundle::warehousesRead, metrics.warehousesCount));
    const QString balance = moneyFigureText(known(&Bundle::statementRead, metrics.statementBalanceIqd));
    m_heroLine->setText(QStringLiteral("آخر %1 طلب • %2 مذخر متاح • %3 طلب قيد التنفيذ")
                            .arg(metrics.ordersCount)
                            .arg(warehouses)
                            .arg(metrics.activeCount));
    // The steps at 0, 1 and 3 carry live figures; the one at 2 keeps the text it was built with.
    // The list must hold at least four.
    m_steps.at(0)->setValue(QString::number(metrics.activeCount) + QStringLiteral(" نشط"));
    m_steps.at(1)->setValue(warehouses + QStringLiteral(" مذخر"));
    m_steps.at(3)->setValue(balance);

    const QStringList warnings = m_bundle ? m_bundle->warnings : QStringList();
    m_warningText->setText(warnings.join(QLatin1Char('\n')));
    m_warnings->setVisible(!warnings.isEmpty());

    // In the order of the tiles, of which there may be at most six. The first three figures come
    // from the orders, without which there is no bundle, so they need no check for a failed read.
    const QString values[] = {iqFormat(metrics.purchasesTotalIqd),
                              QString::number(metrics.activeCount),
                              QString::number(metrics.deliveredCount),
                              moneyFigureText(known(&Bundle::returnsRead, metrics.returnsCreditIqd)),
                              balance,
                              moneyFigureText(known(&Bundle::creditRead, metrics.creditAvailableIqd))};
    for (int i = 0; i < m_tiles.size(); ++i)
        m_tiles.at(i)->valueLine()->setText(values[i]);
    // A status without this key reads as false, and the tile then has its plain label and an empty
    // tooltip. Both are set on every drawing, so the mark goes away when a later load gets the
    // server's own figure.
    const bool computed =
        m_bundle && m_bundle->creditStatus.value(QLatin1String("_compatibility_mode")).toBool();
    m_tiles.last()->labelLine()->setText(computed ? QStringLiteral("الائتمان المتاح (محسوب)")
                                                  : QStringLiteral("الائتمان المتاح"));
    m_tiles.last()->setToolTip(
        computed
            ? QStringLiteral("محسوب من كشف الحساب والطلبات لأن مسار الائتمان المنفصل غير متاح على الخادم.")
            : QString());

    for (int i = 0; i < m_chips.size(); ++i) {
        const auto &[filter, chip] = m_chips.at(i);
        chip->setText(chipWords[i] + QLatin1Char(' ') + QString::number(chipCount(filter, metrics)));
        chip->setChecked(filter == m_filter);
        // Only the chip for active orders can warn, and only while it is selected with a count
        // above 0: selected with 3 it warns, with 0 it does not. Restyling is limited to a real
        // change, since redraw() runs at every change of a control.
        const bool warn =
            filter == DesktopProcurementFilter::active && filter == m_filter && metrics.activeCount > 0;
        if (chip->property(KorviTheme::warningProperty).toBool() != warn) {
            chip->setProperty(KorviTheme::warningProperty, warn);
            repolish(chip);
        }
    }

    redrawSuppliers(current.suppliers());

    m_ordersCount->setText(QString::number(rows.size()) + QStringLiteral(" طلب مطابق للتصفية الحالية"));
    m_model->setRows(rows);
    // Index 1 of this stack stands for an empty result, index 0 for the table.
    m_ordersBody->setCurrentIndex(rows.isEmpty() ? 1 : 0);
    // Between one and ten rows of height: 3 matches give 3, 25 give 10, and none still gives 1.
    // The header and both frame edges are added, so the rows themselves are not cut.
    const int shown = std::clamp(static_cast<int>(rows.size()), 1, tableRowsShown);
    m_table->setFixedHeight(m_table->horizontalHeader()->sizeHint().height() +
                            shown * ProcurementOrdersDelegate::rowHeight + 2 * m_table->frameWidth() + 18);
    updateExportButton();
}

// Builds the tiles anew at each redraw() rather than changing them, so the selection, figures and
// order always follow the latest summaries.
void DesktopProcurementPage::redrawSuppliers(const QList<DesktopSupplierSummary> &suppliers)
{
    // Deleted later: the tile whose click led here is still in its signal.
    m_supplierButtons.clear();
    // takeAt() hands over the layout item, which is deleted here, but not the widget it points to.
    // The old widget is hidden at once, or it would stay on screen beside the new tiles until the
    // event loop deletes it.
    while (QLayoutItem *item = m_supplierTiles->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }

    const auto addTile = [this](const QString &name, const QString &line, const QString &tag, bool selected,
                                std::optional<qint64> id) {
        QPushButton *tile = korvi::procurement::supplierTile(name, line, tag, selected, m_supplierPanel);
        tile->setProperty("supplierName", name);
        // The id is captured by value, because the summary it came from is gone by the time of a
        // click. No id means every supplier.
        connect(tile, &QPushButton::clicked, this, [this, id] { setWarehouse(id); });
        m_supplierButtons.append(tile);
        m_supplierTiles->addWidget(tile);
        korvi::ui::takeTabPlace(tile);
    };
    // Counts all the suppliers of the view, not just those that get a tile below.
    addTile(QStringLiteral("جميع المذاخر"),
            QString::number(suppliers.size()) + QStringLiteral(" مذخر ضمن الدليل"), QStringLiteral("الكل"),
            !m_warehouseId, std::nullopt);
    if (suppliers.isEmpty()) {
        KorviLabel *none = textLabel(QStringLiteral("تعذر تحميل دليل المذاخر أو لا توجد مذاخر متاحة حالياً."),
                                     500, 12, KorviTheme::onSurfaceVariant, m_supplierPanel);
        m_supplierTiles->addWidget(none);
    }
    // With 20 suppliers, 12 get a tile besides the one for all, and the note appears; with 12 or
    // fewer each has its tile and the note stays hidden. They are taken in the order given.
    const qsizetype shown = std::min<qsizetype>(suppliers.size(), supplierTilesShown);
    for (qsizetype i = 0; i < shown; ++i) {
        const DesktopSupplierSummary &supplier = suppliers.at(i);
        addTile(supplier.nameAr,
                QStringLiteral("%1 طلب • %2 نشط\n%3 مادة متاحة")
                    .arg(supplier.ordersCount)
                    .arg(supplier.activeOrdersCount)
                    .arg(supplier.availableProductsCount),
                iqFormat(supplier.purchasesTotalIqd), m_warehouseId == supplier.id, supplier.id);
    }
    m_supplierNote->setText(
        QStringLiteral("يظهر أعلى %1 مورداً حسب قيمة المشتريات. يمكن اختيار البقية من قائمة التصفية.")
            .arg(shown));
    m_supplierNote->setVisible(suppliers.size() > shown);
}

void DesktopProcurementPage::updateExportButton()
{
    // There is no button when the session may not export, yet redraw() calls this every time.
    if (m_export == nullptr)
        return;
    m_export->setText(m_exporting ? QStringLiteral("جارٍ التصدير") : QStringLiteral("تصدير CSV"));
    m_export->setEnabled(!m_exporting);
}

// Picks the arrangement from the width alone. At 1100 pixels 1052 are available: below 1180, so
// the panels are stacked and the metrics take two lines, but above 980, so the steps stay in one
// row.
void DesktopProcurementPage::updateLayout()
{
    // The page's width less its margins and the scroll bar.
    const int available = width() - 48;
    const bool wide = available >= sideBySideMinWidth;
    const QBoxLayout::Direction panels = wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Resizing calls this over and over; the direction is set only when it changes, which spares
    // the layout needless work.
    if (m_panelsLayout->direction() != panels) {
        m_panelsLayout->setDirection(panels);
        m_panelsLayout->setAlignment(m_supplierPanel, wide ? Qt::AlignTop : Qt::Alignment());
    }
    if (wide)
        m_supplierPanel->setFixedWidth(supplierColumnWidth);
    else
        m_supplierPanel->setFixedWidth(QWIDGETSIZE_MAX);
    // setFixedWidth() sets the minimum as well as the maximum, so lifting the limit above leaves a
    // huge minimum behind. Without this line the panel would demand that width.
    if (!wide)
        m_supplierPanel->setMinimumWidth(0);

    const bool oneRow = available >= workflowRowMinWidth;
    const QBoxLayout::Direction steps = oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // The cards change form only together with the direction, so they must start in the form that
    // suits the layout's first direction.
    if (m_workflowLayout->direction() != steps) {
        m_workflowLayout->setDirection(steps);
        for (ProcurementStepCard *card : std::as_const(m_steps))
            card->setCompact(!oneRow);
    }

    // Six cards in one line when wide, else two lines of three.
    const QBoxLayout::Direction metrics = wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_metricsLayout->direction() != metrics)
        m_metricsLayout->setDirection(metrics);
}

// A message is dropped, not kept for later, when the page is off screen, for instance because an
// export ended after the user moved to another module.
void DesktopProcurementPage::showMessage(const QString &text, bool error)
{
    if (!isVisible())
        return;
    if (error)
        KorviSnackBar::showError(this, text);
    else
        KorviSnackBar::show(this, text);
}

// --- orders and export ----------------------------------------------------------

QCoro::Task<> DesktopProcurementPage::openOrder(QJsonObject order)
{
    // Only a positive id can name an order. The check comes before the detail page is made, so a
    // bad row opens nothing and causes no reload.
    const qint64 id = korvi::json::asInt(order.value(QLatin1String("id")));
    if (id <= 0) {
        showMessage(QStringLiteral("تعذر تحديد رقم الطلب."), true);
        co_return;
    }
    QPointer<DesktopProcurementPage> self(this);
    // The detail is a child of this page and is destroyed with it at the latest.
    auto *detail = new PharmacyOrderDetailPage(id, m_api, this);
    auto waiting = korvi::ui::openAndWait(detail);
    co_await std::move(waiting);
    if (!self)
        co_return;
    // Reloads whatever was done in the detail, since the order may have changed there.
    auto reload = refresh();
    co_await std::move(reload);
}

QCoro::Task<> DesktopProcurementPage::exportCsv()
{
    // One export at a time: a second call while a file is being written returns silently.
    if (m_exporting)
        co_return;
    // Tested here as well as in the key handling, so a direct call is refused too, and with a
    // message.
    if (!mayExport()) {
        showMessage(QStringLiteral("لا يملك حسابك صلاحية تصدير التقارير."), true);
        co_return;
    }
    if (!m_bundle)
        co_return;
    // A copy held through the wait. A filter change or reload during the writing alters neither
    // the rows nor the count given in the final message.
    const QList<QJsonObject> rows = view().rows();
    if (rows.isEmpty()) {
        showMessage(QStringLiteral("لا توجد طلبات مطابقة للتصدير."));
        Q_EMIT exportFinished();
        co_return;
    }
    QPointer<DesktopProcurementPage> self(this);
    m_exporting = true;
    updateExportButton();
    QString path;
    // Whether this holds a value decides between failure and success, so a failure with an empty
    // text still counts as one.
    std::optional<QString> error;
    try {
        auto writing = m_exportService.exportOrdersCsv(rows);
        path = co_await std::move(writing);
    } catch (const korvi::services::CsvExportError &e) {
        error = e.message();
    } catch (...) {
        error = failureMessage(std::current_exception());
    }
    if (!self)
        co_return;
    // The path is set apart as a left-to-right run, since inside a right-to-left sentence its
    // separators and parts could be shown out of order.
    if (error)
        showMessage(QStringLiteral("تعذر تصدير ملف المشتريات: ") + *error, true);
    else
        showMessage(QStringLiteral("تم تصدير %1 طلب إلى:\n").arg(rows.size()) +
                    korvi::ui::leftToRightRun(path));
    // Every way out of the try block arrives here while the page lives, so the button cannot stay
    // disabled. The flag falls before the signal, and a listener may start the next export.
    m_exporting = false;
    updateExportButton();
    Q_EMIT exportFinished();
}

// --- keys and layout ------------------------------------------------------------

bool DesktopProcurementPage::handlePageKey(QKeyEvent *event)
{
    // False tells the caller that the key is not used here and belongs to the base class.
    if (!isPageKey(event))
        return false;
    // Without the right to export, Ctrl+E is not the page's key.
    if (event->key() == Qt::Key_E && !mayExport())
        return false;
    event->accept();
    if (event->key() == Qt::Key_F) {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    } else if (event->key() == Qt::Key_R) {
        // Allowed during a running load as well; the new load then replaces it.
        launch(refresh());
    } else {
        launch(exportCsv());
    }
    return true;
}

// Qt asks with ShortcutOverride before it runs a shortcut, and the question passes from the
// focused child up to the page. Accepting it makes the key arrive as an ordinary key press, which
// keyPressEvent() then handles.
bool DesktopProcurementPage::event(QEvent *event)
{
    // Claimed before the shell's shortcuts while the focus is inside.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isPageKey(key) && (key->key() != Qt::Key_E || mayExport())) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool DesktopProcurementPage::eventFilter(QObject *watched, QEvent *event)
{
    // The search field would take Ctrl+E and Ctrl+F for itself.
    if (watched == m_search &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isPageKey(key) && (key->key() != Qt::Key_E || mayExport())) {
            // Each page key comes twice: first as the question, which is only accepted, then as
            // the press, which does the work. Returning true keeps both from the field's own
            // editing keys.
            if (event->type() == QEvent::ShortcutOverride)
                event->accept();
            else
                handlePageKey(key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopProcurementPage::keyPressEvent(QKeyEvent *event)
{
    // Other keys go on to the base class, so parents of the page can still receive them.
    if (!handlePageKey(event))
        QWidget::keyPressEvent(event);
}

void DesktopProcurementPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayout();
}

void DesktopProcurementPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Fits the arrangement to the width at the time of showing. Shows that come from the window
    // system, such as a restored window, leave the focus alone, as does a page where a child
    // already has it.
    updateLayout();
    // The search takes the focus when the page opens, so its keys work at once.
    if (!event->spontaneous() && focusWidget() == nullptr)
        m_search->setFocus(Qt::OtherFocusReason);
}
