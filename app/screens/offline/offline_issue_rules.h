#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QTimeZone>

// How the offline centre reads one outbox row: its label, its status and
// whether it is a sale refused for a missing payment method.
class OfflineIssueRules final
{
public:
    OfflineIssueRules() = delete;

    // The Arabic name of an operation type; another type as it is, "-" for none.
    static QString operationLabel(const QJsonValue &operationType);
    // The row's status, "failed" when it has none.
    static QString statusOf(const QJsonObject &issue);
    // The client operation id as text; empty when the row has none.
    static QString operationIdOf(const QJsonObject &issue);
    // The last HTTP status as text; empty when there is none.
    static QString httpStatusText(const QJsonObject &issue);
    // A "sale.create" refused with 422 whose refusal names the field
    // "payment_method" (its "last_error_fields").
    static bool isMissingPaymentMethodIssue(const QJsonObject &issue);

    // The keys the offline centre adds to a sale's row before showing it:
    // the sale's local record, and its first lines' item names with their
    // quantities ({"name", "quantity"}) from the local copy of the stock.
    static constexpr const char *localSaleKey = "local_sale";
    static constexpr const char *itemLinesKey = "item_lines";
    // The key it adds to a stock operation's row: its item's name, from the
    // local copy or the payload.
    static constexpr const char *itemNameKey = "item_name";
    // How many lines of a sale are named on its tile.
    static constexpr int namedLines = 2;

    // Which sale a "sale.create" row is, so that one of several can be told
    // apart: its local number, total, time of sale and items, the parts
    // known joined by " • "; empty for other operations.
    static QString saleSummary(const QJsonObject &issue, const QTimeZone &zone = QTimeZone::systemTimeZone());
};
