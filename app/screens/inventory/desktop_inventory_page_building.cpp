// The inventory page's widgets: header, actions, toolbar, chips, selection
// bar, key figures and the stack of table, cards and empty states.

#include "desktop_inventory_page.h"

#include "app/models/failure_text.h"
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
#include "app/ui/korvi_busy_press.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_keyboard_items.h"
#include "app/ui/korvi_metric_tile.h"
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

#include <functional>
#include <memory>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::services::PharmacyManagementApi;
using korvi::ui::sidewaysScroll;
using korvi::ui::textLabel;
using Model = DesktopInventoryTableModel;

namespace {

// Whether the watched widget is handling a key press, and a call when Tab
// brings the focus to it.
class KeyWatch final : public QObject
{
public:
    // The flag is shared rather than owned: the creator keeps a second copy and reads it from a
    // signal handler, so the storage lives as long as either side needs it. The parent only
    // settles when the watch is deleted; watching starts when the creator calls
    // installEventFilter.
    KeyWatch(QObject *parent, std::shared_ptr<bool> pressing, std::function<void()> tabbedIn)
        : QObject(parent)
        , m_pressing(std::move(pressing))
        , m_tabbedIn(std::move(tabbedIn))
    {}

protected:
    // Observes only. Each path ends in returning false, so the watched widget still receives the
    // event; returning true would swallow its keys and focus changes.
    bool eventFilter(QObject *, QEvent *event) override
    {
        // A filter runs before the widget's own handler, so the flag is already true when the key
        // press moves the current row and the change signal is emitted. Losing the focus clears it
        // as well as the release does, because a key that sends the focus elsewhere has its
        // release delivered there; the flag would otherwise stay set and a later click would pass
        // for a key move.
        if (event->type() == QEvent::KeyPress) {
            *m_pressing = true;
        } else if (event->type() == QEvent::KeyRelease || event->type() == QEvent::FocusOut) {
            *m_pressing = false;
        } else if (event->type() == QEvent::FocusIn) {
            // The event type was just tested, which is what makes this cast valid. Only the two
            // Tab reasons count. The call goes through a zero timer so that it runs after the
            // widget has finished its own focus handling, and with this object as context it is
            // dropped if the watch is destroyed first.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                QTimer::singleShot(0, this, m_tabbedIn);
        }
        return false;
    }

private:
    // Written here, read by whoever holds the other copy.
    std::shared_ptr<bool> m_pressing;
    // Runs from the event loop, not inside the focus event, so it must check the widget's state
    // again.
    std::function<void()> m_tabbedIn;
};

// For buttons with no text: the tip doubles as the accessible name, since a screen reader would
// otherwise have nothing to read out.
QPushButton *iconButton(const QString &icon, const QString &tip, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setIcon(KorviIcons::icon(icon, QColor::fromRgba(KorviTheme::primary), 22));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    KorviTheme::setRole(button, KorviTheme::Role::OutlinedButton);
    return button;
}

// Gives the look only. A caller that wants a drop-down attaches it with setMenu; others connect
// clicked and use it as an ordinary labelled button.
QPushButton *menuButton(const QString &text, const QString &icon, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setIcon(KorviIcons::icon(icon, QColor::fromRgba(KorviTheme::primary), 20));
    KorviTheme::setRole(button, KorviTheme::Role::OutlinedButton);
    return button;
}

} // namespace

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
    // The titles are the only part of the row with a stretch, so they take the spare width and
    // push the buttons to the far end.
    row->addLayout(titles, 1);
    auto *stockReceipt = menuButton(QStringLiteral("استلام وثيقة"), QStringLiteral("document_scanner"), band);
    stockReceipt->setObjectName(QStringLiteral("inventory-stock-receipt"));
    // The button pointer is captured by value because the local variable is gone when the click
    // comes. The same button is handed to runBusy, which ties its busy state to the work that
    // showStockReceipt returns.
    connect(stockReceipt, &QPushButton::clicked, this, [this, stockReceipt] {
        korvi::ui::runBusy({stockReceipt}, [this] { return showStockReceipt(); });
    });
    row->addWidget(stockReceipt, 0, Qt::AlignVCenter);
    auto *catalogActivation = new QPushButton(QStringLiteral("إضافة من الكتالوج"), band);
    catalogActivation->setObjectName(QStringLiteral("inventory-catalog-activation"));
    catalogActivation->setIcon(
        KorviIcons::icon(u"add_business", QColor::fromRgba(KorviTheme::onPrimary), 20));
    // Busy until the activation's answer: a second press would ask again.
    connect(catalogActivation, &QPushButton::clicked, this, [this, catalogActivation] {
        korvi::ui::runBusy({catalogActivation}, [this] { return showCatalogActivation(); });
    });
    row->addWidget(catalogActivation, 0, Qt::AlignVCenter);
    m_manualEntry = new QPushButton(KorviIcons::icon(u"add", QColor::fromRgba(KorviTheme::primary), 20),
                                    QStringLiteral("إدخال يدوي"), band);
    m_manualEntry->setObjectName(QStringLiteral("inventory-manual-entry"));
    KorviTheme::setRole(m_manualEntry, KorviTheme::Role::OutlinedButton);
    // Called without an item, the editor opens for a new entry; the cards and the detail panel
    // call the same method with the item to edit.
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
    // The openers must be in the layout before the row is measured below, or the fixed height
    // would be taken from an empty row.
    addCatalogSuggestionOpeners(layout);
    QScrollArea *scroll = sidewaysScroll(row, this);
    // The height is fixed once, from the row's own hint plus 14 pixels: a hint of 36 gives 50.
    // Anything taller added to the row afterwards would be cut off.
    scroll->setFixedHeight(row->sizeHint().height() + 14);
    return scroll;
}

QWidget *DesktopInventoryPage::buildToolbar()
{
    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("inventory-toolbar"));
    // The page is its own event filter for the toolbar, the search field, the content stack and
    // the table's viewport, so its eventFilter has to tell them apart by the watched object.
    m_toolbar->installEventFilter(this);
    // As tall as its rows need: the page's spare height goes to the content.
    m_toolbar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Created as a plain QBoxLayout because its direction can be changed later without rebuilding
    // the two parts it holds.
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
    // textEdited fires for the user's edits and not for setText, so a text set by the program does
    // not schedule a search through this connection.
    connect(m_search, &QLineEdit::textEdited, this, &DesktopInventoryPage::scheduleSearch);
    // Enter asks at once; a pending timer still asks once more.
    connect(m_search, &QLineEdit::returnPressed, this, [this] { launch(load(true)); });
    fieldColumn->addWidget(m_search);
    auto *help = textLabel(QStringLiteral("F3 للبحث • F4 لمسح البحث • Ctrl+R تحديث"), 500, 11,
                           KorviTheme::onSurfaceVariant, field);
    fieldColumn->addWidget(help);
    // The stretch of 1 against 0 for the controls gives the search field the spare width when both
    // stand side by side.
    m_toolbarLayout->addWidget(field, 1);

    auto *controls = new QWidget(m_toolbar);
    auto *controlsRow = new QHBoxLayout(controls);
    controlsRow->setContentsMargins(0, 0, 0, 0);
    controlsRow->setSpacing(8);

    m_filterButton = menuButton(QStringLiteral("التصفية"), QStringLiteral("filter_list"), controls);
    // setMenu does not take ownership, so the button is made the menu's parent and deletes it.
    m_filterMenu = new QMenu(m_filterButton);
    // An action group is exclusive by default: ticking one filter unticks the one before, without
    // code here.
    auto *filters = new QActionGroup(m_filterMenu);
    for (const DesktopInventoryFilter filter : desktopInventoryFilters()) {
        QAction *action = m_filterMenu->addAction(desktopInventoryFilterLabel(filter));
        action->setCheckable(true);
        // Only the starting tick is set here, from the filter in force while the toolbar is built.
        // A filter changed by another route, such as a chip, needs its action ticked separately.
        action->setChecked(filter == m_filter);
        filters->addAction(action);
        // triggered comes from the user's choice and not from setChecked, so code can move the
        // tick without calling setFilter again. The filter is captured by value, giving each
        // action its own.
        connect(action, &QAction::triggered, this, [this, filter] { setFilter(filter); });
    }
    m_filterButton->setMenu(m_filterMenu);
    controlsRow->addWidget(m_filterButton);

    m_sortButton = menuButton(QStringLiteral("الفرز"), QStringLiteral("sort"), controls);
    m_sortMenu = new QMenu(m_sortButton);
    // A separate group from the filters, so that choosing an order leaves the filter's tick alone.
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
    // The right is asked once, while the toolbar is built. Without it m_print is not assigned
    // here, so code using it must allow for there being no button; the same goes for m_export
    // below.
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
    // Keeps the buttons packed together at the start when the scroll area is wider than they are.
    controlsRow->addStretch(1);

    m_controlsScroll = sidewaysScroll(controls, m_toolbar);
    // Measured after the optional print and export buttons are in, so the height fits whichever
    // set this user has.
    m_controlsScroll->setFixedHeight(controls->sizeHint().height() + 14);
    m_toolbarLayout->addWidget(m_controlsScroll, 0, Qt::AlignTop);
    // Comes last because both the search field and the controls' scroll area must already exist
    // and be in the layout when it is arranged for the first time.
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
        // The chip gets neither a text nor a tick here; whatever sets them has to reach it through
        // m_chips.
        auto *chip = new QPushButton(row);
        chip->setCheckable(true);
        KorviTheme::setRole(chip, KorviTheme::Role::Chip);
        const DesktopInventoryFilter filter = quick.filter;
        // A checkable button flips its own tick before clicked is emitted, and the chips share no
        // exclusive group. Pressing the active chip therefore unticks it and still calls setFilter
        // with the same filter, so the ticks have to be set again from the filter in force.
        connect(chip, &QPushButton::clicked, this, [this, filter] { setFilter(filter); });
        // Appended in the order of quickFilterChips, so the chip at an index belongs to the entry
        // at that index. Inserting a chip by hand would shift the pairing.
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
    // One line only, so the bar's height does not change with the length of the text.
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
    // An explicit hide outlasts the showing of the page: the bar stays out of sight, and takes no
    // room in its layout, until something shows it.
    bar->hide();
    return bar;
}

QWidget *DesktopInventoryPage::buildKpis()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // The order here is the order of m_kpis, and the tiles are told apart by index alone: 0 is the
    // items, 2 the shortages, 5 the sale value. Reordering the entries means changing the code
    // that fills them in the same way.
    const std::pair<const char16_t *, const char16_t *> tileTexts[] = {
        {u"inventory_2", u"المواد"}, {u"layers", u"الوحدات"},       {u"warning", u"النواقص"},
        {u"event_busy", u"المنتهي"}, {u"payments", u"قيمة الشراء"}, {u"sell", u"قيمة البيع"},
    };
    for (const auto &[icon, label] : tileTexts) {
        auto *tile = new KorviMetricTile(QString::fromUtf16(icon), QString::fromUtf16(label),
                                         QStringLiteral("0"), QColor::fromRgba(KorviTheme::primary), row);
        // Six tiles of at least 150 pixels with five gaps of 10 need 950 pixels. Above that the
        // equal stretches share out the width; below it the row scrolls sideways.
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
    // One page is visible at a time. They are added in the order loading, error, table, cards,
    // empty states, giving indexes 0 to 4.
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
    // The first widget added to a stack becomes its current page, so loading is what shows until
    // another page is chosen.
    m_content->addWidget(loading);

    // Starts without a message; only the title is fixed here. Its retry runs the same load as the
    // refresh button.
    m_errorPanel = new KorviErrorPanel(QString(), m_content);
    m_errorPanel->setTitle(QStringLiteral("تعذر تحميل المخزون"));
    connect(m_errorPanel, &KorviErrorPanel::retryRequested, this, [this] { launch(load()); });
    m_content->addWidget(m_errorPanel);

    // One model serves both the table and the cards, so rows and ticks stay the same when the view
    // changes. No proxy stands in between, which is why a view's row number can be passed straight
    // to itemAt and isTicked.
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
    // A view does not own its delegate; the parent given here is what deletes it.
    m_table->setItemDelegate(new DesktopInventoryTableDelegate(m_table));
    // Qt's own selection is off because the ticks are kept by the model. The current index still
    // moves without it, and the keyboard handling below relies on that.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->verticalHeader()->hide();
    // Each row has the delegate's height, so the view need not ask for size hints row by row.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(DesktopInventoryTableDelegate::rowHeight);
    QHeaderView *header = m_table->horizontalHeader();
    // Without clickable sections the header would not emit sectionClicked, and the tick-all
    // connection below would never run.
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(40);
    // Fixed widths: sizing columns to their contents would measure every
    // row again on each keystroke. The name takes what is left (see
    // fitNameColumn), and the table scrolls sideways when that is too little.
    for (int column = 0; column < Model::ColumnCount; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        // columnWidths is indexed by column number and needs an entry for each column of the
        // model. The barcode column is then sized again: with digits 9 pixels wide it asks for 14
        // × 9 + 22 = 148, and the larger of that and its listed width wins.
        header->resizeSection(column, columnWidths[column]);
    }
    // A barcode is shown whole up to its 14 digits (GTIN-14), with the
    // cell's inner space on both sides.
    header->resizeSection(Model::BarcodeColumn,
                          qMax(columnWidths[Model::BarcodeColumn],
                               m_table->fontMetrics().horizontalAdvance(QString(14, u'8')) + 2 * 8 + 6));
    // These two calls must follow the loop, which makes each column draggable; the tick and action
    // columns are then locked at the width they were given.
    header->setSectionResizeMode(Model::CheckColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(Model::ActionColumn, QHeaderView::Fixed);
    // A scroll area's mouse events arrive at its viewport, not at the view, so a filter on the
    // table alone would miss them.
    m_table->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        // Only the tick column's heading acts; clicks on the others do nothing here.
        if (section == Model::CheckColumn)
            toggleAllRows();
    });
    connect(m_table, &QTableView::clicked, this, &DesktopInventoryPage::handleTableClick);
    korvi::ui::downIntoResults(m_search, m_table);
    // From the keyboard: the arrows move the current row, marked as a click
    // on its name marks it; Enter opens its menu (edit, stock movement) and
    // Space ticks it.
    korvi::ui::answerItemKeys(
        m_table, [this](const QModelIndex &index) { openRowMenu(index.row()); },
        [this](const QModelIndex &index) {
            // Passes the opposite of the row's present tick, so Space both sets and clears it.
            toggleSelection(m_model->itemAt(index.row()), !m_model->isTicked(index.row()));
        });
    // Only the keys' moves are followed, and Tab arriving marks the current
    // row: a click marks its row itself (or ticks it), and the focus put
    // there by the program marks nothing.
    auto keyed = std::make_shared<bool>(false);
    // Qt calls the newest filter first, so the watch notes a key press ahead of any filter put on
    // the table earlier, even one that goes on to swallow the key.
    m_table->installEventFilter(new KeyWatch(m_table, keyed, [this] {
        // The call arrives a turn of the event loop late: the focus may have moved on, and an
        // empty table has no current row. Both are checked before a row is marked.
        const QModelIndex current = m_table->currentIndex();
        if (current.isValid() && m_table->hasFocus())
            focusItem(m_model->itemAt(current.row()));
    }));
    // The selection model exists only since setModel above. Giving the table another model would
    // create a new one, and this connection would not follow.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, keyed](const QModelIndex &current) {
                // Pressing Down on row 3 sets the flag, the view moves to row 4, and row 4 is
                // marked here. A mouse press on row 7 also changes the current row, but with the
                // flag false, so it is left to handleTableClick.
                if (current.isValid() && *keyed)
                    focusItem(m_model->itemAt(current.row()));
            });
    tableColumn->addWidget(m_table);
    tableRow->addWidget(tableCard, 1);
    m_content->addWidget(tablePage);

    m_cards = new QListView(m_content);
    m_cards->setObjectName(QStringLiteral("inventory-cards"));
    m_cards->setModel(m_model);
    // A list view shows a single column of the model. This has to come after setModel, since a
    // column the view's model does not have is ignored. The card handlers use only the index's
    // row, so the column does not matter to them.
    m_cards->setModelColumn(Model::CheckColumn);
    m_cardDelegate = new DesktopInventoryCardDelegate(m_cards);
    m_cards->setItemDelegate(m_cardDelegate);
    m_cards->setSelectionMode(QAbstractItemView::NoSelection);
    m_cards->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lets the view assume one size for the whole list, which keeps long lists quick to lay out.
    // It holds only while the delegate gives each card the same size.
    m_cards->setUniformItemSizes(true);
    m_cards->setFrameShape(QFrame::NoFrame);
    m_cards->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Leaves the viewport unfilled, so the page's background shows between the cards.
    m_cards->viewport()->setAutoFillBackground(false);
    // The buttons on a card are not widgets but are handled by the delegate, which reports the
    // card by index; the item is looked up when the signal arrives.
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
            // Same toggle as a press on the card's tick, so mouse and keyboard end in one method.
            toggleSelection(m_model->itemAt(index.row()), !m_model->isTicked(index.row()));
        });
    m_content->addWidget(m_cards);

    // A stack within the stack: the outer one has a single page for having nothing to show, and
    // this one picks the reason.
    m_empties = new QStackedWidget(m_content);
    // For a search or filter that matches nothing; its button clears both rather than offering to
    // add an item.
    m_emptyFiltered = new KorviEmptyState(
        QStringLiteral("search_off"), QStringLiteral("لا توجد نتائج مطابقة"), QString(),
        QStringLiteral("إلغاء البحث والفلاتر"), [this] { resetSearchAndFilters(); }, m_empties);
    m_empties->addWidget(m_emptyFiltered);
    // For a stock with no items at all; its button opens the same empty editor as manual entry in
    // the header.
    m_emptyStock = new KorviEmptyState(
        QStringLiteral("inventory_2"), QStringLiteral("لا توجد مواد في المخزون"), QString(),
        QStringLiteral("إضافة أول مادة"), [this] { launch(showItemEditor()); }, m_empties);
    m_empties->addWidget(m_emptyStock);
    m_content->addWidget(m_empties);
    return m_content;
}

void DesktopInventoryPage::buildDetail(QBoxLayout *row)
{
    // The layout must already be installed on a widget: parentWidget is null before that, and the
    // divider and panel would be created without a parent.
    QWidget *parent = row->parentWidget();
    m_detailDivider = new QWidget(parent);
    m_detailDivider->setFixedWidth(1);
    // A plain widget paints its palette's window colour only with this switched on; without it the
    // line would be invisible.
    m_detailDivider->setAutoFillBackground(true);
    QPalette dividerPalette = m_detailDivider->palette();
    dividerPalette.setColor(QPalette::Window, QColor::fromRgba(KorviTheme::outline));
    m_detailDivider->setPalette(dividerPalette);
    row->addWidget(m_detailDivider);
    m_detail = new DesktopInventoryDetail(parent);
    // The panel takes the row's height and scrolls inside it only when that
    // is short; the figures' own height never makes the page scroll.
    m_detail->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    // With the vertical size hint ignored, this minimum is the only thing keeping the panel from
    // being squeezed to nothing.
    m_detail->setMinimumHeight(contentMinHeight);
    connect(m_detail, &DesktopInventoryDetail::editRequested, this, [this] {
        // The panel may be showing no item, and the pointer must be tested before it is followed.
        // The item is read at the press, so the editor gets the one on show then, not the one from
        // when the panel was built.
        if (m_detail->item())
            launch(showItemEditor(*m_detail->item()));
    });
    connect(m_detail, &DesktopInventoryDetail::stockMovementRequested, this, [this] {
        if (m_detail->item())
            launch(showStockAdjustment(*m_detail->item()));
    });
    row->addWidget(m_detail);
}
