/*
 * Turns the server's loosely shaped statement and credit answers into typed figures, with an empty
 * optional where an amount cannot be read. Both `read` functions are static, keep nothing between
 * calls and fill a fresh result from one answer. For a statement, `entries` picks out the records
 * and `read` walks them in order, since the running balance carries from row to row. For credit,
 * the policy record gives flags and figures, then the open invoices are listed. Their due time and
 * state stay raw JSON until `dueText` and `creditStateLabel` word them.
 */
#include "app/desktop/view_models/pharmacy_finance_answers.h"

#include "app/desktop/view_models/desktop_customers_finance.h"
#include "app/models/checked_arithmetic.h"
#include "app/models/iso_time.h"
#include "app/models/json_readers.h"

#include <QJsonArray>

#include <algorithm>

using korvi::json::firstPresent;
using korvi::json::isAbsent;
using korvi::json::moneyValue;

namespace {

// The value's text, trimmed; `fallback` when missing or blank.
QString textOf(const QJsonValue &value, const QString &fallback = QStringLiteral("—"))
{
    if (isAbsent(value))
        return fallback;
    const QString text = korvi::json::recordText(value).trimmed();
    return text.isEmpty() ? fallback : text;
}

// Only JSON true counts: not the text "true", not 1.
bool isTrue(const QJsonObject &record, const char *key)
{
    const QJsonValue value = record.value(QLatin1String(key));
    return value.isBool() && value.toBool();
}

// A missing or malformed record becomes an empty one, so later lookups find absent keys and need
// no check of their own.
QJsonObject recordOf(const QJsonValue &value)
{
    return value.isObject() ? value.toObject() : QJsonObject();
}

} // namespace

QList<QJsonObject> PharmacyStatementData::entries(const QJsonObject &answer)
{
    const QJsonValue entries = answer.value(QLatin1String("entries"));
    QJsonArray list;
    // An object whose "data" is not an array matches neither branch, so the list stays empty.
    if (entries.isObject() && entries.toObject().value(QLatin1String("data")).isArray())
        list = entries.toObject().value(QLatin1String("data")).toArray();
    else if (entries.isArray())
        list = entries.toArray();
    QList<QJsonObject> result;
    result.reserve(list.size());
    for (const QJsonValue &element : std::as_const(list)) {
        if (element.isObject())
            result.append(element.toObject());
    }
    return result;
}

PharmacyStatementData PharmacyStatementData::read(const QJsonObject &answer)
{
    PharmacyStatementData data;
    const QJsonValue summary = answer.value(QLatin1String("summary"));
    if (summary.isObject()) {
        const QJsonObject totals = summary.toObject();
        data.totalDebit = moneyValue(totals.value(QLatin1String("total_debit")));
        data.totalCredit = moneyValue(totals.value(QLatin1String("total_credit")));
        data.balance = moneyValue(totals.value(QLatin1String("balance")));
    }
    // Starts as a known 0, so a first entry with no balance still gets one. Debit 500 then credit
    // 200 give 500 and 300; a stated 1000 replaces the sum, and a following debit of 50 gives
    // 1050. An unreadable stated balance empties the optional, which makes later entries skip the
    // sum.
    std::optional<qint64> running = 0;
    for (const QJsonObject &entry : entries(answer)) {
        PharmacyStatementRow row;
        row.debitIqd = moneyValue(entry.value(QLatin1String("debit_iqd"))).value_or(0);
        row.creditIqd = moneyValue(entry.value(QLatin1String("credit_iqd"))).value_or(0);
        const QJsonValue balance =
            firstPresent(entry, {"balance_after_iqd", "balance_iqd", "running_balance_iqd"});
        if (!isAbsent(balance))
            running = moneyValue(balance);
        else if (running)
            running = saturatingSubtract(saturatingAdd(*running, row.debitIqd), row.creditIqd);
        row.balanceIqd = running;
        row.date = dateText(entry.value(QLatin1String("created_at")));
        // The entry type stands in only when `isAbsent` holds for the description. A description
        // that passes that test but trims to empty gets the fixed wording instead.
        const QJsonValue description = entry.value(QLatin1String("description_ar"));
        row.description =
            textOf(isAbsent(description) ? entry.value(QLatin1String("entry_type")) : description,
                   QStringLiteral("قيد مالي"));
        row.documentNumber = textOf(entry.value(QLatin1String("document_number")));
        data.rows.append(row);
    }
    return data;
}

QString PharmacyStatementData::dateText(const QJsonValue &value)
{
    const QString text = textOf(value);
    // The dash is `textOf`'s default fallback, used here as the sign of a missing value, so it is
    // never handed to the parser.
    if (text == u"—")
        return text;
    const std::optional<QDateTime> time = korvi::time::parseIso8601(text);
    if (!time || !time->isValid())
        return text;
    return financeDateTimeText(time, text);
}

PharmacyCreditData PharmacyCreditData::read(const QJsonObject &answer)
{
    PharmacyCreditData data;
    const QJsonObject policy = recordOf(answer.value(QLatin1String("policy")));
    // Either spelling of a flag is enough: false under one key does not override true under the
    // other.
    data.enabled = isTrue(policy, "credit_enabled") || isTrue(policy, "enabled");
    data.suspended = isTrue(policy, "credit_suspended") || isTrue(policy, "suspended");
    data.limitIqd = moneyValue(firstPresent(policy, {"credit_limit_iqd", "limit_iqd"}));
    data.usedIqd = moneyValue(firstPresent(policy, {"used_iqd", "outstanding_iqd"}));
    const QJsonValue available = policy.value(QLatin1String("available_iqd"));
    // Presence decides, not readability: an `available_iqd` that is there but unreadable leaves
    // the figure unknown rather than derived from the limit.
    if (!isAbsent(available))
        data.availableIqd = moneyValue(available);
    else if (data.limitIqd && data.usedIqd)
        data.availableIqd = saturatingSubtract(*data.limitIqd, *data.usedIqd);
    // Applies to stated and derived figures alike. A limit of 1000 with 1300 used gives -300,
    // stored as 0.
    if (data.availableIqd)
        data.availableIqd = std::max<qint64>(0, *data.availableIqd);
    data.dueDays = integerOf(firstPresent(policy, {"due_days", "payment_due_days"}));
    // Read from its own key alone, while `usedIqd` falls back to this key, so the used amount can
    // be known when this one is not.
    data.outstandingIqd = moneyValue(policy.value(QLatin1String("outstanding_iqd")));

    const QJsonValue invoices = answer.value(QLatin1String("open_invoices"));
    for (const QJsonValue &element : invoices.isArray() ? invoices.toArray() : QJsonArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject invoice = element.toObject();
        PharmacyCreditInvoice row;
        const QJsonValue number = firstPresent(invoice, {"invoice_number", "order_number"});
        row.title = isAbsent(number) ? QStringLiteral("فاتورة آجل") : korvi::json::recordText(number);
        row.remainingIqd = moneyValue(firstPresent(invoice, {"remaining_iqd", "outstanding_iqd"}));
        row.dueAt = invoice.value(QLatin1String("due_at"));
        row.creditState = invoice.value(QLatin1String("credit_state"));
        data.invoices.append(row);
    }
    return data;
}

QString PharmacyCreditData::statusText() const
{
    // Tested before `enabled`, because both flags can be set at once and suspension must win.
    if (suspended)
        return QStringLiteral("الائتمان موقوف مؤقتاً");
    if (enabled)
        return QStringLiteral("الشراء الآجل مفعّل");
    return QStringLiteral("الشراء الآجل غير مفعّل");
}

qint64 PharmacyCreditData::integerOf(const QJsonValue &value)
{
    return korvi::json::parseInteger(value).value_or(0);
}

QString PharmacyCreditData::creditStateLabel(const QJsonValue &state)
{
    // A state that is not a string becomes empty text and ends at the last label, as does any
    // unrecognised word.
    const QString text = state.isString() ? state.toString() : QString();
    if (text == u"overdue")
        return QStringLiteral("متأخرة");
    if (text == u"within_terms")
        return QStringLiteral("ضمن المدة");
    if (text == u"paid")
        return QStringLiteral("مسددة");
    return QStringLiteral("مفتوحة");
}

QString PharmacyCreditData::dueText(const QJsonValue &value)
{
    const QString text = isAbsent(value) ? QString() : korvi::json::recordText(value);
    if (text.isEmpty())
        return QStringLiteral("غير محدد");
    // Ten characters cover the date of an ISO time: "2025-03-07T22:30:00Z" gives "2025-03-07".
    // Unlike `dateText`, nothing is converted to local time.
    return text.size() >= 10 ? text.left(10) : text;
}
