#pragma once

#include "app/desktop/view_models/desktop_procurement.h"
#include "app/models/auth_session.h"
#include "app/models/ordering_models.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class DesktopProcurementExportService;
class KorviErrorPanel;
class KorviMetricTile;
class ProcurementOrdersModel;
class ProcurementStepCard;
class QBoxLayout;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace korvi::design {
class KorviLabel;
}
namespace korvi::services {
class PharmacyApi;
}

// The page of the module "procurement": every purchase order of the
// pharmacy from all warehouses with the supplier summaries, counts and
// dinar figures of the procurement view, filters and sorts on the device,
// the order detail over the page, shortcuts into the other purchasing
// modules and the CSV export of the rows shown.
//
// A load asks for the orders, the warehouse directory, the returns and the
// statement at once, then for the credit status. Only the orders are
// essential; the others fall back to empty data with a warning line. Loads
// are numbered: only the newest one changes the page and becomes what the
// export writes from. Ctrl+R is a shell key: the page claims it (with
// Ctrl+F and Ctrl+E) while its focus is inside.
class DesktopProcurementPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int sideBySideMinWidth = 1180;
    static constexpr int workflowRowMinWidth = 980;
    static constexpr int supplierColumnWidth = 330;
    static constexpr int supplierTilesShown = 12;

    enum class Content {
        Loading,
        Failed,
        Loaded,
    };

    // What one load gathered.
    struct Bundle
    {
        QList<QJsonObject> orders;
        QList<korvi::models::WarehouseSummary> warehouses;
        QList<QJsonObject> returns;
        QJsonObject statement;
        QJsonObject creditStatus;
        QStringList warnings;
        // Which of the parts that may fail answered: the figures of one
        // that did not are unknown ("—"), never 0.
        bool warehousesRead = true;
        bool returnsRead = true;
        bool statementRead = true;
        bool creditRead = true;
    };

    // The callbacks open the modules "catalog", "cart", "returns",
    // "replenishment", "statement" and "credit" through the shell. Without a
    // session the export is not offered. The export service must outlive
    // the page.
    DesktopProcurementPage(std::shared_ptr<korvi::services::PharmacyApi> api,
                           const DesktopProcurementExportService &exportService,
                           std::function<void()> onOpenCatalog, std::function<void()> onOpenCart,
                           std::function<void()> onOpenReturns, std::function<void()> onOpenReplenishment,
                           std::function<void()> onOpenStatement, std::function<void()> onOpenCredit,
                           std::optional<AuthSession> session, QWidget *parent = nullptr);
    ~DesktopProcurementPage() override;

    // --- operations -----------------------------------------------------------
    // A new load replaces the shown one; the controls keep their values.
    QCoro::Task<> refresh();
    QCoro::Task<> exportCsv();
    // Opens the order's detail over the page and reloads when it closes.
    QCoro::Task<> openOrder(QJsonObject order);
    void setFilter(DesktopProcurementFilter filter);
    void setSort(DesktopProcurementSort sort);
    // None selects every supplier.
    void setWarehouse(std::optional<qint64> warehouseId);
    // Search, filter, sort and supplier back to their start.
    void clearFilters();

    // --- state, for tests -----------------------------------------------------
    Content content() const { return m_content; }
    bool isLoading() const { return m_loading; }
    bool isExporting() const { return m_exporting; }
    bool mayExport() const;
    const std::optional<Bundle> &bundle() const { return m_bundle; }
    // The view of the last good bundle and the controls of this moment.
    DesktopProcurementView view() const;
    DesktopProcurementFilter filter() const { return m_filter; }
    DesktopProcurementSort sort() const { return m_sort; }
    std::optional<qint64> warehouseId() const { return m_warehouseId; }
    QString errorText() const;
    // Label and value of the six cards, in order.
    QList<std::pair<QString, QString>> metricTexts() const;
    KorviMetricTile *creditTile() const;
    // Label and value of each figure tile, in order.
    QList<std::pair<QString, QString>> tileTexts() const;
    QString heroLine() const;
    QString warningText() const;
    bool warningsShown() const;
    // Names of the supplier tiles shown, "جميع المذاخر" first.
    QStringList supplierTileNames() const;
    QString supplierNote() const;
    bool sideBySide() const;
    bool workflowInOneRow() const;

    QLineEdit *searchField() const { return m_search; }
    QComboBox *warehouseDropDown() const { return m_warehouses; }
    QComboBox *sortDropDown() const { return m_sorts; }
    QPushButton *chip(DesktopProcurementFilter filter) const;
    // Null when the session may not export.
    QPushButton *exportButton() const { return m_export; }
    QPushButton *reloadButton() const { return m_reload; }
    QPushButton *clearFiltersButton() const { return m_clearFilters; }
    QTableView *table() const { return m_table; }
    ProcurementOrdersModel *model() const { return m_model; }
    KorviErrorPanel *errorPanel() const { return m_errorPanel; }
    QList<ProcurementStepCard *> workflowSteps() const { return m_steps; }
    // Where the workspace's print button stands when one is placed.
    QHBoxLayout *printSlot() const { return m_printSlot; }

Q_SIGNALS:
    // After every load that changed the page, and after every export.
    void loadFinished();
    void exportFinished();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildWorkspace();
    QWidget *buildHero(QWidget *parent);
    QWidget *buildWorkflow(QWidget *parent);
    QWidget *buildMetrics(QWidget *parent);
    QWidget *buildFilters(QWidget *parent);
    QWidget *buildSupplierPanel(QWidget *parent);
    QWidget *buildOrdersPanel(QWidget *parent);
    void showContent(Content content);
    void redraw();
    void redrawSuppliers(const QList<DesktopSupplierSummary> &suppliers);
    void fillWarehouseDropDown();
    void updateExportButton();
    void updateLayout();
    void showMessage(const QString &text, bool error = false);
    bool handlePageKey(QKeyEvent *event);
    void launch(QCoro::Task<> task);

    std::shared_ptr<korvi::services::PharmacyApi> m_api;
    const DesktopProcurementExportService &m_exportService;
    std::function<void()> m_onOpenCatalog;
    std::function<void()> m_onOpenCart;
    std::function<void()> m_onOpenReturns;
    std::function<void()> m_onOpenReplenishment;
    std::function<void()> m_onOpenStatement;
    std::function<void()> m_onOpenCredit;
    std::optional<AuthSession> m_session;

    std::optional<Bundle> m_bundle;
    Content m_content = Content::Loading;
    quint64 m_loadNumber = 0;
    bool m_loading = false;
    bool m_exporting = false;
    DesktopProcurementFilter m_filter = DesktopProcurementFilter::all;
    DesktopProcurementSort m_sort = DesktopProcurementSort::newest;
    std::optional<qint64> m_warehouseId;
    bool m_fillingControls = false;

    QStackedWidget *m_states = nullptr;
    KorviErrorPanel *m_errorPanel = nullptr;
    QScrollArea *m_scroll = nullptr;
    QHBoxLayout *m_printSlot = nullptr;
    QPushButton *m_reload = nullptr;
    QPushButton *m_export = nullptr;
    korvi::design::KorviLabel *m_heroLine = nullptr;
    QBoxLayout *m_workflowLayout = nullptr;
    QList<ProcurementStepCard *> m_steps;
    QFrame *m_warnings = nullptr;
    korvi::design::KorviLabel *m_warningText = nullptr;
    QBoxLayout *m_metricsLayout = nullptr;
    QList<KorviMetricTile *> m_tiles;
    QLineEdit *m_search = nullptr;
    QComboBox *m_warehouses = nullptr;
    QComboBox *m_sorts = nullptr;
    QPushButton *m_clearFilters = nullptr;
    QList<std::pair<DesktopProcurementFilter, QPushButton *>> m_chips;
    QBoxLayout *m_panelsLayout = nullptr;
    QWidget *m_supplierPanel = nullptr;
    QVBoxLayout *m_supplierTiles = nullptr;
    QList<QPushButton *> m_supplierButtons;
    korvi::design::KorviLabel *m_supplierNote = nullptr;
    QLabel *m_ordersCount = nullptr;
    QStackedWidget *m_ordersBody = nullptr;
    QTableView *m_table = nullptr;
    ProcurementOrdersModel *m_model = nullptr;
};
