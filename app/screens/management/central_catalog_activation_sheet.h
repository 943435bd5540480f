#pragma once

#include "app/screens/management/management_inventory_sheets.h"
#include "app/services/pharmacy_management_api.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonObject>
#include <QString>
#include <QWidget>

class QPushButton;

// A central product's reading shared by the inventory tab and its sheets.
// Its flags ("already_active", "is_active") are read by
// korvi::json::asBool(value, false) everywhere.
namespace korvi::catalog {
// The code a product was found by: its matched barcode (or that of its
// "barcode_match"), else the scanned code; trimmed, empty when none.
QString matchedBarcode(const QJsonObject &product, const QString &scannedBarcode);
} // namespace korvi::catalog

// The summary box of a central product: its name, its details, the code it
// was scanned by and, when that differs, its primary code.
class CentralProductSummary final : public QWidget
{
    Q_OBJECT

public:
    CentralProductSummary(const QJsonObject &product, const QString &scannedBarcode,
                          QWidget *parent = nullptr);
};

// Activates a central product in the pharmacy's stock with the pharmacy's
// own prices, quantity and alert level. Online only; it reports inside the
// sheet and closes Accepted once the product was activated.
class CentralCatalogActivationSheet final : public ManagementSheet
{
    Q_OBJECT

public:
    CentralCatalogActivationSheet(korvi::services::PharmacyManagementApi &api, const QJsonObject &product,
                                  const QString &scannedBarcode, QWidget *parent = nullptr);

protected:
    bool check() override;
    QCoro::Task<> save() override;
    QString failureSentence() const override;

private:
    korvi::services::PharmacyManagementApi &m_api;
    QJsonObject m_product;
    korvi::services::CatalogActivationRequest m_request;
};

// A scanned or picked product that the pharmacy already stocks: its summary,
// whether its item is active, and its quantity and price.
class CentralProductAlreadyActiveDialog final : public QDialog
{
    Q_OBJECT

public:
    CentralProductAlreadyActiveDialog(const QJsonObject &product, const QString &scannedBarcode,
                                      QWidget *parent = nullptr);

    QString stateText() const { return m_state; }
    QPushButton *showButton() const { return m_show; }

private:
    QString m_state;
    QPushButton *m_show = nullptr;
};
