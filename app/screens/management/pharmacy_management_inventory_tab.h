#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
struct KorviModulePageContext;

namespace korvi::services {
class PharmacyManagementApi;
}

// The inventory tab of the pharmacy management page: the pharmacy's stock
// list with a search and two filters, and the page's stock actions (adding
// an item from the central catalogue or by hand, a scanned barcode, a stock
// movement, an item's edit or its set-up after a supplier delivery, the
// delivery document's receipt).
//
// Loads are numbered: only the newest answer changes the list, so a slow
// answer to an older search never replaces a newer one. Every wait checks
// that the tab still stands before it touches it; the client (the page's)
// must outlive the tab.
class PharmacyManagementInventoryTab final : public QWidget
{
    Q_OBJECT

public:
    enum class LoadState {
        None,
        Loading,
        Failed,
        Loaded,
    };

    static constexpr int expiringWindowDays = 90;
    // The stock lookup of a scanned code asks for this many items.
    static constexpr int scanLookupLimit = 20;

    PharmacyManagementInventoryTab(korvi::services::PharmacyManagementApi &api,
                                   KorviModulePageContext &context, QWidget *parent = nullptr);
    ~PharmacyManagementInventoryTab() override;

    // Reloads with the current search and filters; never fails.
    QCoro::Task<> refresh();
    // The first load, once: a second call does nothing.
    void ensureLoaded();

    // --- the stock actions (none fails to its caller) ---------------------
    QCoro::Task<> showAddSourceSheet();
    QCoro::Task<> showAddInventorySheet(QString scannedBarcode = {});
    QCoro::Task<> resolveCentralCatalogProduct(QJsonObject product, QString scannedBarcode = {});
    QCoro::Task<> handleInventoryBarcodeScan();
    QCoro::Task<> showAdjustStockSheet(QJsonObject item);
    QCoro::Task<> showEditInventorySheet(QJsonObject item);
    QCoro::Task<> showReceiptItemSetupSheet(QJsonObject item);
    QCoro::Task<> showStockReceipt();

    // --- state, for the page and for tests --------------------------------
    LoadState loadState() const { return m_state; }
    const QList<QJsonObject> &items() const { return m_items; }
    const QString &loadError() const { return m_error; }
    const QString &query() const { return m_query; }
    bool lowStockOnly() const { return m_lowStockOnly; }
    std::optional<int> expiringDays() const { return m_expiringDays; }

    QLineEdit *searchField() const { return m_search; }
    QPushButton *lowStockChip() const { return m_lowStockChip; }
    QPushButton *expiringChip() const { return m_expiringChip; }
    QPushButton *receiptButton() const { return m_receipt; }
    QPushButton *scanButton() const { return m_scan; }
    QPushButton *addButton() const { return m_add; }
    // The place of the inventory module's print button in the controls row,
    // between the search and the receipt button; empty until one is put in.
    QHBoxLayout *printButtonSlot() const { return m_printSlot; }
    // The item cards in the list's order.
    QList<QWidget *> itemCards() const;

Q_SIGNALS:
    // After every load that changed the tab.
    void loadFinished();
    // The operations summary no longer matches the stock (an item was added
    // or activated): the page reloads it.
    void dashboardReloadRequested();

private:
    // What one load asks.
    struct Request
    {
        QString query;
        QString barcode;
        bool lowStock = false;
        std::optional<int> expiringDays;
    };

    QWidget *buildControls();
    QWidget *buildFilters();
    QWidget *itemCard(const QJsonObject &item, QWidget *parent);
    void showState();
    void setQuery(const QString &query);
    void message(const QString &text, bool error = false);
    void launch(QCoro::Task<> task);

    QCoro::Task<> load(Request request);
    // The three reloads of the tab.
    QCoro::Task<> filteredReload();
    QCoro::Task<> searchReload();
    QCoro::Task<> showInventoryForCatalogProduct(QJsonObject product, QString scannedBarcode);
    QCoro::Task<> showAlreadyActiveCentralProduct(QJsonObject product, QString scannedBarcode);
    QCoro::Task<std::optional<QString>> scan();

    korvi::services::PharmacyManagementApi &m_api;
    bool m_compact = false;
    bool m_loadedOnce = false;
    int m_loadSequence = 0;
    LoadState m_state = LoadState::None;
    QList<QJsonObject> m_items;
    QString m_error;
    // Where the listed stock came from, when not from the server.
    QString m_notice;
    QString m_query;
    bool m_lowStockOnly = false;
    std::optional<int> m_expiringDays;

    QLineEdit *m_search = nullptr;
    QHBoxLayout *m_printSlot = nullptr;
    QPushButton *m_receipt = nullptr;
    QPushButton *m_scan = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_lowStockChip = nullptr;
    QPushButton *m_expiringChip = nullptr;
    QStackedWidget *m_views = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_failed = nullptr;
    QWidget *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listColumn = nullptr;
};
