#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <memory>

class OrderingCardModel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace korvi::design {
class KorviLabel;
}
namespace korvi::services {
class PharmacyApi;
}

// The page of the module "returns": the pharmacy's return requests to
// warehouses with their state and credit, and "طلب مرتجع", which offers the
// delivered orders and then the return form of the chosen one. The list
// reloads whenever the chooser closes.
class ReturnsPage final : public QWidget
{
    Q_OBJECT

public:
    enum class State {
        Loading,
        Failed,
        Loaded,
    };

    // `api` is the shell's shared client; `embedded` changes nothing here.
    ReturnsPage(std::shared_ptr<korvi::services::PharmacyApi> api, bool embedded, QWidget *parent = nullptr);
    ~ReturnsPage() override;

    static QString emptyText();
    static QString newReturnLabel();

    // Reloads the list (`_refresh`).
    QCoro::Task<> refresh();
    // Loads the delivered orders and opens the chooser; reloads the list when
    // it closes. A press while one runs is ignored.
    QCoro::Task<> chooseOrder();

    State state() const { return m_state; }
    const QList<QJsonObject> &returns() const { return m_returns; }
    QString failureText() const;
    OrderingCardModel *cards() const { return m_cards; }
    QPushButton *newReturnButton() const { return m_newReturn; }
    QPushButton *refreshButton() const { return m_reload; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showState(State state);
    void placeNewReturn();

    std::shared_ptr<korvi::services::PharmacyApi> m_api;
    QList<QJsonObject> m_returns;
    State m_state = State::Loading;
    quint64 m_loadNumber = 0;
    bool m_choosing = false;

    QStackedWidget *m_states = nullptr;
    korvi::design::KorviLabel *m_failure = nullptr;
    QWidget *m_emptyPanel = nullptr;
    OrderingCardModel *m_cards = nullptr;
    QListView *m_list = nullptr;
    QPushButton *m_newReturn = nullptr;
    QPushButton *m_reload = nullptr;
};
