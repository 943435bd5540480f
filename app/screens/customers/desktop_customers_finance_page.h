#pragma once

#include "app/desktop/view_models/desktop_customers_finance.h"
#include "app/ui/korvi_page_load.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class DesktopCashSection;
class DesktopCustomerDetails;
class DesktopCustomerFinanceExportService;
class DesktopCustomerTableModel;
class KorviErrorPanel;
class KorviMetricTile;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class ShownPageStack;
class QTableView;

namespace korvi::design {
class KorviLabel;
class KorviSpinner;
} // namespace korvi::design
namespace korvi::services {
class PharmacyManagementApi;
}

// The result of one load: the period's completed sales, the server's
// report (empty when it could not be read), the warnings found on the way
// and the times of the load.
struct DesktopCustomerFinanceBundle
{
    QList<QJsonObject> sales;
    QJsonObject report;
    QStringList warnings;
    QDateTime loadedAt;
    QDateTime from;
    QDateTime to;
    // Its sales or its report came from this device's copy, not the server.
    bool fromLocalCopy = false;
};

// The page of the module "customers": customers' accounts and debts, and
// the period's cash and receipts, all derived from the pharmacy's
// completed sales of the chosen period. It writes nothing to the server.
//
// Loads are numbered and only the newest one changes the page or becomes
// the bundle that Ctrl+E exports. Ctrl+F puts the focus into the search
// field and Ctrl+E exports the section shown; both act anywhere inside the
// page, text fields included. F2 stays with the shell, which opens the
// point of sale through the same access check as the page's buttons.
class DesktopCustomersFinancePage final : public QWidget
{
    Q_OBJECT

public:
    // From this width the table and the details stand side by side (7 to 4).
    static constexpr int sideBySideMinWidth = 1180;

    enum class State {
        Loading,
        Failed,
        Shown,
    };

    // The client may be null (every load then fails with its message); the
    // export service must outlive the page.
    DesktopCustomersFinancePage(std::shared_ptr<korvi::services::PharmacyManagementApi> api,
                                const DesktopCustomerFinanceExportService &exportService,
                                std::function<void()> onNewSale, QWidget *parent = nullptr);
    ~DesktopCustomersFinancePage() override;

    // --- state, for tests ---------------------------------------------------
    State state() const { return m_state; }
    DesktopFinancePeriod period() const { return m_period; }
    DesktopCustomerFilter filter() const { return m_filter; }
    DesktopCustomerSort sort() const { return m_sort; }
    std::optional<QString> selectedKey() const { return m_selectedKey; }
    // The key of the account the details show; empty when none.
    QString shownKey() const;
    int section() const { return m_section; }
    bool isExporting() const { return m_exporting; }
    const std::optional<DesktopCustomerFinanceBundle> &lastBundle() const { return m_lastBundle; }
    int loadSequence() const { return int(m_loads.latest()); }
    QString errorText() const;
    QStringList warnings() const;
    // Label and value of the five cards, in order.
    QList<std::pair<QString, QString>> cardTexts() const;
    bool sideBySide() const;

    QLineEdit *searchField() const { return m_search; }
    QComboBox *periodBox() const { return m_periodBox; }
    QComboBox *filterBox() const { return m_filterBox; }
    QComboBox *sortBox() const { return m_sortBox; }
    QPushButton *clearButton() const { return m_clear; }
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *exportButton() const { return m_export; }
    QPushButton *newSaleButton() const { return m_newSale; }
    QPushButton *sectionButton(int section) const;
    QTableView *customerTable() const { return m_table; }
    DesktopCustomerTableModel *customerModel() const { return m_model; }
    DesktopCustomerDetails *details() const { return m_details; }
    DesktopCashSection *cashSection() const { return m_cash; }
    KorviErrorPanel *errorPanel() const { return m_errorPanel; }
    // The empty list's panel is showing.
    bool showsNoCustomers() const;

    // --- operations ---------------------------------------------------------
    // Starts a load of the current period and waits for it.
    QCoro::Task<> refresh();
    void changePeriod(DesktopFinancePeriod period);
    void clearFilters();
    // Writes the CSV of the section shown (nothing while one runs or before
    // the first load completed).
    QCoro::Task<> exportShown();
    QCoro::Task<> showSale(QJsonObject sale);
    void setSection(int section);
    // Makes the account the shown one, as choosing its row does.
    void chooseAccount(const QString &key);

Q_SIGNALS:
    // After each load that changed the page, and after each export.
    void loadFinished();
    void exportFinished();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildContent();
    QWidget *buildHeader();
    QWidget *buildControls();
    QWidget *buildCustomersSection();
    // The last bundle through the page's search, filter and sort.
    DesktopCustomerFinanceView shownView() const;
    void redraw();
    void redrawCustomers(const DesktopCustomerFinanceView &view);
    void showState(State state);
    void snack(const QString &message, bool error = false);
    void updateExportButton();
    bool handlePageKey(QKeyEvent *event);
    void launch(QCoro::Task<> task);

    std::shared_ptr<korvi::services::PharmacyManagementApi> m_api;
    const DesktopCustomerFinanceExportService &m_exportService;
    std::function<void()> m_onNewSale;

    State m_state = State::Loading;
    DesktopFinancePeriod m_period = DesktopFinancePeriod::ninetyDays;
    DesktopCustomerFilter m_filter = DesktopCustomerFilter::all;
    DesktopCustomerSort m_sort = DesktopCustomerSort::outstandingDescending;
    std::optional<QString> m_selectedKey;
    int m_section = 0;
    bool m_exporting = false;
    std::optional<DesktopCustomerFinanceBundle> m_lastBundle;
    // Set with m_lastBundle: its sales, grouped once.
    std::optional<DesktopCustomerFinanceView> m_loadedView;
    korvi::ui::PageLoads m_loads;
    bool m_applying = false;
    bool m_focusedOnce = false;

    QStackedWidget *m_states = nullptr;
    korvi::design::KorviSpinner *m_spinner = nullptr;
    KorviErrorPanel *m_errorPanel = nullptr;
    QScrollArea *m_scroll = nullptr;
    korvi::design::KorviLabel *m_periodLine = nullptr;
    QPushButton *m_export = nullptr;
    korvi::design::KorviSpinner *m_exportSpinner = nullptr;
    QPushButton *m_newSale = nullptr;
    QWidget *m_warningBanner = nullptr;
    korvi::design::KorviLabel *m_warningText = nullptr;
    QList<KorviMetricTile *> m_cards;
    QLineEdit *m_search = nullptr;
    QComboBox *m_periodBox = nullptr;
    QComboBox *m_filterBox = nullptr;
    QComboBox *m_sortBox = nullptr;
    QPushButton *m_clear = nullptr;
    QPushButton *m_refresh = nullptr;
    QButtonGroup *m_sectionGroup = nullptr;
    ShownPageStack *m_sections = nullptr;
    ShownPageStack *m_customersStack = nullptr;
    QWidget *m_customersBody = nullptr;
    korvi::design::KorviLabel *m_tableCount = nullptr;
    QTableView *m_table = nullptr;
    DesktopCustomerTableModel *m_model = nullptr;
    DesktopCustomerDetails *m_details = nullptr;
    DesktopCashSection *m_cash = nullptr;
};
