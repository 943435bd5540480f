/*
 * Builds the table of the shell's key bindings once and hands the same list to each caller. An
 * entry pairs a key sequence with either a command id, run through the shell's command handling,
 * or the palette effect, which needs no id. Its label and description are there for display and
 * play no part in matching keys.
 */
#include "korvi_shell_shortcuts.h"

namespace {

// Key label and id are plain ASCII and read as Latin-1; the description is Arabic source text, so
// it has to be read as UTF-8 or it would come out garbled.
KorviShellShortcut command(QKeyCombination keys, const char *commandId, const char *keyLabel,
                           const char *description)
{
    return KorviShellShortcut{QKeySequence(keys), KorviShellShortcut::Effect::Command,
                              QString::fromLatin1(commandId), QString::fromLatin1(keyLabel),
                              QString::fromUtf8(description)};
}

QList<KorviShellShortcut> buildTable()
{
    // Keys must be unique here, commands need not be: Ctrl+3 and F3 both carry "module:inventory",
    // and Ctrl+0 and Ctrl+1 both carry "module:overview". Ctrl+K is written out in full because
    // the helper makes Command entries.
    return {
        KorviShellShortcut{QKeySequence(Qt::CTRL | Qt::Key_K),
                           KorviShellShortcut::Effect::CommandPalette,
                           {},
                           QStringLiteral("Ctrl + K"),
                           QStringLiteral("مركز الأوامر والبحث")},
        command(Qt::CTRL | Qt::Key_B, "action:toggle-sidebar", "Ctrl + B", "طي القائمة الجانبية"),
        command(Qt::CTRL | Qt::Key_R, "action:refresh", "Ctrl + R", "تحديث الوحدة الحالية"),
        command(Qt::CTRL | Qt::Key_W, "action:close-active", "Ctrl + W", "إغلاق التبويب الحالي"),
        command(Qt::CTRL | Qt::SHIFT | Qt::Key_T, "action:reopen-closed", "Ctrl + Shift + T",
                "إعادة فتح آخر تبويب"),
        command(Qt::CTRL | Qt::SHIFT | Qt::Key_S, "action:sync-now", "Ctrl + Shift + S", "مزامنة الآن"),
        command(Qt::CTRL | Qt::Key_0, "module:overview", "Ctrl + 0", "العودة إلى الرئيسية"),
        command(Qt::CTRL | Qt::Key_1, "module:overview", "Ctrl + 1", "مركز القيادة"),
        command(Qt::CTRL | Qt::Key_2, "module:operations", "Ctrl + 2", "عمليات الصيدلية"),
        command(Qt::CTRL | Qt::Key_3, "module:inventory", "Ctrl + 3", "المخزون"),
        command(Qt::CTRL | Qt::Key_4, "module:orders", "Ctrl + 4", "الطلبات"),
        command(Qt::CTRL | Qt::Key_5, "module:replenishment", "Ctrl + 5", "التزويد الذكي"),
        command(Qt::CTRL | Qt::Key_6, "module:reports", "Ctrl + 6", "التقارير"),
        command(Qt::CTRL | Qt::Key_7, "module:offline", "Ctrl + 7", "مركز المزامنة"),
        command(Qt::CTRL | Qt::Key_8, "module:procurement", "Ctrl + 8", "المشتريات والموردون"),
        command(Qt::CTRL | Qt::Key_9, "module:customers", "Ctrl + 9", "العملاء والديون والصندوق"),
        command(Qt::Key_F2, "module:sales", "F2", "نقطة البيع"),
        command(Qt::Key_F3, "module:inventory", "F3", "المخزون"),
        command(Qt::Key_F4, "module:catalog", "F4", "دليل الأدوية والأسعار"),
        command(Qt::Key_F5, "module:customers", "F5", "العملاء والديون والصندوق"),
        command(Qt::Key_F6, "module:orders", "F6", "الطلبات"),
        command(Qt::Key_F7, "module:procurement", "F7", "المشتريات والموردون"),
        command(Qt::Key_F8, "module:cart", "F8", "سلة طلب المذخر"),
        command(Qt::Key_F9, "module:reports", "F9", "التقارير والطباعة"),
        command(Qt::Key_F10, "action:toggle-density", "F10", "تبديل العرض المدمج"),
        command(Qt::Key_F1, "action:help", "F1", "عرض هذه المساعدة"),
    };
}

} // namespace

const QList<KorviShellShortcut> &KorviShellShortcut::all()
{
    // Built by the first call and kept until the program ends, so references to the list and its
    // entries stay valid.
    static const QList<KorviShellShortcut> table = buildTable();
    return table;
}
