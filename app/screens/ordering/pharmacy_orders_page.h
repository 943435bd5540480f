#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <utility>

class KorviErrorPanel;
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

// The page of the module "orders": every purchase order of the pharmacy,
// in the server's order, with five status chips that filter the loaded list
// on the device. A click on an order opens its detail; when the detail
// closes, the list reloads. The page has its own ordering client.
class PharmacyOrdersPage final : public QWidget
{
    Q_OBJECT

public:
    enum class State {
        Loading,
        Failed,
        Loaded,
    };

    // `embedded` is the shell's flag; the page looks the same either way.
    PharmacyOrdersPage(bool embedded, std::shared_ptr<korvi::services::PharmacyApi> api,
                       QWidget *parent = nullptr);
    ~PharmacyOrdersPage() override;

    // The chips: label and status value, in order.
    static QList<std::pair<QString, QString>> filters();
    static QString emptyText();

    // Reloads the list; ends when the new load has finished.
    QCoro::Task<> refresh();
    // Opens the order's detail over the page and reloads the list when it closes.
    QCoro::Task<> openOrder(qint64 orderId);

    State state() const { return m_state; }
    QString filter() const { return m_filter; }
    // Chooses a chip's value; the loaded list is filtered again, nothing is requested.
    void setFilter(const QString &value);
    // The loaded orders that the selected chip keeps.
    QList<QJsonObject> visibleOrders() const;
    QString errorText() const;

    QPushButton *chip(const QString &value) const;
    QListView *list() const { return m_list; }
    OrderingCardModel *cards() const { return m_cards; }

private:
    QWidget *buildHeader();
    QWidget *buildChips();
    void showState(State state);
    void redraw();

    std::shared_ptr<korvi::services::PharmacyApi> m_api;
    QString m_filter = QStringLiteral("all");
    QList<QJsonObject> m_orders;
    State m_state = State::Loading;
    quint64 m_loadNumber = 0;

    QList<std::pair<QString, QPushButton *>> m_chips;
    QStackedWidget *m_states = nullptr;
    KorviErrorPanel *m_error = nullptr;
    korvi::design::KorviLabel *m_empty = nullptr;
    OrderingCardModel *m_cards = nullptr;
    QListView *m_list = nullptr;
};
