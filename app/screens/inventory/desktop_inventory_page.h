#pragma once

#include "app/desktop/view_models/desktop_inventory.h"
#include "app/models/auth_session.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

class DesktopInventoryCardDelegate;
class DesktopInventoryDetail;
class DesktopInventoryExportService;
class DesktopInventoryTableModel;
class DesktopStocktakeDialog;
class DesktopStocktakeRepository;
struct DesktopStocktakeDraft;
struct DesktopStocktakeLine;
class KorviEmptyState;
class KorviErrorPanel;
class KorviMetricTile;
class QBoxLayout;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTableView;
class QTimer;

namespace korvi::design {
class KorviLabel;
}
namespace korvi::platform {
class Clock;
class PreferencesStore;
} // namespace korvi::platform
namespace korvi::services {
class PharmacyManagementApi;
}

// The page of the module "inventory": the pharmacy's stock list with its
// search, filters, sorts, counts, selection, a table with a detail panel on
// wide screens and cards on narrow ones, and the CSV export of the rows on
// screen.
//
// Loads are numbered and only the newest one changes the page: a slow answer
// of an older filter must not fill the view of a newer one. Typing narrows
// the rows at once and asks the server 220 ms after the last keystroke. F3,
// F4 and Ctrl+R are shell keys; the page claims them, and Ctrl+E, while the
// focus is inside it.
class DesktopInventoryPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int tableMinWidth = 930;
    static constexpr int detailMinWidth = 1280;
    static constexpr int toolbarOneRowMinWidth = 1050;
    static constexpr int searchDelayMs = 220;
    static constexpr int requestLimit = 200;
    // The least height of the table (its heading and two rows and more), or
    // of the cards; below it the page scrolls as a whole.
    static constexpr int contentMinHeight = 160;
    // Below this page height the figures' band gives its room to the rows
    // (the chips above them still count the items by state).
    static constexpr int kpiMinPageHeight = 760;

    enum class Content {
        Loading,
        Failed,
        Table,
        Cards,
        Empty,
    };

    // The client may be null (every load then fails with its message); the
    // export service must outlive the page. Without a session neither the
    // export nor the print is allowed.
    DesktopInventoryPage(std::optional<AuthSession> session, qint64 pharmacyId, QString scopeKey,
                         std::shared_ptr<korvi::services::PharmacyManagementApi> api,
                         const DesktopInventoryExportService &exportService, QWidget *parent = nullptr);
    ~DesktopInventoryPage() override;

    // --- state, for tests and the dialogs that reload the list ---------------
    qint64 pharmacyId() const { return m_pharmacyId; }
    const QString &scopeKey() const { return m_scopeKey; }
    Content content() const;
    DesktopInventoryFilter filter() const { return m_filter; }
    DesktopInventorySort sort() const { return m_sort; }
    const QList<QJsonObject> &loadedItems() const { return m_items->items(); }
    const QSet<qint64> &selectedIds() const { return m_selectedIds; }
    std::optional<qint64> focusedItemId() const { return m_focusedItemId; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> loadError() const { return m_loadError; }
    int loadSequence() const { return m_loadSequence; }
    // No search waits for its pause and the newest load has ended.
    bool isIdle() const;
    bool mayExport() const;
    bool mayPrint() const;
    // The view of this moment, as the rows, the counts and the export read it.
    DesktopInventoryView view() const;
    // Label and value of the six cards, in order, and whether each warns.
    QList<std::pair<QString, QString>> kpiTexts() const;
    // The line that says the figures came from the device's copy (or the
    // server's earlier answer); empty when they are the server's.
    QString sourceNotice() const;
    QList<bool> kpiWarnings() const;
    bool detailShown() const;
    bool toolbarInOneRow() const;
    // The text of the empty state shown; empty when none is.
    QString emptyTitle() const;

    QLineEdit *searchField() const { return m_search; }
    QPushButton *filterButton() const { return m_filterButton; }
    QPushButton *sortButton() const { return m_sortButton; }
    QMenu *filterMenu() const { return m_filterMenu; }
    QMenu *sortMenu() const { return m_sortMenu; }
    // Null when the session may not export.
    QPushButton *exportButton() const { return m_export; }
    QPushButton *refreshButton() const { return m_refresh; }
    // Null when the session may not print.
    QPushButton *printButton() const { return m_print; }
    QPushButton *manualEntryButton() const { return m_manualEntry; }
    QPushButton *bulkEditButton() const { return m_bulkEdit; }
    QPushButton *firstItemButton() const;
    // The menu of the row whose action cell was chosen last; null before.
    QMenu *rowMenu() const { return m_rowMenu; }
    // One item dialog's flow (its dialog, request and reload) is running;
    // the openers wait for it to end.
    bool itemFlowRunning() const { return m_itemFlowRunning; }
    QPushButton *catalogImportButton() const { return m_catalogImport; }
    const QList<QPushButton *> &quickFilters() const { return m_chips; }
    QWidget *selectionBar() const { return m_selectionBar; }
    korvi::design::KorviLabel *selectionText() const { return m_selectionText; }
    QPushButton *clearSelectionButton() const { return m_clearSelection; }
    QTableView *table() const { return m_table; }
    QScrollArea *pageScroll() const { return m_pageScroll; }
    QListView *cards() const { return m_cards; }
    DesktopInventoryTableModel *model() const { return m_model; }
    DesktopInventoryCardDelegate *cardDelegate() const { return m_cardDelegate; }
    DesktopInventoryDetail *detail() const { return m_detail; }
    KorviErrorPanel *errorPanel() const { return m_errorPanel; }
    QPushButton *resetFiltersButton() const;

    // --- operations ---------------------------------------------------------
    // Asks for the list again; the spinner shows unless `silent`.
    QCoro::Task<> load(bool silent = false);
    // What a successful load does with its answer: the list replaces the
    // loaded one and the selection and focus keep only its ids.
    // `capped`: the items may be only the first of the list asked for;
    // `wholeCount` is then the server's count of the whole list, when known.
    void applyLoadedItems(QList<QJsonObject> items, bool capped = false,
                          std::optional<qint64> wholeCount = std::nullopt);
    // Why the figures carry a "+": they count only the first items.
    QString cappedFiguresNote() const;
    // Narrows the rows at once and asks the server once typing pauses.
    void scheduleSearch(const QString &text);
    void setFilter(DesktopInventoryFilter filter);
    void setSort(DesktopInventorySort sort);
    // Ids of 0 and below (items not yet synchronised) are never selected.
    void toggleSelection(const QJsonObject &item, bool selected);
    void focusItem(const QJsonObject &item);
    void clearSelection();
    // The heading's checkbox: every row selected, or none when all are.
    void toggleAllRows();
    // The search, the filter and the sort back to their start, and a load.
    void resetSearchAndFilters();
    QCoro::Task<> exportCsv();
    // The rows on screen as an A4 document through the module print route,
    // whatever paper the stored print settings name.
    QCoro::Task<> printCurrentView();
    // Where the print settings are read; without a store the defaults are.
    void setPreferences(korvi::platform::PreferencesStore *preferences) { m_preferences = preferences; }

    // The dialogs of one item and of the selection. Each sends through the
    // page's client, reports in the page's snack bar and reloads the list
    // after a change; a receipt-managed item's edit goes to its set-up.
    QCoro::Task<> showItemEditor(std::optional<QJsonObject> item = std::nullopt);
    QCoro::Task<> showStockAdjustment(QJsonObject item);
    QCoro::Task<> showReceiptItemSetup(QJsonObject item);
    QCoro::Task<> showBulkUpdate();
    // Opens the action menu of a row of the table.
    void openRowMenu(int row);
    // Opens the stock receipt page; reloads after an applied document.
    QCoro::Task<> showStockReceipt();
    // Opens the central catalogue activation and sends what it answers.
    QCoro::Task<> showCatalogActivation();
    // The catalogue import wizard; a created preview is reported, the list
    // is not reloaded (no stock changed).
    QCoro::Task<> showCatalogImport();
    // Catalogue suggestions: the form and its send, the pharmacy's status
    // list, and the central review desk (the list reloads after it).
    QCoro::Task<> showCatalogSuggestion();
    QCoro::Task<> showCatalogSuggestionsStatus();
    QCoro::Task<> showCatalogAdminReview();
    // A transient message at the foot of the window; nothing once the page
    // is no longer shown.
    void showMessage(const QString &text, bool error = false);

    // --- stocktake (desktop_inventory_page_stocktake.cpp) --------------------
    // Keeps the stocktake draft in `preferences` with times of `clock`, both
    // outliving the page; until then the draft lives in memory.
    void useStocktakeStore(korvi::platform::PreferencesStore &preferences,
                           const korvi::platform::Clock &clock);
    DesktopStocktakeRepository &stocktakeRepository() const;
    bool hasStocktakeDraft() const;
    QPushButton *stocktakeButton() const { return m_stocktakeButton; }
    QCoro::Task<> _openStocktake();
    QCoro::Task<> _loadDraftStatus();

Q_SIGNALS:
    // After each load that changed the page, and after each export.
    void loadFinished();
    void exportFinished();
    void printFinished();
    // When the flow of one of the item dialogs above has ended.
    void itemFlowFinished();
    void draftStatusLoaded();
    // After the stocktake dialog closed (or did not open), and after the
    // differences of a stocktake were applied.
    void stocktakeClosed();
    void stocktakeApplyFinished(int applied, int failed);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildActions();
    void addCatalogSuggestionOpeners(QBoxLayout *row);
    QWidget *buildToolbar();
    QWidget *buildChips();
    QWidget *buildSelectionBar();
    QWidget *buildKpis();
    QWidget *buildContent();
    void buildDetail(QBoxLayout *row);
    void rebuild();
    // With `followIntoView` (after the rows were built again), a marked row
    // that moved is scrolled into view.
    void applySelection(bool followIntoView = false);
    // Scrolls the table (or the cards) and the page so that `row` is in view.
    void revealRow(int row);
    void updateContent();
    void updateToolbarLayout();
    void fitNameColumn();
    void handleTableClick(const QModelIndex &index);
    bool handlePageKey(QKeyEvent *event);
    void launch(QCoro::Task<> task);
    bool beginItemFlow();
    void endItemFlow();
    void initStocktake();
    QPushButton *buildStocktakeButton(QWidget *parent);
    QCoro::Task<> applyStocktake(QPointer<DesktopStocktakeDialog> dialog, DesktopStocktakeDraft draft,
                                 QList<DesktopStocktakeLine> lines);

    std::optional<AuthSession> m_session;
    qint64 m_pharmacyId = 0;
    QString m_scopeKey;
    std::shared_ptr<korvi::services::PharmacyManagementApi> m_api;
    const DesktopInventoryExportService &m_exportService;

    std::shared_ptr<const DesktopInventoryItems> m_items;
    // A load has succeeded: the summary tiles show figures.
    bool m_figuresKnown = false;
    // The last answer held only the first items, of m_wholeCount when known.
    bool m_capped = false;
    std::optional<qint64> m_wholeCount;
    DesktopInventoryFilter m_filter = DesktopInventoryFilter::all;
    DesktopInventorySort m_sort = DesktopInventorySort::productName;
    QSet<qint64> m_selectedIds;
    std::optional<qint64> m_focusedItemId;
    bool m_loading = true;
    std::optional<QString> m_loadError;
    int m_loadSequence = 0;
    int m_finishedSequence = 0;
    bool m_focusedOnce = false;

    QTimer *m_searchDebounce = nullptr;
    QWidget *m_toolbar = nullptr;
    QBoxLayout *m_toolbarLayout = nullptr;
    QScrollArea *m_controlsScroll = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_filterButton = nullptr;
    QPushButton *m_sortButton = nullptr;
    QMenu *m_filterMenu = nullptr;
    QMenu *m_sortMenu = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_print = nullptr;
    QPushButton *m_manualEntry = nullptr;
    QPushButton *m_bulkEdit = nullptr;
    korvi::platform::PreferencesStore *m_preferences = nullptr;
    QMenu *m_rowMenu = nullptr;
    QScrollArea *m_pageScroll = nullptr;
    QWidget *m_kpiBand = nullptr;
    korvi::design::KorviLabel *m_sourceNotice = nullptr;
    bool m_itemFlowRunning = false;
    QPushButton *m_catalogImport = nullptr;
    QList<QPushButton *> m_chips;
    QWidget *m_selectionBar = nullptr;
    korvi::design::KorviLabel *m_selectionText = nullptr;
    QPushButton *m_clearSelection = nullptr;
    QList<KorviMetricTile *> m_kpis;
    QStackedWidget *m_content = nullptr;
    KorviErrorPanel *m_errorPanel = nullptr;
    QTableView *m_table = nullptr;
    QListView *m_cards = nullptr;
    DesktopInventoryTableModel *m_model = nullptr;
    DesktopInventoryCardDelegate *m_cardDelegate = nullptr;
    DesktopInventoryDetail *m_detail = nullptr;
    QWidget *m_detailDivider = nullptr;
    QWidget *m_lowerRow = nullptr;
    QStackedWidget *m_empties = nullptr;
    KorviEmptyState *m_emptyFiltered = nullptr;
    KorviEmptyState *m_emptyStock = nullptr;
    struct StocktakeState;
    std::unique_ptr<StocktakeState> m_stocktake;
    QPushButton *m_stocktakeButton = nullptr;
};
