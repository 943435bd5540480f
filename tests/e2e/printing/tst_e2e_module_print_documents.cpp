/*
 * Builds printable module documents through the print service against a running test server, then
 * checks both the document and the requests that led to it. Tests go through build(), which waits
 * for the service's task and hands back a document or the stored error; failureOf() turns that
 * error into comparable text. The server's armed faults and request journal are shared by all
 * tests, so init() empties both before each one. Order matters inside a test: a fault has to be
 * armed before the build it is meant for, and the journal is read after the build it describes.
 */
#include "app/models/json_readers.h"
#include "app/services/korvi_module_print_service.h"
#include "app/services/korvi_print_exception.h"
#include "app/services/korvi_print_service.h"
#include "tests/e2e/printing/module_print_fixture.h"
#include "tests/support/pdf_probe.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSizeF>
#include <QTest>

#include <cmath>

using korvi::test::DevServer;
using korvi::test::outcomeOf;
using Module = KorviPrintModule;

namespace {

AuthSession sessionOf(std::optional<qint64> pharmacyId, std::optional<QString> pharmacyName)
{
    AuthSession::Fields fields;
    fields.token = QStringLiteral("test-token");
    fields.userId = 1;
    fields.name = QStringLiteral("أحمد كريم");
    fields.status = QStringLiteral("active");
    fields.permissions = {QStringLiteral("documents.print")};
    fields.permissionsAuthoritative = true;
    if (pharmacyId) {
        fields.organizations = {QJsonObject{{QStringLiteral("type"), QStringLiteral("pharmacy")},
                                            {QStringLiteral("status"), QStringLiteral("approved")},
                                            {QStringLiteral("id"), *pharmacyId},
                                            {QStringLiteral("name"), pharmacyName.value_or(QString())}}};
    }
    return AuthSession(fields);
}

// Replaces the body of a successful answer: the fault sends status 200 with the given JSON, so a
// test controls exactly what the document builder reads. The path is given without /api/v1, the
// same form that apiPaths() is compared with, and the prefix is added here. The body is decoded as
// UTF-8 so that Arabic text in the raw literals arrives intact.
QJsonObject statusFault(const QString &path, const QByteArray &body)
{
    return DevServer::fault(
        QStringLiteral("GET"), QStringLiteral("/api/v1") + path, QStringLiteral("status"),
        QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("body"), QString::fromUtf8(body)}});
}

} // namespace

// The module documents built by the print service from the devserver's
// answers: each document's shape, the order of the reads, and the reads
// that must not happen.
class TestE2eModulePrintDocuments final : public QObject
{
    Q_OBJECT

private:
    korvi::test::ModulePrintDevice m_device;

    // The trailing arguments default to empty, so a test passes just what its module needs: an
    // order for orderDetail, a session or a pharmacy id for team. The service is a local object,
    // so its task has to be finished before this function returns; outcomeOf() gives back the
    // outcome and not the task.
    korvi::test::TaskOutcome<KorviPrintDocument> build(Module module, std::optional<qint64> pharmacyId = {},
                                                       std::optional<QString> pharmacyName = {},
                                                       std::optional<QJsonObject> order = {},
                                                       std::optional<AuthSession> session = {})
    {
        const KorviModulePrintService service;
        return outcomeOf(service.build(module, pharmacyId, pharmacyName, order, session));
    }

    // Needs an outcome that holds an error, because std::rethrow_exception must not be given a
    // null pointer. Callers that are unsure test outcome.error first.
    static QString failureOf(const korvi::test::TaskOutcome<KorviPrintDocument> &outcome)
    {
        try {
            // Rethrowing is how the stored pointer gets its type back. Handlers are tried in
            // order, so the print exception is matched first and gives its own message(); another
            // standard exception gives what(). An exception of neither kind leaves this function.
            std::rethrow_exception(outcome.error);
        } catch (const KorviPrintException &error) {
            return error.message();
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
    }

private Q_SLOTS:
    // Qt Test runs no test function when this one fails, so a server that does not start is
    // reported once, with its error text, and not as a failure in each test.
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_device.start(error), qPrintable(error));
    }

    // Qt Test calls this before each data row as well as before each plain test. Without it a
    // fault left over from one row could change the next document, and apiPaths() would include
    // requests sent by earlier rows.
    void init()
    {
        QVERIFY(m_device.server->clearFaults());
        QVERIFY(m_device.server->clearJournal());
    }

    void cleanupTestCase() { m_device.stop(); }

    // One row for each module that can be built from the server alone. The order detail and the
    // team need an order or a pharmacy as input, so they have a test of their own below.
    void everyModuleHasItsShape_data()
    {
        QTest::addColumn<Module>("module");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QStringList>("sectionTitles");
        QTest::addColumn<QStringList>("firstHeaders");
        // True where the seeded data must give at least one row in the last section. False leaves
        // the point open: the sales and movements rows skip the check and do not demand an empty
        // table.
        QTest::addColumn<bool>("rows");
        // The complete set of endpoints the module may read, without the API prefix. A missing
        // read and an extra read both fail the test.
        QTest::addColumn<QStringList>("paths");
        // Header row of two-column sections that hold a label and its value, shared by the
        // summary-like modules below.
        const QStringList pair{QStringLiteral("البيان"), QStringLiteral("القيمة")};
        QTest::newRow("managementOverview")
            << Module::managementOverview << QStringLiteral("تقرير إدارة الصيدلية")
            << QStringLiteral("ملخص التشغيل والمبيعات والمخزون")
            << QStringList{QStringLiteral("المؤشرات التشغيلية")} << pair << true
            << QStringList{QStringLiteral("/pharmacy/management/dashboard"),
                           QStringLiteral("/pharmacy/management/reports")};
        QTest::newRow("inventory") << Module::inventory << QStringLiteral("كشف المخزون")
                                   << QStringLiteral("الكميات والأسعار والصلاحيات")
                                   << QStringList{QStringLiteral("المخزون")}
                                   << QStringList{QStringLiteral("المادة"), QStringLiteral("الباركود"),
                                                  QStringLiteral("الكمية"), QStringLiteral("الشراء"),
                                                  QStringLiteral("البيع"),  QStringLiteral("الانتهاء")}
                                   << true << QStringList{QStringLiteral("/pharmacy/management/inventory")};
        QTest::newRow("sales") << Module::sales << QStringLiteral("كشف المبيعات")
                               << QStringLiteral("المبيعات المباشرة المسجلة في الصيدلية")
                               << QStringList{QStringLiteral("المبيعات")}
                               << QStringList{QStringLiteral("الفاتورة"), QStringLiteral("التاريخ"),
                                              QStringLiteral("الزبون"),   QStringLiteral("الدفع"),
                                              QStringLiteral("الإجمالي"), QStringLiteral("المدفوع")}
                               << false << QStringList{QStringLiteral("/pharmacy/management/sales")};
        // Movements have no endpoint of their own here: the expected read is the same reports path
        // that the management overview uses.
        QTest::newRow("movements") << Module::movements << QStringLiteral("حركات المخزون")
                                   << QStringLiteral("الشراء والبيع والتالف والتسويات")
                                   << QStringList{QStringLiteral("الحركات")}
                                   << QStringList{QStringLiteral("التاريخ"), QStringLiteral("المادة"),
                                                  QStringLiteral("النوع"), QStringLiteral("الكمية"),
                                                  QStringLiteral("الملاحظات")}
                                   << false << QStringList{QStringLiteral("/pharmacy/management/reports")};
        QTest::newRow("orders") << Module::orders << QStringLiteral("كشف الطلبات")
                                << QStringLiteral("طلبات الصيدلية من المذاخر")
                                << QStringList{QStringLiteral("الطلبات")}
                                << QStringList{QStringLiteral("الطلب"), QStringLiteral("المذخر"),
                                               QStringLiteral("الحالة"), QStringLiteral("الإجمالي"),
                                               QStringLiteral("التاريخ")}
                                << true << QStringList{QStringLiteral("/orders")};
        // The second section lists the item quantities of the returns, so for this row the
        // non-empty check falls on those lines and not on the list of returns. That section is
        // there when returns have items; returnsWithoutLinesAndMalformedLists() covers the other
        // case.
        QTest::newRow("returns") << Module::returns << QStringLiteral("كشف المرتجعات")
                                 << QStringLiteral("طلبات الإرجاع وحالاتها")
                                 << QStringList{QStringLiteral("المرتجعات"),
                                                QStringLiteral("كميات مواد المرتجعات")}
                                 << QStringList{QStringLiteral("المرتجع"), QStringLiteral("الطلب"),
                                                QStringLiteral("المذخر"),  QStringLiteral("الحالة"),
                                                QStringLiteral("القيمة"),  QStringLiteral("التاريخ")}
                                 << true << QStringList{QStringLiteral("/returns")};
        QTest::newRow("statement") << Module::statement << QStringLiteral("كشف حساب الصيدلية")
                                   << QStringLiteral("القيود المدينة والدائنة والرصيد")
                                   << QStringList{QStringLiteral("ملخص الحساب"), QStringLiteral("القيود")}
                                   << pair << true
                                   << QStringList{QStringLiteral("/finance/pharmacy/statement")};
        QTest::newRow("credit") << Module::credit << QStringLiteral("حالة الائتمان")
                                << QStringLiteral("السقف والاستخدام والفواتير المفتوحة")
                                << QStringList{QStringLiteral("ملخص الائتمان"),
                                               QStringLiteral("الفواتير المفتوحة")}
                                << pair << true
                                << QStringList{QStringLiteral("/finance/pharmacy/credit-status")};
        // Both paths are expected here because the summary succeeds. When it fails, the
        // suggestions are not read, as aFailingSummaryReadsNoSuggestions() checks.
        QTest::newRow("replenishment")
            << Module::replenishment << QStringLiteral("التزويد الذكي")
            << QStringLiteral("المقترحات والقيم التقديرية")
            << QStringList{QStringLiteral("ملخص التزويد"), QStringLiteral("المقترحات")} << pair << true
            << QStringList{QStringLiteral("/pharmacy/replenishment/summary"),
                           QStringLiteral("/pharmacy/replenishment/suggestions")};
        QTest::newRow("policies") << Module::policies << QStringLiteral("سياسات التزويد")
                                  << QStringLiteral("مخزون الأمان والتغطية وحدود الطلب")
                                  << QStringList{QStringLiteral("السياسات")}
                                  << QStringList{QStringLiteral("المادة"),     QStringLiteral("مخزون الأمان"),
                                                 QStringLiteral("التغطية"),    QStringLiteral("أقل طلب"),
                                                 QStringLiteral("أقل صلاحية"), QStringLiteral("مستبعد")}
                                  << true << QStringList{QStringLiteral("/pharmacy/replenishment/policies")};
        QTest::newRow("warehouses") << Module::warehouses << QStringLiteral("المذاخر المعتمدة")
                                    << QStringLiteral("التوفر والأسعار والموقع")
                                    << QStringList{QStringLiteral("المذاخر")}
                                    << QStringList{QStringLiteral("المذخر"), QStringLiteral("الموقع"),
                                                   QStringLiteral("المنتجات"), QStringLiteral("الوحدات"),
                                                   QStringLiteral("أقل سعر")}
                                    << true << QStringList{QStringLiteral("/pharmacy/warehouses")};
        QTest::newRow("profile") << Module::profile << QStringLiteral("بيانات الصيدلية")
                                 << QStringLiteral("بيانات التشغيل والتواصل")
                                 << QStringList{QStringLiteral("البيانات")} << pair << true
                                 << QStringList{QStringLiteral("/pharmacy/management/profile")};
    }

    // Checks one module in three stages: the document's fields and sections, the requests in the
    // journal, and then the PDF made from that same document. A failed check leaves the function
    // at once, so later stages can rely on what earlier ones established.
    void everyModuleHasItsShape()
    {
        QFETCH(Module, module);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QStringList, sectionTitles);
        QFETCH(QStringList, firstHeaders);
        QFETCH(bool, rows);
        QFETCH(QStringList, paths);
        const auto outcome = build(module);
        // The message is chosen by outcome.error because failureOf() cannot take an outcome
        // without one. An outcome with neither a value nor an error is reported as "no document".
        QVERIFY2(outcome.value, outcome.error ? qPrintable(failureOf(outcome)) : "no document");
        const KorviPrintDocument &document = *outcome.value;
        QCOMPARE(document.title, title);
        QCOMPARE(document.subtitle.value_or(QString()), subtitle);
        QStringList titles;
        for (const KorviPrintSection &section : document.sections)
            titles.append(section.title);
        QCOMPARE(titles, sectionTitles);
        // Indexing the first section is valid here: the titles have just been found equal to
        // sectionTitles, and each data row names at least one section.
        QCOMPARE(document.sections[0].headers, firstHeaders);
        if (rows)
            QVERIFY(!document.sections.last().rows.isEmpty());
        // A row with a missing or extra cell would put values under the wrong heading. This covers
        // all sections, whatever their layout, while the header texts are compared for the first
        // section alone.
        for (const KorviPrintSection &section : document.sections) {
            for (const QStringList &row : section.rows)
                QCOMPARE(row.size(), section.headers.size());
        }
        // A path that was read more than once counts once, so the comparison is about which
        // endpoints were used and not how often.
        QStringList sent = m_device.apiPaths();
        sent.removeDuplicates();
        // Two reads in flight at once may reach the server in either order.
        sent.sort();
        // The expected list is sorted too, because both sides need the same order for a list
        // comparison. QFETCH made a local copy, so the test data stays as it was.
        paths.sort();
        QCOMPARE(sent, paths);

        // The document as its A4 PDF reads in a reader's tools: A4 pages,
        // the document's own information entries, the Arabic family
        // embedded, the title, subtitle and section titles copied as they
        // read and in that order, and the first table's header row.
        KorviPrintSettings::Fields fields;
        // The paper size is set both here and through pageFormatFor() below; the two have to agree
        // for the page size check to make sense.
        fields.paperSize = KorviPaperSize::a4;
        fields.showLogo = false;
        fields.pharmacyName = QStringLiteral("صيدلية الشفاء");
        const QByteArray pdf = KorviPrintService::buildDocument(
            document.barcodeData, document.metadata, KorviPrintService::pageFormatFor(KorviPaperSize::a4),
            document.sections, KorviPrintSettings(fields), document.subtitle, document.title);
        // The data tag is part of the name, so each module's page images can be told apart and one
        // row does not overwrite another's.
        korvi::test::savePdfPages(
            pdf, QStringLiteral("module-%1").arg(QString::fromLatin1(QTest::currentDataTag())), 60);
        const korvi::test::PdfInfo info = korvi::test::pdfInfo(pdf);
        QVERIFY(info.pages >= 1);
        // PDF sizes are in points, 72 to the inch. A4 is 210 x 297 mm, and 210 / 25.4 * 72 gives
        // 595.28 while 297 / 25.4 * 72 gives 841.89. The tolerance of one point leaves room for
        // rounding in the writer.
        for (const QSizeF &size : info.pageSizes)
            QVERIFY2(std::abs(size.width() - 595.28) < 1 && std::abs(size.height() - 841.89) < 1,
                     qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
        QCOMPARE(info.fields.value(QStringLiteral("Title")), title);
        QCOMPARE(info.fields.value(QStringLiteral("Subject")), subtitle);
        QCOMPARE(info.fields.value(QStringLiteral("Author")), QStringLiteral("Korvi Pharma"));
        const QStringList fonts = korvi::test::embeddedFonts(pdf);
        QVERIFY2(fonts.contains(QStringLiteral("NotoNaskhArabic-Bold")), qPrintable(fonts.join(u',')));
        const QString copied = korvi::test::pdfCopiedText(pdf);
        // Start of the next search, moved past each match so that the texts must follow one
        // another. In the inventory row the title is 11 characters long and contains the section
        // title as its last word. If the title is found at 0, the search goes on from 11, so the
        // section title has to be found again further down and cannot be satisfied by the title
        // itself.
        qsizetype at = 0;
        for (const QString &text : QStringList{title, subtitle} + sectionTitles) {
            const qsizetype found = copied.indexOf(text, at);
            QVERIFY2(found >= 0, qPrintable(text + QStringLiteral(" after ") + QString::number(at) +
                                            QStringLiteral(" in:\n") + copied));
            at = found + text.size();
        }
        // A table prints its header row when it has rows; cards and empty
        // sections have none.
        const KorviPrintSection &first = document.sections.first();
        // Headers are looked for anywhere in the copied text, without the running position used
        // for the titles, so this proves that they are printed but not where.
        if (first.layout == KorviPrintSectionLayout::table && !first.rows.isEmpty()) {
            for (const QString &header : firstHeaders)
                QVERIFY2(copied.contains(header), qPrintable(header));
        }
    }

    // Covers the two modules whose input comes from the caller: the order detail is made from the
    // order it is handed, without a request, and the team takes its pharmacy from the session.
    void theOrderDetailAndTheTeamTakeWhatTheyAreGiven()
    {
        const auto orders = outcomeOf(KorviModulePrintService().build(Module::orders));
        QVERIFY(orders.value);
        // The orders list above has just sent its own request. Clearing the journal again lets the
        // empty check below speak for the order detail alone.
        QVERIFY(m_device.server->clearJournal());
        QJsonObject order{
            {QStringLiteral("order_number"), QStringLiteral("PO-T-1")},
            {QStringLiteral("total_iqd"), 6000},
            {QStringLiteral("items"),
             QJsonArray{QJsonObject{{QStringLiteral("product_name_snapshot"), QStringLiteral("دواء")},
                                    {QStringLiteral("quantity"), 3},
                                    {QStringLiteral("unit_name_snapshot"), QStringLiteral("علبة")},
                                    {QStringLiteral("factor_to_base_snapshot"), 20},
                                    {QStringLiteral("unit_price_iqd"), 2000}}}}};
        const auto detail = build(Module::orderDetail, {}, {}, order);
        QVERIFY(detail.value);
        QCOMPARE(detail.value->subtitle, std::optional<QString>(QStringLiteral("PO-T-1")));
        // The quantity cell has two lines: the amount in the ordered unit, then the same amount in
        // base units. With quantity 3 and a factor of 20 the second line reads 3 * 20 = 60.
        QCOMPARE(detail.value->sections[0].rows[0][1], QStringLiteral("3 علبة\nالأساس: 60"));
        QVERIFY(m_device.apiPaths().isEmpty());
        // Without an order there is nothing to fall back on, so the build fails with a message and
        // does not fetch one.
        QCOMPARE(failureOf(build(Module::orderDetail)), QStringLiteral("لا توجد بيانات طلب قابلة للطباعة."));

        // No pharmacy id is passed, so the session's organization has to supply it, and the
        // organization's name becomes the subtitle.
        const auto team = build(Module::team, {}, {}, {}, sessionOf(1, QStringLiteral("صيدلية الشفاء")));
        QVERIFY2(team.value, team.error ? qPrintable(failureOf(team)) : "");
        QCOMPARE(team.value->subtitle, std::optional<QString>(QStringLiteral("صيدلية الشفاء")));
        QCOMPARE(team.value->sections[0].headers,
                 (QStringList{QStringLiteral("الاسم"), QStringLiteral("الهاتف"), QStringLiteral("المسمى"),
                              QStringLiteral("الحالة"), QStringLiteral("الأدوار")}));
        QVERIFY(!team.value->sections[0].rows.isEmpty());
        // The journal was last cleared before the order detail was built, so this exact match also
        // shows that the refused order detail above sent nothing.
        QCOMPARE(m_device.apiPaths(), QStringList{QStringLiteral("/team")});
    }

    // The pharmacy has to be known before the team is requested. Both a session without an
    // organization and an explicit id of 0 end in the same message, and the journal stays empty
    // after the two attempts.
    void aTeamWithoutAPharmacySendsNothing()
    {
        const auto outcome = build(Module::team, {}, {}, {}, sessionOf(std::nullopt, std::nullopt));
        QCOMPARE(failureOf(outcome), QStringLiteral("تعذر تحديد الصيدلية لطباعة الفريق."));
        // Zero is a present value in the optional, so this differs from passing nothing: the id
        // itself has to be rejected as no pharmacy.
        const auto zero = build(Module::team, qint64(0));
        QCOMPARE(failureOf(zero), QStringLiteral("تعذر تحديد الصيدلية لطباعة الفريق."));
        QVERIFY(m_device.apiPaths().isEmpty());
    }

    // Shows that the two reads overlap by holding back the first answer. If the reports request
    // waited for the dashboard's answer, its time would be at least 3000 ms after the dashboard's;
    // sent together, the two lie close to each other.
    void theOverviewReadsBothAtOnce()
    {
        constexpr int delayMs = 3000;
        QVERIFY(m_device.server->armFault(
            DevServer::fault(QStringLiteral("GET"), QStringLiteral("/api/v1/pharmacy/management/dashboard"),
                             QStringLiteral("delay"), {{QStringLiteral("delay_ms"), delayMs}})));
        const auto outcome = build(Module::managementOverview);
        QVERIFY(outcome.value);
        QDateTime dashboardAt;
        QDateTime reportsAt;
        // Entries are matched by the end of the path, so the API prefix does not matter here. The
        // times are parsed with milliseconds, which the comparison below needs.
        for (const QJsonValue &entry : m_device.server->journal()) {
            const QString path = entry[QStringLiteral("path")].toString();
            const QDateTime at =
                QDateTime::fromString(entry[QStringLiteral("at")].toString(), Qt::ISODateWithMs);
            if (path.endsWith(u"/dashboard"))
                dashboardAt = at;
            else if (path.endsWith(u"/reports"))
                reportsAt = at;
        }
        // A request that was not found leaves its QDateTime invalid, and comparing an invalid time
        // would prove nothing.
        QVERIFY(dashboardAt.isValid() && reportsAt.isValid());
        // Sent while the dashboard's answer was held back.
        QVERIFY(reportsAt < dashboardAt.addMSecs(delayMs));
    }

    // The suggestions depend on the summary having been read. With the summary answering 500, the
    // build must end in an error with no partial document.
    void aFailingSummaryReadsNoSuggestions()
    {
        QVERIFY(m_device.server->armFault(
            DevServer::fault(QStringLiteral("GET"), QStringLiteral("/api/v1/pharmacy/replenishment/summary"),
                             QStringLiteral("status"), {{QStringLiteral("status"), 500}})));
        const auto outcome = build(Module::replenishment);
        QVERIFY(outcome.error);
        QVERIFY(!outcome.value);
        // Duplicates are not removed here, so a second try at the summary would fail this check
        // just as a read of the suggestions would.
        QCOMPARE(m_device.apiPaths(), QStringList{QStringLiteral("/pharmacy/replenishment/summary")});
    }

    // An entry without its own balance gets a running one: the previous balance plus debit minus
    // credit. The four entries give 200,000, then 200,000 - 50,000 = 150,000. The third brings
    // 1,000,000 from the server, which replaces the computed 250,000, and the fourth goes on from
    // there: 1,000,000 + 1 = 1,000,001.
    void statementsWithAndWithoutBalances()
    {
        QVERIFY(m_device.server->armFault(statusFault(QStringLiteral("/finance/pharmacy/statement"), R"({
            "summary": {"total_debit": 300000, "total_credit": 50000, "balance": 250000},
            "entries": {"data": [
              {"created_at": "2025-03-07T21:30:00Z", "description_ar": "فاتورة", "debit_iqd": 200000},
              {"entry_type": "payment", "credit_iqd": 50000},
              {"description_ar": "تسوية", "debit_iqd": 100000, "balance_iqd": 1000000},
              {"description_ar": "فاتورة", "debit_iqd": 1}]}})")));
        const auto outcome = build(Module::statement);
        QVERIFY(outcome.value);
        // The balance is the sixth cell. value() gives an empty string for a shorter row, so a
        // lost column shows up as a mismatch in the comparison and not as an invalid access.
        QStringList balances;
        for (const QStringList &row : outcome.value->sections[1].rows)
            balances.append(row.value(5));
        QCOMPARE(balances, (QStringList{QStringLiteral("200,000 د.ع"), QStringLiteral("150,000 د.ع"),
                                        QStringLiteral("1,000,000 د.ع"), QStringLiteral("1,000,001 د.ع")}));

        // The seeded statement carries the server's balance on every entry.
        const auto seeded = build(Module::statement);
        QVERIFY(seeded.value);
        // The second metadata pair holds the number of entries as plain digits, so it has to equal
        // the rows that were really put in the table.
        QCOMPARE(seeded.value->metadata.value(1).second,
                 QString::number(seeded.value->sections[1].rows.size()));
    }

    // Separates absent data from malformed data: returns without items are valid and give a
    // shorter document, while a value of the wrong JSON type stops the build.
    void returnsWithoutLinesAndMalformedLists()
    {
        QVERIFY(m_device.server->armFault(statusFault(QStringLiteral("/returns"), R"({
            "data": [{"id": 7, "order_number": "PO-1", "status": "pending", "items": []},
                     {"return_number": "RT-9", "status": "approved"}],
            "current_page": 1, "last_page": 1, "per_page": 50, "total": 2})")));
        // One return has an empty items array and the other has no items key at all. Neither gives
        // a line, so the item quantities section is left out altogether and is not printed empty.
        const auto bare = build(Module::returns);
        QVERIFY(bare.value);
        QCOMPARE(bare.value->sections.size(), 1);
        // The first return has no return_number, so its id with a # in front stands in for it. The
        // order number, though present, is not used for this cell.
        QCOMPARE(bare.value->sections[0].rows.value(0).value(0), QStringLiteral("#7"));

        QVERIFY(m_device.server->armFault(statusFault(QStringLiteral("/finance/pharmacy/credit-status"),
                                                      R"({"policy": {}, "open_invoices": "none"})")));
        // open_invoices is a string where a list is expected. It must raise a format error;
        // treating it as an empty list would print a credit document that claims there are no open
        // invoices.
        const auto credit = build(Module::credit);
        QVERIFY(credit.failedWith<korvi::json::FormatError>());
    }
};

// The test class is defined in this source file, so the moc output has to be included after it;
// without that its slots and meta-object would be missing at link time.
QTEST_MAIN(TestE2eModulePrintDocuments)
#include "tst_e2e_module_print_documents.moc"
