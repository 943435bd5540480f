#pragma once

#include "app/screens/management/management_sales_view.h"
#include "app/screens/shell/korvi_module_page_context.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class PharmacyManagementInventoryTab;
class QStackedWidget;

namespace korvi::services {
class PharmacyManagementApi;
}

// The page of the modules "operations" (tab 0, the operations summary) and
// "profile" (tab 4, the pharmacy's profile and its edit). It shows exactly
// one of five tab bodies, the one it was built for: 0 summary, 1 inventory,
// 2 sales, 3 reports, 4 profile; it has no control that changes the tab.
//
// The page owns its management client. A tab's data is read when the tab is
// first shown and kept, with its result or its failure, until the tab is
// reloaded (the refresh button, the shell's Ctrl+R rebuilds the page). Loads
// are numbered per tab: only the newest answer of a tab changes it. A failed
// load shows its sentence until the next reload; there is no retry control.
class PharmacyManagementPage final : public QWidget
{
    Q_OBJECT

public:
    enum Tab {
        DashboardTab = 0,
        InventoryTab = 1,
        SalesTab = 2,
        ReportsTab = 3,
        ProfileTab = 4,
    };
    static constexpr int tabCount = 5;

    enum class LoadState {
        None,
        Pending,
        Failed,
        Loaded,
    };

    // `api` is the page's own client (never shared with another page);
    // `embedded` is kept for the router, the page looks the same either way.
    PharmacyManagementPage(int initialTab, bool embedded,
                           std::shared_ptr<korvi::services::PharmacyManagementApi> api,
                           const KorviModulePageContext &context, QWidget *parent = nullptr);
    ~PharmacyManagementPage() override;

    // The tab clamped to 0..4.
    static int safeInitialTab(int tab);
    int shownTab() const { return safeInitialTab(m_initialTab); }
    bool isEmbedded() const { return m_embedded; }
    // Shows another tab, loading it when it has no load yet; a tab loaded
    // before shows its earlier load.
    void setInitialTab(int tab);

    // --- state, for tests --------------------------------------------------------
    LoadState loadState(int tab) const;
    QString loadError(int tab) const;
    // How many loads of the tab were started.
    int loadCount(int tab) const;
    // No load is pending and no sheet or sale is running.
    bool isIdle() const;
    // The body the tab shows now (its loading, failed or loaded view).
    QWidget *tabBody(int tab) const;
    QStackedWidget *stack() const { return m_stack; }

    // --- operations -------------------------------------------------------------
    // Reloads the shown tab and ends when that load has ended; never fails.
    QCoro::Task<> refresh();
    // Opens the profile's edit dialog; after a save, reports it and reloads.
    QCoro::Task<> showProfileSheet();
    // Opens the new-sale dialog; after a sale, reports it and reloads.
    QCoro::Task<> showNewSaleSheet();

private:
    struct TabLoad
    {
        LoadState state = LoadState::None;
        int sequence = 0;
        int started = 0;
        QString error;
        QJsonObject record;
        QList<QJsonObject> rows;
        // The rows came from this device's copy, not the server.
        bool fromLocalCopy = false;
        // Where the summary's figures came from, when not from the server.
        QString notice;
        // The reports tab's figures, of the reads that answered.
        ManagementReportsFigures reports;
    };
    // What _profileForAction gives: the profile, or the sentence of its failure.
    struct ProfileAnswer
    {
        std::optional<QJsonObject> profile;
        QString error;
    };

    // Starts the tab's load unless it has one (or `force`), and ends with it.
    QCoro::Task<> load(int tab, bool force);
    void loadTab(int tab, bool force = false);
    QCoro::Task<ProfileAnswer> profileForAction();
    void render(int tab);
    QWidget *buildBody(int tab);
    QWidget *createInventoryTab();
    PharmacyManagementInventoryTab *inventoryTab();
    void ensureInventoryLoaded();
    QCoro::Task<> refreshInventoryTab();
    void message(const QString &text);
    void launch(QCoro::Task<> task);

    std::shared_ptr<korvi::services::PharmacyManagementApi> m_api;
    KorviModulePageContext m_context;
    int m_initialTab = 0;
    bool m_embedded = true;
    std::array<TabLoad, tabCount> m_loads;
    std::array<QWidget *, tabCount> m_slots{};
    std::array<QPointer<QWidget>, tabCount> m_bodies{};
    QStackedWidget *m_stack = nullptr;
    bool m_profileSheetOpen = false;
    bool m_saleSheetOpen = false;
};
