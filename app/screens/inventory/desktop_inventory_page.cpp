#include "desktop_inventory_page.h"

#include "app/models/failure_text.h"
#include "app/screens/inventory/desktop_inventory_delegates.h"
#include "app/screens/inventory/desktop_inventory_detail.h"
#include "app/screens/inventory/desktop_inventory_page_stocktake.h"
#include "app/screens/inventory/desktop_inventory_table_model.h"
#include "app/services/csv_export_writer.h"
#include "app/services/desktop_inventory_export_service.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/korvi_brand_badge.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_keyboard_items.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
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

#include <functional>
#include <memory>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::services::PharmacyManagementApi;
using korvi::ui::textLabel;
using Model = DesktopInventoryTableModel;

namespace {

// Whether the watched widget is handling a key press, and a call when Tab
// brings the focus to it.
class KeyWatch final : public QObject
{
public:
    KeyWatch(QObject *parent, std::shared_ptr<bool> pressing, std::function<void()> tabbedIn)
        : QObject(parent)
        , m_pressing(std::move(pressing))
        , m_tabbedIn(std::move(tabbedIn))
    {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            *m_pressing = true;
        } else if (event->type() == QEvent::KeyRelease || event->type() == QEvent::FocusOut) {
            *m_pressing = false;
        } else if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                QTimer::singleShot(0, this, m_tabbedIn);
        }
        return false;
    }

private:
    std::shared_ptr<bool> m_pressing;
    std::function<void()> m_tabbedIn;
};

const QString unexpectedError = QStringLiteral("حدث خطأ غير متوقع.");
const QString unknownFigure = QStringLiteral("—");
// The table's columns in model order; the name's is its least.
// Together they fit the table beside the detail panel in a 1440-pixel
// window, the status chip's longest text ("بانتظار التجهيز") included.
constexpr int columnWidths[] = {40, 180, 120, 72, 64, 88, 90, 92, 56, 136, 44};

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

struct QuickFilter
{
    const char16_t *label;
    DesktopInventoryFilter filter;
};

const QuickFilter quickFilterChips[] = {
    {u"الكل", DesktopInventoryFilter::all},
    {u"نواقص", DesktopInventoryFilter::lowStock},
    {u"نافد", DesktopInventoryFilter::outOfStock},
    {u"منتهي", DesktopInventoryFilter::expired},
    {u"ينتهي قريباً", DesktopInventoryFilter::expiring90},
};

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

QPushButton *iconButton(const QString &icon, const QString &tip, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setIcon(KorviIcons::icon(icon, QColor::fromRgba(KorviTheme::primary), 22));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    KorviTheme::setRole(button, KorviTheme::Role::OutlinedButton);
    return button;
}

QPushButton *menuButton(const QString &text, const QString &icon, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setIcon(KorviIcons::icon(icon, QColor::fromRgba(KorviTheme::primary), 20));
    KorviTheme::setRole(button, KorviTheme::Role::OutlinedButton);
    return button;
}

// A row that scrolls sideways when its content is wider than the page.
QScrollArea *sidewaysScroll(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    // After setWidget, which fills the content's background: the row shows
    // the page under it.
    content->setAutoFillBackground(false);
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return scroll;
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
    column->addWidget(buildChips());
    column->addWidget(buildSelectionBar());
    m_kpiBand = buildKpis();
    column->addWidget(m_kpiBand);
    column->addWidget(buildContent(), 1);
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

// --- building ---------------------------------------------------------------

QWidget *DesktopInventoryPage::buildHeader()
{
    auto *band = new QWidget(this);
    auto *row = new QHBoxLayout(band);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new KorviBrandBadge(44, band), 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(textLabel(QStringLiteral("المواد والمخزون"), 800, 20, KorviTheme::onSurface, band));
    titles->addWidget(textLabel(QStringLiteral("بحث سريع، نواقص، نافد، أسعار وكميات للاستخدام اليومي"), 500,
                                12, KorviTheme::onSurfaceVariant, band));
    row->addLayout(titles, 1);
    auto *stockReceipt = menuButton(QStringLiteral("استلام وثيقة"), QStringLiteral("document_scanner"), band);
    stockReceipt->setObjectName(QStringLiteral("inventory-stock-receipt"));
    connect(stockReceipt, &QPushButton::clicked, this, [this] { launch(showStockReceipt()); });
    row->addWidget(stockReceipt, 0, Qt::AlignVCenter);
    auto *catalogActivation = new QPushButton(QStringLiteral("إضافة من الكتالوج"), band);
    catalogActivation->setObjectName(QStringLiteral("inventory-catalog-activation"));
    catalogActivation->setIcon(
        KorviIcons::icon(u"add_business", QColor::fromRgba(KorviTheme::onPrimary), 20));
    connect(catalogActivation, &QPushButton::clicked, this, [this] { launch(showCatalogActivation()); });
    row->addWidget(catalogActivation, 0, Qt::AlignVCenter);
    m_manualEntry = new QPushButton(KorviIcons::icon(u"add", QColor::fromRgba(KorviTheme::primary), 20),
                                    QStringLiteral("إدخال يدوي"), band);
    m_manualEntry->setObjectName(QStringLiteral("inventory-manual-entry"));
    KorviTheme::setRole(m_manualEntry, KorviTheme::Role::OutlinedButton);
    connect(m_manualEntry, &QPushButton::clicked, this, [this] { launch(showItemEditor()); });
    row->addWidget(m_manualEntry, 0, Qt::AlignVCenter);
    return band;
}

// The openers of the inventory and catalogue dialogs, aligned to the end.
QWidget *DesktopInventoryPage::buildActions()
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("inventory-actions"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addStretch(1);
    addCatalogSuggestionOpeners(layout);
    QScrollArea *scroll = sidewaysScroll(row, this);
    scroll->setFixedHeight(row->sizeHint().height() + 14);
    return scroll;
}

QWidget *DesktopInventoryPage::buildToolbar()
{
    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("inventory-toolbar"));
    m_toolbar->installEventFilter(this);
    // As tall as its rows need: the page's spare height goes to the content.
    m_toolbar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_toolbarLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_toolbar);
    m_toolbarLayout->setContentsMargins(0, 0, 0, 0);
    m_toolbarLayout->setSpacing(10);

    auto *field = new QWidget(m_toolbar);
    auto *fieldColumn = new QVBoxLayout(field);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(3);
    m_search = new QLineEdit(field);
    m_search->setObjectName(QStringLiteral("inventory-search"));
    m_search->setPlaceholderText(QStringLiteral("اكتب اسم المادة أو الباركود أو الرف"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(KorviIcons::icon(u"search", QColor::fromRgba(KorviTheme::onSurfaceVariant), 20),
                        QLineEdit::LeadingPosition);
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textEdited, this, &DesktopInventoryPage::scheduleSearch);
    // Enter asks at once; a pending timer still asks once more.
    connect(m_search, &QLineEdit::returnPressed, this, [this] { launch(load(true)); });
    fieldColumn->addWidget(m_search);
    auto *help = textLabel(QStringLiteral("F3 للبحث • F4 لمسح البحث • Ctrl+R تحديث"), 500, 11,
                           KorviTheme::onSurfaceVariant, field);
    fieldColumn->addWidget(help);
    m_toolbarLayout->addWidget(field, 1);

    auto *controls = new QWidget(m_toolbar);
    auto *controlsRow = new QHBoxLayout(controls);
    controlsRow->setContentsMargins(0, 0, 0, 0);
    controlsRow->setSpacing(8);

    m_filterButton = menuButton(QStringLiteral("التصفية"), QStringLiteral("filter_list"), controls);
    m_filterMenu = new QMenu(m_filterButton);
    auto *filters = new QActionGroup(m_filterMenu);
    for (const DesktopInventoryFilter filter : desktopInventoryFilters()) {
        QAction *action = m_filterMenu->addAction(desktopInventoryFilterLabel(filter));
        action->setCheckable(true);
        action->setChecked(filter == m_filter);
        filters->addAction(action);
        connect(action, &QAction::triggered, this, [this, filter] { setFilter(filter); });
    }
    m_filterButton->setMenu(m_filterMenu);
    controlsRow->addWidget(m_filterButton);

    m_sortButton = menuButton(QStringLiteral("الفرز"), QStringLiteral("sort"), controls);
    m_sortMenu = new QMenu(m_sortButton);
    auto *sorts = new QActionGroup(m_sortMenu);
    for (const DesktopInventorySort sort : desktopInventorySorts()) {
        QAction *action = m_sortMenu->addAction(desktopInventorySortLabel(sort));
        action->setCheckable(true);
        action->setChecked(sort == m_sort);
        sorts->addAction(action);
        connect(action, &QAction::triggered, this, [this, sort] { setSort(sort); });
    }
    m_sortButton->setMenu(m_sortMenu);
    controlsRow->addWidget(m_sortButton);

    controlsRow->addWidget(buildStocktakeButton(controls));
    if (mayPrint()) {
        m_print = iconButton(QStringLiteral("print"), QStringLiteral("طباعة النتائج"), controls);
        m_print->setObjectName(QStringLiteral("inventory-print"));
        connect(m_print, &QPushButton::clicked, this, [this] { launch(printCurrentView()); });
        controlsRow->addWidget(m_print);
    }
    if (mayExport()) {
        m_export = iconButton(QStringLiteral("download"), QStringLiteral("تصدير CSV — Ctrl+E"), controls);
        m_export->setObjectName(QStringLiteral("inventory-export"));
        connect(m_export, &QPushButton::clicked, this, [this] { launch(exportCsv()); });
        controlsRow->addWidget(m_export);
    }
    m_catalogImport = menuButton(QStringLiteral("استيراد ملف"), QStringLiteral("upload_file"), controls);
    m_catalogImport->setObjectName(QStringLiteral("inventory-catalog-import"));
    connect(m_catalogImport, &QPushButton::clicked, this, [this] { launch(showCatalogImport()); });
    controlsRow->addWidget(m_catalogImport);
    m_refresh = iconButton(QStringLiteral("refresh"), QStringLiteral("تحديث — Ctrl+R"), controls);
    m_refresh->setObjectName(QStringLiteral("inventory-refresh"));
    connect(m_refresh, &QPushButton::clicked, this, [this] { launch(load()); });
    controlsRow->addWidget(m_refresh);
    controlsRow->addStretch(1);

    m_controlsScroll = sidewaysScroll(controls, m_toolbar);
    m_controlsScroll->setFixedHeight(controls->sizeHint().height() + 14);
    m_toolbarLayout->addWidget(m_controlsScroll, 0, Qt::AlignTop);
    updateToolbarLayout();
    return m_toolbar;
}

QWidget *DesktopInventoryPage::buildChips()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (const QuickFilter &quick : quickFilterChips) {
        auto *chip = new QPushButton(row);
        chip->setCheckable(true);
        KorviTheme::setRole(chip, KorviTheme::Role::Chip);
        const DesktopInventoryFilter filter = quick.filter;
        connect(chip, &QPushButton::clicked, this, [this, filter] { setFilter(filter); });
        m_chips.append(chip);
        layout->addWidget(chip);
    }
    layout->addStretch(1);
    QScrollArea *scroll = sidewaysScroll(row, this);
    scroll->setFixedHeight(row->sizeHint().height() + 14);
    return scroll;
}

QWidget *DesktopInventoryPage::buildSelectionBar()
{
    QFrame *bar = korvi::ui::cardFrame(this);
    bar->setObjectName(QStringLiteral("inventory-selection"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(10);
    m_selectionText = textLabel(QString(), 700, 13, KorviTheme::primary, bar);
    m_selectionText->setWordWrap(false);
    row->addWidget(m_selectionText, 1);
    m_bulkEdit = new QPushButton(QStringLiteral("تعديل جماعي"), bar);
    m_bulkEdit->setObjectName(QStringLiteral("inventory-bulk-edit"));
    KorviTheme::setRole(m_bulkEdit, KorviTheme::Role::FilledButton);
    connect(m_bulkEdit, &QPushButton::clicked, this, [this] { launch(showBulkUpdate()); });
    row->addWidget(m_bulkEdit);
    m_clearSelection = new QPushButton(QStringLiteral("إلغاء التحديد"), bar);
    KorviTheme::setRole(m_clearSelection, KorviTheme::Role::TextButton);
    connect(m_clearSelection, &QPushButton::clicked, this, &DesktopInventoryPage::clearSelection);
    row->addWidget(m_clearSelection);
    m_selectionBar = bar;
    bar->hide();
    return bar;
}

QWidget *DesktopInventoryPage::buildKpis()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    const std::pair<const char16_t *, const char16_t *> tileTexts[] = {
        {u"inventory_2", u"المواد"}, {u"layers", u"الوحدات"},       {u"warning", u"النواقص"},
        {u"event_busy", u"المنتهي"}, {u"payments", u"قيمة الشراء"}, {u"sell", u"قيمة البيع"},
    };
    for (const auto &[icon, label] : tileTexts) {
        auto *tile = new KorviMetricTile(QString::fromUtf16(icon), QString::fromUtf16(label),
                                         QStringLiteral("0"), QColor::fromRgba(KorviTheme::primary), row);
        tile->setMinimumWidth(150);
        m_kpis.append(tile);
        layout->addWidget(tile, 1);
    }
    QScrollArea *scroll = sidewaysScroll(row, this);
    scroll->setFixedHeight(row->sizeHint().height() + 14);
    return scroll;
}

QWidget *DesktopInventoryPage::buildContent()
{
    m_content = new QStackedWidget(this);
    m_content->setObjectName(QStringLiteral("inventory-content"));
    m_content->installEventFilter(this);

    auto *loading = new QWidget(m_content);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(new KorviSpinner(36, QColor::fromRgba(KorviTheme::primary), loading), 0,
                             Qt::AlignHCenter);
    KorviLabel *loadingText = textLabel(QStringLiteral("جاري تحميل المواد والمخزون..."), 600, 14,
                                        KorviTheme::onSurfaceVariant, loading);
    loadingText->setLogicalAlignment(Qt::AlignHCenter);
    loadingColumn->addWidget(loadingText);
    loadingColumn->addStretch(1);
    m_content->addWidget(loading);

    m_errorPanel = new KorviErrorPanel(QString(), m_content);
    m_errorPanel->setTitle(QStringLiteral("تعذر تحميل المخزون"));
    connect(m_errorPanel, &KorviErrorPanel::retryRequested, this, [this] { launch(load()); });
    m_content->addWidget(m_errorPanel);

    m_model = new DesktopInventoryTableModel(this);

    auto *tablePage = new QWidget(m_content);
    auto *tableRow = new QHBoxLayout(tablePage);
    tableRow->setContentsMargins(0, 0, 0, 0);
    tableRow->setSpacing(12);
    QFrame *tableCard = korvi::ui::cardFrame(tablePage);
    tableCard->setObjectName(QStringLiteral("inventory-table"));
    auto *tableColumn = new QVBoxLayout(tableCard);
    tableColumn->setContentsMargins(6, 6, 6, 6);
    m_table = new QTableView(tableCard);
    m_table->setObjectName(QStringLiteral("inventory-table-view"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new DesktopInventoryTableDelegate(m_table));
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(DesktopInventoryTableDelegate::rowHeight);
    QHeaderView *header = m_table->horizontalHeader();
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(40);
    // Fixed widths: sizing columns to their contents would measure every
    // row again on each keystroke. The name takes what is left (see
    // fitNameColumn), and the table scrolls sideways when that is too little.
    for (int column = 0; column < Model::ColumnCount; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        header->resizeSection(column, columnWidths[column]);
    }
    header->setSectionResizeMode(Model::CheckColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(Model::ActionColumn, QHeaderView::Fixed);
    m_table->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == Model::CheckColumn)
            toggleAllRows();
    });
    connect(m_table, &QTableView::clicked, this, &DesktopInventoryPage::handleTableClick);
    // From the keyboard: the arrows move the current row, marked as a click
    // on its name marks it; Enter opens its menu (edit, stock movement) and
    // Space ticks it.
    korvi::ui::answerItemKeys(
        m_table, [this](const QModelIndex &index) { openRowMenu(index.row()); },
        [this](const QModelIndex &index) {
            toggleSelection(m_model->itemAt(index.row()), !m_model->isTicked(index.row()));
        });
    // Only the keys' moves are followed, and Tab arriving marks the current
    // row: a click marks its row itself (or ticks it), and the focus put
    // there by the program marks nothing.
    auto keyed = std::make_shared<bool>(false);
    m_table->installEventFilter(new KeyWatch(m_table, keyed, [this] {
        const QModelIndex current = m_table->currentIndex();
        if (current.isValid() && m_table->hasFocus())
            focusItem(m_model->itemAt(current.row()));
    }));
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, keyed](const QModelIndex &current) {
                if (current.isValid() && *keyed)
                    focusItem(m_model->itemAt(current.row()));
            });
    tableColumn->addWidget(m_table);
    tableRow->addWidget(tableCard, 1);
    m_detailDivider = new QWidget(tablePage);
    m_detailDivider->setFixedWidth(1);
    m_detailDivider->setAutoFillBackground(true);
    QPalette dividerPalette = m_detailDivider->palette();
    dividerPalette.setColor(QPalette::Window, QColor::fromRgba(KorviTheme::outline));
    m_detailDivider->setPalette(dividerPalette);
    tableRow->addWidget(m_detailDivider);
    m_detail = new DesktopInventoryDetail(tablePage);
    connect(m_detail, &DesktopInventoryDetail::editRequested, this, [this] {
        if (m_detail->item())
            launch(showItemEditor(*m_detail->item()));
    });
    connect(m_detail, &DesktopInventoryDetail::stockMovementRequested, this, [this] {
        if (m_detail->item())
            launch(showStockAdjustment(*m_detail->item()));
    });
    tableRow->addWidget(m_detail);
    m_content->addWidget(tablePage);

    m_cards = new QListView(m_content);
    m_cards->setObjectName(QStringLiteral("inventory-cards"));
    m_cards->setModel(m_model);
    m_cards->setModelColumn(Model::CheckColumn);
    m_cardDelegate = new DesktopInventoryCardDelegate(m_cards);
    m_cards->setItemDelegate(m_cardDelegate);
    m_cards->setSelectionMode(QAbstractItemView::NoSelection);
    m_cards->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_cards->setUniformItemSizes(true);
    m_cards->setFrameShape(QFrame::NoFrame);
    m_cards->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_cards->viewport()->setAutoFillBackground(false);
    connect(m_cardDelegate, &DesktopInventoryCardDelegate::toggleRequested, this,
            [this](const QModelIndex &index) {
                toggleSelection(m_model->itemAt(index.row()), !m_model->isTicked(index.row()));
            });
    connect(m_cardDelegate, &DesktopInventoryCardDelegate::editRequested, this,
            [this](const QModelIndex &index) { launch(showItemEditor(m_model->itemAt(index.row()))); });
    connect(m_cardDelegate, &DesktopInventoryCardDelegate::stockMovementRequested, this,
            [this](const QModelIndex &index) { launch(showStockAdjustment(m_model->itemAt(index.row()))); });
    // The current card from the keyboard: Enter edits it, Space ticks it.
    korvi::ui::answerItemKeys(
        m_cards, [this](const QModelIndex &index) { launch(showItemEditor(m_model->itemAt(index.row()))); },
        [this](const QModelIndex &index) {
            toggleSelection(m_model->itemAt(index.row()), !m_model->isTicked(index.row()));
        });
    m_content->addWidget(m_cards);

    m_empties = new QStackedWidget(m_content);
    m_emptyFiltered = new KorviEmptyState(
        QStringLiteral("search_off"), QStringLiteral("لا توجد نتائج مطابقة"), QString(),
        QStringLiteral("إلغاء البحث والفلاتر"), [this] { resetSearchAndFilters(); }, m_empties);
    m_empties->addWidget(m_emptyFiltered);
    m_emptyStock = new KorviEmptyState(
        QStringLiteral("inventory_2"), QStringLiteral("لا توجد مواد في المخزون"), QString(),
        QStringLiteral("إضافة أول مادة"), [this] { launch(showItemEditor()); }, m_empties);
    m_empties->addWidget(m_emptyStock);
    m_content->addWidget(m_empties);
    return m_content;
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
    QList<QJsonObject> received;
    std::exception_ptr failure;
    if (!api) {
        failure = std::make_exception_ptr(std::runtime_error("no pharmacy-management client"));
    } else {
        try {
            auto reading = api->inventory(query);
            received = co_await std::move(reading);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Only the newest load may change the page.
    if (!self || sequence != self->m_loadSequence)
        co_return;
    m_finishedSequence = sequence;
    m_loading = false;
    if (failure) {
        m_loadError = messageOf(failure);
        m_errorPanel->setMessage(*m_loadError);
        rebuild();
        Q_EMIT loadFinished();
        co_return;
    }

    applyLoadedItems(std::move(received));
    Q_EMIT loadFinished();
}

void DesktopInventoryPage::applyLoadedItems(QList<QJsonObject> items)
{
    m_items = std::make_shared<const DesktopInventoryItems>(std::move(items));
    m_figuresKnown = true;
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

void DesktopInventoryPage::applySelection()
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
}

// --- drawing --------------------------------------------------------------------

void DesktopInventoryPage::rebuild()
{
    const DesktopInventoryView current = view();
    const DesktopInventoryMetrics metrics = current.metrics();

    const qint64 counts[] = {metrics.itemCount, metrics.lowStockCount, metrics.outOfStockCount,
                             metrics.expiredCount, metrics.expiringSoonCount};
    for (int i = 0; i < m_chips.size(); ++i) {
        QPushButton *chip = m_chips.at(i);
        const QString label = QString::fromUtf16(quickFilterChips[i].label);
        chip->setText(m_figuresKnown ? label + QLatin1Char(' ') + QString::number(counts[i]) : label);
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

    const QString values[] = {QString::number(metrics.itemCount),     QString::number(metrics.totalUnits),
                              QString::number(metrics.lowStockCount), QString::number(metrics.expiredCount),
                              iqFormat(metrics.stockCostIqd),         iqFormat(metrics.stockSaleValueIqd)};
    for (int i = 0; i < m_kpis.size(); ++i) {
        // Until a load succeeds the figures are not known: a failed first
        // load shows no zeros that would read as an empty stock. A failed
        // later load leaves the last figures as they are.
        m_kpis.at(i)->valueLine()->setText(m_figuresKnown ? values[i] : unknownFigure);
        m_kpis.at(i)->setWarning((i == 2 && metrics.lowStockCount > 0) ||
                                 (i == 3 && metrics.expiredCount > 0));
    }

    m_model->setRows(current.rows(), current.today());
    applySelection();
    updateContent();
}

void DesktopInventoryPage::updateContent()
{
    // A resize may arrive while the page is still being built.
    if (m_empties == nullptr)
        return;
    const int width = m_content->width();
    m_detail->setVisible(width >= detailMinWidth);
    m_detailDivider->setVisible(width >= detailMinWidth);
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
        if (watched == m_content)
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
