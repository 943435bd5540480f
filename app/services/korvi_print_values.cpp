/*
 * Turns raw record values into the Arabic text that documents print. Most code words come from
 * small tables searched by one helper, which hands back an unknown code unchanged; payment, order
 * and role words are asked from the modules that own them. Lists and quantities are read
 * leniently, so odd entries or numbers do not stop a print, but a value that should be a list and
 * is not throws.
 */
#include "korvi_print_values.h"

#include "app/desktop/view_models/desktop_procurement.h"
#include "app/models/checked_arithmetic.h"
#include "app/models/json_readers.h"
#include "app/security/korvi_access_policy.h"
#include "app/services/korvi_print_service.h"

#include <QJsonArray>

#include <string>

namespace korvi::print {

QString localDateTimeText(const QDateTime &time)
{
    // Converted before it is split, because the shift to local time can change the day, month or
    // year as well as the hour.
    const QDateTime local = time.toLocalTime();
    // Pads to two digits, so 5 gives "05". The plain %1 marker keeps the digits independent of the
    // locale.
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QString::number(local.date().year()) + u'-' + two(local.date().month()) + u'-' +
           two(local.date().day()) + u' ' + two(local.time().hour()) + u':' + two(local.time().minute());
}

QList<QJsonObject> recordsOf(const QJsonValue &value, const char *what)
{
    QList<QJsonObject> result;
    if (value.isUndefined() || value.isNull())
        return result;
    if (!value.isArray())
        throw korvi::json::FormatError(std::string(what) + " must be a list");
    const QJsonArray list = value.toArray();
    result.reserve(list.size());
    for (const QJsonValue &entry : list) {
        // Entries that are not objects are skipped without an error: a list of an object, 5, null
        // and another object gives two records.
        if (entry.isObject())
            result.append(entry.toObject());
    }
    return result;
}

QString quantityLabel(qint64 quantity, const QString &unit, qint64 factor, qint64 storedBase)
{
    constexpr qint64 twoToThe62 = qint64(1) << 62;
    // A factor of zero or less counts as 1, so the product below cannot become zero or change sign
    // because of it.
    const qint64 clampedFactor = clampSafe(factor, 1, twoToThe62);
    // With quantity 3, factor 20 and stored base 0 the base is 3 x 20 = 60. A stored base of 50
    // would be printed as it is, even though it disagrees with the product. The multiplication
    // saturates, so 2^62 x 2 gives 2^63 - 1 instead of overflowing.
    const qint64 base = storedBase < 1 ? saturatingMultiply(clampedFactor, quantity) : storedBase;
    QString label = QString::number(quantity);
    if (!unit.isEmpty())
        label += u' ' + unit;
    // With factor 1 and no stored base, the base equals the quantity and a second line would only
    // repeat it. With factor 1, quantity 3 and stored base 60 they differ, so the line appears.
    if (clampedFactor > 1 || (storedBase >= 1 && storedBase != quantity))
        label += QStringLiteral("\nالأساس: ") + QString::number(base);
    return label;
}

namespace {

QString wordOf(const QString &code, std::initializer_list<std::pair<const char *, const char *>> words)
{
    // The match is exact and case-sensitive: "Completed" finds no word and prints as it came. Keys
    // are read as Latin-1 but words as UTF-8, because the words are Arabic.
    for (const auto &[key, word] : words) {
        if (code == QLatin1String(key))
            return QString::fromUtf8(word);
    }
    return code;
}

} // namespace

QString paymentWord(const QString &code)
{
    // An empty code is returned before the lookup, so a missing payment method prints nothing
    // whatever the service answers for it.
    return code.isEmpty() ? code : KorviPrintService::localizePaymentMethod(code);
}

QString saleStatusWord(const QString &code)
{
    return wordOf(code, {{"completed", "مكتمل"},
                         {"cancelled", "ملغي"},
                         {"voided", "ملغي"},
                         {"refunded", "مسترجع"},
                         {"pending", "معلق"}});
}

QString orderStatusWord(const QString &code)
{
    // The lookup's "unspecified" word is recognised by its text and replaced with the raw code,
    // which tells the reader more. If that wording changes in the lookup, it must change here too.
    const QString word = procurementOrderStatusArabic(code);
    return word == u"غير محدد" ? code : word;
}

QString returnStatusWord(const QString &code)
{
    return wordOf(code, {{"requested", "بانتظار مراجعة المذخر"},
                         {"approved", "معتمد"},
                         {"pickup_assigned", "تم إسناد مندوب"},
                         {"collected", "تم الاستلام من الصيدلية"},
                         {"credited", "تم إصدار إشعار دائن"},
                         {"rejected", "مرفوض"}});
}

// The tables stay separate because one code can need different words: "return" is a return to
// stock here but a returned-goods entry in entryWord, and "pending" differs between sales and
// members.
QString movementWord(const QString &code)
{
    return wordOf(code, {{"purchase", "شراء / إدخال"},
                         {"purchase_invoice", "فاتورة شراء"},
                         {"opening", "رصيد افتتاحي"},
                         {"sale", "بيع"},
                         {"sale_return", "مرتجع بيع"},
                         {"return", "إرجاع إلى المخزون"},
                         {"adjustment", "تسوية"},
                         {"stocktake", "جرد"},
                         {"waste", "تالف / إخراج"}});
}

QString entryWord(const QString &code)
{
    return wordOf(code, {{"purchase_invoice", "فاتورة شراء"},
                         {"invoice", "فاتورة"},
                         {"order", "طلب"},
                         {"payment", "دفعة"},
                         {"return", "مرتجع"},
                         {"return_credit", "إشعار دائن"},
                         {"credit_note", "إشعار دائن"},
                         {"adjustment", "تسوية"},
                         {"opening_balance", "رصيد افتتاحي"}});
}

QString memberStatusWord(const QString &code)
{
    return wordOf(code, {{"active", "نشط"},
                         {"suspended", "موقوف"},
                         {"invited", "مدعو"},
                         {"pending", "بانتظار الموافقة"},
                         {"approved", "معتمد"},
                         {"rejected", "مرفوض"}});
}

// Keeps the order and any repeats of the given roles; an empty list gives an empty text.
QString rolesText(const QStringList &roles)
{
    QStringList names;
    names.reserve(roles.size());
    for (const QString &role : roles)
        names.append(KorviAccessPolicy::roleLabel(role));
    return names.join(QStringLiteral("، "));
}

} // namespace korvi::print
