/*
 * Derives a credit status from data already in hand, with no request and no shared state, so the
 * result depends only on the orders, the statement and the given time. The statement yields the
 * policy figures. The orders are then reduced to open invoices and their total, which fills in
 * what the policy does not state. Small readers in front of this absorb missing keys, nulls and
 * alternative key names. The order matters: used is settled before limit, and limit before
 * available, since each may be derived from the one before.
 */
#include "app/services/pharmacy_credit_compatibility.h"

#include "app/models/iso_time.h"
#include "app/models/json_readers.h"
#include "app/models/checked_arithmetic.h"

#include <QJsonArray>
#include <QStringList>

#include <limits>
#include <optional>

namespace korvi::services {

namespace {

// Largest remaining amount one invoice may carry. Two invoices at this ceiling already sum to
// 2^63, one past the qint64 maximum, so the total still needs saturatingAdd.
constexpr qint64 remainingCeiling = qint64(1) << 62;

// A missing key reads as undefined, so it counts the same as an explicit null. Zero, false and an
// empty string are present and stop a fallback.
bool isPresent(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

// The first of `values` that is present and not null.
std::optional<QJsonValue> firstPresent(std::initializer_list<QJsonValue> values)
{
    for (const QJsonValue &value : values) {
        if (isPresent(value))
            return value;
    }
    return std::nullopt;
}

// The first present key decides, even when it holds 0; later keys are then not consulted.
std::optional<qint64> optionalInt(const QJsonObject &source, const QStringList &keys)
{
    for (const QString &key : keys) {
        const QJsonValue value = source.value(key);
        if (isPresent(value))
            return json::asInt(value);
    }
    return std::nullopt;
}

// Unlike optionalInt, a value that is no recognisable flag does not end the search:
// "credit_enabled": "maybe" with "enabled": "yes" gives true.
std::optional<bool> flagOf(const QJsonObject &source, const QStringList &keys)
{
    for (const QString &key : keys) {
        if (!source.contains(key))
            continue;
        const QJsonValue value = source.value(key);
        if (value.isBool())
            return value.toBool();
        const QString text = json::text(value).trimmed().toLower();
        if (text == u"1" || text == u"true" || text == u"yes")
            return true;
        if (text == u"0" || text == u"false" || text == u"no")
            return false;
    }
    return std::nullopt;
}

// Anything but an object becomes an empty one, so nested lookups on malformed input simply find
// nothing.
QJsonObject objectOf(const QJsonValue &value)
{
    return value.isObject() ? value.toObject() : QJsonObject();
}

// Normalised for comparison with lower-case words; an absent value gives an empty string, which
// equals none of them.
QString wordOf(const QJsonValue &value)
{
    return isPresent(value) ? json::text(value).trimmed().toLower() : QString();
}

} // namespace

QString pharmacyCreditCompatibilityNotice()
{
    return QStringLiteral("تم احتساب الائتمان من كشف الحساب والطلبات لأن مسار الائتمان المنفصل غير منشور على "
                          "الخادم.");
}

QJsonObject buildPharmacyCreditCompatibility(const QList<QJsonObject> &orders, const QJsonObject &statement,
                                             const QDateTime &now)
{
    const QJsonObject summary = objectOf(statement.value(QStringLiteral("summary")));
    const QJsonObject credit = objectOf(statement.value(QStringLiteral("credit")));
    QJsonObject policySource;
    // The first non-empty object is taken whole. Fields are not merged across candidates, so a
    // sparse "policy" hides fuller figures in "credit".
    for (const QJsonObject &candidate : {objectOf(statement.value(QStringLiteral("policy"))),
                                         objectOf(statement.value(QStringLiteral("credit_policy"))),
                                         objectOf(credit.value(QStringLiteral("policy"))), credit}) {
        if (!candidate.isEmpty()) {
            policySource = candidate;
            break;
        }
    }

    QJsonArray openInvoices;
    qint64 openTotal = 0;
    for (const QJsonObject &order : orders) {
        const QJsonObject invoice = objectOf(order.value(QStringLiteral("invoice")));
        const QString paymentMethod = wordOf(firstPresent({order.value(QStringLiteral("payment_method")),
                                                           invoice.value(QStringLiteral("payment_method"))})
                                                 .value_or(QJsonValue()));
        QString creditState = wordOf(invoice.value(QStringLiteral("credit_state")));
        // A credit state of "overdue" or "within_terms" keeps an order even when its payment
        // method is something else.
        if (paymentMethod != u"credit" && creditState != u"overdue" && creditState != u"within_terms")
            continue;
        const QString status = wordOf(order.value(QStringLiteral("status")));
        if (status == u"cancelled" || status == u"rejected")
            continue;

        // The invoice's figure wins over the order's, the reverse of the payment method lookup
        // above.
        const auto amountOf = [&](const QString &key) {
            return json::asInt(firstPresent({invoice.value(key), order.value(key)}).value_or(QJsonValue()));
        };
        const qint64 total = amountOf(QStringLiteral("total_iqd"));
        const qint64 paid = amountOf(QStringLiteral("paid_iqd"));
        const std::optional<QJsonValue> remainingValue = firstPresent(
            {invoice.value(QStringLiteral("remaining_iqd")), invoice.value(QStringLiteral("outstanding_iqd")),
             order.value(QStringLiteral("remaining_iqd"))});
        // A stated remainder wins over the computed one, even when it is 0. Otherwise total 50000
        // with paid 20000 leaves 30000, while paid 60000 gives -10000, clamped to 0 and skipped
        // below.
        const qint64 remaining = std::clamp<qint64>(remainingValue ? json::asInt(*remainingValue)
                                                                   : saturatingSubtract(total, paid),
                                                    0, remainingCeiling);
        if (remaining < 1)
            continue;

        const QJsonValue due =
            firstPresent({invoice.value(QStringLiteral("due_at")), order.value(QStringLiteral("due_at"))})
                .value_or(QJsonValue());
        // A state given by the invoice is kept even if the due date has passed. Without one, a
        // missing or unreadable date, or one equal to now, counts as "within_terms".
        if (creditState.isEmpty()) {
            const std::optional<QDateTime> dueAt =
                isPresent(due) ? time::parseIso8601(json::text(due)) : std::nullopt;
            creditState = dueAt && *dueAt < now ? QStringLiteral("overdue") : QStringLiteral("within_terms");
        }
        const QJsonValue number = firstPresent({invoice.value(QStringLiteral("invoice_number")),
                                                order.value(QStringLiteral("invoice_number")),
                                                order.value(QStringLiteral("order_number"))})
                                      .value_or(QJsonValue());
        openInvoices.append(QJsonObject{
            {QStringLiteral("invoice_number"), number},
            {QStringLiteral("order_number"), order.value(QStringLiteral("order_number"))},
            {QStringLiteral("remaining_iqd"), remaining},
            {QStringLiteral("outstanding_iqd"), remaining},
            {QStringLiteral("due_at"), due.isUndefined() ? QJsonValue() : due},
            {QStringLiteral("credit_state"), creditState},
        });
        openTotal = saturatingAdd(openTotal, remaining);
    }

    const qint64 balance = std::max<qint64>(0, json::asInt(summary.value(QStringLiteral("balance"))));
    // The open invoices and the balance are alternatives, not added together: 30000 open against a
    // balance of 45000 gives 45000.
    const qint64 used =
        optionalInt(policySource, {QStringLiteral("used_iqd"), QStringLiteral("outstanding_iqd")})
            .value_or(std::max(openTotal, balance));
    const std::optional<qint64> free =
        optionalInt(policySource, {QStringLiteral("available_iqd"), QStringLiteral("remaining_iqd")});
    // Without a stated limit, used 45000 and free 55000 give 100000. With neither limit nor free
    // figure the limit equals used, leaving nothing available.
    const qint64 limit =
        optionalInt(policySource, {QStringLiteral("credit_limit_iqd"), QStringLiteral("limit_iqd")})
            .value_or(free ? saturatingAdd(used, *free) : used);
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires. Limit
    // 40000 with used 45000 gives 0, and a stated free amount above the limit is cut to the limit.
    const qint64 available =
        std::clamp<qint64>(free.value_or(saturatingSubtract(limit, used)), 0, std::max<qint64>(limit, 0));
    // With no readable flag, having at least one open invoice counts as credit being enabled.
    const bool enabled = flagOf(policySource, {QStringLiteral("credit_enabled"), QStringLiteral("enabled")})
                             .value_or(!openInvoices.isEmpty());
    const bool suspended =
        flagOf(policySource, {QStringLiteral("credit_suspended"), QStringLiteral("suspended")})
            .value_or(false);
    const qint64 dueDays =
        optionalInt(policySource, {QStringLiteral("due_days"), QStringLiteral("payment_due_days")})
            .value_or(0);

    // Starting from a copy passes the source's other fields through. The inserts overwrite only
    // these six keys, so an alternative such as "limit_iqd" keeps its original value beside them.
    QJsonObject policy = policySource;
    policy.insert(QStringLiteral("credit_enabled"), enabled);
    policy.insert(QStringLiteral("credit_suspended"), suspended);
    policy.insert(QStringLiteral("credit_limit_iqd"), limit);
    policy.insert(QStringLiteral("used_iqd"), used);
    policy.insert(QStringLiteral("available_iqd"), available);
    policy.insert(QStringLiteral("due_days"), dueDays);
    return QJsonObject{
        {QStringLiteral("policy"), policy},
        {QStringLiteral("open_invoices"), openInvoices},
        {QStringLiteral("_compatibility_mode"), true},
        {QStringLiteral("_compatibility_source"), QStringLiteral("statement_and_orders")},
        {QStringLiteral("_compatibility_notice"), pharmacyCreditCompatibilityNotice()},
    };
}

} // namespace korvi::services
