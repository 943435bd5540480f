// The reports printing screen against the devserver, signed in as the demo
// owner: the fourteen reads of one load and what refused reads leave, the
// print run (paper, page format, busy guard, rights), the period controls
// and the look of the page.
#include "app/screens/reports/reports_daily_center_page.h"
#include "app/screens/reports/reports_print_cards.h"
#include "app/screens/reports/reports_print_page.h"
#include "app/services/korvi_print_settings_repository.h"
#include "app/services/pharmacy_api.h"
#include "app/services/replenishment_api.h"
#include "app/services/team_api.h"
#include "app/ui/korvi_local_copy_notice.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/ui/korvi_system_report_print_route.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/memory_preferences_store.h"
#include "tests/e2e/management/management_client_fixture.h"
#include "tests/support/fake_document_output.h"
#include "tests/support/late_answers.h"
#include "tests/support/pdf_probe.h"
#include "tests/support/queued_work.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

using korvi::test::DevServer;
using korvi::test::ManagementDevice;

namespace {

// The ceiling in milliseconds for waits on the server or on a print run. A wait ends as soon as
// its condition holds, so a large value costs time only when a test fails; waits for a dialog to
// appear use 5000 instead.
constexpr int waitMs = 30000;
// The full report and the thirteen single reports of one load; the cards
// below are checked by their place in this list.
constexpr qsizetype reportCount = 14;
// Goes in front of paths given to faults and to journalCount, both of which take the full path as
// the server sees it.
const QString kApi = QStringLiteral("/api/v1");

AuthSession ownerSession(bool withPharmacy, bool mayPrint = true)
{
    AuthSession::Fields fields;
    fields.token = QStringLiteral("test-token");
    fields.userId = 1;
    fields.name = QStringLiteral("أحمد كريم");
    fields.status = QStringLiteral("active");
    if (withPharmacy)
        fields.organizations = {QJsonObject{{"type", "pharmacy"},
                                            {"status", "approved"},
                                            {"id", ManagementDevice::pharmacyId},
                                            {"name", QStringLiteral("صيدلية الشفاء")}}};
    fields.roles = {QStringLiteral("pharmacy_admin")};
    fields.permissions = {QStringLiteral("pharmacy.reports"), QStringLiteral("pharmacy.sales"),
                          QStringLiteral("pharmacy.inventory")};
    if (mayPrint)
        fields.permissions.append(QStringLiteral("documents.print"));
    fields.permissionsAuthoritative = true;
    AuthSession session(fields);
    // selectPharmacy hands back a session with the pharmacy chosen, and that result is what must
    // be returned. Its id has to be the one listed in the organizations above.
    return withPharmacy ? session.selectPharmacy(ManagementDevice::pharmacyId) : session;
}

// A print dialog that stays open until the test answers it.
class HeldDocumentOutput final : public KorviDocumentOutput
{
public:
    // Counts the calls of print, so a test can tell that a second tap started no second run.
    int prints = 0;
    // Null until the first print, then replaced by each further one. Replacing or destroying a
    // promise that was not finished cancels the future handed out for it.
    std::unique_ptr<QPromise<Printed>> pending;

    QFuture<Printed> print(std::shared_ptr<const korvi::documents::PagedLayout>, QString,
                           QStringList) override
    {
        ++prints;
        pending = std::make_unique<QPromise<Printed>>();
        // The promise has to be started before its future is returned, so that the caller sees a
        // running operation rather than one that has not begun.
        pending->start();
        return pending->future();
    }

    QFuture<std::optional<QString>> chooseSavePath(QString) override
    {
        // An empty optional, ready at once: asking this output for a save path gives no path.
        // Tests that need a file use FakeDocumentOutput.
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }

    // Ends the open print. It needs an earlier call of print, since pending is null before that,
    // and it may be called once for each print.
    void answer(bool printed)
    {
        // The result goes in before finish, because a finished promise takes no more results and
        // the waiting side would find none.
        pending->addResult(printed ? Printed::yes : Printed::no);
        pending->finish();
    }
};

// The reports route over a fake output, in place while it lives.
struct InstalledRoute
{
    // Keeps a reference to the output, so the output must be declared before this object in a test
    // and outlive it.
    explicit InstalledRoute(KorviDocumentOutput &output)
        : route(output)
    {
        korvi::ui::setReportPrintRoute(&route);
    }
    // Runs before the route member is destroyed, so the registered pointer is cleared while it
    // still points at a live route. It sets null and not the route that was there before, so two
    // of these must not overlap.
    ~InstalledRoute() { korvi::ui::setReportPrintRoute(nullptr); }

    KorviPdfReportPrintRoute route;
};

// Counts the journal entries of any HTTP method whose path begins with pathStart, since the
// journal was last cleared. It is a plain prefix match: "/api/v1/team" counts a request for
// "/api/v1/team/5" too.
int journalCount(DevServer &server, const QString &pathStart)
{
    int count = 0;
    for (const QJsonValue &value : server.journal()) {
        if (value[QStringLiteral("path")].toString().startsWith(pathStart))
            ++count;
    }
    return count;
}

// Keeps what stands before the first ": " of each issue, so "A: b: c" gives "A". An issue without
// that separator comes back whole.
QStringList labelsOf(const QStringList &issues)
{
    QStringList labels;
    for (const QString &issue : issues)
        labels.append(issue.section(QStringLiteral(": "), 0, 0));
    return labels;
}

// Polls for up to 5 seconds, because the sheet may appear only after the event loop has run. The
// dialog belongs to the page, so the pointer should not be used after the sheet is closed.
ReportsPrintChoiceDialog *openChoice(QWidget *page)
{
    ReportsPrintChoiceDialog *found = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            found = page->findChild<ReportsPrintChoiceDialog *>();
            return found != nullptr && found->isVisible();
        },
        5000);
    // A dialog that exists but stayed hidden leaves found set, so the result depends on shown and
    // not on the pointer alone.
    return shown ? found : nullptr;
}

// The chips shown as selected, by their texts.
QStringList checkedChips(const ReportsPrintPage &page)
{
    // Every checked chip is collected, in button order. Comparing the result with a list of one
    // therefore also proves that no other chip is checked.
    QStringList checked;
    for (const QPushButton *chip : page.chipButtons()) {
        if (chip->isChecked())
            checked.append(chip->text());
    }
    return checked;
}

} // namespace

// One demo server serves the whole run, while the device and its clients are made anew for every
// test and every data row. State that outlives a test, namely faults, the journal and the
// preferences, is reset in init, so the tests do not depend on their order.
class TestE2eReportsPrintPage final : public QObject
{
    Q_OBJECT

private:
    // Declared before the device, which is built on it: members are destroyed in reverse order, so
    // the device goes first.
    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<ManagementDevice> m_device;
    // Filled again in init and emptied in cleanup. The clients are built over the device's runtime
    // and store, so they must not be used after the device is gone.
    ReportsPrintClients m_clients;
    // Lives as long as the test object, so a paper size saved by one test would reach the next
    // without the reset in init.
    korvi::platform::MemoryPreferencesStore m_preferences;

    // The screen over fresh clients of the device; shown at `size`.
    std::unique_ptr<ReportsPrintPage> openPage(const AuthSession &session, QSize size = {1440, 900})
    {
        auto page = std::make_unique<ReportsPrintPage>(session, m_clients, &m_preferences);
        page->resize(size);
        page->show();
        return page;
    }

    // Waits until the page leaves Loading and then asks for Loaded, so a load that ends in another
    // state fails at once instead of running out the time. A page that is already Loaded passes
    // immediately; after starting a new load, the page must be in Loading before this is called.
    static bool loaded(ReportsPrintPage &page)
    {
        return QTest::qWaitFor([&] { return page.state() != ReportsPrintPage::State::Loading; }, waitMs) &&
               page.state() == ReportsPrintPage::State::Loaded;
    }

    // Makes GET requests for the path answer 403. Call it before the page is opened, so that the
    // page's load meets the fault. QVERIFY here leaves only this helper: the test is marked as
    // failed but its body goes on.
    void refuse(const QString &path)
    {
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"), kApi + path,
                                                    QStringLiteral("status"), {{"status", 403}})));
    }

    void usePaper(KorviPaperSize paper)
    {
        // Writes to the same store that the pages are given, with the same second argument as the
        // reset in init, so the reset undoes it.
        KorviPrintSettingsRepository(m_preferences, QString())
            .saveNow(KorviPrintSettings({.paperSize = paper}));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Started once, as every test can share the demo data. If the check below fails, Qt Test
        // skips all the test functions.
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    void init()
    {
        // The device comes first, as the clients below take its runtime, store and limits.
        m_device = std::make_unique<ManagementDevice>(*m_server);
        QVERIFY(m_device->start(true));
        korvi::offline::OfflineRuntime &runtime = *m_device->runtime;
        m_clients.management = std::make_shared<korvi::services::PharmacyManagementApi>(
            runtime, m_device->store, m_device->limits);
        m_clients.pharmacy = std::make_shared<korvi::services::PharmacyApi>(runtime, m_device->store);
        m_clients.replenishment =
            std::make_shared<korvi::services::ReplenishmentApi>(runtime, m_device->store);
        m_clients.team = std::make_shared<korvi::services::TeamApi>(runtime, m_device->store);
        // All four clients need the server's address before a page is opened, because the page
        // reads through each of them.
        const QUrl base(m_server->apiUrl());
        m_clients.management->setApiBase(base);
        m_clients.pharmacy->setApiBase(base);
        m_clients.replenishment->setApiBase(base);
        m_clients.team->setApiBase(base);
        // Takes back the paper size that an earlier test may have saved through usePaper.
        KorviPrintSettingsRepository(m_preferences, QString()).resetNow();
        // Faults live in the shared server, so one armed by an earlier test could otherwise refuse
        // reads of this one.
        QVERIFY(m_server->clearFaults());
        // Done last, so that the journal holds only what is requested from here on and the counts
        // in the tests are those of their own pages.
        QVERIFY(m_server->clearJournal());
    }

    void cleanup()
    {
        // Objects marked with deleteLater during the test are destroyed now, while the clients and
        // the runtime they may refer to still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The clients are let go before the device whose runtime and store they were built over.
        m_clients = {};
        m_device.reset();
    }

    void everyReadOnce()
    {
        auto page = openPage(ownerSession(true));
        QVERIFY(loaded(*page));
        QVERIFY(page->snapshot().issues.isEmpty());
        QVERIFY2(page->snapshot().optionalIssues.isEmpty(),
                 qPrintable(page->snapshot().optionalIssues.join('\n')));
        QVERIFY(page->requiredIssueCard() == nullptr);
        QVERIFY(page->optionalIssueCard() == nullptr);
        // The team is read exactly once with a pharmacy selected; noPharmacyNoTeamRead holds the
        // other half, no such read without one.
        QCOMPARE(journalCount(*m_server, kApi + QStringLiteral("/team")), 1);
        QCOMPARE(page->metricTiles().size(), 8);
        // The period starts on the first of the month.
        const QDate today = QDate::currentDate();
        QCOMPARE(page->range().start, QDate(today.year(), today.month(), 1));
        QCOMPARE(page->range().end, today);
        QCOMPARE(page->entries().size(), reportCount);
        QCOMPARE(page->printCards().size(), reportCount);
        // A card reacts when its report has something to print. What a
        // period's reports hold depends on the day; the full report and the
        // inventory (1 and 4) always have the demo's items.
        for (const ReportsPrintCard *card : page->printCards())
            QCOMPARE(card->isEnabled(), card->hasData());
        QVERIFY(page->printCards().at(0)->hasData());
        QVERIFY(page->printCards().at(3)->hasData());
        QVERIFY(!page->snapshot().inventory.isEmpty());
        // The fifth tile shows the number of inventory rows as plain digits, so it is checked
        // against the snapshot and not against a fixed number of demo items.
        QCOMPARE(page->metricTiles().at(4)->value(), QString::number(page->snapshot().inventory.size()));
    }

    void refusedRequiredReadsAreListed()
    {
        // Three required reads are refused, which gives the three issues and the number 3 in the
        // card's title below. The page still has to end in Loaded, with the lists of those reads
        // empty.
        refuse(QStringLiteral("/orders"));
        refuse(QStringLiteral("/returns"));
        refuse(QStringLiteral("/pharmacy/warehouses"));
        auto page = openPage(ownerSession(true));
        QVERIFY(loaded(*page));
        const QStringList issues = page->snapshot().issues;
        QCOMPARE(issues.size(), 3);
        QStringList labels = labelsOf(issues);
        // Sorted by code point, so the test does not depend on the order in which the reads ended.
        // The expected labels are written in that same order.
        labels.sort();
        QCOMPARE(labels, (QStringList{QStringLiteral("الطلبات"), QStringLiteral("المذاخر"),
                                      QStringLiteral("المرتجعات")}));
        for (const QString &issue : issues)
            QVERIFY2(issue.section(QStringLiteral(": "), 1).trimmed().size() > 0, qPrintable(issue));
        QVERIFY(page->snapshot().orders.isEmpty());
        QVERIFY(page->snapshot().returns.isEmpty());
        QVERIFY(page->snapshot().warehouses.isEmpty());

        ReportsIssueCard *card = page->requiredIssueCard();
        QVERIFY(card != nullptr);
        QCOMPARE(card->title(), QStringLiteral("تعذر تحميل 3 قسم أساسي بسبب الاتصال أو الصلاحيات"));
        // Compared with the unsorted issues: the card lists them whole, in the snapshot's order.
        QCOMPARE(card->lines(), issues);
        QVERIFY(page->optionalIssueCard() == nullptr);
        QVERIFY(!card->isExpanded());
        // The click lands 20 pixels below the top edge, in the upper part of the card, however
        // tall the card is.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 20));
        QVERIFY(card->isExpanded());

        // Each card says whether its report has data; those built from the
        // refused lists have none and do not react.
        for (int index = 0; index < page->printCards().size(); ++index) {
            // Cards and entries share their index, and the other tests rely on that too when they
            // pick a card by its place.
            ReportsPrintCard *printCard = page->printCards().at(index);
            const bool hasData = page->entries().at(index).document.hasData();
            QCOMPARE(printCard->hasData(), hasData);
            QCOMPARE(printCard->isEnabled(), hasData);
            if (!hasData)
                QCOMPARE(printCard->description(), ReportsPrintPage::noDataText());
        }
        QCOMPARE(page->entries().size(), reportCount);
        // Orders (7) and returns (8) come from the refused reads.
        QVERIFY(!page->printCards().at(6)->hasData());
        QVERIFY(!page->printCards().at(7)->hasData());
        QVERIFY(page->printCards().at(0)->hasData());
    }

    void refusedReplenishmentIsOptional()
    {
        refuse(QStringLiteral("/pharmacy/replenishment/summary"));
        refuse(QStringLiteral("/pharmacy/replenishment/suggestions"));
        refuse(QStringLiteral("/pharmacy/replenishment/policies"));
        auto page = openPage(ownerSession(true));
        QVERIFY(loaded(*page));
        // Refused replenishment reads must go to the optional list alone. One of them among the
        // required issues would bring up the other card.
        QVERIFY(page->snapshot().issues.isEmpty());
        QVERIFY(page->requiredIssueCard() == nullptr);
        ReportsIssueCard *card = page->optionalIssueCard();
        QVERIFY(card != nullptr);
        QCOMPARE(card->title(), ReportsPrintPage::optionalIssuesTitle());
        QStringList labels = labelsOf(card->lines());
        labels.sort();
        // In code point order, to match the sorted labels.
        QCOMPARE(labels, (QStringList{QStringLiteral("التزويد الذكي"), QStringLiteral("سياسات التزويد"),
                                      QStringLiteral("مقترحات التزويد")}));
        QCOMPARE(page->entries().size(), reportCount);
        // The replenishment report still prints its summary section.
        QVERIFY(page->printCards().at(10)->hasData());
        QVERIFY(page->printCards().at(10)->isEnabled());
    }

    // A sales or reports answer the server did not give whole (a proxy's
    // page, a body cut short) falls back to the local copy: the page says
    // so where it lists what it could not load, and the figures the local
    // copy cannot know (movements, profit) read as unknown, not 0.
    void brokenAnswersSayTheFiguresAreLocal_data()
    {
        // Each row breaks one answer in one way. The extra object serves twice: its kind names the
        // fault, and the whole object is passed on as the fault's options.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("extra");
        QTest::newRow("sales page") << QStringLiteral("/pharmacy/management/sales")
                                    << QJsonObject{{"kind", "non_json"}};
        // The status is 200 but the body stops in the middle of a JSON string, so the answer looks
        // like a success until it is parsed.
        QTest::newRow("sales cut") << QStringLiteral("/pharmacy/management/sales")
                                   << QJsonObject{{"kind", "status"},
                                                  {"status", 200},
                                                  {"body", "{\"data\":[{\"id\""}};
        QTest::newRow("reports page")
            << QStringLiteral("/pharmacy/management/reports") << QJsonObject{{"kind", "non_json"}};
    }

    void brokenAnswersSayTheFiguresAreLocal()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, extra);
        // First a load with nothing broken, to show that the notice is absent then. Without it, a
        // notice that always shows would pass this test.
        auto clean = openPage(ownerSession(true));
        QVERIFY(loaded(*clean));
        QVERIFY(!clean->snapshot().fromLocalCopy);
        QVERIFY(clean->findChild<QWidget *>(QStringLiteral("reports-local-notice")) == nullptr);
        // Closed before the fault is armed, so the broken answer can only go to the second page.
        clean.reset();

        QVERIFY(m_server->armFault(
            DevServer::fault(QStringLiteral("GET"), kApi + path, extra.value("kind").toString(), extra)));
        auto page = openPage(ownerSession(true));
        QVERIFY(loaded(*page));
        QVERIFY(page->snapshot().fromLocalCopy);
        auto *notice = page->findChild<QLabel *>(QStringLiteral("reports-local-notice"));
        QVERIFY(notice != nullptr);
        QCOMPARE(notice->text(), korvi::ui::localCopyFiguresText());
        // Only the reports row checks the tiles. For the two sales rows it is enough that the
        // notice shows and the snapshot is marked as local.
        if (path.endsWith(u"/reports")) {
            QCOMPARE(page->metricTiles().at(2)->value(), QStringLiteral("—"));
            QCOMPARE(page->metricTiles().at(7)->value(), QStringLiteral("—"));
        }
        // Spaces in the row's name become hyphens, so "sales page" is saved as
        // reports-local-notice-sales-page.
        korvi::test::saveScreenshot(page.get(),
                                    QStringLiteral("reports-local-notice-") +
                                        QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    void noPharmacyNoTeamRead()
    {
        auto page = openPage(ownerSession(false));
        QVERIFY(loaded(*page));
        // Checked after the load has ended, when a team read made by the page would already be in
        // the journal.
        QCOMPARE(journalCount(*m_server, kApi + QStringLiteral("/team")), 0);
        QVERIFY(page->snapshot().team.isEmpty());
        // A read that was not made must not be reported as failed either, so no optional issue may
        // carry the team's label.
        for (const QString &issue : page->snapshot().optionalIssues)
            QVERIFY2(!issue.startsWith(QStringLiteral("فريق الصيدلية")), qPrintable(issue));
        QCOMPARE(page->entries().size(), reportCount);
        // The thirteenth card has nothing to print while the team list is empty.
        QVERIFY(!page->printCards().at(12)->hasData());
        QCOMPARE(page->printCards().at(12)->description(), ReportsPrintPage::noDataText());
    }

    void thermalPaperPrintsAtEightyMillimetres()
    {
        usePaper(KorviPaperSize::thermal80);
        auto page = openPage(ownerSession(true));
        QVERIFY(loaded(*page));
        QCOMPARE(page->entries().size(), reportCount);
        QTemporaryDir dir;
        korvi::test::FakeDocumentOutput output;
        // The path the fake gives when it is asked where to save. The file lies in the temporary
        // directory and is removed with it when the test ends.
        output.saveAnswer = dir.filePath(QStringLiteral("report.pdf"));
        InstalledRoute installed(output);
        // The spy has to exist before runPrint, or a run that finishes inside the call would go
        // unseen.
        QSignalSpy finished(page.get(), &ReportsPrintPage::printFinished);
        // The inventory report (4) asks for A4 portrait of its own.
        auto printing = page->runPrint(3, true);
        // wait notices only a signal sent after it began, so the count covers one that came
        // earlier.
        QVERIFY(finished.wait(waitMs) || finished.count() == 1);
        QFile file(*output.saveAnswer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const korvi::test::PdfInfo info = korvi::test::pdfInfo(file.readAll());
        // Also guards the lines below, which take the first page size and need at least one page.
        QVERIFY(info.pages >= 1);
        // 80 mm is 226.77 points.
        QVERIFY2(qAbs(info.pageSizes.first().width() - 226.77) < 1.0,
                 qPrintable(QString::number(info.pageSizes.first().width())));
        // The busy guard has to be released once printFinished was sent, or no further print could
        // start from this page.
        QVERIFY(!page->isBusy());
    }

    void fullReportIsLandscapeA4()
    {
        usePaper(KorviPaperSize::a4);
        auto page = openPage(ownerSession(true));
        QVERIFY(loaded(*page));
        QCOMPARE(page->entries().size(), reportCount);
        QTemporaryDir dir;
        korvi::test::FakeDocumentOutput output;
        output.saveAnswer = dir.filePath(QStringLiteral("full.pdf"));
        InstalledRoute installed(output);
        QSignalSpy finished(page.get(), &ReportsPrintPage::printFinished);
        auto printing = page->runPrint(0, true);
        QVERIFY(finished.wait(waitMs) || finished.count() == 1);
        QFile file(*output.saveAnswer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray pdf = file.readAll();
        const korvi::test::PdfInfo info = korvi::test::pdfInfo(pdf);
        QVERIFY(info.pages >= 1);
        // A4 is 297 by 210 mm, which is 841.89 by 595.28 points. The longer side is the width
        // here, so the page is landscape.
        QVERIFY(qAbs(info.pageSizes.first().width() - 841.89) < 1.0);
        QVERIFY(qAbs(info.pageSizes.first().height() - 595.28) < 1.0);
        korvi::test::savePdfPages(pdf, QStringLiteral("reports-full-report"), 60);
        const ReportsPrintDocument &full = page->entries().first().document;
        QCOMPARE(full.sections.size(), 19);
        // Words of the text as pdftotext gives them. The renderer's lam-alef
        // ligatures carry no text of their own, so a word is looked for in
        // the pieces around them.
        // Vowel marks are drawn apart from their letters and compared without.
        static const QRegularExpression marks(QStringLiteral("[\\x{064B}-\\x{065F}]"));
        // Runs of white space become single spaces and vowel marks are dropped. The titles below
        // lose their marks in the same way, or a marked title would not be found in the unmarked
        // text.
        const QString text = korvi::test::pdfText(pdf, 1, 0, false).simplified().remove(marks);
        // Matches lam followed by any of four forms of alef. The word "السلام" is split there into
        // "الس" and "م"; the first piece is looked for, the second is too short.
        static const QRegularExpression lamAlef(QStringLiteral("ل[اأإآ]"));
        for (const KorviPrintSection &section : full.sections) {
            for (const QString &word : section.title.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                for (const QString &piece : QString(word).remove(marks).split(lamAlef, Qt::SkipEmptyParts)) {
                    // A single letter would be found almost anywhere in the text and prove
                    // nothing, so pieces shorter than two characters are skipped.
                    if (piece.size() >= 2)
                        QVERIFY2(text.contains(piece),
                                 qPrintable(section.title + QStringLiteral(" / ") + piece));
                }
            }
        }
        // Server codes print in the words the program shows them in
        // elsewhere; snake-case codes not at all.
        for (const char *code :
             {"completed",        "cash",           "cash_on_delivery", "credit",    "sale",      "purchase",
              "purchase_invoice", "adjustment",     "out_for_delivery", "delivered", "submitted", "preparing",
              "confirmed",        "pharmacy_admin", "pharmacy_staff",   "approved",  "active",    "suspended",
              "invoice",          "payment",        "overdue"}) {
            // The word boundaries make each code match only as a whole word. An underscore counts
            // as part of a word, so "cash" is not found inside "cash_on_delivery", and both need
            // their own entry.
            const QRegularExpression raw(QStringLiteral("\\b%1\\b").arg(QLatin1String(code)));
            QVERIFY2(!raw.match(text).hasMatch(), code);
        }
        // Catches lower-case codes that the list above does not name: "out_for_delivery" matches,
        // a plain word such as "cash" does not.
        static const QRegularExpression snake(QStringLiteral("\\b[a-z]+_[a-z_]+\\b"));
        QVERIFY2(!snake.match(text).hasMatch(), qPrintable(snake.match(text).captured()));
        // One run asks for one save path, so exactly one file name was proposed.
        QCOMPARE(output.proposedFileNames.size(), 1);
    }

    void secondTapWhilePrintingIsIgnored()
    {
        auto page = openPage(ownerSession(true));
        QVERIFY(loaded(*page));
        QCOMPARE(page->entries().size(), reportCount);
        // With this output the print stays open for as long as the test needs, which makes the
        // busy state last instead of being a matter of timing.
        HeldDocumentOutput output;
        InstalledRoute installed(output);
        ReportsPrintCard *first = page->printCards().at(0);
        page->scrollArea()->ensureWidgetVisible(first);
        QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
        ReportsPrintChoiceDialog *choice = openChoice(page.get());
        QVERIFY(choice != nullptr);
        choice->printButton()->click();
        // The output is asked only after the run has got that far, so the call is waited for and
        // not expected right after the click.
        QTRY_COMPARE_WITH_TIMEOUT(output.prints, 1, waitMs);
        QVERIFY(page->isBusy());

        // A second tap while the print dialog is open opens nothing: the
        // tap makes its sheet at once, or never.
        QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
        QVERIFY(page->findChild<ReportsPrintChoiceDialog *>() == nullptr ||
                !page->findChild<ReportsPrintChoiceDialog *>()->isVisible());
        // Starts a print past the card and its sheet, so this checks the guard inside runPrint
        // itself. The count of one shows that the output was not asked again.
        auto again = page->runPrint(0, false);
        QCOMPARE(output.prints, 1);

        // Created after the refused attempts and before the answer, so it records the end of the
        // one run that was open.
        QSignalSpy finished(page.get(), &ReportsPrintPage::printFinished);
        output.answer(true);
        QVERIFY(finished.wait(waitMs) || finished.count() == 1);
        QVERIFY(!page->isBusy());
        // The cards react again.
        QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
        choice = openChoice(page.get());
        QVERIFY(choice != nullptr);
        // Closes the sheet without printing while the route is still installed and the output
        // alive.
        choice->reject();
    }

    // From the keyboard: Enter on a focused report card opens the choice
    // sheet with its print button ready; Escape closes it and prints nothing.
    void enterOnACardOpensTheChoice()
    {
        auto page = openPage(ownerSession(true));
        QVERIFY(loaded(*page));
        QCOMPARE(page->entries().size(), reportCount);
        HeldDocumentOutput output;
        InstalledRoute installed(output);
        ReportsPrintCard *first = page->printCards().at(0);
        page->scrollArea()->ensureWidgetVisible(first);
        first->setFocus(Qt::TabFocusReason);
        QTest::keyClick(first, Qt::Key_Return);
        ReportsPrintChoiceDialog *choice = openChoice(page.get());
        QVERIFY(choice != nullptr);
        // The dialog's own focus widget is asked and not the application's, so the check also
        // holds when the window system has not made the window active.
        QCOMPARE(choice->focusWidget(), choice->printButton());
        QTest::keyClick(choice, Qt::Key_Escape);
        // A closed sheet may be gone already or be hidden and waiting for its deletion; both count
        // as closed.
        QTRY_VERIFY_WITH_TIMEOUT(page->findChild<ReportsPrintChoiceDialog *>() == nullptr ||
                                     !page->findChild<ReportsPrintChoiceDialog *>()->isVisible(),
                                 waitMs);
        QCOMPARE(output.prints, 0);
    }

    void withoutPrintRightTheLockedCardShows()
    {
        auto page = openPage(ownerSession(true, false));
        QVERIFY(loaded(*page));
        QVERIFY(page->lockedCard() != nullptr);
        QVERIFY(page->lockedCard()->isVisible());
        // The print right changes what is shown and not what is loaded: there are no cards, but
        // the tiles and all fourteen reports are built as usual.
        QVERIFY(page->printCards().isEmpty());
        QCOMPARE(page->metricTiles().size(), 8);
        QCOMPARE(page->entries().size(), reportCount);
        // Reached by any other way, a print is refused with the sentence.
        auto printing = page->runPrint(0, false);
        // Looked up right after runPrint with no wait between, so the refusal has to appear within
        // the call. No route is installed in this test, so the refusal must not depend on one.
        KorviSnackBar *bar = KorviSnackBar::current(page.get());
        QVERIFY(bar != nullptr);
        QCOMPARE(bar->text(), ReportsPrintPage::permissionRefusalText());
        QVERIFY(!page->isBusy());
    }

    void chipsSetThePeriod_data()
    {
        // The number is both the chip's place among the buttons and its RangeChip value, so the
        // two orders have to stay the same.
        QTest::addColumn<int>("chip");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::newRow("today") << 0 << QDate(2025, 3, 10) << QDate(2025, 3, 10);
        // Both ends count: 4 to 10 March is seven days, so the start is six days before today.
        QTest::newRow("7 days") << 1 << QDate(2025, 3, 4) << QDate(2025, 3, 10);
        // From 9 to 28 February are 20 days and from 1 to 10 March another 10, which makes 30 with
        // both ends counted.
        QTest::newRow("30 days") << 2 << QDate(2025, 2, 9) << QDate(2025, 3, 10);
        QTest::newRow("this month") << 3 << QDate(2025, 3, 1) << QDate(2025, 3, 10);
    }

    void chipsSetThePeriod()
    {
        QFETCH(int, chip);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        auto page = openPage(ownerSession(true));
        QVERIFY(loaded(*page));
        // The page opens on the current month, and its chip says so.
        QCOMPARE(checkedChips(*page),
                 QStringList{ReportsPrintPage::chipLabel(ReportsPrintPage::RangeChip::ThisMonth)});
        // Set after the first load, which used the real date. From here on today is 10 March 2025,
        // so the expected periods are the same on every day the test is run.
        page->setTodayProvider([] { return QDate(2025, 3, 10); });
        // Removes the first load's requests, so the sales request found below can only be one made
        // after the click.
        QVERIFY(m_server->clearJournal());
        const quint64 before = page->loadNumber();
        page->chipButtons().at(chip)->click();
        // One click starts exactly one load, and the page is in Loading as soon as click returns.
        // The next call of loaded therefore waits for the new load and does not pass on the old
        // one.
        QCOMPARE(page->loadNumber(), before + 1);
        QCOMPARE(page->state(), ReportsPrintPage::State::Loading);
        QVERIFY(loaded(*page));
        QCOMPARE(page->range().start, start);
        QCOMPARE(page->range().end, end);
        QCOMPARE(checkedChips(*page),
                 QStringList{ReportsPrintPage::chipLabel(ReportsPrintPage::RangeChip(chip))});
        QCOMPARE(page->selectedChip(), std::optional(ReportsPrintPage::RangeChip(chip)));
        const QJsonObject sales =
            korvi::test::lastRequest(*m_server, QStringLiteral("GET"), QStringLiteral("/sales"));
        // The dates are read from the query that was really sent, so this also shows that the
        // chosen period reaches the server and not just the page.
        const QUrlQuery query(sales.value(QStringLiteral("raw_query")).toString());
        QCOMPARE(query.queryItemValue(QStringLiteral("date_from")), start.toString(Qt::ISODate));
        QCOMPARE(query.queryItemValue(QStringLiteral("date_to")), end.toString(Qt::ISODate));
    }

    // A custom range that is a chip's period today shows that chip.
    void customRangeOfAChipsPeriod()
    {
        auto page = openPage(ownerSession(true));
        QVERIFY(loaded(*page));
        page->setTodayProvider([] { return QDate(2025, 3, 10); });
        // Seven days up to the set today, the same period the second chip gives.
        page->setRange({QDate(2025, 3, 4), QDate(2025, 3, 10)});
        QVERIFY(loaded(*page));
        QCOMPARE(checkedChips(*page),
                 QStringList{ReportsPrintPage::chipLabel(ReportsPrintPage::RangeChip::SevenDays)});
        // One day earlier makes it eight days, which no chip stands for, so the selection has to
        // be cleared.
        page->setRange({QDate(2025, 3, 3), QDate(2025, 3, 10)});
        QVERIFY(loaded(*page));
        QCOMPARE(checkedChips(*page), QStringList());
        QCOMPARE(page->selectedChip(), std::nullopt);
    }

    void onlyTheLatestLoadShows()
    {
        auto page = openPage(ownerSession(true));
        QVERIFY(loaded(*page));
        page->setTodayProvider([] { return QDate(2025, 3, 10); });
        // The two choices follow each other without the event loop running in between, so the
        // second load starts before an answer to the first can be handled.
        page->chooseChip(ReportsPrintPage::RangeChip::Today);
        page->chooseChip(ReportsPrintPage::RangeChip::SevenDays);
        // Both loads have started but no event has been handled since, so the spy would see the
        // end of either one.
        QSignalSpy finished(page.get(), &ReportsPrintPage::loadFinished);
        QVERIFY(loaded(*page));
        // The first of the two loads ended too, but never reached the page.
        QVERIFY(korvi::test::answersSettled(*m_server, *m_device->runtime));
        // Counted only after the answers of both loads have come in. Counting earlier could miss a
        // late signal from the first.
        QCOMPARE(finished.count(), 1);
        // Seven days up to 10 March start on the 4th; the first choice, Today, would have left the
        // 10th here.
        QCOMPARE(page->range().start, QDate(2025, 3, 4));
    }

    void customRangeDialog()
    {
        auto page = openPage(ownerSession(true));
        QVERIFY(loaded(*page));
        page->customRangeButton()->click();
        ReportsRangeDialog *dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                dialog = page->findChild<ReportsRangeDialog *>();
                return dialog != nullptr && dialog->isVisible();
            },
            5000));
        QCOMPARE(dialog->startEdit()->minimumDate(), QDate(2020, 1, 1));
        // Up to the day 24 hours from now.
        QCOMPARE(dialog->endEdit()->maximumDate(), QDate::currentDate().addDays(1));
        // The dialog opens on the page's present period.
        QCOMPARE(dialog->startEdit()->date(), page->range().start);
        dialog->startEdit()->setDate(QDate(2025, 1, 5));
        dialog->endEdit()->setDate(QDate(2025, 1, 20));
        dialog->applyButton()->click();
        // The new range is waited for before loaded is asked, because the page is still Loaded
        // from before and loaded would pass at once.
        QVERIFY(QTest::qWaitFor([&] { return page->range().start == QDate(2025, 1, 5); }, 5000));
        QVERIFY(loaded(*page));
        QCOMPARE(page->range().end, QDate(2025, 1, 20));
        // No chip gives that period.
        QCOMPARE(checkedChips(*page), QStringList());

        // Cancelling changes nothing.
        const quint64 loads = page->loadNumber();
        page->customRangeButton()->click();
        QVERIFY(QTest::qWaitFor(
            [&] {
                dialog = page->findChild<ReportsRangeDialog *>();
                return dialog != nullptr && dialog->isVisible();
            },
            5000));
        dialog->reject();
        // Lets work queued by closing the dialog run first. Without this a load about to start
        // would not yet show in the number.
        QVERIFY(korvi::test::queuedWorkRan());
        QCOMPARE(page->loadNumber(), loads);
        QCOMPARE(page->range().start, QDate(2025, 1, 5));
    }

    void pageGoneWhileLoading()
    {
        // The answer to the orders read is held back for 1.5 seconds, which leaves time to destroy
        // the page while that read is still open.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"), kApi + QStringLiteral("/orders"),
                                                    QStringLiteral("delay"), {{"delay_ms", 1500}})));
        auto page = openPage(ownerSession(true));
        // The slow read has reached the server.
        QTRY_VERIFY_WITH_TIMEOUT(!m_server->delayedAnswersEnded(), 20000);
        // Destroyed while the delayed answer is outstanding; the clients and the runtime live on,
        // so the answer still arrives.
        page.reset();
        // The abandoned reads end without touching the gone page.
        QVERIFY(korvi::test::answersSettled(*m_server, *m_device->runtime, 1));
        // Runs the remaining deferred deletions within this test, so trouble from them shows here
        // and not in cleanup.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The print cards are as tall as their content needs, whatever the
    // width: title and description whole, and no card much taller than
    // the tallest content; the figures above them are no taller than
    // theirs. So the cards and the summary stay within reach in a small
    // window.
    void printCardsFitTheirContent_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1080 x 680") << QSize(1080, 680);
        QTest::newRow("1440 x 900") << QSize(1440, 900);
        QTest::newRow("one column") << QSize(500, 900);
    }

    void printCardsFitTheirContent()
    {
        QFETCH(QSize, size);
        auto page = openPage(ownerSession(true), size);
        QVERIFY(loaded(*page));
        // Lets pending layout work run, so the sizes read below are the final ones.
        QCoreApplication::processEvents();
        const QList<ReportsPrintCard *> &cards = page->printCards();
        QCOMPARE(cards.size(), 14);
        int tallest = 0;
        for (ReportsPrintCard *card : cards)
            tallest = std::max(tallest, card->heightForWidth(card->width()));
        QVERIFY(tallest > 0);
        for (ReportsPrintCard *card : cards) {
            // All alike, as high as the tallest content (a line of slack:
            // the grid's width share may differ from the card's by a pixel).
            QCOMPARE(card->height(), cards.first()->height());
            QVERIFY(card->height() >= card->heightForWidth(card->width()));
            // Cards may be at least 110 pixels high, and 24 more are allowed. Content needing 90
            // gives a limit of 134, content needing 150 a limit of 174.
            QVERIFY(card->height() <= std::max(tallest, 110) + 24);
            for (const char *part : {"print-card-title", "print-card-description"}) {
                const QWidget *label = card->findChild<QWidget *>(QString::fromLatin1(part));
                QVERIFY(label != nullptr);
                // A label's geometry is relative to its parent, so this comparison holds while the
                // labels are direct children of the card.
                QVERIFY2(card->rect().contains(label->geometry()), part);
                // A label shows its wrapped text whole, unless it has reached its own maximum
                // height, which is accepted too.
                QVERIFY2(label->height() >= label->heightForWidth(label->width()) ||
                             label->height() == label->maximumHeight(),
                         part);
            }
        }
        // Well under the old height of a card four fifths as high as it is wide.
        QVERIFY(cards.first()->height() < cards.first()->width() * 4 / 5);
        // The figures keep their shape at most, and no band of empty card.
        for (const KorviMetricTile *tile : page->metricTiles()) {
            // A tile may not be higher than its content asks for, but up to 90 pixels are accepted
            // in any case.
            QVERIFY(tile->height() <= std::max(90, tile->sizeHint().height()));
            // The width divided by 1.45, with one pixel for rounding: a tile 200 wide may be 139
            // high. One 120 wide would get 84, so the limit of 90 applies.
            QVERIFY(tile->height() <= std::max(90, int(std::lround(tile->width() / 1.45)) + 1));
        }
    }

    void screenshots_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("name");
        QTest::newRow("1440") << QSize(1440, 900) << QStringLiteral("reports-centre-1440");
        QTest::newRow("1080") << QSize(1080, 680) << QStringLiteral("reports-centre-1080");
        QTest::newRow("one column") << QSize(500, 900) << QStringLiteral("reports-centre-one-column");
    }

    void screenshots()
    {
        QFETCH(QSize, size);
        QFETCH(QString, name);
        // One required and one optional read are refused, so both issue cards appear in the
        // pictures.
        refuse(QStringLiteral("/finance/pharmacy/statement"));
        refuse(QStringLiteral("/pharmacy/replenishment/policies"));
        // Created bare and handed to the centre page, which shows it. It is not deleted here, and
        // the pointer is used only while the centre exists.
        auto *print = new ReportsPrintPage(ownerSession(true), m_clients, &m_preferences);
        ReportsDailyCenterPage centre(ownerSession(true), {}, print);
        centre.resize(size);
        centre.show();
        QVERIFY(QTest::qWaitForWindowExposed(&centre));
        QVERIFY(loaded(*print));
        QVERIFY(print->requiredIssueCard() != nullptr);
        QVERIFY(print->optionalIssueCard() != nullptr);
        print->requiredIssueCard()->setExpanded(true);
        // Lets the layout take in the expanded card before the column count is read and the
        // pictures are taken.
        QCoreApplication::processEvents();
        // Of the three sizes only the 500 pixel window is this narrow, and there the cards have to
        // stand in a single column.
        if (size.width() < 520 && !print->printCards().isEmpty())
            QCOMPARE(print->printColumns(), 1);
        korvi::test::saveScreenshot(&centre, name);
        // The whole scrolling content, as far down as it goes.
        if (QWidget *content = print->scrollArea()->widget())
            korvi::test::saveScreenshot(content, name + QStringLiteral("-content"));
    }
};

// The application has to exist before the theme is installed and before any widget is made. The
// test object is declared after it and so is destroyed first, together with its device, clients
// and server.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    korvi::design::KorviTheme::install(app);
    TestE2eReportsPrintPage test;
    // The result is the number of failed tests, so the process ends with 0 only if all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_reports_print_page.moc"
