/*
 * Interprets the loosely typed JSON of an outbox row for display and for deciding what the user
 * may do with it. The small readers turn single columns into text with a fallback, and the repair
 * check and the sale summary build on the same columns. A summary draws on three sources in the
 * row: the payload that was to be sent, the sale's local record and the named item lines. Whatever
 * part is missing is left out, so an incomplete row still gets a usable description.
 */
#include "offline_issue_rules.h"

#include "app/models/checked_arithmetic.h"
#include "app/models/iso_time.h"
#include "app/models/json_readers.h"
#include "app/screens/offline/offline_center_card.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"

#include <QJsonArray>

#include <algorithm>

QString OfflineIssueRules::operationLabel(const QJsonValue &operationType)
{
    const QString type = korvi::json::recordText(operationType);
    if (type == QLatin1String("profile.update"))
        return QStringLiteral("تحديث بيانات الصيدلية");
    if (type == QLatin1String("inventory.create"))
        return QStringLiteral("إضافة مادة مخزون");
    if (type == QLatin1String("inventory.update"))
        return QStringLiteral("تعديل مادة مخزون");
    if (type == QLatin1String("inventory.adjust_stock"))
        return QStringLiteral("تسوية كمية المخزون");
    if (type == QLatin1String("sale.create"))
        return QStringLiteral("إنشاء عملية بيع");
    // An unknown type is shown under its raw name, so a row of a newer type stays recognisable.
    return type.isEmpty() ? QStringLiteral("-") : type;
}

QString OfflineIssueRules::statusOf(const QJsonObject &issue)
{
    const QString status = korvi::json::recordText(issue.value(QLatin1String("status")));
    // The fallback also decides the conflict mark: a row without a status reads as "failed" and
    // therefore not as "conflict".
    return status.isEmpty() ? QStringLiteral("failed") : status;
}

QString OfflineIssueRules::operationIdOf(const QJsonObject &issue)
{
    return korvi::json::recordText(issue.value(QLatin1String("client_operation_id")));
}

QString OfflineIssueRules::httpStatusText(const QJsonObject &issue)
{
    return korvi::json::recordText(issue.value(QLatin1String("last_http_status")));
}

// All three conditions must hold: the row is a sale, its last status is 422 and one of the refused
// fields is the payment method. A missing or malformed field list converts to an empty array and
// gives false.
bool OfflineIssueRules::isMissingPaymentMethodIssue(const QJsonObject &issue)
{
    if (korvi::json::recordText(issue.value(QLatin1String("operation_type"))) != QLatin1String("sale.create"))
        return false;
    // Compared as text, since httpStatusText gives the column as a string.
    if (httpStatusText(issue) != QLatin1String("422"))
        return false;
    // Told by the field the server named in its refusal, never by the
    // wording of its sentence.
    const QJsonArray fields = issue.value(QLatin1String("last_error_fields")).toArray();
    // Entries are trimmed and compared without regard to case, so " Payment_Method " matches. An
    // entry that is not a string reads as empty and does not.
    return std::any_of(fields.begin(), fields.end(), [](const QJsonValue &field) {
        return field.toString().trimmed().compare(QLatin1String("payment_method"), Qt::CaseInsensitive) == 0;
    });
}

namespace {

// The total the sale's lines and discount give, when its local record is gone.
std::optional<qint64> totalOfPayload(const QJsonObject &payload)
{
    // No lines means an unknown total, which is different from a total of zero: the caller leaves
    // the amount out instead of showing 0.
    const QJsonValue items = payload.value(QLatin1String("items"));
    if (!items.isArray() || items.toArray().isEmpty())
        return std::nullopt;
    qint64 subtotal = 0;
    for (const QJsonValue &value : items.toArray()) {
        const QJsonObject line = value.toObject();
        // The entered quantity wins over the plain quantity, and a line with neither counts as one
        // piece. A missing price below counts as 0, so the line adds nothing.
        const qint64 quantity =
            korvi::json::recordInteger(line.value(QLatin1String("entered_quantity")))
                .value_or(korvi::json::recordInteger(line.value(QLatin1String("quantity"))).value_or(1));
        const qint64 price =
            korvi::json::recordInteger(line.value(QLatin1String("unit_price_iqd"))).value_or(0);
        subtotal = saturatingAdd(subtotal, saturatingMultiply(quantity, price));
    }
    const qint64 discount =
        korvi::json::recordInteger(payload.value(QLatin1String("discount_iqd"))).value_or(0);
    // A discount larger than the goods gives 0 and not a negative total. Lines of 2 × 1500 and 3 ×
    // 1000 make 6000; a discount of 500 leaves 5500, one of 7000 leaves 0.
    return qMax<qint64>(0, saturatingSubtract(subtotal, discount));
}

} // namespace

// Collects the parts in a fixed order (number, total, time, items) and joins those that are known.
// A row of another type gives an empty text, which the model takes as the sign to look for an item
// name.
QString OfflineIssueRules::saleSummary(const QJsonObject &issue, const QTimeZone &zone)
{
    if (korvi::json::recordText(issue.value(QLatin1String("operation_type"))) != QLatin1String("sale.create"))
        return {};
    const QJsonObject payload = issue.value(QLatin1String("payload")).toObject();
    const QJsonObject sale = issue.value(QLatin1String(localSaleKey)).toObject();
    QStringList parts;

    const QString number = korvi::json::recordText(sale.value(QLatin1String("sale_number"))).trimmed();
    if (!number.isEmpty())
        parts.append(QStringLiteral("الفاتورة ") + korvi::ui::leftToRightRun(number));

    // The total in the local record takes precedence; the payload's lines are added up only when
    // the record has none.
    std::optional<qint64> total = korvi::json::recordInteger(sale.value(QLatin1String("total_iqd")));
    if (!total)
        total = totalOfPayload(payload);
    if (total)
        parts.append(iqFormat(*total));

    // Here the payload comes first and the local record is the fallback, the reverse of the total.
    // A text that cannot be parsed leaves the time out.
    QString soldAt = korvi::json::recordText(payload.value(QLatin1String("sold_at")));
    if (soldAt.isEmpty())
        soldAt = korvi::json::recordText(sale.value(QLatin1String("sold_at")));
    if (const std::optional<QDateTime> time = korvi::time::parseIso8601(soldAt, QTimeZone::utc()))
        parts.append(korvi::ui::leftToRightRun(OfflineCenterCard::formatTime(*time, zone)));

    // Counts the payload's lines, while the loop below runs over the separately supplied named
    // lines, which may be fewer.
    const qsizetype lineCount = payload.value(QLatin1String("items")).toArray().size();
    QStringList named;
    for (const QJsonValue &value : issue.value(QLatin1String(itemLinesKey)).toArray()) {
        const QJsonObject line = value.toObject();
        const QString name = korvi::json::recordText(line.value(QLatin1String("name"))).trimmed();
        // A line without a name is skipped here but still belongs to lineCount, so it ends up
        // among the "others".
        if (name.isEmpty())
            continue;
        const qint64 quantity = korvi::json::recordInteger(line.value(QLatin1String("quantity"))).value_or(1);
        named.append(korvi::ui::isolatedRun(name) + QStringLiteral(" ×") + QString::number(quantity));
    }
    if (!named.isEmpty()) {
        QString items = named.join(QStringLiteral("، "));
        // With five lines in the payload and two of them named, the text ends by saying that there
        // are 3 others.
        if (lineCount > named.size())
            items += QStringLiteral(" و%1 أخرى").arg(lineCount - named.size());
        parts.append(items);
    } else if (lineCount > 0) {
        // With no name known the bare number of lines is given; a payload without lines adds no
        // part at all.
        parts.append(QStringLiteral("مواد: %1").arg(lineCount));
    }
    return parts.join(QStringLiteral(" • "));
}
