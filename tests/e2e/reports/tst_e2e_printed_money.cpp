// The money on paper is the money on screen. The demo pharmacy's own answers
// from the server are shown by the statement page, the credit page and the
// reports centre, and printed as the full report, the statement and credit
// reports and the pages' own prints: every printed figure is compared with
// the figure its screen shows for the very same answer.
#include "app/models/auth_session.h"
#include "app/screens/procurement/pharmacy_credit_status_page.h"
#include "app/screens/procurement/pharmacy_statement_page.h"
#include "app/screens/reports/reports_print_load.h"
#include "app/screens/reports/reports_print_page.h"
#include "app/services/korvi_module_print_service.h"
#include "app/services/korvi_print_service.h"
#include "app/services/korvi_print_values.h"
#include "app/services/pharmacy_api.h"
#include "app/services/pharmacy_management_api.h"
#include "app/services/replenishment_api.h"
#include "app/services/team_api.h"
#include "app/ui/korvi_metric_tile.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/memory_preferences_store.h"
#include "tests/e2e/management/management_client_fixture.h"
#include "tests/support/pdf_probe.h"
#include "tests/support/screenshot.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTableView>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

using korvi::test::DevServer;
using korvi::test::ManagementDevice;

namespace {

// Limit in milliseconds for all three pages to load together; the wait ends as soon as they have.
constexpr int waitMs = 60000;

// Used for the reports centre only; the statement and credit pages are built without a session.
AuthSession ownerSession()
{
    return korvi::test::ownerSessionWith(
        {QStringLiteral("pharmacy.reports"), QStringLiteral("pharmacy.sales"),
         QStringLiteral("pharmacy.inventory"), QStringLiteral("pharmacy.manage"),
         QStringLiteral("orders.view_own"), QStringLiteral("documents.print")});
}

// The amount a text shows, whatever its grouping and currency sign ("1,116,215
// د.ع", "1116215 د.ع", "-5"); none when it holds no digit ("—", "").
std::optional<qint64> amountOf(const QString &text)
{
    // Everything except digits and a leading minus is dropped, so the text must hold a single
    // number: two numbers in one cell would run together into one.
    QString digits;
    bool negative = false;
    for (const QChar c : text) {
        // isDigit() also accepts digits of other scripts, such as Arabic-Indic ones; digitValue()
        // turns them into 0 to 9 so that both notations give the same amount.
        if (c.isDigit())
            digits.append(QChar(u'0' + c.digitValue()));
        else if (c == u'-' && digits.isEmpty())
            negative = true;
    }
    // Kept apart from 0, so that a dash on paper does not pass for a printed zero.
    if (digits.isEmpty())
        return std::nullopt;
    const qint64 value = digits.toLongLong();
    return negative ? -value : value;
}

// A text without a number keeps its place as an empty entry, so row n on paper still meets row n
// on screen.
QList<std::optional<qint64>> amountsOf(const QStringList &texts)
{
    QList<std::optional<qint64>> amounts;
    for (const QString &text : texts)
        amounts.append(amountOf(text));
    return amounts;
}

// The pointer leads into the caller's list and is good only as long as that list lives; nullptr
// means no section has the title.
const KorviPrintSection *sectionNamed(const QList<KorviPrintSection> &sections, const QString &title)
{
    for (const KorviPrintSection &section : sections) {
        if (section.title == title)
            return &section;
    }
    return nullptr;
}

// The value beside `label` in a [label, value] section, or in its summary.
QString pairValue(const QList<KorviPrintSection> &sections, const QString &title, const QString &label)
{
    // The first section with the title is used, its rows before its summary. The placeholders
    // returned for a missing section or row hold no digits, so they read as no amount, fail the
    // comparison and say what was looked for.
    const KorviPrintSection *section = sectionNamed(sections, title);
    if (section == nullptr)
        return QStringLiteral("<no section %1>").arg(title);
    // value() gives an empty string for a cell that is not there, so short rows are passed over
    // without an index error.
    for (const QStringList &row : section->rows) {
        if (row.value(0) == label)
            return row.value(1);
    }
    for (const auto &[name, value] : section->summary) {
        if (name == label)
            return value;
    }
    return QStringLiteral("<no row %1>").arg(label);
}

// One column of a table section, every row.
QStringList columnOf(const QList<KorviPrintSection> &sections, const QString &title, int column)
{
    // A missing section gives an empty list, which the size check in the test catches. A short row
    // still adds an empty cell, so the rows stay in step with the screen.
    QStringList cells;
    if (const KorviPrintSection *section = sectionNamed(sections, title)) {
        for (const QStringList &row : section->rows)
            cells.append(row.value(column));
    }
    return cells;
}

// A line "label: value" of the credit page's card: its value.
QString cardValue(const PharmacyCreditStatusPage &page, const QString &label)
{
    // The 2 skips the colon and the space: from "label: 5,000" this returns "5,000". The separator
    // is part of the match, so a longer label that merely begins the same way is not taken.
    for (const QString &line : page.cardLines()) {
        if (line.startsWith(label + QStringLiteral(": ")))
            return line.mid(label.size() + 2);
    }
    return QStringLiteral("<no line %1>").arg(label);
}

// What one column of the statement page's table shows, every row.
QStringList shownColumn(const PharmacyStatementPage &page, int column)
{
    QStringList cells;
    // Takes the first table view found among the page's children, so a second table on the page
    // would need a name to tell them apart.
    const auto *table = page.findChild<QTableView *>();
    if (table == nullptr || table->model() == nullptr)
        return cells;
    // Reads the display text from the model rather than from the painted view, so rows scrolled
    // out of sight are included.
    const QAbstractItemModel &model = *table->model();
    for (int row = 0; row < model.rowCount(); ++row)
        cells.append(model.index(row, column).data(Qt::DisplayRole).toString());
    return cells;
}

// The placeholder for a missing tile contains no digit, so the test stops on it with the label in
// its message.
QString tileValue(const QList<std::pair<QString, QString>> &tiles, const QString &label)
{
    for (const auto &[name, value] : tiles) {
        if (name == label)
            return value;
    }
    return QStringLiteral("<no tile %1>").arg(label);
}

} // namespace

// initTestCase() loads the reports centre, the statement page and the credit page from one server.
// After that printed() gives the sections of a document by name and shownTexts() gives the
// screen's texts for a figure by name, and the table of test rows pairs the two. The tests only
// read the loaded pages, so they can share them.
class TestE2ePrintedMoney final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<ManagementDevice> m_device;
    // Declared before m_reports, which is given a pointer to it, so the store outlives the page.
    korvi::platform::MemoryPreferencesStore m_preferences;
    std::unique_ptr<ReportsPrintPage> m_reports;
    std::unique_ptr<PharmacyStatementPage> m_statement;
    std::unique_ptr<PharmacyCreditStatusPage> m_credit;
    // This answer and the next are the raw JSON taken from the reports centre's snapshot;
    // printed() builds the pages' own prints from them.
    QJsonObject m_statementAnswer;
    QJsonObject m_creditAnswer;

    // The printed documents by name.
    QList<KorviPrintSection> printed(const QString &document) const
    {
        // Documents are picked by their position in the reports centre's list: 0 full, 1
        // performance, 8 statement, 9 credit. A changed order has to be followed here and in the
        // PDF test. Past the end, value() gives an empty entry, which then fails as a missing
        // section.
        const QList<ReportsDocumentEntry> &entries = m_reports->entries();
        if (document == u"full")
            return entries.value(0).document.sections;
        if (document == u"statement report")
            return entries.value(8).document.sections;
        if (document == u"credit report")
            return entries.value(9).document.sections;
        if (document == u"performance report")
            return entries.value(1).document.sections;
        // Built anew on each call from the saved answer; the current time is handed over as the
        // print's moment.
        if (document == u"statement page print")
            return KorviModulePrintService::statementDocument(m_statementAnswer, QDateTime::currentDateTime())
                .sections;
        if (document == u"credit page print")
            return KorviModulePrintService::creditDocument(m_creditAnswer).sections;
        // An unknown name gives no sections, so a misspelt test row fails instead of passing.
        return {};
    }

    // Returns one text for a single figure and one per row for a table column, so the test can
    // treat both alike. An unknown figure gives an empty list, which the test refuses.
    QStringList shownTexts(const QString &figure) const
    {
        // Columns 3, 4 and 5 are the debit, credit and balance of the table on screen. The printed
        // tables number theirs differently, as the test rows show.
        if (figure == u"entry debits")
            return shownColumn(*m_statement, 3);
        if (figure == u"entry credits")
            return shownColumn(*m_statement, 4);
        if (figure == u"entry balances")
            return shownColumn(*m_statement, 5);
        const auto tiles = m_statement->tileTexts();
        if (figure == u"total debit")
            return {tileValue(tiles, QStringLiteral("إجمالي المدين"))};
        if (figure == u"total credit")
            return {tileValue(tiles, QStringLiteral("إجمالي الدائن"))};
        if (figure == u"balance")
            return {tileValue(tiles, QStringLiteral("الرصيد"))};
        // The card's labels are longer than the printed ones: the limit, for one, has a single
        // word on paper and two here. That is why figures are paired by a neutral name and not by
        // label.
        if (figure == u"credit limit")
            return {cardValue(*m_credit, QStringLiteral("السقف الائتماني"))};
        if (figure == u"credit used")
            return {cardValue(*m_credit, QStringLiteral("المستخدم حالياً"))};
        if (figure == u"credit available")
            return {cardValue(*m_credit, QStringLiteral("المتاح للشراء"))};
        if (figure == u"due days")
            return {cardValue(*m_credit, QStringLiteral("مدة الاستحقاق"))};
        // The second text of each open invoice is its remaining amount. An invoice without one
        // still adds an empty text, which keeps the number of rows right.
        if (figure == u"invoice remaining") {
            QStringList remaining;
            for (const QStringList &texts : m_credit->invoiceTexts())
                remaining.append(texts.value(1));
            return remaining;
        }
        // The tiles go by position: 1 sales total, 2 gross profit, 3 unpaid. With too few tiles
        // value() gives a null pointer, and the empty text returned then fails the test without a
        // crash.
        const QList<KorviMetricTile *> &tiles2 = m_reports->metricTiles();
        if (figure == u"sales total")
            return {tiles2.value(1) ? tiles2.value(1)->value() : QString()};
        if (figure == u"gross profit")
            return {tiles2.value(2) ? tiles2.value(2)->value() : QString()};
        if (figure == u"unpaid")
            return {tiles2.value(3) ? tiles2.value(3)->value() : QString()};
        return {};
    }

private Q_SLOTS:
    // Everything slow happens here once: server, device, a sale and three page loads. The sale
    // must be on the server before the pages load, or the movements would lack it. When a check
    // fails Qt Test skips the tests.
    void initTestCase()
    {
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
        m_device = std::make_unique<ManagementDevice>(*m_server);
        // A sale rung up today: the reports' movements list it.
        QVERIFY(m_server->setStock(1001, 100));
        const QJsonObject sale{
            {"items", QJsonArray{QJsonObject{{"inventory_item_id", 1001}, {"quantity", 2}}}},
            {"payment_method", "cash"},
            {"discount_iqd", 0}};
        const DevServer::Reply reply = m_server->send(
            "POST",
            QStringLiteral("/api/v1/pharmacy/management/sales?organization_type=pharmacy&organization_id=1&"
                           "pharmacy_id=1"),
            QJsonDocument(sale).toJson(QJsonDocument::Compact),
            {{"Authorization", "Bearer " + m_device->token.toUtf8()},
             {"Accept", "application/json"},
             {"Content-Type", "application/json"}});
        // Any status but 201 stops the set-up, since the later movement check relies on this sale.
        QCOMPARE(reply.status, 201);
        QVERIFY(m_device->start(true));

        korvi::offline::OfflineRuntime &runtime = *m_device->runtime;
        const QUrl base(m_server->apiUrl());
        ReportsPrintClients clients;
        clients.management = std::make_shared<korvi::services::PharmacyManagementApi>(
            runtime, m_device->store, m_device->limits);
        // The reports centre, the statement page and the credit page all use this one client, so
        // they ask the same server with the same store.
        clients.pharmacy = std::make_shared<korvi::services::PharmacyApi>(runtime, m_device->store);
        clients.replenishment = std::make_shared<korvi::services::ReplenishmentApi>(runtime, m_device->store);
        clients.team = std::make_shared<korvi::services::TeamApi>(runtime, m_device->store);
        // The addresses are set before any page is built, because the pages load with these
        // clients.
        clients.management->setApiBase(base);
        clients.pharmacy->setApiBase(base);
        clients.replenishment->setApiBase(base);
        clients.team->setApiBase(base);

        m_reports = std::make_unique<ReportsPrintPage>(ownerSession(), clients, &m_preferences);
        m_reports->resize(1440, 900);
        m_reports->show();
        m_statement = std::make_unique<PharmacyStatementPage>(clients.pharmacy, true);
        m_statement->resize(1440, 900);
        m_statement->show();
        m_credit = std::make_unique<PharmacyCreditStatusPage>(clients.pharmacy, true);
        m_credit->resize(1080, 680);
        m_credit->show();
        // One wait covers the three pages, and the lambda needs all of them Loaded at the same
        // time. A page that ends in another state therefore shows up as this check failing at the
        // time limit.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return m_reports->state() == ReportsPrintPage::State::Loaded &&
                       m_statement->state() == PharmacyStatementPage::State::Loaded &&
                       m_credit->state() == PharmacyCreditStatusPage::State::Loaded;
            },
            waitMs));
        // The page can be Loaded and still list issues with parts of its data, so they are ruled
        // out separately and printed when present.
        QVERIFY2(m_reports->snapshot().issues.isEmpty(), qPrintable(m_reports->snapshot().issues.join('\n')));
        // The pages' own prints are made from the answers the reports
        // centre read: the same server, the same moment.
        m_statementAnswer = m_reports->snapshot().statement;
        m_creditAnswer = m_reports->snapshot().credit;
        // The demo pharmacy owes its warehouses: entries and a credit line.
        QVERIFY(m_statement->statement().rows.size() > 2);
        // A statement without a balance counts as 0 here and fails. With this, the balance rows
        // below compare a real amount and the PDF test can look for it.
        QVERIFY(m_statement->statement().balance.value_or(0) > 0);
        QVERIFY(!m_credit->invoiceTexts().isEmpty());
    }

    void cleanupTestCase()
    {
        // The pages go first, then whatever they left for deferred deletion, and the device last,
        // because the pages' clients run on its runtime.
        m_reports.reset();
        m_statement.reset();
        m_credit.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_device.reset();
    }

    // Each printed figure against the figure on its screen.
    void everyPrintedFigureIsTheShownOne_data()
    {
        // The column names and types must match the QFETCH lines of the test, and each row streams
        // its values in this order.
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("section");
        // A row's label, or a column's index for a table.
        QTest::addColumn<QString>("label");
        // -1 marks a figure found by its label; 0 or more is a column of the printed table, and
        // the label is then left empty.
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("figure");

        const QString summary = QStringLiteral("ملخص الحساب");
        const QString entries = QStringLiteral("قيود الحساب");
        const QString credit = QStringLiteral("ملخص الائتمان");
        const QString invoices = QStringLiteral("الفواتير المفتوحة");
        // The full report repeats the sections of the single reports under the same titles and
        // columns, so one set of rows serves both. In all the table comes to 34 rows, each run and
        // reported on its own.
        for (const char *document : {"full", "statement report"}) {
            const QByteArray name(document);
            QTest::newRow(QByteArray(name + ": total debit").constData())
                << document << summary << "إجمالي المدين" << -1 << "total debit";
            QTest::newRow(QByteArray(name + ": total credit").constData())
                << document << summary << "إجمالي الدائن" << -1 << "total credit";
            QTest::newRow(QByteArray(name + ": balance").constData())
                << document << summary << "الرصيد" << -1 << "balance";
            // Index 4 on paper against column 3 on screen: in these reports the amounts sit one
            // column further along, and the same shift holds for credits and balances.
            QTest::newRow(QByteArray(name + ": entry debits").constData())
                << document << entries << "" << 4 << "entry debits";
            QTest::newRow(QByteArray(name + ": entry credits").constData())
                << document << entries << "" << 5 << "entry credits";
            QTest::newRow(QByteArray(name + ": entry balances").constData())
                << document << entries << "" << 6 << "entry balances";
        }
        // The due days are a number of days and not money, but they are compared the same way,
        // since only the digits count.
        for (const char *document : {"full", "credit report"}) {
            const QByteArray name(document);
            QTest::newRow(QByteArray(name + ": credit limit").constData())
                << document << credit << "السقف" << -1 << "credit limit";
            QTest::newRow(QByteArray(name + ": credit used").constData())
                << document << credit << "المستخدم" << -1 << "credit used";
            QTest::newRow(QByteArray(name + ": credit available").constData())
                << document << credit << "المتبقي" << -1 << "credit available";
            QTest::newRow(QByteArray(name + ": due days").constData())
                << document << credit << "أيام الاستحقاق" << -1 << "due days";
            QTest::newRow(QByteArray(name + ": invoices").constData())
                << document << invoices << "" << 2 << "invoice remaining";
        }
        // The page's own print has another layout than the reports: its entries section has a
        // different title, and the balance is column 5 instead of 6.
        const char *page = "statement page print";
        QTest::newRow("statement page print: balance") << page << summary << "الرصيد" << -1 << "balance";
        QTest::newRow("statement page print: entry balances") << page << "القيود"
                                                              << "" << 5 << "entry balances";
        page = "credit page print";
        QTest::newRow("credit page print: limit") << page << credit << "السقف" << -1 << "credit limit";
        QTest::newRow("credit page print: used") << page << credit << "المستخدم" << -1 << "credit used";
        QTest::newRow("credit page print: available")
            << page << credit << "المتاح" << -1 << "credit available";
        // The remaining amount is column 1 in this print and column 2 in the reports' invoice
        // table.
        QTest::newRow("credit page print: invoices") << page << invoices << "" << 1 << "invoice remaining";
        // These figures are checked against the reports centre's own tiles, so here screen and
        // paper come from the same page.
        const QString sales = QStringLiteral("ملخص المبيعات");
        for (const char *document : {"full", "performance report"}) {
            const QByteArray name(document);
            QTest::newRow(QByteArray(name + ": sales total").constData())
                << document << sales << "صافي المبيعات" << -1 << "sales total";
            QTest::newRow(QByteArray(name + ": gross profit").constData())
                << document << sales << "الربح الإجمالي" << -1 << "gross profit";
            QTest::newRow(QByteArray(name + ": unpaid").constData())
                << document << sales << "غير المدفوع" << -1 << "unpaid";
        }
    }

    void everyPrintedFigureIsTheShownOne()
    {
        QFETCH(QString, document);
        QFETCH(QString, section);
        QFETCH(QString, label);
        QFETCH(int, column);
        QFETCH(QString, figure);
        const QList<KorviPrintSection> sections = printed(document);
        // A single figure is wrapped in a list of one, so that labels and table columns go through
        // the same comparison.
        const QStringList paper = column < 0 ? QStringList{pairValue(sections, section, label)}
                                             : columnOf(sections, section, column);
        const QStringList screen = shownTexts(figure);
        // Without this an unknown figure name and a missing section would both give empty lists
        // and count as equal.
        QVERIFY2(!screen.isEmpty(), qPrintable(figure));
        // Compared before the amounts, so a table that lost a row is reported as a wrong length
        // first.
        QCOMPARE(paper.size(), screen.size());
        // A figure the screen knows is printed, and the same.
        for (const std::optional<qint64> &amount : amountsOf(screen))
            QVERIFY2(amount.has_value(), qPrintable(screen.join(u" | ")));
        // Compares numbers, not texts, because grouping and currency signs may differ between
        // paper and screen. The loop above matters: two missing amounts would compare as equal, so
        // the screen must show a number in every row.
        QCOMPARE(amountsOf(paper), amountsOf(screen));
    }

    // The credit line's state is the page's status line.
    void creditStateIsTheShownOne()
    {
        // The first line of the card is the state by itself, without the "label: " form that
        // cardValue() looks for.
        const QString shown = m_credit->cardLines().value(0);
        QVERIFY(!shown.isEmpty());
        // The state is words, so the texts must be identical; amountOf() would find no number in
        // either.
        for (const char *document : {"full", "credit report"})
            QCOMPARE(pairValue(printed(QString::fromLatin1(document)), QStringLiteral("ملخص الائتمان"),
                               QStringLiteral("الحالة")),
                     shown);
    }

    // The reports centre's last stock movements name their kind as the
    // printed movements report does, one line each.
    void theLastMovementsSayTheirKindInArabic()
    {
        // The movements are kept in the order of the server's answer, because the lines below are
        // matched to them by position.
        QList<QJsonObject> movements;
        for (const QJsonValue &movement : m_reports->snapshot().reports.value("movements").toArray())
            movements.append(movement.toObject());
        // With no movements the card would have no lines and the loop would check nothing.
        QVERIFY(!movements.isEmpty());
        QStringList lines;
        for (const QWidget *card : m_reports->findChildren<QWidget *>(QStringLiteral("reports-preview"))) {
            // Several cards share the object name, so the right one is recognised by its title's
            // text.
            const auto *title = card->findChild<QLabel *>(QStringLiteral("preview-title"));
            if (title == nullptr || title->text() != u"آخر حركات المخزون")
                continue;
            for (const QLabel *line : card->findChildren<QLabel *>(QStringLiteral("preview-line")))
                lines.append(line->text());
        }
        // The card lists at most five movements; with three in the answer it must show three
        // lines, with eight it shows five.
        QCOMPARE(lines.size(), std::min<qsizetype>(5, movements.size()));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString code = movements.at(i).value("movement_type").toString();
            const QString word = korvi::print::movementWord(code);
            // Getting the code itself back would mean that it has no Arabic word, and the next
            // check would then pass on the raw code.
            QVERIFY2(word != code, qPrintable(code));
            // The word is matched together with the dash before it and the bracket after it, so
            // that it must stand as the kind and not merely occur in a product's name.
            QVERIFY2(lines.at(i).contains(QStringLiteral(" - ") + word + QStringLiteral(" (")),
                     qPrintable(lines.at(i)));
            // A tab or a line break inside the text would spoil the one line that each movement
            // has.
            QVERIFY(!lines.at(i).contains(QLatin1Char('\t')) && !lines.at(i).contains(QLatin1Char('\n')));
        }
    }

    // The statement as a PDF: the balances after the entries are on the
    // paper, not 0.
    void theStatementPdfHoldsTheBalances()
    {
        // value() returns a copy of the entry. Binding a const reference to its member keeps the
        // whole copy alive to the end of the function.
        const ReportsPrintDocument &report = m_reports->entries().value(8).document;
        const QByteArray pdf =
            KorviPrintService::buildDocument(std::nullopt, {}, report.pageFormat(), report.sections,
                                             KorviPrintSettings(), report.subtitle, report.title);
        // Saved before the checks, so the pages can be looked at even when a check fails.
        korvi::test::savePdfPages(pdf, QStringLiteral("printed-money-statement"));
        QString text = korvi::test::pdfText(pdf);
        // The paper groups its digits and QString::number() does not: "1,116,215" has to become
        // "1116215" before it can be found.
        text.remove(QLatin1Char(','));
        for (const PharmacyStatementRow &row : m_statement->statement().rows) {
            // The demo's statement states every balance.
            QVERIFY(row.balanceIqd.has_value());
            // The balance is read only after the check above has shown it to be there; on failure
            // the message gives the amount that is missing from the paper.
            QVERIFY2(text.contains(QString::number(*row.balanceIqd)),
                     qPrintable(QString::number(*row.balanceIqd)));
        }

        // The full report must carry the same money, so the closing balance and the available
        // credit are looked for in its text as well.
        const ReportsPrintDocument &full = m_reports->entries().value(0).document;
        const QByteArray fullPdf =
            KorviPrintService::buildDocument(std::nullopt, {}, full.pageFormat(), full.sections,
                                             KorviPrintSettings(), full.subtitle, full.title);
        korvi::test::savePdfPages(fullPdf, QStringLiteral("printed-money-full"), 80);
        QString fullText = korvi::test::pdfText(fullPdf);
        fullText.remove(QLatin1Char(','));
        // initTestCase() has already required a balance above 0, so the fallback of -1 is not
        // reached in a run that gets this far.
        QVERIFY(fullText.contains(QString::number(m_statement->statement().balance.value_or(-1))));
        const std::optional<qint64> available =
            amountOf(cardValue(*m_credit, QStringLiteral("المتاح للشراء")));
        // The first half guards the dereference in the second. An amount above 0 is required
        // because a bare 0 would be found in almost any printed text.
        QVERIFY(available && *available > 0);
        QVERIFY(fullText.contains(QString::number(*available)));
    }
};

// Provides main() with the QApplication the pages need. The moc include that follows belongs to
// the Q_OBJECT class defined in this .cpp file, without which the test would not link.
QTEST_MAIN(TestE2ePrintedMoney)
#include "tst_e2e_printed_money.moc"
