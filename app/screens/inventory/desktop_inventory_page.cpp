#include "desktop_inventory_page.h"

#include "app/models/failure_text.h"
#include "app/offline/offline_runtime.h"
#include "app/screens/inventory/desktop_inventory_delegates.h"
#include "app/screens/inventory/desktop_inventory_detail.h"
#include "app/screens/inventory/desktop_inventory_page_parts.h"
#include "app/screens/inventory/desktop_inventory_page_stocktake.h"
#include "app/screens/inventory/desktop_inventory_table_model.h"
#include "app/services/csv_export_writer.h"
#include "app/services/desktop_inventory_export_service.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_brand_badge.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_local_copy_notice.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/ui/korvi_page_load.h"
#include "app/ui/korvi_page_parts.h"
#include "app/widgets/korvi_error_panel.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::services::PharmacyManagementApi;
using korvi::ui::textLabel;
using Model = DesktopInventoryTableModel;

namespace {

const QString unexpectedError = QStringLiteral("حدث خطأ غير متوقع.");
const QString unknownFigure = QStringLiteral("—");

enum ContentPage {
    LoadingPage,
    FailedPage,
    TablePage,
    CardsPage,
    EmptyPage,
};

QString messageOf(const std::exception_ptr &failure)
{
    const QString text = korvi::userMessageOf(failure).value_or(QString()).trimmed();
    return text.isEmpty() ? unexpectedError : text;
}

// F3, F4, Ctrl+R and Ctrl+E (the keypad modifier is ignored).
bool isPageKey(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier)
        return event->key() == Qt::Key_F3 || event->key() == Qt::Key_F4;
    if (modifiers == Qt::ControlModifier)
        return event->key() == Qt::Key_R || event->key() == Qt::Key_E;
    return false;
}

std::optional<int> expiringDaysOf(DesktopInventoryFilter filter)
{
    switch (filter) {
    case DesktopInventoryFilter::expiring30:
        return 30;
    case DesktopInventoryFilter::expiring60:
        return 60;
    case DesktopInventoryFilter::expiring90:
        return 90;
    default:
        return std::nullopt;
    }
}

} // namespace

DesktopInventoryPage::DesktopInventoryPage(std::optional<AuthSession> session, qint64 pharmacyId,
                                           QString scopeKey, std::shared_ptr<PharmacyManagementApi> api,
                                           const DesktopInventoryExportService &exportService,
                                           QWidget *parent)
    : QWidget(parent)
    , m_session(std::move(session))
    , m_pharmacyId(pharmacyId)
    , m_scopeKey(std::move(scopeKey))
    , m_api(std::move(api))
    , m_exportService(exportService)
    , m_items(std::make_shared<const DesktopInventoryItems>())
{
    setObjectName(QStringLiteral("desktop-inventory-page"));
    setFocusPolicy(Qt::StrongFocus);
    // The page's requests end with it.
    if (m_api)
        m_api->abandonWith(this);

    m_searchDebounce = new QTimer(this);
    m_searchDebounce->setSingleShot(true);
    m_searchDebounce->setInterval(searchDelayMs);
    connect(m_searchDebounce, &QTimer::timeout, this, [this] { launch(load(true)); });
    initStocktake();

    // In a short window the figures' band steps aside so that the table
    // shows its rows at once; only below even that does the whole page
    // scroll, and the content keeps the height of a few rows.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pageScroll = new QScrollArea(this);
    m_pageScroll->setObjectName(QStringLiteral("inventory-page-scroll"));
    m_pageScroll->setFrameShape(QFrame::NoFrame);
    m_pageScroll->setWidgetResizable(true);
    m_pageScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pageScroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget(m_pageScroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(10);
    column->addWidget(buildHeader());
    column->addWidget(buildActions());
    column->addWidget(buildToolbar());
    // The detail panel stands beside everything from the chips down, not
    // only beside the table: in the first window the table's band alone is
    // a few rows high, and the item's figures would scroll in a slit.
    m_lowerRow = new QWidget(body);
    m_lowerRow->installEventFilter(this);
    auto *lower = new QHBoxLayout(m_lowerRow);
    lower->setContentsMargins(0, 0, 0, 0);
    lower->setSpacing(12);
    auto *main = new QVBoxLayout();
    main->setSpacing(10);
    main->addWidget(buildChips());
    main->addWidget(buildSelectionBar());
    m_kpiBand = buildKpis();
    main->addWidget(m_kpiBand);
    // Where the figures came from, when not from the server.
    m_sourceNotice = korvi::ui::figuresSourceNotice({}, QStringLiteral("inventory-local-notice"), body);
    m_sourceNotice->hide();
    main->addWidget(m_sourceNotice);
    main->addWidget(buildContent(), 1);
    lower->addLayout(main, 1);
    buildDetail(lower);
    column->addWidget(m_lowerRow, 1);
    m_content->setMinimumHeight(contentMinHeight);
    // Only that least height counts: the tallest of the other pages (the
    // empty and failed states) would otherwise push the rows below the fold.
    m_content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    m_pageScroll->setWidget(body);
    body->setAutoFillBackground(false);
    m_pageScroll->viewport()->installEventFilter(this);
    outer->addWidget(m_pageScroll);

    rebuild();
    launch(load());
    launch(_loadDraftStatus());
}

DesktopInventoryPage::~DesktopInventoryPage() = default;

void DesktopInventoryPage::launch(QCoro::Task<> task)
{
    QCoro::connect(std::move(task), this, [] {});
}

// --- state --------------------------------------------------------------------

bool DesktopInventoryPage::mayExport() const
{
    return m_session && m_session->hasPermission(QStringLiteral("reports.export"));
}

DesktopInventoryView DesktopInventoryPage::view() const
{
    return DesktopInventoryView(m_filter, m_search->text(), m_items, m_sort);
}

DesktopInventoryPage::Content DesktopInventoryPage::content() const
{
    switch (m_content->currentIndex()) {
    case LoadingPage:
        return Content::Loading;
    case FailedPage:
        return Content::Failed;
    case TablePage:
        return Content::Table;
    case CardsPage:
        return Content::Cards;
    default:
        return Content::Empty;
    }
}

QString DesktopInventoryPage::sourceNotice() const
{
    return m_sourceNotice->isHidden() ? QString() : m_sourceNotice->text();
}

QList<std::pair<QString, QString>> DesktopInventoryPage::kpiTexts() const
{
    QList<std::pair<QString, QString>> texts;
    for (const KorviMetricTile *tile : m_kpis)
        texts.append({tile->label(), tile->value()});
    return texts;
}

QList<bool> DesktopInventoryPage::kpiWarnings() const
{
    QList<bool> warnings;
    for (const KorviMetricTile *tile : m_kpis)
        warnings.append(tile->isWarning());
    return warnings;
}

bool DesktopInventoryPage::isIdle() const
{
    return !m_searchDebounce->isActive() && m_finishedSequence == m_loadSequence;
}

bool DesktopInventoryPage::detailShown() const
{
    return content() == Content::Table && !m_detail->isHidden();
}

bool DesktopInventoryPage::toolbarInOneRow() const
{
    return m_toolbarLayout->direction() == QBoxLayout::LeftToRight;
}

QString DesktopInventoryPage::emptyTitle() const
{
    if (content() != Content::Empty)
        return {};
    return m_empties->currentIndex() == 0 ? QStringLiteral("لا توجد نتائج مطابقة")
                                          : QStringLiteral("لا توجد مواد في المخزون");
}

QPushButton *DesktopInventoryPage::resetFiltersButton() const
{
    return m_emptyFiltered->actionButton();
}

QPushButton *DesktopInventoryPage::firstItemButton() const
{
    return m_emptyStock->actionButton();
}

void DesktopInventoryPage::showMessage(const QString &text, bool error)
{
    if (!isVisible())
        return;
    if (error)
        KorviSnackBar::showError(this, text);
    else
        KorviSnackBar::show(this, text);
}

// --- loading ------------------------------------------------------------------

QCoro::Task<> DesktopInventoryPage::load(bool silent)
{
    const int sequence = ++m_loadSequence;
    if (!silent) {
        m_loading = true;
        m_loadError.reset();
        updateContent();
    }
    PharmacyManagementApi::InventoryQuery query;
    query.query = m_search->text().trimmed();
    query.lowStock = m_filter == DesktopInventoryFilter::lowStock;
    query.expiringDays = expiringDaysOf(m_filter);
    query.limit = requestLimit;

    const QPointer<DesktopInventoryPage> self(this);
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    std::optional<korvi::ReadAnswer<QList<QJsonObject>>> received;
    QString failure;
    QString source;
    if (!api) {
        failure = messageOf(std::make_exception_ptr(std::runtime_error("no pharmacy-management client")));
    } else {
        // The page's one read, under the limit every page's reads share:
        // past it, the device's copy answers, and the page says so.
        korvi::ui::PageLoad figures(api->runtime().scheduler());
        auto reading = figures.read(QStringLiteral("المخزون"), api->readInventory(query, figures.limit()));
        korvi::ui::PageRead<QList<QJsonObject>> read = co_await std::move(reading);
        if (read.answer)
            received = std::move(*read.answer);
        else
            failure = read.sentence;
        source = korvi::ui::figuresSourceText(figures.anyFromLocalCopy(), figures.anyKept());
    }
    // Only the newest load may change the page.
    if (!self || sequence != self->m_loadSequence)
        co_return;
    m_finishedSequence = sequence;
    m_loading = false;
    if (!received) {
        m_loadError = failure;
        m_errorPanel->setMessage(*m_loadError);
        rebuild();
        Q_EMIT loadFinished();
        co_return;
    }

    m_sourceNotice->setText(source);
    m_sourceNotice->setVisible(!source.isEmpty());
    applyLoadedItems(std::move(received->value), !received->whole(), received->total);
    Q_EMIT loadFinished();
}

void DesktopInventoryPage::applyLoadedItems(QList<QJsonObject> items, bool capped,
                                            std::optional<qint64> wholeCount)
{
    m_items = std::make_shared<const DesktopInventoryItems>(std::move(items));
    m_figuresKnown = true;
    m_capped = capped;
    m_wholeCount = capped ? wholeCount : std::nullopt;
    QSet<qint64> loadedIds;
    for (const DesktopInventoryItemKeys &keys : m_items->keys()) {
        if (keys.id > 0)
            loadedIds.insert(keys.id);
    }
    m_selectedIds.intersect(loadedIds);
    if (m_focusedItemId && !loadedIds.contains(*m_focusedItemId))
        m_focusedItemId.reset();
    m_loading = false;
    m_loadError.reset();
    rebuild();
}

void DesktopInventoryPage::scheduleSearch(const QString &)
{
    rebuild();
    m_searchDebounce->start();
}

void DesktopInventoryPage::setFilter(DesktopInventoryFilter filter)
{
    if (filter == m_filter) {
        rebuild();
        return;
    }
    m_filter = filter;
    rebuild();
    launch(load(true));
}

void DesktopInventoryPage::setSort(DesktopInventorySort sort)
{
    m_sort = sort;
    rebuild();
}

void DesktopInventoryPage::resetSearchAndFilters()
{
    m_search->clear();
    m_filter = DesktopInventoryFilter::all;
    m_sort = DesktopInventorySort::productName;
    rebuild();
    launch(load());
}

// --- selection -------------------------------------------------------------------

void DesktopInventoryPage::toggleSelection(const QJsonObject &item, bool selected)
{
    const qint64 id = inventoryItemId(item);
    // An item made on this device and not yet synchronised has no server id.
    if (id <= 0)
        return;
    if (selected) {
        m_selectedIds.insert(id);
        m_focusedItemId = id;
    } else {
        m_selectedIds.remove(id);
    }
    applySelection();
}

void DesktopInventoryPage::focusItem(const QJsonObject &item)
{
    m_focusedItemId = inventoryItemId(item);
    applySelection();
}

void DesktopInventoryPage::clearSelection()
{
    m_selectedIds.clear();
    applySelection();
}

void DesktopInventoryPage::toggleAllRows()
{
    bool all = m_model->rowCount() > 0;
    for (int row = 0; all && row < m_model->rowCount(); ++row)
        all = m_model->isShownSelected(row);
    const bool target = !all;
    // Each row is handled as a click on its checkbox would be, so focusing
    // one row changes how the rows after it are shown.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->isShownSelected(row) == target)
            continue;
        const QJsonObject item = m_model->itemAt(row);
        focusItem(item);
        toggleSelection(item, target);
    }
}

void DesktopInventoryPage::handleTableClick(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    if (index.column() == Model::ActionColumn) {
        openRowMenu(index.row());
        return;
    }
    const QJsonObject item = m_model->itemAt(index.row());
    if (index.column() == Model::NameColumn) {
        focusItem(item);
        return;
    }
    const bool selected = !m_model->isShownSelected(index.row());
    focusItem(item);
    toggleSelection(item, selected);
}

void DesktopInventoryPage::applySelection(bool followIntoView)
{
    m_model->setSelection(m_selectedIds, m_focusedItemId);
    const bool showBar = !m_selectedIds.isEmpty();
    if (showBar != m_selectionBar->isVisibleTo(this)) {
        // The bar comes and goes above the table: the page scrolls by as much
        // where it can, and the table's rows by what is left (a short window
        // scrolls the rows alone), so the row under the pointer stays there
        // for the next click.
        QWidget *viewport = m_pageScroll->viewport();
        QWidget *rows = m_table->viewport();
        const int before = m_content->mapTo(viewport, QPoint()).y();
        const int rowsBefore = rows->mapTo(viewport, QPoint()).y();
        m_selectionBar->setVisible(showBar);
        // The new heights and scroll ranges, now rather than at the next pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int after = m_content->mapTo(viewport, QPoint()).y();
        QScrollBar *scroll = m_pageScroll->verticalScrollBar();
        const int target = scroll->value() + after - before;
        scroll->setValue(target);
        QScrollBar *rowScroll = m_table->verticalScrollBar();
        const int rowTarget = rowScroll->value() + rows->mapTo(viewport, QPoint()).y() - rowsBefore;
        rowScroll->setValue(rowTarget);
        // The scroll ranges follow the new heights a pass later.
        const QPointer<QScrollBar> later(scroll);
        const QPointer<QScrollBar> rowsLater(rowScroll);
        QTimer::singleShot(0, scroll, [later, target, rowsLater, rowTarget] {
            if (later)
                later->setValue(target);
            if (rowsLater)
                rowsLater->setValue(rowTarget);
        });
    }
    m_selectionText->setText(QStringLiteral("تم تحديد ") + QString::number(m_selectedIds.size()) +
                             QStringLiteral(" مادة"));
    const int focusedRow = m_focusedItemId ? m_model->rowOfId(*m_focusedItemId) : -1;
    m_detail->setItem(focusedRow >= 0 ? std::optional<QJsonObject>(m_model->itemAt(focusedRow))
                                      : std::nullopt);
    // The marked row is the views' current one too, found again by its id
    // after every reload: Enter and the arrows act on the row the user sees
    // marked, never on the first row a rebuilt model would start from.
    // A marked item that left the rows (a write took it out of the filter
    // or beyond the loaded rows) leaves no row current: the views make none
    // current on their own, so Enter acts on nothing until a row is marked.
    // One that moved (sorted by its changed stock) is followed into view.
    if (focusedRow >= 0) {
        const auto follow = [](QAbstractItemView *view, const QModelIndex &index) {
            if (view->currentIndex() == index)
                return false;
            view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            return true;
        };
        const bool moved = follow(m_table, m_model->index(focusedRow, Model::NameColumn));
        if ((follow(m_cards, m_model->index(focusedRow, Model::CheckColumn)) || moved) && followIntoView)
            revealRow(focusedRow);
    }
}

void DesktopInventoryPage::revealRow(int row)
{
    if (row < 0 || row >= m_model->rowCount() || !isVisible())
        return;
    QAbstractItemView *view = nullptr;
    if (m_content->currentIndex() == TablePage)
        view = m_table;
    else if (m_content->currentIndex() == CardsPage)
        view = m_cards;
    if (view == nullptr)
        return;
    const QModelIndex index =
        m_model->index(row, view == m_table ? int(Model::NameColumn) : int(Model::CheckColumn));
    // The rows of a reload are laid out, and their scroll range known, at
    // the next pass; the row is scrolled to in the new range.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    view->doItemsLayout();
    view->scrollTo(index);
    // The page scrolls too where the rows stand taller than its room.
    const QRect cell = view->visualRect(index);
    QWidget *room = m_pageScroll->viewport();
    const int top = view->viewport()->mapTo(room, cell.topLeft()).y();
    const int bottom = top + cell.height();
    QScrollBar *scroll = m_pageScroll->verticalScrollBar();
    if (top < 0)
        scroll->setValue(scroll->value() + top);
    else if (bottom > room->height())
        scroll->setValue(scroll->value() + qMin(top, bottom - room->height()));
}

// --- drawing --------------------------------------------------------------------

void DesktopInventoryPage::rebuild()
{
    const DesktopInventoryView current = view();
    const DesktopInventoryMetrics metrics = current.metrics();

    const qint64 counts[] = {metrics.itemCount, metrics.lowStockCount, metrics.outOfStockCount,
                             metrics.expiredCount, metrics.expiringSoonCount};
    // Over an answer that holds only the first items, a figure counts those
    // alone and says so; the item count is the server's whole count when it
    // gave one.
    const auto count = [this](qint64 value, bool whole = false) {
        if (!m_capped)
            return QString::number(value);
        if (whole && m_wholeCount)
            return QString::number(*m_wholeCount);
        return korvi::ui::leftToRightRun(QString::number(value) + QLatin1Char('+'));
    };
    const auto money = [this](qint64 value) {
        return m_capped ? korvi::ui::leftToRightRun(numberFormat(value) + QLatin1Char('+')) +
                              QStringLiteral(" د.ع")
                        : iqFormat(value);
    };
    const QString partial = m_capped ? cappedFiguresNote() : QString();
    for (int i = 0; i < m_chips.size(); ++i) {
        QPushButton *chip = m_chips.at(i);
        const QString label = QString::fromUtf16(quickFilterChips[i].label);
        chip->setText(m_figuresKnown ? label + QLatin1Char(' ') + count(counts[i], i == 0) : label);
        chip->setToolTip(partial);
        chip->setChecked(quickFilterChips[i].filter == m_filter);
        KorviTheme::setWarning(chip, i > 0 && counts[i] > 0);
    }
    // A longer count or the bold warning look needs more room: the row is
    // laid out again now, since a request posted while the page was hidden
    // may never come back.
    if (!m_chips.isEmpty()) {
        QLayout *chipsRow = m_chips.first()->parentWidget()->layout();
        chipsRow->invalidate();
        chipsRow->activate();
    }
    const QList<QAction *> filterActions = m_filterMenu->actions();
    for (int i = 0; i < filterActions.size(); ++i)
        filterActions.at(i)->setChecked(desktopInventoryFilters().at(i) == m_filter);
    const QList<QAction *> sortActions = m_sortMenu->actions();
    for (int i = 0; i < sortActions.size(); ++i)
        sortActions.at(i)->setChecked(desktopInventorySorts().at(i) == m_sort);

    const QString values[] = {count(metrics.itemCount, true), count(metrics.totalUnits),
                              count(metrics.lowStockCount),   count(metrics.expiredCount),
                              money(metrics.stockCostIqd),    money(metrics.stockSaleValueIqd)};
    for (int i = 0; i < m_kpis.size(); ++i) {
        m_kpis.at(i)->setToolTip(partial);
        // Until a load succeeds the figures are not known: a failed first
        // load shows no zeros that would read as an empty stock. A failed
        // later load leaves the last figures as they are.
        m_kpis.at(i)->valueLine()->setText(m_figuresKnown ? values[i] : unknownFigure);
        m_kpis.at(i)->setWarning((i == 2 && metrics.lowStockCount > 0) ||
                                 (i == 3 && metrics.expiredCount > 0));
    }

    m_model->setRows(current.rows(), current.today());
    // The rows' page first: the marked row is followed into the view shown.
    updateContent();
    applySelection(true);
}

QString DesktopInventoryPage::cappedFiguresNote() const
{
    const QString shown = QString::number(m_items->items().size());
    return m_wholeCount ? QStringLiteral("الأرقام تخص أول %1 مادة من %2 مادة في المخزون.")
                              .arg(shown, QString::number(*m_wholeCount))
                        : QStringLiteral("الأرقام تخص أول %1 مادة فقط، وفي المخزون مواد أخرى.").arg(shown);
}

void DesktopInventoryPage::updateContent()
{
    // A resize may arrive while the page is still being built.
    if (m_empties == nullptr || m_detail == nullptr)
        return;
    // The room of the table and the panel together: the panel's coming
    // and going must not decide whether it fits.
    const int width = m_lowerRow->width();
    int page = EmptyPage;
    if (m_loading)
        page = LoadingPage;
    else if (m_loadError)
        page = FailedPage;
    else if (m_model->rowCount() > 0)
        page = width >= tableMinWidth ? TablePage : CardsPage;
    const bool filtered = !m_search->text().trimmed().isEmpty() || m_filter != DesktopInventoryFilter::all;
    m_empties->setCurrentIndex(filtered ? 0 : 1);
    if (m_content->currentIndex() != page)
        m_content->setCurrentIndex(page);
    const bool detail = page == TablePage && width >= detailMinWidth;
    m_detail->setVisible(detail);
    m_detailDivider->setVisible(detail);
}

void DesktopInventoryPage::updateToolbarLayout()
{
    if (m_controlsScroll == nullptr)
        return;
    const bool oneRow = m_toolbar->width() >= toolbarOneRowMinWidth;
    const QBoxLayout::Direction direction = oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_toolbarLayout->direction() != direction) {
        m_toolbarLayout->setDirection(direction);
        m_toolbar->updateGeometry();
    }
    // In one row the buttons take only their own width beside the field.
    const int controlsWidth = m_controlsScroll->widget()->sizeHint().width();
    m_controlsScroll->setMaximumWidth(oneRow ? controlsWidth : QWIDGETSIZE_MAX);
    m_controlsScroll->setMinimumWidth(oneRow ? controlsWidth : 0);
}

void DesktopInventoryPage::fitNameColumn()
{
    int others = 0;
    for (int column = 0; column < Model::ColumnCount; ++column) {
        if (column != Model::NameColumn)
            others += m_table->horizontalHeader()->sectionSize(column);
    }
    const int width = qMax(columnWidths[Model::NameColumn], m_table->viewport()->width() - others);
    if (m_table->horizontalHeader()->sectionSize(Model::NameColumn) != width)
        m_table->horizontalHeader()->resizeSection(Model::NameColumn, width);
}

// --- export ----------------------------------------------------------------------

QCoro::Task<> DesktopInventoryPage::exportCsv()
{
    // Checked here too: Ctrl+E reaches the export without the button.
    if (!mayExport()) {
        showMessage(QStringLiteral("لا يملك حسابك صلاحية تصدير التقارير."), true);
        Q_EMIT exportFinished();
        co_return;
    }
    QList<QJsonObject> rows = view().rows();
    if (rows.isEmpty()) {
        showMessage(QStringLiteral("لا توجد نتائج لتصديرها."), true);
        Q_EMIT exportFinished();
        co_return;
    }
    const QPointer<DesktopInventoryPage> self(this);
    const DesktopInventoryExportService &service = m_exportService;
    QString path;
    std::optional<QString> error;
    try {
        auto writing = service.exportCsv(std::move(rows));
        path = co_await std::move(writing);
    } catch (const korvi::services::CsvExportError &e) {
        error = e.message();
    } catch (...) {
        error = messageOf(std::current_exception());
    }
    if (!self)
        co_return;
    if (error)
        showMessage(QStringLiteral("تعذر تصدير المخزون: ") + *error, true);
    else
        showMessage(QStringLiteral("تم حفظ ملف CSV في: ") +
                    korvi::ui::leftToRightRun(QDir::toNativeSeparators(path)));
    Q_EMIT exportFinished();
}

// --- keys and layout ----------------------------------------------------------------

bool DesktopInventoryPage::handlePageKey(QKeyEvent *event)
{
    if (!isPageKey(event))
        return false;
    event->accept();
    switch (event->key()) {
    case Qt::Key_F3:
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
        break;
    case Qt::Key_F4:
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->clear();
        scheduleSearch(QString());
        break;
    case Qt::Key_R:
        launch(load());
        break;
    case Qt::Key_E:
        launch(exportCsv());
        break;
    default:
        break;
    }
    return true;
}

bool DesktopInventoryPage::event(QEvent *event)
{
    // Qt offers a key to the shortcuts first: claiming the page's keys here
    // keeps the shell's bindings of F3, F4 and Ctrl+R from firing while the
    // focus is inside the page.
    if (event->type() == QEvent::ShortcutOverride && isPageKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool DesktopInventoryPage::eventFilter(QObject *watched, QEvent *event)
{
    // The search field would read Ctrl+E and Ctrl+R as editing keys: the
    // page's keys win inside it.
    if (watched == m_search &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isPageKey(key)) {
            if (event->type() == QEvent::ShortcutOverride)
                event->accept();
            else
                handlePageKey(key);
            return true;
        }
    }
    if (event->type() == QEvent::Resize) {
        if (watched == m_content || watched == m_lowerRow)
            updateContent();
        else if (watched == m_toolbar)
            updateToolbarLayout();
        else if (m_table != nullptr && watched == m_table->viewport())
            fitNameColumn();
        else if (watched == m_pageScroll->viewport())
            m_kpiBand->setVisible(m_pageScroll->viewport()->height() >= kpiMinPageHeight);
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopInventoryPage::keyPressEvent(QKeyEvent *event)
{
    if (!handlePageKey(event))
        QWidget::keyPressEvent(event);
}

void DesktopInventoryPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The search field takes the focus when the page first shows.
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        const QPointer<DesktopInventoryPage> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->m_search->setFocus(Qt::OtherFocusReason);
        });
    }
}
