/*
 * Holds the fixed table of header groups from which KorviTopGroupedNavigation builds its menus.
 * Table order is row order, and the last groups are the first to move into the overflow menu when
 * space runs out.
 */
#include "korvi_top_nav_group.h"

const QList<KorviTopNavGroup> &KorviTopNavGroup::groups()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. An id here needs a catalogue entry under the same id to appear in a menu.
    static const QList<KorviTopNavGroup> list{
        {QStringLiteral("المبيعات"),
         QStringLiteral("point_of_sale"),
         {QStringLiteral("sales"), QStringLiteral("returns"), QStringLiteral("customers"),
          QStringLiteral("statement"), QStringLiteral("credit")}},
        {QStringLiteral("المخزون"),
         QStringLiteral("inventory_2"),
         {QStringLiteral("inventory"), QStringLiteral("replenishment")}},
        {QStringLiteral("المشتريات والموردون"),
         QStringLiteral("shopping_cart_checkout"),
         {QStringLiteral("orders"), QStringLiteral("procurement"), QStringLiteral("catalog"),
          QStringLiteral("cart"), QStringLiteral("warehouses")}},
        {QStringLiteral("إدارة الصيدلية"),
         QStringLiteral("storefront"),
         {QStringLiteral("operations"), QStringLiteral("profile"), QStringLiteral("team")}},
        {QStringLiteral("التقارير"), QStringLiteral("analytics"), {QStringLiteral("reports")}},
        {QStringLiteral("النظام"),
         QStringLiteral("settings"),
         {QStringLiteral("offline"), QStringLiteral("commercial_api_readiness"), QStringLiteral("printing"),
          QStringLiteral("printers")}},
    };
    return list;
}
