#include "korvi_print_values.h"

#include "app/models/json_readers.h"
#include "app/models/checked_arithmetic.h"

#include <QJsonArray>

#include <string>

namespace korvi::print {

QString localDateTimeText(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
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
        if (entry.isObject())
            result.append(entry.toObject());
    }
    return result;
}

QString quantityLabel(qint64 quantity, const QString &unit, qint64 factor, qint64 storedBase)
{
    constexpr qint64 twoToThe62 = qint64(1) << 62;
    const qint64 clampedFactor = clampSafe(factor, 1, twoToThe62);
    const qint64 base = storedBase < 1 ? saturatingMultiply(clampedFactor, quantity) : storedBase;
    QString label = QString::number(quantity);
    if (!unit.isEmpty())
        label += u' ' + unit;
    if (clampedFactor > 1 || (storedBase >= 1 && storedBase != quantity))
        label += QStringLiteral("\nالأساس: ") + QString::number(base);
    return label;
}

} // namespace korvi::print
