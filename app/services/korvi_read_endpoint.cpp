/*
 * Builds a constant table of endpoint rows once and hands out a reference to it, so callers share
 * one list. The paths already carry the "/api/v1" prefix, so they must be joined to the bare
 * origin and not to a base that ends in that prefix.
 */
#include "app/services/korvi_read_endpoint.h"

namespace korvi::services {

// A caller may keep the reference, since the list lives until static objects are destroyed at
// exit.
const QList<KorviReadEndpoint> &KorviReadEndpoint::all()
{
    // Filled on the first call; if several threads arrive together, C++ lets one fill it while the
    // others wait. A row is name, path and priority by position, and all three are strings, so
    // swapped values would still compile. Adding or removing a row also changes the count given in
    // the header.
    static const QList<KorviReadEndpoint> endpoints{
        {QStringLiteral("Auth / Me"), QStringLiteral("/api/v1/auth/me"), QStringLiteral("P0")},
        {QStringLiteral("Auth / Profile"), QStringLiteral("/api/v1/auth/profile"), QStringLiteral("P0")},
        {QStringLiteral("Approval Status"), QStringLiteral("/api/v1/approval-status"), QStringLiteral("P0")},
        {QStringLiteral("Notifications"), QStringLiteral("/api/v1/notifications"), QStringLiteral("P1")},
        {QStringLiteral("Catalog Products"), QStringLiteral("/api/v1/catalog/products"),
         QStringLiteral("P0")},
        {QStringLiteral("Warehouse Products Catalog"), QStringLiteral("/api/v1/catalog/warehouse-products"),
         QStringLiteral("P0")},
        {QStringLiteral("Pharmacy Warehouses"), QStringLiteral("/api/v1/pharmacy/warehouses"),
         QStringLiteral("P0")},
        {QStringLiteral("Pharmacy Dashboard"), QStringLiteral("/api/v1/pharmacy/management/dashboard"),
         QStringLiteral("P0")},
        {QStringLiteral("Pharmacy Profile"), QStringLiteral("/api/v1/pharmacy/management/profile"),
         QStringLiteral("P0")},
        {QStringLiteral("Inventory"), QStringLiteral("/api/v1/pharmacy/management/inventory"),
         QStringLiteral("P0")},
        {QStringLiteral("Sales"), QStringLiteral("/api/v1/pharmacy/management/sales"), QStringLiteral("P1")},
        {QStringLiteral("Reports"), QStringLiteral("/api/v1/pharmacy/management/reports"),
         QStringLiteral("P1")},
        {QStringLiteral("Replenishment Summary"), QStringLiteral("/api/v1/pharmacy/replenishment/summary"),
         QStringLiteral("P1")},
        {QStringLiteral("Replenishment Policies"), QStringLiteral("/api/v1/pharmacy/replenishment/policies"),
         QStringLiteral("P1")},
        {QStringLiteral("Replenishment Suggestions"),
         QStringLiteral("/api/v1/pharmacy/replenishment/suggestions"), QStringLiteral("P1")},
        {QStringLiteral("Cart"), QStringLiteral("/api/v1/cart"), QStringLiteral("P1")},
        {QStringLiteral("Orders"), QStringLiteral("/api/v1/orders"), QStringLiteral("P0")},
        {QStringLiteral("Returns"), QStringLiteral("/api/v1/returns"), QStringLiteral("P1")},
        {QStringLiteral("Finance Statement"), QStringLiteral("/api/v1/finance/pharmacy/statement"),
         QStringLiteral("P0")},
    };
    return endpoints;
}

} // namespace korvi::services
