#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QWidget>

#include <functional>
#include <memory>

class KorviEmptyState;
class QHBoxLayout;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class ReplenishmentPlanCard;

namespace korvi::design {
class KorviLabel;
}
namespace korvi::services {
class ReplenishmentApi;
}

// The page of the module "replenishment": the pharmacy's replenishment
// summary and its latest purchase plan, which the server computes. The user
// has the server calculate, approve or cancel a plan, turns an approved plan
// into cart lines, and opens the per-item policies.
//
// Every change goes through one runner (`run`): one action at a time, a
// message, then a fresh summary. When a change's answer did not arrive, the
// runner reads the plan back to learn whether it took effect; it never
// sends the change again.
class SmartPurchasePage final : public QWidget
{
    Q_OBJECT

public:
    enum class State {
        Loading,
        Failed,
        Loaded,
    };

    using Action = std::function<QCoro::Task<QJsonObject>()>;
    using Reconcile = std::function<QCoro::Task<bool>()>;

    // `api` is the page's own client (handed on to the policies page);
    // `cartChanged` is the shell's cart refresh, run after a plan became
    // cart lines.
    SmartPurchasePage(std::shared_ptr<korvi::services::ReplenishmentApi> api,
                      std::function<void()> cartChanged, QWidget *parent = nullptr);
    ~SmartPurchasePage() override;

    static QString successText();
    static QString confirmedText();
    static QString refreshFailedText();
    static QString uncertainSuffix();
    static QString failedText();

    // Loads the summary anew; the page shows its loading state meanwhile.
    QCoro::Task<> refresh();
    // The calculation sheet, then the calculation through the runner.
    QCoro::Task<> calculate();
    // Each asks first, then runs the change with a read-back of the plan's
    // expected status for an uncertain outcome.
    QCoro::Task<> approve(QString publicId);
    QCoro::Task<> addToCart(QString publicId);
    QCoro::Task<> cancel(QString publicId);
    // The per-item policies, over the whole window.
    QCoro::Task<> openPolicies();

    // True when `action` is known to have succeeded. Refuses (false, nothing
    // shown) while another action runs.
    QCoro::Task<bool> run(Action action, Reconcile reconcile = {});
    // Whether the server now shows the plan with that status.
    QCoro::Task<bool> hasSuggestionStatus(QString publicId, QString expectedStatus);
    // True only when the user confirmed; false at once while busy.
    QCoro::Task<bool> confirmAction(QString confirmLabel, QString message, QString title);

    State state() const { return m_state; }
    bool isBusy() const { return m_busy; }
    const QJsonObject &summary() const { return m_summary; }
    QString failureText() const { return m_failureText; }
    // The plan's card, or null when no plan is shown.
    ReplenishmentPlanCard *planCard() const { return m_card; }
    // The "no plan" panel, or null while a plan is shown.
    KorviEmptyState *emptyPlan() const { return m_emptyPlan; }
    KorviEmptyState *failurePanel() const { return m_failurePanel; }
    QWidget *warningCard() const { return m_warning; }
    korvi::design::KorviLabel *lowStockValue() const { return m_lowStock; }
    korvi::design::KorviLabel *unlinkedValue() const { return m_unlinked; }
    QPushButton *policiesButton() const { return m_policies; }
    QPushButton *refreshButton() const { return m_reload; }
    // The row of the plan's section header, where the module print button
    // stands before the policies button.
    QHBoxLayout *printRow() const { return m_printRow; }

private:
    QCoro::Task<bool> load();
    void showLoaded();
    void setBusy(bool busy);
    void say(const QString &text, bool error = false);

    std::shared_ptr<korvi::services::ReplenishmentApi> m_api;
    std::function<void()> m_cartChanged;
    QJsonObject m_summary;
    QString m_failureText;
    State m_state = State::Loading;
    quint64 m_loadNumber = 0;
    bool m_busy = false;

    QStackedWidget *m_states = nullptr;
    QWidget *m_failedHolder = nullptr;
    KorviEmptyState *m_failurePanel = nullptr;
    QWidget *m_warning = nullptr;
    korvi::design::KorviLabel *m_lowStock = nullptr;
    korvi::design::KorviLabel *m_unlinked = nullptr;
    QHBoxLayout *m_printRow = nullptr;
    QPushButton *m_policies = nullptr;
    QPushButton *m_reload = nullptr;
    QVBoxLayout *m_planHolder = nullptr;
    ReplenishmentPlanCard *m_card = nullptr;
    KorviEmptyState *m_emptyPlan = nullptr;
};
