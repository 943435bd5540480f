/*
 * Reads purchase plans, plan lines and allocations out of the server's JSON and turns them into
 * the words, colours and action flags the screens show. A status is first picked from its record,
 * with a fallback when it is missing, and then looked up in one table for its label and colour;
 * planActions decides from the same picked word. Nested maps are reached through objectOf, so a
 * missing level ends in a fallback text and not in an error. No function keeps state, so they may
 * be called in any order.
 */
#include "replenishment_labels.h"

#include "app/models/json_readers.h"
#include "app/ui/formats/number_format.h"

#include <QStringList>

namespace korvi::replenishment {

namespace {

constexpr QRgb teal = 0xFF007F7A;
constexpr QRgb green = 0xFF16A34A;
constexpr QRgb red = 0xFFEF4444;
constexpr QRgb amber = 0xFFF59E0B;

struct StatusRow
{
    const char16_t *status;
    const char16_t *label;
    QRgb color;
};

constexpr StatusRow statuses[] = {
    {u"draft", u"مسودة", teal},
    {u"approved", u"معتمدة", green},
    {u"cart_created", u"أضيفت إلى السلة", green},
    {u"cancelled", u"ملغاة", red},
    {u"expired", u"منتهية", red},
    {u"suggested", u"مقترحة", teal},
    {u"partial", u"تغطية جزئية", amber},
    {u"unavailable", u"لا يوجد عرض مناسب", red},
    {u"skipped", u"متجاوزة", teal},
};

// Exact, case-sensitive search; null means the word is not in the table, and both callers test for
// it.
const StatusRow *rowOf(const QString &status)
{
    for (const StatusRow &row : statuses) {
        if (status == QStringView(row.status))
            return &row;
    }
    return nullptr;
}

// Only an absent or null status takes `missing`. An empty string is a value, so it stays empty and
// later gets the unknown label.
QString statusOf(const QJsonObject &record, const QString &missing)
{
    const QJsonValue value = record.value(QStringLiteral("status"));
    return value.isUndefined() || value.isNull() ? missing : korvi::json::recordText(value);
}

} // namespace

qint64 asInt(const QJsonValue &value, qint64 fallback)
{
    return korvi::json::parseInteger(value).value_or(fallback);
}

std::optional<qint64> asOptionalInt(const QJsonValue &value)
{
    return korvi::json::parseInteger(value);
}

QString sentText(const QJsonValue &value)
{
    return korvi::json::recordText(value);
}

QString statusLabel(const QString &status)
{
    const StatusRow *row = rowOf(status);
    return row != nullptr ? QString::fromUtf16(row->label)
                          : QStringLiteral("حالة غير معروفة (") + status + QLatin1Char(')');
}

// An unknown status is teal, the same as "draft", so the colour alone does not tell them apart.
QRgb statusColor(const QString &status)
{
    const StatusRow *row = rowOf(status);
    return row != nullptr ? row->color : teal;
}

QString planStatus(const QJsonObject &plan)
{
    return statusOf(plan, QStringLiteral("draft"));
}

QString lineStatus(const QJsonObject &line)
{
    return statusOf(line, QStringLiteral("suggested"));
}

QString planPublicId(const QJsonObject &plan)
{
    return korvi::json::recordText(plan.value(QStringLiteral("public_id")));
}

QString planTitle(const QJsonObject &plan)
{
    const QString id = planPublicId(plan);
    // "abcdef1234567890" gives "34567890"; an id of exactly 8 characters stays whole.
    return QStringLiteral("خطة ") + (id.size() > 8 ? id.right(8) : id);
}

PlanActions planActions(const QJsonObject &plan)
{
    const QString status = planStatus(plan);
    PlanActions actions;
    // A missing items_count reads as 0, so an empty draft can be recalculated or cancelled but not
    // approved.
    actions.approve = status == u"draft" && asInt(plan.value(QStringLiteral("items_count"))) > 0;
    // Every status but "approved" allows a new calculation: a cancelled plan offers this alone, an
    // approved one offers cancel and add to cart instead.
    actions.calculate = status != u"approved";
    actions.cancel = status == u"draft" || status == u"approved";
    actions.addToCart = status == u"approved";
    return actions;
}

QJsonObject objectOf(const QJsonObject &record, const QString &key)
{
    return record.value(key).toObject();
}

QString productName(const QJsonObject &line)
{
    // Without a product map objectOf gives an empty object, whose name is undefined, so the
    // fallback covers both cases.
    const QJsonValue name = objectOf(line, QStringLiteral("product")).value(QStringLiteral("name_ar"));
    return name.isUndefined() || name.isNull() ? QStringLiteral("مادة دوائية")
                                               : korvi::json::recordText(name);
}

QString productDetails(const QJsonObject &line)
{
    const QJsonObject product = objectOf(line, QStringLiteral("product"));
    QStringList parts;
    for (const char *key : {"strength", "dosage_form", "pack_size"}) {
        const QString text = korvi::json::recordText(product.value(QLatin1String(key)));
        if (!text.isEmpty())
            parts.append(text);
    }
    return parts.join(QStringLiteral(" • "));
}

QString allocationWarehouse(const QJsonObject &allocation)
{
    const QJsonValue name =
        objectOf(allocation, QStringLiteral("warehouse")).value(QStringLiteral("name_ar"));
    return name.isUndefined() || name.isNull() ? QStringLiteral("المذخر") : korvi::json::recordText(name);
}

QString allocationText(const QJsonObject &allocation)
{
    // The quantities are shown as sent, while the total must pass asInt to be formatted, so a
    // missing total shows as 0.
    return sentText(allocation.value(QStringLiteral("quantity"))) + QStringLiteral(" علبة + ") +
           sentText(allocation.value(QStringLiteral("bonus_quantity"))) + QStringLiteral(" بونص • ") +
           iqFormat(asInt(allocation.value(QStringLiteral("line_total_iqd"))));
}

QString allocationUnitCost(const QJsonObject &allocation)
{
    return iqFormat(asInt(allocation.value(QStringLiteral("effective_unit_cost_iqd"))));
}

} // namespace korvi::replenishment
