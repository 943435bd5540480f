/*
 * Translates the readers' error codes into Arabic sentences that say what is wrong with the file
 * and what the user can do about it. The table is built once, on the first lookup, with limits
 * taken from the readers' constants so that text and behaviour agree. A text that is not a known
 * code comes back unchanged, so errors that are already sentences can go through the same call.
 */
#include "catalog_import_read_messages.h"

#include "catalog_import_csv_reader.h"
#include "catalog_import_table.h"
#include "catalog_import_xlsx_reader.h"

#include <QHash>

namespace korvi::services {

namespace {

// Shared ending for the XLSX messages that advise saving the workbook again. The text before it
// has to end with a space, since the two are simply joined.
const QString kResaveWorkbook =
    QStringLiteral("افتحه في برنامج الجداول واحفظه من جديد بصيغة XLSX ثم أعد المحاولة.");

// Builds the whole lookup table. The keys must match the thrown codes exactly, including case; a
// code without an entry would be shown to the user as it is.
QHash<QString, QString> makeSentences()
{
    const QString cellLength = QString::number(CatalogImportTable::kMaxCellLength);
    const QString columns = QString::number(CatalogImportTable::kMaxColumns);
    // Whole-number division, so a limit that is not a multiple of the unit would be shown too low:
    // with 1024 as the unit, 1536 would appear as 1. The same holds for the two kilobyte values
    // below.
    const QString partMegabytes = QString::number(CatalogImportXlsxReader::kMaxPartSize / (1024 * 1024));
    const QString depth = QString::number(CatalogImportXlsxReader::kMaxDepth);
    const QString gapKilobytes = QString::number(CatalogImportXlsxReader::kMaxMarkupGap / 1024);
    const QString tagKilobytes = QString::number(CatalogImportXlsxReader::kMaxTagLength / 1024);
    // These three limits are written out in the sentences instead of being inserted. Changing one
    // of the constants stops the build here until its sentence and this check are changed as well.
    // The record limit of 1048576 characters is given to the user as a million, and the text limit
    // of 2097152 as two million.
    static_assert(CatalogImportXlsxReader::kMaxRows == 1048576, "the sentence says 1048576");
    static_assert(CatalogImportCsvReader::kMaxRecordLength == 1024 * 1024, "the sentence says a million");
    static_assert(CatalogImportTable::kMaxTextLength == 2 * 1024 * 1024, "the sentence says two million");
    // Different codes may share a sentence: a missing sheet relationship and a missing sheet part
    // both tell the user that the first sheet could not be found. The codes still keep the two
    // cases apart for the program.
    return {
        {QStringLiteral("CSV_EMPTY"),
         QStringLiteral("الملف فارغ. اختر ملف CSV يحتوي على عناوين الأعمدة وصفوف المواد.")},
        {QStringLiteral("CSV_HEADERS_MISSING"),
         QStringLiteral("لم يُعثر في الملف على سطر عناوين الأعمدة. اجعل السطر الأول عناوين الأعمدة ثم أعد "
                        "المحاولة.")},
        {QStringLiteral("CSV_MALFORMED_QUOTE"),
         QStringLiteral("في الملف علامة تنصيص (\") فُتحت ولم تُغلق. صحّح الخلية أو أعد حفظ الملف من برنامج "
                        "الجداول بصيغة CSV UTF-8 ثم أعد المحاولة.")},
        {QStringLiteral("CSV_RECORD_TOO_LARGE"),
         QStringLiteral("في الملف سطر واحد أطول من مليون حرف، فهو على الأغلب ليس جدولاً سليماً. تأكد من "
                        "اختيار الملف الصحيح أو أعد حفظه من برنامج الجداول بصيغة CSV UTF-8.")},
        {QStringLiteral("XLSX_WORKBOOK_MISSING"),
         QStringLiteral("الملف لا يحتوي على مصنف Excel سليم. ") + kResaveWorkbook},
        {QStringLiteral("XLSX_SHEET_MISSING"),
         QStringLiteral("المصنف لا يحتوي على أي ورقة. ضع المواد في الورقة الأولى ثم احفظ الملف وأعد "
                        "المحاولة.")},
        {QStringLiteral("XLSX_SHEET_RELATIONSHIP_MISSING"),
         QStringLiteral("تعذر العثور على الورقة الأولى داخل المصنف. ") + kResaveWorkbook},
        {QStringLiteral("XLSX_SHEET_XML_MISSING"),
         QStringLiteral("تعذر العثور على الورقة الأولى داخل المصنف. ") + kResaveWorkbook},
        {QStringLiteral("XLSX_HEADERS_MISSING"),
         QStringLiteral("الورقة الأولى من المصنف فارغة. ضع عناوين الأعمدة في صفها الأول والمواد تحتها ثم "
                        "أعد المحاولة.")},
        {QStringLiteral("XLSX_PART_TOO_LARGE"),
         QStringLiteral("المصنف أكبر من أن يُقرأ (جزء منه يتجاوز ") + partMegabytes +
             QStringLiteral(" ميغابايت بعد فك الضغط). انقل المواد وحدها إلى مصنف جديد أو احفظها بصيغة CSV "
                            "ثم أعد المحاولة.")},
        {QStringLiteral("XLSX_XML_TOO_DEEP"),
         QStringLiteral("في المصنف عناصر متداخلة أكثر من ") + depth +
             QStringLiteral(" مستوى بعضها داخل بعض، وهو أعمق مما يكتبه أي برنامج جداول، فالملف تالف. ") +
             kResaveWorkbook},
        {QStringLiteral("XLSX_TOO_MANY_ROWS"),
         QStringLiteral("في الورقة الأولى أكثر من 1048576 صفاً (ولو كانت فارغة)، وهو أكثر مما تتسع له ورقة "
                        "جداول، فالملف تالف. ") +
             kResaveWorkbook},
        {QStringLiteral("XLSX_BLANK_TOO_LONG"),
         QStringLiteral("في المصنف مسافات فارغة متتالية أكثر من ") + gapKilobytes +
             QStringLiteral(" كيلوبايت، وهذا لا يكتبه برنامج جداول، فالملف تالف. ") + kResaveWorkbook},
        {QStringLiteral("XLSX_TAG_TOO_LONG"),
         QStringLiteral("في المصنف وسم أطول من ") + tagKilobytes +
             QStringLiteral(
                 " كيلوبايت (سمات كثيرة أو طويلة جداً)، وهذا لا يكتبه برنامج جداول، فالملف تالف. ") +
             kResaveWorkbook},
        {QStringLiteral("XLSX_COLUMN_OUT_OF_RANGE"),
         QStringLiteral("في المصنف خلية بعد آخر عمود يسمح به Excel، فالملف تالف. ") + kResaveWorkbook},
        {QStringLiteral("UNSUPPORTED_IMPORT_FILE"),
         QStringLiteral("نوع الملف غير مدعوم. اختر ملفاً بصيغة CSV أو XLSX.")},
        {QStringLiteral("IMPORT_FILE_HAS_NO_DATA_ROWS"),
         QStringLiteral("في الملف عناوين أعمدة فقط دون صفوف مواد. أضف المواد تحت العناوين ثم أعد المحاولة.")},
        {QStringLiteral("IMPORT_CELL_TOO_LONG"),
         QStringLiteral("في الملف خلية أطول من ") + cellLength +
             QStringLiteral(" حرفاً، وهو أكثر مما تتسع له خلية جدول، فلم يُستورد شيء من الملف. اختصر نص هذه "
                            "الخلية أو احذفه ثم أعد المحاولة.")},
        {QStringLiteral("IMPORT_TOO_MANY_COLUMNS"),
         QStringLiteral("في الملف أكثر من ") + columns +
             QStringLiteral(" عمود. احذف الأعمدة غير اللازمة والخلايا البعيدة عن جدول المواد ثم أعد "
                            "المحاولة.")},
        {QStringLiteral("IMPORT_TEXT_TOO_LARGE"),
         QStringLiteral("نص الصفوف المقروءة أكبر من أن يُرسل في معاينة واحدة (أكثر من مليوني حرف). احذف "
                        "الأعمدة غير اللازمة أو قسّم الملف إلى ملفات أصغر ثم أعد المحاولة.")},
        {QStringLiteral("IMPORT_TITLES_HOLD_NUL"),
         QStringLiteral("عناوين الأعمدة تحتوي على محارف فارغة، وهذا يحدث غالباً مع ملف محفوظ بترميز "
                        "UTF-16. احفظ الملف بترميز UTF-8 ثم أعد المحاولة.")},
    };
}

} // namespace

// Accepts a code or a finished sentence, so the caller need not know which of the two a reading's
// error holds. An empty error gives an empty text, as no entry has an empty key.
QString CatalogImportReadMessages::sentenceOf(const QString &error)
{
    // Made on the first call and kept until the program ends. C++ guarantees that a local static
    // is initialised once, even when several threads arrive together, and the table is not changed
    // afterwards.
    static const QHash<QString, QString> sentences = makeSentences();
    // The second argument is the fallback, which hands an unknown text back as it came.
    return sentences.value(error, error);
}

} // namespace korvi::services
