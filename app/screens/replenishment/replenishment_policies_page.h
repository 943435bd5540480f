#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonObject>

#include <memory>

class KorviEmptyState;
class PolicyRowModel;
class QHBoxLayout;
class QListView;
class QStackedWidget;

namespace korvi::services {
class ReplenishmentApi;
}

// The per-item replenishment policies, pushed over the whole window by the
// smart purchase page with its client. Rows of items linked to the
// catalogue open the editor; a save sends only the settings that changed.
class ReplenishmentPoliciesPage final : public QDialog
{
    Q_OBJECT

public:
    enum class State {
        Loading,
        Failed,
        Empty,
        Listed,
    };

    ReplenishmentPoliciesPage(std::shared_ptr<korvi::services::ReplenishmentApi> api,
                              QWidget *parent = nullptr);
    ~ReplenishmentPoliciesPage() override;

    static QString title();
    static QString unchangedText();
    static QString savedText();
    static QString savedNotRefreshedText();

    // Loads the rows anew.
    QCoro::Task<> refresh();
    // Opens the editor for the row and saves its changes. Nothing happens
    // while a save runs, or for a row that may not be edited.
    QCoro::Task<> edit(int row);

    State state() const { return m_state; }
    bool isSaving() const { return m_saving; }
    QString failureText() const { return m_failureText; }
    PolicyRowModel *model() const { return m_model; }
    QListView *listView() const { return m_list; }
    KorviEmptyState *panel() const { return m_panel; }
    // The title bar's row, where the module print button stands at the end.
    QHBoxLayout *titleRow() const { return m_titleRow; }

private:
    QCoro::Task<bool> load();
    void showPanel(KorviEmptyState *panel, State state);

    std::shared_ptr<korvi::services::ReplenishmentApi> m_api;
    State m_state = State::Loading;
    QString m_failureText;
    quint64 m_loadNumber = 0;
    bool m_saving = false;

    QStackedWidget *m_states = nullptr;
    QWidget *m_panelHolder = nullptr;
    KorviEmptyState *m_panel = nullptr;
    PolicyRowModel *m_model = nullptr;
    QListView *m_list = nullptr;
    QHBoxLayout *m_titleRow = nullptr;
};
