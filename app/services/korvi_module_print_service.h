#pragma once

#include "app/models/auth_session.h"
#include "app/models/ordering_models.h"
#include "app/models/team_member.h"
#include "app/services/korvi_print_document.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace korvi::services {
class PharmacyApi;
class PharmacyManagementApi;
class ReplenishmentApi;
class TeamApi;
} // namespace korvi::services

// The modules whose current data prints as one document, in this order.
enum class KorviPrintModule {
    managementOverview,
    inventory,
    sales,
    movements,
    orders,
    orderDetail,
    returns,
    statement,
    credit,
    replenishment,
    policies,
    warehouses,
    team,
    profile,
};

// "KorviPrintModule." and the value's name.
QString toText(KorviPrintModule module);

// Turns one module's current server data into a printable document. It
// reads afresh at every build through clients of its own and neither prints
// nor shares: the module print button hands the document on.
class KorviModulePrintService final
{
public:
    struct Clients
    {
        std::shared_ptr<korvi::services::PharmacyManagementApi> management;
        std::shared_ptr<korvi::services::PharmacyApi> pharmacy;
        std::shared_ptr<korvi::services::ReplenishmentApi> replenishment;
        std::shared_ptr<korvi::services::TeamApi> team;
    };

    // Four new clients over the process's offline runtime.
    KorviModulePrintService();
    // Clients configured by the caller (another server, another scope).
    explicit KorviModulePrintService(Clients clients);

    // The module's document. `pharmacyId`, `pharmacyName` and `session` are
    // read for the team only, `order` (the purchase-order record a screen
    // holds) for the order detail only. Fails with KorviPrintException for an
    // order detail without a record and a team without a pharmacy (before
    // any request), with the client's own error when a read fails, and with
    // korvi::json::FormatError when a list-valued key holds something else.
    QCoro::Task<KorviPrintDocument> build(KorviPrintModule module, std::optional<qint64> pharmacyId = {},
                                          std::optional<QString> pharmacyName = {},
                                          std::optional<QJsonObject> order = {},
                                          std::optional<AuthSession> session = {}) const;

    // ---- The value rules, shared with the report documents.

    // The value's text trimmed; absent, null and blank give `fallback`.
    static QString textOf(const QJsonValue &value, const QString &fallback = QStringLiteral("-"));
    // The value under a dotted key ("warehouse.name_ar"); a step that is not
    // a record ends as absent.
    static QJsonValue valueAt(const QJsonObject &record, QStringView dottedKey);
    // The lenient integer in plain digits.
    static QString integerText(const QJsonValue &value);
    // Grouped dinars with " د.ع".
    static QString amountText(const QJsonValue &value);
    // Local "yyyy-MM-dd HH:mm"; blank "-", a text that is no date unchanged.
    static QString dateTimeText(const QJsonValue &value);
    // The rules above applied to the value under a dotted key.
    static QString textAt(const QJsonObject &record, QStringView dottedKey,
                          const QString &fallback = QStringLiteral("-"));
    static QString integerAt(const QJsonObject &record, QStringView dottedKey);
    static QString amountAt(const QJsonObject &record, QStringView dottedKey);
    // The Arabic label of a replenishment suggestion status, compared
    // exactly; an unknown one named in brackets, none or empty "-".
    static QString _replenishmentStatus(const QJsonValue &status);
    // A purchase-order or return line's quantity with its unit, and its base
    // quantity (read under `baseKey`) on a second line when it differs.
    static QString _quantityLabel(const QJsonObject &line, qint64 quantity, const QString &baseKey);

    // ---- The documents, from the parsed answers of the clients.

    static KorviPrintDocument managementOverviewDocument(const QJsonObject &dashboard,
                                                         const QJsonObject &reports);
    static KorviPrintDocument inventoryDocument(const QList<QJsonObject> &items);
    static KorviPrintDocument salesDocument(const QList<QJsonObject> &sales);
    static KorviPrintDocument movementsDocument(const QJsonObject &reports);
    static KorviPrintDocument ordersDocument(const QList<QJsonObject> &orders);
    static KorviPrintDocument orderDetailDocument(const QJsonObject &order);
    static KorviPrintDocument returnsDocument(const QList<QJsonObject> &returns);
    static KorviPrintDocument statementDocument(const QJsonObject &statement, const QDateTime &issuedAt);
    static KorviPrintDocument creditDocument(const QJsonObject &credit);
    static KorviPrintDocument replenishmentDocument(const QJsonObject &summary,
                                                    const QList<QJsonObject> &suggestions);
    static KorviPrintDocument policiesDocument(const QList<QJsonObject> &policies);
    static KorviPrintDocument warehousesDocument(const QList<korvi::models::WarehouseSummary> &warehouses);
    static KorviPrintDocument teamDocument(const QList<korvi::models::TeamMember> &members,
                                           const std::optional<QString> &pharmacyName);
    static KorviPrintDocument profileDocument(const QJsonObject &profile);

    // The refusals, before any request is made.
    static QString noOrderText();
    static QString noTeamPharmacyText();

private:
    Clients m_clients;
};
