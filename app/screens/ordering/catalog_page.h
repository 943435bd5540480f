#pragma once

#include "app/models/ordering_models.h"
#include "app/screens/ordering/ordering_state_stack.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CatalogOfferModel;
class CatalogOfferView;
class QLineEdit;
class QPushButton;
namespace korvi::design {
class KorviLabel;
}
namespace korvi::services {
class PharmacyApi;
}

// The module "catalog": the offers of the approved warehouses, searched by
// name, scientific name or a scanned barcode, narrowed to one warehouse or
// by a quick chip, and added to the order cart one unit per press.
class CatalogPage final : public QWidget
{
    Q_OBJECT

public:
    using State = OrderingStateStack::State;

    // The quick chips: label and the search text it sets.
    struct QuickChip
    {
        QString label;
        QString value;
    };
    static const QList<QuickChip> &quickChips();

    // `onCartChanged` runs after every addition the server accepted.
    CatalogPage(std::shared_ptr<korvi::services::PharmacyApi> api, qint64 pharmacyId,
                std::function<void()> onCartChanged, QWidget *parent = nullptr);
    ~CatalogPage() override;

    // Shows only this warehouse's offers, selects "الكل" and loads; the
    // typed search stays.
    void applyWarehouseFilter(const korvi::models::WarehouseSummary &warehouse);
    // Sets the quick value and the search text and loads.
    void applyQuickSearch(const QString &value);
    // Starts a load; only the latest load changes the page.
    void load();

    bool isLoading() const { return m_loading; }
    State state() const { return m_body->state(); }
    int loadSequence() const { return m_sequence; }
    QString errorText() const { return m_errorText; }
    QString quickValue() const { return m_quickValue; }
    const std::optional<korvi::models::WarehouseSummary> &warehouseFilter() const { return m_filter; }

    QLineEdit *searchField() const { return m_search; }
    QPushButton *scanIconButton() const { return m_scanIcon; }
    QPushButton *searchButton() const { return m_searchButton; }
    QPushButton *scanButton() const { return m_scan; }
    QPushButton *warehouseButton() const { return m_warehouse; }
    QPushButton *refreshButton() const { return m_refresh; }
    QWidget *banner() const { return m_banner; }
    korvi::design::KorviLabel *bannerLabel() const { return m_bannerText; }
    QPushButton *clearFilterButton() const { return m_clearFilter; }
    const QList<QPushButton *> &chips() const { return m_chips; }
    korvi::design::KorviLabel *countLabel() const { return m_count; }
    CatalogOfferView *offerView() const { return m_view; }
    CatalogOfferModel *model() const { return m_model; }
    OrderingStateStack *body() const { return m_body; }

Q_SIGNALS:
    // Every load's answer as it arrives, also one a newer load superseded
    // (which changes nothing): a test waits for a late answer by it.
    void loadAnswered(int sequence);

private:
    QCoro::Task<> loadTask(int sequence, QString query, std::optional<qint64> warehouseId);
    QCoro::Task<> addTask(korvi::models::CatalogItem offer);
    QCoro::Task<> chooseWarehouseTask();
    QCoro::Task<> scanTask();
    void add(int row);
    void clearWarehouseFilter();
    void showFilter();
    void showState();

    std::shared_ptr<korvi::services::PharmacyApi> m_api;
    qint64 m_pharmacyId;
    std::function<void()> m_onCartChanged;

    QLineEdit *m_search;
    QPushButton *m_scanIcon;
    QPushButton *m_searchButton;
    QPushButton *m_refresh;
    QPushButton *m_scan;
    QPushButton *m_warehouse;
    QWidget *m_banner;
    korvi::design::KorviLabel *m_bannerText;
    QPushButton *m_clearFilter;
    QList<QPushButton *> m_chips;
    korvi::design::KorviLabel *m_count;
    CatalogOfferView *m_view;
    CatalogOfferModel *m_model;
    OrderingStateStack *m_body;

    int m_sequence = 0;
    bool m_loading = true;
    QString m_errorText;
    QString m_quickValue;
    std::optional<korvi::models::WarehouseSummary> m_filter;
};
