#pragma once

#include "app/models/auth_session.h"
#include "app/screens/overview/desktop_overview_figures.h"
#include "app/ui/korvi_page_load.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace korvi::offline {
class OfflineStatusNotifier;
class OfflineStatusSnapshot;
} // namespace korvi::offline
namespace korvi::services {
class PharmacyManagementApi;
}

// The home dashboard, the page of the module "overview": a greeting toolbar,
// the day's work with quick actions, six key figures, the order and payment
// donuts and the sales trend, four operational lists and the offline sync
// state, for the last 7, 30 or 90 days. It leads to other modules only
// through the shell's open-module callback.
//
// Each load reads the dashboard, the reports, the low-stock and expiring
// items and the sales together through the page's own client; only the
// latest load changes the page. While a load runs the whole page is a
// skeleton.
class DesktopOverviewPage final : public QWidget
{
    Q_OBJECT

public:
    enum class LoadState {
        Loading,
        Failed,
        Loaded,
    };

    static constexpr int toolbarRowMinWidth = 1040;
    static constexpr int dailyRowMinWidth = 980;

    // `status` is the offline runtime's status (the sync panel follows it);
    // null shows the state of a runtime that knows nothing yet.
    DesktopOverviewPage(const AuthSession &session, std::function<void(const QString &)> openModule,
                        bool compact, std::shared_ptr<korvi::services::PharmacyManagementApi> client,
                        korvi::offline::OfflineStatusNotifier *status, QWidget *parent = nullptr);
    ~DesktopOverviewPage() override;

    int period() const { return m_period; }
    LoadState loadState() const { return m_state; }
    const std::optional<korvi::overview::DesktopSnapshot> &snapshot() const { return m_snapshot; }
    QString failureMessage() const { return m_failure; }

    // A different period starts a load for it; the same period does nothing.
    void changePeriod(int days);
    // Loads the current period again.
    void refresh();
    // Shows a snapshot as a finished load would; a load still running no
    // longer changes the page (benchmarks and tests start from a snapshot).
    void showSnapshot(const korvi::overview::DesktopSnapshot &snapshot);

    // "آخر 7 أيام", "آخر 30 يوماً": the selector's text and its menu items.
    static QString periodText(int days);
    // The quick actions' modules the session may open, in table order.
    static QStringList quickActionModules(const AuthSession &session);

    // The sync panel's title, line and colour for a status.
    struct SyncState
    {
        QString title;
        QString line;
        quint32 color = 0;
        bool reachable = false;
    };
    static SyncState syncStateFor(const korvi::offline::OfflineStatusSnapshot &status);

Q_SIGNALS:
    // A load ended and the page shows its content or its failure.
    void loadSettled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void startLoad();
    QCoro::Task<> runLoad(quint64 load, int days);
    void showBody();
    void replaceBody(QWidget *body);
    QString arrangementKey() const;
    void open(const QString &moduleId);

    AuthSession m_session;
    std::function<void(const QString &)> m_openModule;
    bool m_compact;
    std::shared_ptr<korvi::services::PharmacyManagementApi> m_client;
    QPointer<korvi::offline::OfflineStatusNotifier> m_status;

    int m_period = 7;
    korvi::ui::PageLoads m_loads;
    LoadState m_state = LoadState::Loading;
    std::optional<korvi::overview::DesktopSnapshot> m_snapshot;
    QString m_failure;

    QWidget *m_body = nullptr;
    QString m_builtKey;
};
