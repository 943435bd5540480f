#pragma once

#include "app/models/ordering_models.h"
#include "app/screens/ordering/ordering_state_stack.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QListView;
class QPushButton;
class WarehouseListModel;
namespace korvi::design {
class KorviLabel;
}
namespace korvi::services {
class PharmacyApi;
}

// The approved drug warehouses the pharmacy buys from, searchable by name or
// region. Inside the shell (embedded) choosing one runs onWarehouseSelected
// and the page stays as it is; as the catalogue's picker (not embedded, no
// callback) it has its own title bar with a back control and announces the
// choice with warehouseChosen.
class WarehousesPage final : public QWidget
{
    Q_OBJECT

public:
    using State = OrderingStateStack::State;

    WarehousesPage(std::shared_ptr<korvi::services::PharmacyApi> api, bool embedded,
                   std::function<void(const korvi::models::WarehouseSummary &)> onWarehouseSelected = {},
                   QWidget *parent = nullptr);
    ~WarehousesPage() override;

    static QString title();

    // Starts a load with the trimmed search text; only the latest load
    // changes the page.
    void load();
    bool isLoading() const { return m_loading; }
    State state() const { return m_body->state(); }
    int loadSequence() const { return m_sequence; }
    QString errorText() const { return m_errorText; }

    QLineEdit *searchField() const { return m_search; }
    QPushButton *searchButton() const { return m_searchButton; }
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *backButton() const { return m_back; }
    // The module print button in the picker's title bar; null in the browser.
    QWidget *printButtonPlace() const { return m_printPlace; }
    korvi::design::KorviLabel *countLabel() const { return m_count; }
    QListView *listView() const { return m_list; }
    WarehouseListModel *model() const { return m_model; }
    OrderingStateStack *body() const { return m_body; }

Q_SIGNALS:
    // The picker's choice (only without onWarehouseSelected).
    void warehouseChosen(const korvi::models::WarehouseSummary &warehouse);
    // The picker's back control.
    void closeRequested();

private:
    QCoro::Task<> loadTask(int sequence, QString query);
    void select(int row);
    void showState();

    std::shared_ptr<korvi::services::PharmacyApi> m_api;
    std::function<void(const korvi::models::WarehouseSummary &)> m_onWarehouseSelected;
    QLineEdit *m_search;
    QPushButton *m_searchButton;
    QPushButton *m_refresh;
    QPushButton *m_back = nullptr;
    QWidget *m_printPlace = nullptr;
    korvi::design::KorviLabel *m_count;
    QListView *m_list;
    WarehouseListModel *m_model;
    OrderingStateStack *m_body;
    int m_sequence = 0;
    bool m_loading = true;
    QString m_errorText;
};
