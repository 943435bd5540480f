/*
 * Builds the desktop's module table once and answers lookups against it. Each row passes through
 * one helper that turns UTF-16 literals into Qt strings, and the finished list sits in a
 * function-local static that the id list, the membership test and the lookup by id all read. Row
 * order matters twice: it is the order callers see, and the first row is what a failed lookup
 * returns. Nothing changes the list after it is built, so references handed out stay valid until
 * the program's statics are destroyed.
 */
#include "korvi_desktop_module_catalog.h"

#include "app/ui/formats/left_to_right_run.h"

namespace {

using Group = KorviDesktopModuleGroup;

// Values are passed in the member order of KorviDesktopModule, because the return is an
// aggregate-style initialisation by position. Six parameters share one pointer type, so the
// compiler does not notice two of them swapped. fromUtf16 is called without a length and reads up
// to the terminating zero, so no argument may be null.
KorviDesktopModule module(const char16_t *id, const char16_t *label, const char16_t *description,
                          const char16_t *icon, Group group, const char16_t *shortcut,
                          const char16_t *keywords)
{
    // The description alone goes through arabicSentence, because several descriptions mix Arabic
    // with left-to-right runs such as "PDF" or "ESC/POS". The label is stored exactly as written.
    return KorviDesktopModule{QString::fromUtf16(id),
                              QString::fromUtf16(label),
                              korvi::ui::arabicSentence(QString::fromUtf16(description)),
                              QString::fromUtf16(icon),
                              group,
                              QString::fromUtf16(shortcut),
                              QString::fromUtf16(keywords)};
}

// Runs once, from the static in modules(). A new row needs a unique id, since lookups stop at the
// first match, and has to keep moduleCount in the header in step with the number of rows.
QList<KorviDesktopModule> buildModules()
{
    // The overview row has to stay first, because byId() returns the first row for an unknown id.
    // An empty shortcut string means the row has none; those that are set (F2 and Ctrl+1 to
    // Ctrl+9) are each used once.
    return {
        module(u"overview", u"الرئيسية", u"ابدأ البيع والبحث والطلبات من مكان واحد", u"space_dashboard",
               Group::overview, u"Ctrl+1", u"رئيسية داشبورد dashboard مؤشرات تنبيهات اختصارات اليوم"),
        module(u"operations", u"إدارة الصيدلية", u"بيانات الصيدلية والإعدادات الأساسية", u"storefront",
               Group::operations, u"Ctrl+2", u"تشغيل اعدادات ملف صيدلية dashboard profile operations"),
        module(u"inventory", u"المواد والمخزون", u"الكميات والنواقص وتعديل المواد", u"inventory_2",
               Group::operations, u"Ctrl+3",
               u"دواء مادة صنف باركود جرد صلاحية وجبة كمية مخزون stock inventory"),
        module(u"sales", u"بيع جديد", u"بيع سريع، فاتورة، نقدي أو آجل", u"point_of_sale", Group::operations,
               u"F2", u"بيع كاشير فاتورة باركود نقدي آجل مرتجع pos cashier invoice"),
        module(u"orders", u"طلبات الشراء", u"متابعة الطلبات من الإرسال إلى الاستلام", u"receipt_long",
               Group::operations, u"Ctrl+4", u"طلب شراء متابعة استلام توصيل order procurement"),
        module(u"returns", u"المرتجعات", u"إرجاع مواد أو متابعة رصيد دائن", u"assignment_return",
               Group::operations, u"", u"ارجاع إرجاع مردود رصيد دائن return credit note"),
        module(u"procurement", u"المشتريات والموردون", u"أوامر شراء واستلام ومتابعة المذاخر", u"inventory",
               Group::supply, u"Ctrl+8",
               u"مشتريات شراء مورد موردون مذخر مذاخر استلام طلب مرتجع كشف حساب استحقاق procurement purchase "
               u"supplier receipt return statement"),
        module(u"catalog", u"بحث الأدوية والأسعار", u"ابحث عن دواء وقارن توفره وأسعاره", u"medication",
               Group::supply, u"", u"دليل دواء اسعار مقارنة مذخر بحث باركود catalog medicine prices"),
        module(u"cart", u"سلة طلب المذخر", u"تجميع المواد وإرسال الطلب", u"shopping_cart", Group::supply, u"",
               u"سلة مشتريات طلب مذخر شراء cart basket procurement"),
        module(u"warehouses", u"المذاخر", u"المذاخر المعتمدة والمواد المتوفرة", u"warehouse", Group::supply,
               u"", u"مذخر مورد مخزن warehouse supplier stock"),
        module(u"replenishment", u"النواقص والطلب الذكي", u"اقتراح مواد ناقصة وتجهيز طلب شراء", u"auto_graph",
               Group::supply, u"Ctrl+5", u"شراء ذكي نواقص اقتراح طلب تلقائي replenishment forecast"),
        module(u"customers", u"العملاء والديون", u"البيع الآجل والدفعات والمبالغ المستحقة", u"people_alt",
               Group::finance, u"Ctrl+9",
               u"عميل عملاء زبون دين ديون ذمم آجل دفعات صندوق كاشير مقبوضات customer customers debt "
               u"receivable cash cashier payment aging"),
        module(u"statement", u"كشف الحساب", u"الحركات والأرصدة والمستحقات", u"account_balance_wallet",
               Group::finance, u"", u"كشف حساب حركة رصيد قيد statement ledger balance"),
        module(u"credit", u"البيع الآجل والائتمان", u"سقوف الدين والفواتير المستحقة", u"credit_score",
               Group::finance, u"", u"ائتمان دين آجل استحقاق حد credit debt due"),
        module(u"reports", u"التقارير والطباعة", u"مركز يومي للمبيعات والأرباح والمخزون وPDF وExcel",
               u"analytics", Group::administration, u"Ctrl+6",
               u"تقرير تقارير طباعة pdf excel مبيعات ارباح مخزون ديون مشتريات تصدير analytics"),
        module(u"team", u"الموظفون والصلاحيات", u"إدارة المستخدمين والأدوار", u"groups",
               Group::administration, u"", u"موظف مستخدم صلاحية دور فريق team users permissions roles"),
        module(u"profile", u"ملف الصيدلية", u"معلومات الصيدلية والعنوان والهاتف", u"badge",
               Group::administration, u"", u"ملف بيانات عنوان هاتف اعدادات صيدلية profile settings"),
        module(u"offline", u"حالة الاتصال", u"الاتصال والمزامنة والعمليات المعلقة", u"sync", Group::system,
               u"Ctrl+7", u"اوفلاين offline مزامنة pending failed conflict اتصال"),
        module(u"printing", u"إعدادات الطباعة", u"A4 وفواتير 58/80 ملم والترويسة", u"print", Group::system,
               u"", u"طابعة طابعات طباعة فاتورة حرارية ورق"),
        module(u"printers", u"الطابعات المباشرة", u"USB وBluetooth وESC/POS", u"cable", Group::system, u"",
               u"طابعة طابعات طباعة حرارية بلوتوث يو اس بي escpos"),
        module(u"commercial_api_readiness", u"فحص اتصال النظام", u"للمدير والدعم الفني فقط", u"network_check",
               Group::system, u"", u"api commercial readiness جاهزية ربط فحص اتصال windows"),
        module(u"account", u"الحساب والخروج", u"بيانات المستخدم وتسجيل الخروج", u"manage_accounts",
               Group::system, u"", u"حساب جلسة خروج مستخدم account logout session"),
    };
}

} // namespace

// Must equal the id of the first row above. It is a namespace-scope object, so code that runs
// during static initialisation in another source file cannot count on it being constructed yet.
const QString KorviDesktopModuleCatalog::overviewId = QStringLiteral("overview");

// Returns the shared list by reference, so callers can keep pointers to its entries.
const QList<KorviDesktopModule> &KorviDesktopModuleCatalog::modules()
{
    // Built on the first call; C++ guarantees that the initialisation of a local static runs once
    // even when threads race to it.
    static const QList<KorviDesktopModule> list = buildModules();
    return list;
}

const QStringList &KorviDesktopModuleCatalog::ids()
{
    // Derived from modules() rather than written out a second time, so a row added above shows up
    // here in the same position.
    static const QStringList list = [] {
        QStringList ids;
        for (const KorviDesktopModule &entry : modules())
            ids.append(entry.id);
        return ids;
    }();
    return list;
}

bool KorviDesktopModuleCatalog::contains(QStringView id)
{
    // A linear scan is enough for a table this short. An empty id matches no row and gives false.
    for (const KorviDesktopModule &entry : modules()) {
        if (entry.id == id)
            return true;
    }
    return false;
}

// Never fails, so the result alone does not tell an unknown id from "overview": byId(u"Sales") and
// byId(u"overview") return the same entry. Callers that need the difference ask contains() first.
const KorviDesktopModule &KorviDesktopModuleCatalog::byId(QStringView id)
{
    for (const KorviDesktopModule &entry : modules()) {
        if (entry.id == id)
            return entry;
    }
    // first() needs a non-empty list, which the fixed table provides.
    return modules().first();
}
