/*
 * Holds the tables of permissions, roles, role bundles and module rules, and answers access
 * questions from them. A module check looks up the module's rule, builds the user's effective
 * permissions from the explicit list and the role bundles, and tests the rule against them. The
 * super admin role bypasses this: it gets the whole permission table and opens every module. Each
 * table is a function-local static, built on first use and constant afterwards, so returned
 * references stay valid while the program runs.
 */
#include "korvi_access_policy.h"

#include "app/ui/formats/left_to_right_run.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

using Labelled = std::vector<std::pair<QString, QString>>;

// The row order matters: allPermissionKeys returns the keys in this order. A super admin's
// permissions are read from here, so a key used in a bundle or a module rule but absent from this
// table would be missing from that set and would show its raw key as its label.
const Labelled &permissionTable()
{
    static const Labelled table = {
        {QStringLiteral("accounts.review"), QStringLiteral("مراجعة واعتماد الحسابات")},
        {QStringLiteral("catalog.view"), QStringLiteral("عرض دليل الأدوية والأسعار")},
        {QStringLiteral("products.manage"), QStringLiteral("إدارة المواد والأسعار والمخزون")},
        {QStringLiteral("catalog.import"), QStringLiteral("استيراد الكتالوج الدوائي")},
        {QStringLiteral("orders.create"), QStringLiteral("إنشاء الطلبات وإدارة السلة")},
        {QStringLiteral("orders.view_own"), QStringLiteral("عرض طلبات وحسابات المنشأة")},
        {QStringLiteral("orders.manage_warehouse"), QStringLiteral("تأكيد وتجهيز طلبات المذخر")},
        {QStringLiteral("deliveries.manage"), QStringLiteral("إدارة التوصيل")},
        {QStringLiteral("deliveries.perform"), QStringLiteral("تنفيذ مهام التوصيل")},
        {QStringLiteral("collections.manage"), QStringLiteral("مطابقة التحصيلات")},
        {QStringLiteral("reports.view"), QStringLiteral("عرض التقارير ولوحات التشغيل")},
        {QStringLiteral("reports.export"), QStringLiteral("تصدير التقارير المسموح بعرضها")},
        {QStringLiteral("documents.print"), QStringLiteral("طباعة المستندات التشغيلية المسموح بعرضها")},
        {QStringLiteral("support.manage"), QStringLiteral("إدارة الدعم")},
        {QStringLiteral("notifications.manage"), QStringLiteral("إدارة الإشعارات")},
        {QStringLiteral("returns.manage"), QStringLiteral("إدارة المرتجعات")},
        {QStringLiteral("finance.manage"), QStringLiteral("إدارة الحسابات والتسويات")},
        {QStringLiteral("settings.manage"), QStringLiteral("إدارة إعدادات المنصة")},
        {QStringLiteral("staff.manage"), QStringLiteral("إدارة موظفي المنصة")},
        {QStringLiteral("staff.manage_organization"), QStringLiteral("إدارة موظفي المنشأة وصلاحياتهم")},
        {QStringLiteral("pharmacy.manage"), QStringLiteral("الدخول إلى نظام إدارة الصيدلية")},
        {QStringLiteral("pharmacy.inventory"), QStringLiteral("إدارة مخزون الصيدلية وكتالوجها")},
        {QStringLiteral("pharmacy.sales"), QStringLiteral("إدارة مبيعات الصيدلية وفواتيرها")},
        {QStringLiteral("pharmacy.reports"), QStringLiteral("عرض تقارير الصيدلية ولوحة المؤشرات")},
        {QStringLiteral("pharmacy.replenishment.view"), QStringLiteral("عرض التزويد الذكي")},
        {QStringLiteral("pharmacy.replenishment.manage"), QStringLiteral("إدارة سياسات التزويد الذكي")},
        {QStringLiteral("pharmacy.replenishment.approve"), QStringLiteral("اعتماد مقترحات التزويد الذكي")},
        {QStringLiteral("pharmacy.replenishment.execute"), QStringLiteral("تحويل التزويد المعتمد إلى طلب")},
        {QStringLiteral("batches.manage"),
         korvi::ui::arabicSentence(QStringLiteral("إدارة الوجبات والصلاحية وFEFO"))},
        {QStringLiteral("warehouse.direct_sales"), QStringLiteral("تنفيذ البيع المباشر من المذخر")},
    };
    return table;
}

const Labelled &roleTable()
{
    static const Labelled table = {
        {QStringLiteral("super_admin"), QStringLiteral("مدير عام المنصة")},
        {QStringLiteral("platform_admin"), QStringLiteral("مدير المنصة")},
        {QStringLiteral("pharmacy_admin"), QStringLiteral("مدير الصيدلية")},
        {QStringLiteral("pharmacy_staff"), QStringLiteral("موظف صيدلية")},
        {QStringLiteral("warehouse_admin"), QStringLiteral("مدير المذخر")},
        {QStringLiteral("warehouse_staff"), QStringLiteral("موظف مذخر")},
        {QStringLiteral("courier"), QStringLiteral("مندوب توصيل")},
        {QStringLiteral("support"), QStringLiteral("خدمة العملاء")},
    };
    return table;
}

// Splits a literal into keys. Adjacent literals are glued together before the split, so each
// fragment that is followed by another must end with a space, or the last key of one and the first
// key of the next would merge into a single unknown key.
QStringList words(const char *spaceSeparated)
{
    return QString::fromLatin1(spaceSeparated).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The permissions a role grants when the explicit list is not the final word. The super admin has
// no entry because effectivePermissions handles that role before it looks here. Pharmacy staff
// hold the pharmacy admin's set without managing staff, exporting reports, and managing or
// approving replenishment.
const QHash<QString, QStringList> &bundles()
{
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("platform_admin"),
         words(
             "accounts.review catalog.view products.manage catalog.import deliveries.manage "
             "collections.manage reports.view reports.export documents.print support.manage orders.view_own "
             "notifications.manage returns.manage finance.manage settings.manage staff.manage")},
        {QStringLiteral("pharmacy_admin"),
         words("catalog.view orders.create orders.view_own staff.manage_organization pharmacy.manage "
               "pharmacy.inventory pharmacy.sales pharmacy.reports pharmacy.replenishment.view "
               "pharmacy.replenishment.manage pharmacy.replenishment.approve pharmacy.replenishment.execute "
               "reports.export documents.print")},
        {QStringLiteral("pharmacy_staff"),
         words(
             "catalog.view orders.create orders.view_own pharmacy.manage pharmacy.inventory pharmacy.sales "
             "pharmacy.reports pharmacy.replenishment.view pharmacy.replenishment.execute documents.print")},
        {QStringLiteral("warehouse_admin"), words("catalog.view products.manage orders.manage_warehouse "
                                                  "orders.view_own reports.view returns.manage "
                                                  "staff.manage_organization batches.manage "
                                                  "warehouse.direct_sales reports.export documents.print")},
        {QStringLiteral("warehouse_staff"), words("catalog.view products.manage orders.manage_warehouse "
                                                  "orders.view_own reports.view returns.manage "
                                                  "batches.manage warehouse.direct_sales documents.print")},
        {QStringLiteral("courier"), words("deliveries.perform documents.print")},
        {QStringLiteral("support"), words("support.manage orders.view_own returns.manage")},
    };
    return table;
}

// Maps a module id to its rule, with the first list as anyPermissions and the second as
// allPermissions. Every rule here leaves the second list empty, so holding one key of the first is
// enough; "customers" opens with either of its two keys. A module without an entry counts as
// unguarded in canOpenModule, so a new module that needs a permission must be added here.
const QHash<QString, KorviModulePermissionRule> &moduleRules()
{
    static const QHash<QString, KorviModulePermissionRule> table = {
        {QStringLiteral("overview"), {words("pharmacy.manage"), {}}},
        {QStringLiteral("operations"), {words("pharmacy.manage"), {}}},
        {QStringLiteral("inventory"), {words("pharmacy.inventory"), {}}},
        {QStringLiteral("sales"), {words("pharmacy.sales"), {}}},
        {QStringLiteral("customers"), {words("pharmacy.sales pharmacy.reports"), {}}},
        {QStringLiteral("catalog"), {words("catalog.view"), {}}},
        {QStringLiteral("warehouses"), {words("catalog.view"), {}}},
        {QStringLiteral("cart"), {words("orders.create"), {}}},
        {QStringLiteral("replenishment"), {words("pharmacy.replenishment.view"), {}}},
        {QStringLiteral("procurement"), {words("orders.create"), {}}},
        {QStringLiteral("orders"), {words("orders.view_own"), {}}},
        {QStringLiteral("returns"), {words("orders.view_own"), {}}},
        {QStringLiteral("statement"), {words("orders.view_own"), {}}},
        {QStringLiteral("credit"), {words("orders.view_own"), {}}},
        {QStringLiteral("reports"), {words("pharmacy.reports"), {}}},
        {QStringLiteral("team"), {words("staff.manage_organization"), {}}},
        {QStringLiteral("profile"), {words("pharmacy.manage"), {}}},
        {QStringLiteral("commercial_api_readiness"), {words("staff.manage_organization"), {}}},
        {QStringLiteral("printing"), {words("documents.print"), {}}},
        {QStringLiteral("printers"), {words("documents.print"), {}}},
    };
    return table;
}

QString labelOf(const Labelled &table, const QString &key)
{
    for (const auto &[k, label] : table) {
        if (k == key)
            return label;
    }
    // An unknown key is returned unchanged, so a role or permission this table does not know yet
    // still shows as readable text instead of a blank.
    return key;
}

QStringList keysOf(const Labelled &table)
{
    QStringList keys;
    keys.reserve(qsizetype(table.size()));
    for (const auto &entry : table)
        keys.append(entry.first);
    return keys;
}

} // namespace

const QString KorviAccessPolicy::superAdminRole = QStringLiteral("super_admin");

const QStringList &KorviAccessPolicy::allPermissionKeys()
{
    // Derived from the label table rather than listed again, so the keys and their labels cannot
    // drift apart.
    static const QStringList keys = keysOf(permissionTable());
    return keys;
}

const QStringList &KorviAccessPolicy::allRoleKeys()
{
    static const QStringList keys = keysOf(roleTable());
    return keys;
}

// Explicit permissions come first, then the bundles of the roles in the order given. For example,
// the permission "catalog.view" with the role "courier" gives "catalog.view",
// "deliveries.perform", "documents.print"; with permissionsAuthoritative set it gives
// "catalog.view" alone.
QStringList KorviAccessPolicy::effectivePermissions(const QStringList &permissions, const QStringList &roles,
                                                    bool permissionsAuthoritative)
{
    // Checked before anything else, so this role yields the full set even when the explicit list
    // is authoritative or empty.
    if (roles.contains(superAdminRole))
        return allPermissionKeys();

    QStringList result;
    QSet<QString> seen;
    // The set answers whether a key was already taken, while the list keeps the order of first
    // appearance. Blank keys are dropped.
    const auto add = [&](const QString &key) {
        if (!key.isEmpty() && !seen.contains(key)) {
            seen.insert(key);
            result.append(key);
        }
    };
    // Trimming comes before the duplicate check, so " catalog.view " and "catalog.view" count as
    // one key.
    for (const QString &permission : permissions)
        add(permission.trimmed());
    // An authoritative list is final, even when it is empty: the roles then add nothing.
    if (permissionsAuthoritative)
        return result;
    for (const QString &role : roles) {
        // A role without a bundle yields an empty list here and adds nothing. Role names are
        // matched exactly, without trimming.
        for (const QString &key : bundles().value(role))
            add(key);
    }
    return result;
}

bool KorviAccessPolicy::canOpenModule(const QString &moduleId, const QStringList &permissions,
                                      bool permissionsAuthoritative, const QStringList &roles)
{
    if (roles.contains(superAdminRole))
        return true;
    const auto rule = moduleRule(moduleId);
    // No rule and a rule with two empty lists mean the same: the module asks for no permission.
    if (!rule || rule->isEmpty())
        return true;
    const QStringList effective = effectivePermissions(permissions, roles, permissionsAuthoritative);
    // std::any_of is false for an empty range, so an empty anyPermissions has to be let through
    // explicitly or it would block the module.
    const bool anyHeld = rule->anyPermissions.isEmpty() ||
                         std::any_of(rule->anyPermissions.cbegin(), rule->anyPermissions.cend(),
                                     [&](const QString &key) { return effective.contains(key); });
    // std::all_of is true for an empty range, so an empty allPermissions needs no such exception.
    const bool allHeld = std::all_of(rule->allPermissions.cbegin(), rule->allPermissions.cend(),
                                     [&](const QString &key) { return effective.contains(key); });
    return anyHeld && allHeld;
}

QString KorviAccessPolicy::roleLabel(const QString &role)
{
    return labelOf(roleTable(), role);
}

QString KorviAccessPolicy::permissionLabel(const QString &key)
{
    return labelOf(permissionTable(), key);
}

QStringList KorviAccessPolicy::roleBundle(const QString &role)
{
    return bundles().value(role);
}

// Returns a copy of the rule, or nullopt for an unlisted id, which lets a caller tell a missing
// entry from a rule that is present but empty.
std::optional<KorviModulePermissionRule> KorviAccessPolicy::moduleRule(const QString &moduleId)
{
    const auto &rules = moduleRules();
    const auto it = rules.constFind(moduleId);
    if (it == rules.constEnd())
        return std::nullopt;
    return *it;
}
