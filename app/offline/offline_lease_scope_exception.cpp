/*
 * Gives the scope error its two texts: Arabic through text() and message(), plain English through
 * what().
 */
#include "app/offline/offline_lease_scope_exception.h"

namespace korvi::offline {

QString OfflineLeaseScopeException::text()
{
    return QStringLiteral("رفض التطبيق تصريح العمل دون اتصال لأنه يعود إلى صيدلية أخرى.");
}

const char *OfflineLeaseScopeException::what() const noexcept
{
    return "offline lease issued for another pharmacy";
}

} // namespace korvi::offline
