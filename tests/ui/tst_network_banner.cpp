/*
 * Tests two layers: a monitor that turns platform connectivity into one yes or no, and the banner
 * that joins this answer with the offline runtime's status to pick at most one strip. The monitor
 * tests run on a fake clock and count queries and change signals, so they take no real waiting.
 * The strip's wording, colour and precedence are checked through a plain function fed from a
 * table. The page tests put a real banner over a started runtime, where the monitor has to be
 * started and the runtime has to finish its first server check before a strip can appear. Two
 * independent sources feed that banner, so a test can make them disagree.
 */
#include "app/offline/offline_status_snapshot.h"
#include "app/screens/network/app_network_state.h"
#include "app/screens/network/network_banner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/connectivity_source.h"
#include "platform/scheduler.h"
#include "tests/support/screenshot.h"
#include "tests/unit/offline_runtime_fixture.h"

#include <QApplication>
#include <QBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using korvi::offline::OfflineStatusSnapshot;
using korvi::platform::Connectivity;
using korvi::test::outcomeOf;
using namespace std::chrono_literals;

// QTest stores table cells as QVariant, and this lets a snapshot be one. The macro specialises a
// Qt template, so it has to stand at global scope, before the first column of this type.
Q_DECLARE_METATYPE(korvi::offline::OfflineStatusSnapshot)

namespace {

// Compared character for character with the strip's text, so a change of wording in the banner has
// to be made here too.
const QString noNetworkText =
    QStringLiteral("لا توجد شبكة. العمليات المدعومة تُحفظ محلياً وتُزامن تلقائياً عند عودة الاتصال.");
// Besides the strip's text, this is the expected accessible name and the sentence that the wrapped
// lines must add up to when joined by single spaces.
const QString unreachableText =
    QStringLiteral("تعذر الوصول إلى خادم كورفي فارما. تم تفعيل وضع العمل دون اتصال، ويُعاد "
                   "الفحص تلقائياً كل خمس ثوانٍ.");

// A network state that the test changes without an event (as when the
// platform has no change notifications), counts its queries and may fail
// them or announce a change in the middle of one.
class ScriptedConnectivity final : public korvi::platform::ConnectivitySource
{
public:
    Connectivity current() const override
    {
        // Counted before the failure and the event below, so a query that throws still counts, and
        // so does one started from inside another.
        ++queries;
        if (failing)
            throw std::runtime_error("network manager gone");
        if (eventDuringQuery) {
            // The signal is not const while this query is, hence the cast; the test objects are
            // never declared const, so emitting through it is allowed. The value sent differs from
            // the one returned, so it can't pass for a repeat of the real state.
            auto *self = const_cast<ScriptedConnectivity *>(this);
            Q_EMIT self->changed(state == Connectivity::Available ? Connectivity::Unavailable
                                                                  : Connectivity::Available);
        }
        return state;
    }

    // Announces a change event carrying `value` (the monitor ignores the value).
    void announce(Connectivity value) { Q_EMIT changed(value); }

    Connectivity state = Connectivity::Available;
    bool failing = false;
    bool eventDuringQuery = false;
    mutable int queries = 0;
};

// One monitor on fake time. Members are built in the order they are declared, so the clock exists
// before the scheduler, and both the scheduler and the source before the state that is given them.
// Destruction runs the other way round.
struct Monitor
{
    korvi::platform::FakeClock clock{QDateTime(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC)};
    korvi::platform::FakeScheduler scheduler{clock};
    ScriptedConnectivity connectivity;
    AppNetworkState state{connectivity, scheduler};
    // Attached before a test calls start(), so the signal of the first check is counted: a started
    // monitor stands at 1, not 0.
    QSignalSpy changes{&state, &AppNetworkState::changed};
};

// Builds a status from a default one. The failure and its sentence keep their defaults, so a row
// that needs them adds them with a further copyWith, which leaves the counts as they were.
OfflineStatusSnapshot snapshot(bool network, bool online, qint64 pending = 0, qint64 failed = 0,
                               qint64 conflicts = 0)
{
    return OfflineStatusSnapshot().copyWith({.networkAvailable = network,
                                             .online = online,
                                             .pending = pending,
                                             .failed = failed,
                                             .conflicts = conflicts});
}

// A banner over a started isolated runtime, above a stand-in screen, as the
// root page stacks them.
struct BannerPage
{
    // Declared first because the monitor takes its scheduler and the banner its runtime. The page
    // comes later and so is destroyed earlier, taking the banner with it while the monitor and
    // runtime still exist.
    korvi::test::RuntimeFixture fixture;
    // Feeds the monitor only. The runtime learns about the network through its own fixture, which
    // is how a test can have the monitor report no network while the server still answers the
    // runtime.
    korvi::platform::FakeConnectivitySource monitorSource;
    AppNetworkState monitor{monitorSource, fixture.scheduler};
    QWidget page;
    NetworkBanner *banner = nullptr;

    BannerPage()
    {
        page.setLayoutDirection(Qt::RightToLeft);
        auto *column = new QVBoxLayout(&page);
        // With no margins and no spacing, the screen's y is exactly the room the banner takes: 0
        // when it is hidden.
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        banner = new NetworkBanner(monitor, *fixture.runtime, &page);
        column->addWidget(banner);
        auto *screen = new QWidget(&page);
        screen->setObjectName(QStringLiteral("screen"));
        screen->setMinimumHeight(120);
        // The stretch of 1 gives the spare height to the screen, so the banner stays at the height
        // it asks for.
        column->addWidget(screen, 1);
        page.resize(1080, 200);
        page.show();
    }

    // Starts the runtime and waits for its first reachability check.
    void startRuntime(bool serverAnswers)
    {
        // Set before initialize(), so that the first check already gets this answer.
        fixture.probe->setAnswer(serverAnswers);
        QVERIFY(!outcomeOf(fixture.runtime->initialize()).error);
        QVERIFY(outcomeOf(fixture.runtime->waitForInitialReachability()).finished);
        fixture.settle();
        QVERIFY(fixture.runtime->reachabilityKnown());
    }

    // Replaces the runtime's whole status without a sync. Call it after startRuntime(): until
    // reachability is known no strip shows, and the first check writes a status of its own.
    void publish(const OfflineStatusSnapshot &value) { fixture.runtime->status().setValue(value); }
};

} // namespace

// QTest runs the private slots one by one. A slot ending in _data fills the table for the slot it
// is named after, which then runs once for each row. Tests that need a monitor or a page build
// their own, so no counts or states carry over between rows.
class TestNetworkBanner final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the tests. If the theme can't be installed, QTest skips the tests instead
    // of measuring text in the wrong style.
    void initTestCase() { QVERIFY(korvi::design::KorviTheme::install(*qApp)); }

    // --- the connectivity monitor ---------------------------------------------

    void startChecksAtOnceAndPollsEveryFiveSeconds()
    {
        Monitor m;
        QVERIFY(!m.state.known());
        QVERIFY(!m.state.networkAvailable());
        m.state.start();
        QVERIFY(m.state.started());
        QVERIFY(m.state.known());
        QVERIFY(m.state.networkAvailable());
        // Both known() and networkAvailable() turned true in this one check, yet listeners are
        // told once.
        QCOMPARE(m.changes.count(), 1);

        // No event: only the poll can see it.
        m.connectivity.state = Connectivity::Unavailable;
        // One millisecond short of the interval and then the last one, which pins the poll to 5000
        // ms exactly: neither early nor late.
        m.scheduler.advance(4999ms);
        QVERIFY(m.state.networkAvailable());
        m.scheduler.advance(1ms);
        QVERIFY(!m.state.networkAvailable());
        QCOMPARE(m.changes.count(), 2);

        // The same result again and again tells nobody.
        m.scheduler.advance(20s);
        QCOMPARE(m.changes.count(), 2);
        // One query at the start, one at 5 s, and four more at 10, 15, 20 and 25 s make 6. Polling
        // goes on while the result stays the same; only the signal is held back.
        QCOMPARE(m.connectivity.queries, 6);

        m.connectivity.state = Connectivity::Available;
        m.scheduler.advance(5s);
        QVERIFY(m.state.networkAvailable());
        QCOMPARE(m.changes.count(), 3);
    }

    void eventsCheckAtOnceAndEqualEventsInARowAreDropped()
    {
        Monitor m;
        m.state.start();
        QCOMPARE(m.connectivity.queries, 1);

        m.connectivity.state = Connectivity::Unavailable;
        m.connectivity.announce(Connectivity::Unavailable);
        QCOMPARE(m.connectivity.queries, 2);
        QVERIFY(!m.state.networkAvailable());
        // The start made the first change and the loss of the network the second.
        QCOMPARE(m.changes.count(), 2);

        // The same event value again: no check, whatever the network does.
        m.connectivity.state = Connectivity::Available;
        // The source would now answer Available, so a check made here would show both in the query
        // count and in the result.
        m.connectivity.announce(Connectivity::Unavailable);
        QCOMPARE(m.connectivity.queries, 2);
        QVERIFY(!m.state.networkAvailable());

        // Another value checks; the event's own value is not what counts.
        m.connectivity.announce(Connectivity::Unknown);
        QCOMPARE(m.connectivity.queries, 3);
        QVERIFY(m.state.networkAvailable());
    }

    void whatCountsAsANetwork_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<bool>("available");
        QTest::newRow("available") << int(Connectivity::Available) << false << true;
        QTest::newRow("unavailable") << int(Connectivity::Unavailable) << false << false;
        // A machine without a network manager still works online.
        QTest::newRow("unknown") << int(Connectivity::Unknown) << false << true;
        // The source holds Available but throws, so the row shows that a failed query counts as no
        // network, whatever the state would have been.
        QTest::newRow("query fails") << int(Connectivity::Available) << true << false;
    }

    void whatCountsAsANetwork()
    {
        QFETCH(int, state);
        QFETCH(bool, failing);
        QFETCH(bool, available);
        Monitor m;
        m.connectivity.state = Connectivity(state);
        m.connectivity.failing = failing;
        m.state.start();
        // Holds for the failing row too: the exception stays inside the check, which still ends
        // with a result.
        QVERIFY(m.state.known());
        QCOMPARE(m.state.networkAvailable(), available);
        // Were the flag left set after a throw, later checks would be taken for overlapping ones
        // and dropped.
        QVERIFY(!m.state.checking());
        // In the two rows without a network, networkAvailable() was false before and stays false.
        // The signal still comes, because known() changed and the banner waits for that.
        QCOMPARE(m.changes.count(), 1);
    }

    void startsOnceAndNeverAfterDispose()
    {
        Monitor m;
        m.state.start();
        m.state.start();
        // A second start that took effect would leave two polls waiting here and two queries
        // below.
        QCOMPARE(m.scheduler.pendingCalls(), 1);
        QCOMPARE(m.connectivity.queries, 1);
        m.connectivity.announce(Connectivity::Unavailable);
        QCOMPARE(m.connectivity.queries, 2);

        m.state.dispose();
        QVERIFY(m.state.disposed());
        QCOMPARE(m.scheduler.pendingCalls(), 0);
        m.connectivity.state = Connectivity::Unavailable;
        // The last event was Unavailable, so this one is not a repeat. Only the disposal can be
        // the reason that it is ignored.
        m.connectivity.announce(Connectivity::Available);
        // Long enough for six polls, had one survived.
        m.scheduler.advance(30s);
        QCOMPARE(m.connectivity.queries, 2);
        // Only the start counts. The event before the disposal did cause a query, but the source
        // still answered Available, so nothing changed.
        QCOMPARE(m.changes.count(), 1);

        // The other order: disposing first makes a later start() do nothing, so no query is made
        // and no poll is left behind.
        Monitor late;
        late.state.dispose();
        late.state.start();
        QVERIFY(!late.state.started());
        QVERIFY(!late.state.known());
        QCOMPARE(late.scheduler.pendingCalls(), 0);
        QCOMPARE(late.connectivity.queries, 0);
    }

    void anEventDuringACheckIsDropped()
    {
        Monitor m;
        m.connectivity.eventDuringQuery = true;
        m.state.start();
        // The source emits in the middle of this query. A nested check would have raised the count
        // to 2.
        QCOMPARE(m.connectivity.queries, 1);
        QCOMPARE(m.changes.count(), 1);
        QVERIFY(!m.state.checking());
    }

    // --- what the banner says ------------------------------------------------

    void stripFollowsMonitorAndSnapshot_data()
    {
        QTest::addColumn<bool>("monitorKnown");
        QTest::addColumn<bool>("monitorNetwork");
        QTest::addColumn<bool>("reachabilityKnown");
        QTest::addColumn<OfflineStatusSnapshot>("status");
        // Kept as int so that -1 can stand for no strip, which the enum has no value for. Cells
        // have to match their column's type exactly, hence the int() around the kinds and QRgb(0)
        // where no colour is expected.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRgb>("colour");
        const int none = -1;
        const auto noNetwork = int(NetworkBanner::Kind::NoNetwork);
        const auto unreachable = int(NetworkBanner::Kind::ServerUnreachable);
        const auto partial = int(NetworkBanner::Kind::PartialSync);
        const auto pending = int(NetworkBanner::Kind::Pending);
        // The first two rows hold back a strip that would otherwise show: both snapshots lack a
        // network, but one side has not checked yet. Pending work, 3 in the second row, doesn't
        // get round that.
        QTest::newRow("monitor not checked yet")
            << false << false << true << snapshot(false, false) << none << QString() << QRgb(0);
        QTest::newRow("server not checked yet")
            << true << false << false << snapshot(false, false, 3) << none << QString() << QRgb(0);
        QTest::newRow("all well") << true << true << true << snapshot(true, true) << none << QString()
                                  << QRgb(0);
        // This row and the next show that either side alone is enough to report no network.
        QTest::newRow("monitor sees no interface, runtime still does")
            << true << false << true << snapshot(true, true) << noNetwork << noNetworkText
            << NetworkBanner::orange800;
        QTest::newRow("runtime sees no network, monitor does")
            << true << true << true << snapshot(false, false) << noNetwork << noNetworkText
            << NetworkBanner::orange800;
        QTest::newRow("no network beats failures") << true << false << true << snapshot(false, false, 0, 4, 1)
                                                   << noNetwork << noNetworkText << NetworkBanner::orange800;
        QTest::newRow("server unreachable") << true << true << true << snapshot(true, false) << unreachable
                                            << unreachableText << NetworkBanner::deepOrange800;
        // The 5 pending operations are not mentioned: an unreachable server comes before the
        // counts.
        QTest::newRow("server unreachable with pending")
            << true << true << true << snapshot(true, false, 5) << unreachable << unreachableText
            << NetworkBanner::deepOrange800;
        QTest::newRow("one failed") << true << true << true << snapshot(true, true, 0, 1, 0) << partial
                                    << QStringLiteral("المزامنة جزئية: توجد 1 عملية فاشلة تحتاج مراجعة.")
                                    << NetworkBanner::red800;
        // Conflicts alone make the sync partial, and this comes before the 7 pending, which the
        // text leaves out. A count of zero, here the failed ones, is left out as well.
        QTest::newRow("conflicts and pending")
            << true << true << true << snapshot(true, true, 7, 0, 12) << partial
            << QStringLiteral("المزامنة جزئية: توجد 12 عملية متعارضة تحتاج مراجعة.") << NetworkBanner::red800;
        QTest::newRow("failed and conflicts")
            << true << true << true << snapshot(true, true, 0, 3, 2) << partial
            << QStringLiteral("المزامنة جزئية: توجد 3 عملية فاشلة و2 عملية متعارضة تحتاج مراجعة.")
            << NetworkBanner::red800;
        QTest::newRow("two pending") << true << true << true << snapshot(true, true, 2) << pending
                                     << QStringLiteral(
                                            "توجد 2 عملية محلية محفوظة بانتظار إعادة الإرسال الآمن.")
                                     << NetworkBanner::blueGrey800;
        QTest::newRow("pending count is a plain number")
            << true << true << true << snapshot(true, true, 12345) << pending
            << QStringLiteral("توجد 12345 عملية محلية محفوظة بانتظار إعادة الإرسال الآمن.")
            << NetworkBanner::blueGrey800;
        // By the failure's type: the sentence beside it is only shown.
        using korvi::offline::OfflineFailureReason;
        // Lays a failure over a status that has its counts already. The copy keeps those counts,
        // so the expected sentences can be worked out from the base snapshot.
        const auto failing = [](OfflineStatusSnapshot base, OfflineFailureReason reason,
                                const QString &text) {
            return base.copyWith({.lastError = text, .failure = reason});
        };
        const auto revoked = int(NetworkBanner::Kind::SignInRevoked);
        const auto syncFailed = int(NetworkBanner::Kind::SyncFailed);
        // The sentence passed in doesn't appear in the expected text: for a revoked sign-in the
        // banner uses its own words and takes only the count, 2, from the status.
        QTest::newRow("sign-in revoked, two waiting")
            << true << true << true
            << failing(snapshot(true, true, 2), OfflineFailureReason::SignInRevoked, QStringLiteral("أي نص"))
            << revoked
            << QStringLiteral("انتهت جلسة الدخول ولم يعد الخادم يقبلها. سجّل الدخول من جديد لإرسال 2 عملية "
                              "محفوظة.")
            << NetworkBanner::red800;
        // Pending 0 and failed 1 give the 1 in the text. The row also fixes the order: with a
        // failed operation alone the strip would be the partial one, but a revoked sign-in comes
        // first.
        QTest::newRow("sign-in revoked, one failed counts too")
            << true << true << true
            << failing(snapshot(true, true, 0, 1), OfflineFailureReason::SignInRevoked, QStringLiteral("x"))
            << revoked
            << QStringLiteral("انتهت جلسة الدخول ولم يعد الخادم يقبلها. سجّل الدخول من جديد لإرسال 1 عملية "
                              "محفوظة.")
            << NetworkBanner::red800;
        QTest::newRow("sign-in revoked, nothing waiting")
            << true << true << true
            << failing(snapshot(true, true), OfflineFailureReason::SignInRevoked, QStringLiteral("x"))
            << revoked << QStringLiteral("انتهت جلسة الدخول ولم يعد الخادم يقبلها. سجّل الدخول من جديد.")
            << NetworkBanner::red800;
        // Here the failure's own sentence is put into the text, followed by the 3 pending.
        QTest::newRow("server error, three waiting")
            << true << true << true
            << failing(snapshot(true, true, 3), OfflineFailureReason::ServerError, QStringLiteral("عطل ما."))
            << syncFailed
            << QStringLiteral("تعذرت آخر مزامنة: عطل ما. توجد 3 عملية محلية محفوظة بانتظار إعادة الإرسال.")
            << NetworkBanner::deepOrange800;
        // A server error alone stays silent; it takes waiting work to make it worth a strip. A
        // revoked sign-in, in the row above, shows even with nothing waiting.
        QTest::newRow("server error, nothing waiting")
            << true << true << true
            << failing(snapshot(true, true), OfflineFailureReason::ServerError, QStringLiteral("عطل ما."))
            << none << QString() << QRgb(0);
        // The failure from the lost connection is still in the status, but online is true again,
        // so it is passed over and the 2 pending show as usual.
        QTest::newRow("a lost connection's sentence, back online")
            << true << true << true
            << failing(snapshot(true, true, 2), OfflineFailureReason::Unreachable, QStringLiteral("x"))
            << pending << QStringLiteral("توجد 2 عملية محلية محفوظة بانتظار إعادة الإرسال الآمن.")
            << NetworkBanner::blueGrey800;
    }

    void stripFollowsMonitorAndSnapshot()
    {
        QFETCH(bool, monitorKnown);
        QFETCH(bool, monitorNetwork);
        QFETCH(bool, reachabilityKnown);
        QFETCH(OfflineStatusSnapshot, status);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QRgb, colour);
        const std::optional<NetworkBanner::Strip> strip =
            NetworkBanner::stripFor(monitorKnown, monitorNetwork, reachabilityKnown, status);
        // Rows without a strip stop here; their text and colour cells are only fillers.
        if (kind < 0) {
            QVERIFY(!strip);
            return;
        }
        QVERIFY(strip);
        QCOMPARE(int(strip->kind), kind);
        QCOMPARE(strip->text, text);
        // fromRgba keeps the alpha of the expected value, so a strip colour that differs only in
        // opacity fails too.
        QCOMPARE(strip->color, QColor::fromRgba(colour));
    }

    // --- the banner on a page ------------------------------------------------

    void emptyUntilBothHaveChecked()
    {
        BannerPage p;
        // Set before the start, so the monitor's first check finds no network. There is then
        // something to report, and the banner stays hidden only because the checks are not
        // complete.
        p.monitorSource.set(Connectivity::Unavailable);
        QVERIFY(!p.banner->isVisible());

        p.monitor.start();
        QVERIFY(p.monitor.known());
        // The runtime has not checked the server yet.
        QVERIFY(!p.banner->isVisible());
        QVERIFY(!p.banner->strip());

        p.startRuntime(true);
        QVERIFY(p.banner->isVisible());
        // The server answers the runtime, yet the monitor's missing network decides.
        QCOMPARE(p.banner->strip()->kind, NetworkBanner::Kind::NoNetwork);
    }

    void followsEveryChangeAndTakesNoRoomWhenWell()
    {
        BannerPage p;
        p.monitor.start();
        p.startRuntime(false);
        QCOMPARE(p.banner->strip()->kind, NetworkBanner::Kind::ServerUnreachable);
        QCOMPARE(p.banner->accessibleName(), unreachableText);
        QVERIFY(p.banner->height() > 0);

        // The server answers again: nothing to say.
        p.fixture.probe->setAnswer(true);
        QVERIFY(!outcomeOf(p.fixture.runtime->checkReachabilityNow(false)).error);
        QVERIFY(!p.banner->isVisible());
        // The layout moves the screen up in a later event, so the position is waited for, while
        // the hiding itself is checked at once.
        QTRY_COMPARE(p.page.findChild<QWidget *>(QStringLiteral("screen"))->y(), 0);

        // Copied from the current status so that the network and online flags stay true; only the
        // pending count differs, and it alone has to bring the strip back.
        p.publish(p.fixture.runtime->status().value().copyWith({.pending = 2}));
        QCOMPARE(p.banner->strip()->kind, NetworkBanner::Kind::Pending);
        QVERIFY(p.banner->isVisible());

        // The monitor loses the interface before the runtime notices.
        p.monitorSource.set(Connectivity::Unavailable);
        QCOMPARE(p.banner->strip()->kind, NetworkBanner::Kind::NoNetwork);
        p.monitorSource.set(Connectivity::Available);
        // The pending count was kept while the no-network strip covered it, so the earlier strip
        // returns without a new status.
        QCOMPARE(p.banner->strip()->kind, NetworkBanner::Kind::Pending);
    }

    void textKeepsToTwoLines_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("cut");
        QTest::newRow("wide window") << 1440 << 1 << false;
        QTest::newRow("narrow") << 420 << 2 << false;
        // The sentence needs more than two lines at this width, so the second one ends in an
        // ellipsis (U+2026).
        QTest::newRow("too narrow for two lines") << 200 << 2 << true;
    }

    void textKeepsToTwoLines()
    {
        QFETCH(int, width);
        QFETCH(int, lines);
        QFETCH(bool, cut);
        BannerPage p;
        p.monitor.start();
        // The unreachable strip serves here because its sentence is long enough to need wrapping.
        p.startRuntime(false);
        // Drops a minimum size set on the page, which could otherwise stop it from shrinking to
        // 200.
        p.page.setMinimumSize(0, 0);
        p.page.resize(width, 200);
        QTRY_COMPARE(p.banner->width(), width);
        const QStringList shown = p.banner->shownLines();
        QCOMPARE(shown.size(), lines);
        QCOMPARE(shown.last().endsWith(QChar(0x2026)), cut);
        // A cut text has lost its end, so only the rows shown whole can be put together again and
        // compared with the full sentence.
        if (!cut)
            QCOMPARE(shown.join(QLatin1Char(' ')), unreachableText);
        // The strip grows with its lines, so no line is clipped.
        QCOMPARE(p.banner->height(), p.banner->heightForWidth(width));
    }

    void screenshotsOfEachStrip_data()
    {
        QTest::addColumn<bool>("monitorNetwork");
        QTest::addColumn<OfflineStatusSnapshot>("status");
        QTest::addColumn<QString>("name");
        // The status itself is all well, so this strip comes from the monitor alone. The names are
        // also those the screenshots are saved under, so they have to differ from row to row.
        QTest::newRow("no network") << false << snapshot(true, true) << "network_banner_no_network";
        QTest::newRow("unreachable") << true << snapshot(true, false, 1) << "network_banner_unreachable";
        QTest::newRow("partial") << true << snapshot(true, true, 0, 1, 2) << "network_banner_partial";
        QTest::newRow("pending") << true << snapshot(true, true, 3) << "network_banner_pending";
        QTest::newRow("sign-in revoked")
            << true
            << snapshot(true, true, 3)
                   .copyWith({.lastError = QStringLiteral("انتهت جلسة الدخول. سجّل الدخول من جديد."),
                              .failure = korvi::offline::OfflineFailureReason::SignInRevoked})
            << "network_banner_sign_in_revoked";
        QTest::newRow("sync failed")
            << true
            << snapshot(true, true, 3)
                   .copyWith({.lastError = QStringLiteral(
                                  "حدث خطأ في الخادم أثناء المزامنة. العمل المحلي محفوظ وستُعاد المحاولة."),
                              .failure = korvi::offline::OfflineFailureReason::ServerError})
            << "network_banner_sync_failed";
    }

    void screenshotsOfEachStrip()
    {
        QFETCH(bool, monitorNetwork);
        QFETCH(OfflineStatusSnapshot, status);
        QFETCH(QString, name);
        BannerPage p;
        p.monitorSource.set(monitorNetwork ? Connectivity::Available : Connectivity::Unavailable);
        p.monitor.start();
        // The server answers in every row; the unreachable strip comes from the published status,
        // not from the probe.
        p.startRuntime(true);
        p.publish(status);
        QVERIFY(p.banner->isVisible());
        // Lets the event loop run the pending layout and painting, so that the picture shows the
        // strip at its final height.
        QTest::qWait(20);
        korvi::test::saveScreenshot(&p.page, name);
    }
};

// Makes the QApplication that the widgets need. The moc output is included after it because the
// class with Q_OBJECT is defined in this .cpp; without it the program would not link.
QTEST_MAIN(TestNetworkBanner)
#include "tst_network_banner.moc"
