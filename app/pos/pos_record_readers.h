#pragma once

#include <QJsonObject>
#include <QString>

#include <initializer_list>

// Readers of the invoice's own records (held invoices and the inventory
// records lines are built from). They never fail.
namespace korvi::pos {

// The keys in order: an integer as it is, another number truncated, any
// other value's trimmed text parsed as an integer or else as a decimal
// number that is truncated ("12.7" gives 12); a value that reads as neither
// passes to the next key, as does a value beyond the signed 64-bit range
// (1e300, "1e300", an integer text of twenty digits). 0 when no key gives a
// number.
qint64 readInt(const QJsonObject &map, std::initializer_list<const char *> keys);
// The trimmed text of the first key whose text is not blank, else `fallback`.
QString readString(const QJsonObject &map, std::initializer_list<const char *> keys,
                   const QString &fallback = {});

} // namespace korvi::pos
