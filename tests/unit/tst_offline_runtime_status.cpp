/*
 * Drives OfflineRuntime through start-up, reachability checks, synchronisation runs and status
 * refreshes, and reads the results from the status snapshot it publishes. A probe that can answer,
 * stay silent or be held stands for the server, and timers fire only when the fixture's scheduler
 * is advanced. Where a case needs a session it selects the scope before starting, and counts of
 * probes and timers include the first check made by that start. Some cases destroy the runtime or
 * move its scope while a coroutine is suspended. The last two test the settled-operations watcher
 * and the snapshot type without a runtime.
 */
#include "app/offline/operations_settled_watch.h"
#include "tests/unit/offline_database_fixture.h"
#include "tests/unit/offline_runtime_fixture.h"
#include "tests/unit/task_outcome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using korvi::offline::OfflineRuntime;
using korvi::offline::OfflineScopeLeaseContext;
using korvi::offline::OfflineStatusSnapshot;
using korvi::offline::OfflineSyncOutcome;
using korvi::platform::Connectivity;
using korvi::test::RuntimeFixture;
using korvi::test::started;
using korvi::test::transitionMessage;
using namespace std::chrono_literals;

namespace {

// Compared whole with the error text in the status or in the exception. The first two are both
// shown while offline, and only the text tells a silent server from a missing network.
const QString kServerUnreachable =
    QStringLiteral("تعذر الوصول إلى خادم كورفي فارما. تم تفعيل وضع العمل دون اتصال.");
const QString kNoNetwork = QStringLiteral("لا توجد شبكة متاحة. يعمل البرنامج من البيانات المحلية.");
const QString kSelectRefused = QStringLiteral("لا يمكن تغيير نطاق الصيدلية مباشرة أثناء وجود عملية نشطة.");
const QStringList kSales{QStringLiteral("sales.create")};

QString deviceIdKey()
{
    return QString::fromLatin1(OfflineRuntime::deviceIdKey);
}

// Starts the runtime and waits for its first reachability check.
void startAndCheck(RuntimeFixture &f)
{
    // The checks in this helper return only from the helper when they fail. The calling test is
    // marked as failed but runs on, so its later failures can be mere consequences of one in here.
    const auto start = started(f.runtime->initialize());
    QTRY_VERIFY(start->finished);
    QVERIFY(!start->error);
    // initialize() can finish while the first probe is still open, so the check needs a wait of
    // its own. The settling afterwards lets what the check set off come to rest before a test
    // starts to count.
    QTRY_VERIFY(f.runtime->reachabilityKnown());
    f.settle();
}

// A runtime with a pharmacy scope and a token, ready to synchronise.
void signIn(RuntimeFixture &f)
{
    // A direct selection is refused while work, a transition or a synchronisation is under way, so
    // this helper belongs before such activity. The token reader is separate from the token passed
    // with the scope and returns one on each call.
    f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
    f.runtime->setTokenReader([] { return std::optional<QString>(QStringLiteral("token")); });
}

} // namespace

// Lets the enum be stored in a QVariant, as the test data column for the expected outcome needs.
Q_DECLARE_METATYPE(OfflineSyncOutcome)

// Start-up, the reachability probe and monitor, the published status and
// the single synchronisation slot.
class TestOfflineRuntimeStatus final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The second call arrives while the first is still running and has to join it. A start done
    // twice would show as two probes or as two pending timers.
    void concurrentStartsShareOneStart()
    {
        RuntimeFixture f;
        const auto first = started(f.runtime->initialize());
        const auto second = started(f.runtime->initialize());
        QTRY_VERIFY(first->finished && second->finished);
        QVERIFY(!first->error);
        QVERIFY(!second->error);
        QVERIFY(f.runtime->initialized());
        QTRY_VERIFY(f.runtime->reachabilityKnown());
        QCOMPARE(f.probe->calls(), 1);
        // One monitor timer, not two.
        QCOMPARE(f.scheduler.pendingCalls(), 1);

        const auto later = started(f.runtime->initialize());
        // Checked without polling: once the runtime is initialized, a further call has to end
        // before it returns to the event loop, and it must not probe again.
        QVERIFY(later->finished);
        QCOMPARE(f.probe->calls(), 1);
    }

    // Only the plain hyphenated form of a real UUID is kept. The form with braces and the nil UUID
    // can be parsed by QUuid as well, so a check that only asked whether parsing works would
    // wrongly keep both.
    void keepsOrReplacesTheDeviceId_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("kept");
        // A null string stands for nothing stored at all, and the test then skips the write. This
        // is the path of a first start on a device.
        QTest::newRow("none") << QString() << false;
        QTest::newRow("canonical") << QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e") << true;
        QTest::newRow("upper case") << QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E") << true;
        QTest::newRow("not a uuid") << QStringLiteral("device-1") << false;
        QTest::newRow("braces") << QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}") << false;
        QTest::newRow("nil") << QStringLiteral("00000000-0000-0000-0000-000000000000") << false;
    }

    void keepsOrReplacesTheDeviceId()
    {
        QFETCH(QString, stored);
        QFETCH(bool, kept);
        RuntimeFixture f;
        if (!stored.isNull())
            f.secureStore.write(deviceIdKey(), stored);
        startAndCheck(f);

        const QString id = f.runtime->deviceId();
        if (kept) {
            // A kept id is compared character by character, so the upper-case one must not be
            // turned into lower case. To anything that compares ids as text it would become
            // another device.
            QCOMPARE(id, stored);
        } else {
            QVERIFY(id != stored);
            // 32 hexadecimal digits and 4 hyphens make 36 characters, which rules out the form
            // with braces. The id also has to be lower case and of the random UUID version.
            QCOMPARE(id.size(), 36);
            QCOMPARE(id, id.toLower());
            QCOMPARE(QUuid::fromString(id).version(), QUuid::Random);
        }
        // The id in use and the stored one have to agree for kept and for new ids. A new id that
        // was not written back would change at each start.
        QCOMPARE(f.secureStore.contents().value(deviceIdKey()), id);
    }

    void aFailedStartIsTriedAgain()
    {
        RuntimeFixture f;
        // A file where the database's folder should be.
        QFile blocker(f.folders.applicationSupport());
        // Opening the file for writing creates it. With a plain file at that path the folder
        // cannot be made and the database cannot open, so the start fails for a real reason.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        const auto failed = started(f.runtime->initialize());
        QTRY_VERIFY(failed->finished);
        QVERIFY(failed->error);
        QVERIFY(!f.runtime->initialized());
        // A failed start must leave nothing running: no monitor timer is booked, and the
        // connectivity change that follows causes no probe and no reachability result.
        QCOMPARE(f.scheduler.pendingCalls(), 0);
        f.connectivity.set(Connectivity::Unavailable);
        f.settle();
        QCOMPARE(f.probe->calls(), 0);
        QVERIFY(!f.runtime->reachabilityKnown());

        // The same runtime is started again once the obstacle is gone. Concurrent callers share
        // one start, so this also shows that a failed start is not kept and handed to later
        // callers.
        QVERIFY(QFile::remove(f.folders.applicationSupport()));
        const auto retried = started(f.runtime->initialize());
        QTRY_VERIFY(retried->finished);
        QVERIFY(!retried->error);
        QVERIFY(f.runtime->initialized());
        QVERIFY(!f.runtime->deviceId().isEmpty());
    }

    void theFirstCheckDecides_data()
    {
        QTest::addColumn<Connectivity>("network");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<int>("probes");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("error");

        // "Unknown" is what a machine without a network manager reports.
        QTest::newRow("answers") << Connectivity::Unknown << true << 1 << true << QString();
        QTest::newRow("silent server")
            << Connectivity::Available << false << 1 << false << kServerUnreachable;
        // The server would answer in this row, but it must not be asked: without a network the
        // result is settled with 0 probes.
        QTest::newRow("no network") << Connectivity::Unavailable << true << 0 << false << kNoNetwork;
    }

    void theFirstCheckDecides()
    {
        QFETCH(Connectivity, network);
        QFETCH(bool, answers);
        QFETCH(int, probes);
        QFETCH(bool, online);
        QFETCH(QString, error);
        RuntimeFixture f;
        f.connectivity.set(network);
        f.probe->setAnswer(answers);
        startAndCheck(f);

        const OfflineStatusSnapshot &status = f.runtime->status().value();
        QCOMPARE(f.probe->calls(), probes);
        // Only Unavailable counts as having no network. Unknown is treated as available and left
        // to the probe to decide, or a machine that cannot report its network would stay offline
        // for good.
        QCOMPARE(status.networkAvailable(), network != Connectivity::Unavailable);
        QCOMPARE(status.online(), online);
        // The first row expects no error at all. value_or turns the missing error into an empty
        // string, so one comparison serves all the rows.
        QCOMPARE(status.lastError().value_or(QString()), error);
        // A server that answers leaves the outcome to the next synchronisation.
        if (!online)
            QCOMPARE(status.outcome(), OfflineSyncOutcome::Offline);
        QCOMPARE(f.runtime->serverKnownUnavailable(), !online);
    }

    // Not being online and being known to be unreachable are different states. While the first
    // probe is open the status is not online, yet serverKnownUnavailable() has to stay false,
    // since nothing has been learned so far.
    void unavailableIsUnknownUntilTheFirstCheckEnds()
    {
        RuntimeFixture f;
        f.probe->setAnswer(false);
        // The probe is held before the start, so initialize() finishes while its check is still
        // open. The negative answer set above takes effect only on release.
        f.probe->hold();
        const auto start = started(f.runtime->initialize());
        QTRY_VERIFY(start->finished);
        f.settle();
        QCOMPARE(f.probe->calls(), 1);
        QVERIFY(!f.runtime->status().value().online());
        QVERIFY(!f.runtime->serverKnownUnavailable());

        // A caller that needs the first result can wait for it. The wait must not end with
        // initialize() but with the check, whatever the check finds.
        const auto initial = started(f.runtime->waitForInitialReachability());
        f.settle();
        QVERIFY(!initial->finished);
        f.probe->release();
        QTRY_VERIFY(initial->finished);
        QVERIFY(f.runtime->serverKnownUnavailable());
    }

    // Follows the monitor through one outage: the probe count goes 1, 2, 3, 4 for start, first
    // recheck, failure and recovery. After each check the next delay has to fit what that check
    // found.
    void theMonitorRechecksAndRecoveryStartsOneSync()
    {
        RuntimeFixture f;
        signIn(f);
        // The spy is set up before the start, so the total of 1 further down also proves that the
        // first check at start-up began no synchronisation of its own.
        QSignalSpy syncs(f.runtime.get(), &OfflineRuntime::synchronizationStarted);
        startAndCheck(f);
        // The monitor started before the first check knew the server answers.
        QCOMPARE(f.scheduler.nextDueIn(), std::optional(OfflineRuntime::offlineRecheckInterval));
        f.scheduler.advance(OfflineRuntime::offlineRecheckInterval);
        f.settle();
        QCOMPARE(f.probe->calls(), 2);
        QCOMPARE(f.scheduler.nextDueIn(), std::optional(OfflineRuntime::onlineRecheckInterval));

        f.probe->setAnswer(false);
        f.scheduler.advance(OfflineRuntime::onlineRecheckInterval);
        QTRY_VERIFY(!f.runtime->status().value().online());
        f.settle();
        QCOMPARE(f.probe->calls(), 3);
        // The delay has to change as soon as the check fails. Keeping the online interval would
        // let the recovery go unnoticed until that interval had run out.
        QCOMPARE(f.scheduler.nextDueIn(), std::optional(OfflineRuntime::offlineRecheckInterval));

        f.probe->setAnswer(true);
        f.scheduler.advance(OfflineRuntime::offlineRecheckInterval);
        QTRY_VERIFY(f.runtime->status().value().online());
        f.settle();
        QCOMPARE(f.probe->calls(), 4);
        QCOMPARE(syncs.size(), 1);
        QCOMPARE(syncs.first().first().toBool(), true);

        // Checks while the server keeps answering start nothing.
        f.scheduler.advance(OfflineRuntime::onlineRecheckInterval);
        f.settle();
        f.scheduler.advance(OfflineRuntime::onlineRecheckInterval);
        f.settle();
        // Four probes up to the recovery and two more afterwards. The synchronisation count stays
        // at 1, because only the change from offline to online starts a run.
        QCOMPARE(f.probe->calls(), 6);
        QCOMPARE(syncs.size(), 1);
    }

    void connectivityChangesCheckAtOnce()
    {
        RuntimeFixture f;
        signIn(f);
        // Set before the start, so the runtime begins with a known network and the report of
        // Unavailable below is a real change.
        f.connectivity.set(Connectivity::Available);
        QSignalSpy syncs(f.runtime.get(), &OfflineRuntime::synchronizationStarted);
        startAndCheck(f);
        QCOMPARE(syncs.size(), 0);

        f.connectivity.set(Connectivity::Unavailable);
        f.settle();
        QCOMPARE(f.runtime->status().value().lastError(), std::optional(kNoNetwork));
        QVERIFY(f.runtime->serverKnownUnavailable());
        // Losing the network is published without asking the server, so the count is still the 1
        // from the start.
        QCOMPARE(f.probe->calls(), 1);

        // The same report again is not a change.
        Q_EMIT f.connectivity.changed(Connectivity::Unavailable);
        f.settle();
        // Held before the network returns, so this check is still open when the next change
        // arrives. Otherwise it could end first, and the later change would rightly cause a check
        // of its own.
        f.probe->hold();
        f.connectivity.set(Connectivity::Available);
        f.settle();
        QCOMPARE(f.probe->calls(), 2);
        // A check requested while one runs is dropped, not queued.
        f.connectivity.set(Connectivity::Unknown);
        f.settle();
        QCOMPARE(f.probe->calls(), 2);

        f.probe->release();
        QTRY_VERIFY(f.runtime->status().value().online());
        f.settle();
        // Two connectivity reports came in during the recovery, but there was one check and one
        // step from offline to online, hence one run.
        QCOMPARE(syncs.size(), 1);
        QVERIFY(!f.runtime->serverKnownUnavailable());
    }

    void oneSynchronisationAtATimeAndSwitchesWaitForIt()
    {
        RuntimeFixture f;
        signIn(f);
        startAndCheck(f);
        auto gate = std::make_shared<korvi::offline::OneShotCompletion>();
        QStringList scopes;
        korvi::platform::Scheduler &scheduler = f.scheduler;
        // Replaces the work of a run with a stub that notes its scope and then waits for the gate
        // without a deadline. The run therefore lasts exactly as long as the test needs. The list
        // and the scheduler are captured by reference, so the run has to end before the test does.
        f.runtime->setSyncBody(
            [gate, &scopes, &scheduler](OfflineRuntime::SyncRequest request) -> QCoro::Task<> {
                scopes.append(request.scopeKey);
                auto wait = korvi::offline::OneShotCompletion::waitForAll({gate}, std::nullopt, scheduler);
                co_await std::move(wait);
            });
        QSignalSpy syncs(f.runtime.get(), &OfflineRuntime::synchronizationStarted);

        const auto first = started(f.runtime->synchronize(true, false));
        const auto second = started(f.runtime->synchronize(true, false));
        // The second request ends while the first still holds the slot, and the signal was sent
        // once. Such a request is dropped and not queued behind the running one.
        QTRY_VERIFY(second->finished);
        QCOMPARE(syncs.size(), 1);
        QVERIFY(f.runtime->syncRunning());
        try {
            // A synchronisation counts as an active operation for direct changes. The switch
            // requested afterwards is not refused: it goes through a transition and waits for the
            // run to end.
            f.runtime->selectPharmacyScope(2, kSales, QStringLiteral("token"), 7);
            QFAIL("a direct change was allowed during a synchronisation");
        } catch (const korvi::offline::OfflineScopeTransitionException &e) {
            QCOMPARE(e.message(), kSelectRefused);
        }

        const auto transition = started(f.runtime->activatePharmacy(2, kSales, QStringLiteral("token"), 7));
        f.settle();
        QVERIFY(!transition->finished);
        // No synchronisation starts while a switch is under way.
        const auto during = started(f.runtime->synchronize(true, false));
        QTRY_VERIFY(during->finished);

        // One gate releases the chain: the run ends, then the switch that waited for it goes
        // through. The single noted scope is pharmacy 1, so the run kept the scope it had started
        // in.
        gate->complete();
        QTRY_VERIFY(first->finished && transition->finished);
        QVERIFY(!transition->error);
        QCOMPARE(syncs.size(), 1);
        QCOMPARE(scopes, QStringList{RuntimeFixture::key(1)});
        QVERIFY(!f.runtime->syncRunning());
        QCOMPARE(f.runtime->activeScopeKey(), RuntimeFixture::key(2));
    }

    // An operation that no retry time covers after a run (queued while the
    // run pushed, or left "sending" by it) still gets a run of its own,
    // once: without one it would wait for an unrelated trigger.
    void leftoverOperationsGetOneFollowUpRun_data()
    {
        // The second value is the time until the follow-up run. An operation queued during the run
        // uses 0 and is picked up after overdueRetryDelay, while one left as being sent has to age
        // for 120 seconds first.
        QTest::addColumn<bool>("leftSending");
        QTest::addColumn<int>("afterSeconds");
        QTest::newRow("queued during the run") << false << 0;
        QTest::newRow("left sending by the run") << true << 120;
    }

    void leftoverOperationsGetOneFollowUpRun()
    {
        QFETCH(bool, leftSending);
        QFETCH(int, afterSeconds);
        RuntimeFixture f;
        signIn(f);
        startAndCheck(f);
        korvi::offline::OfflineDatabase &db = f.runtime->database();
        auto gate = std::make_shared<korvi::offline::OneShotCompletion>();
        korvi::platform::Scheduler &scheduler = f.scheduler;
        f.runtime->setSyncBody([gate, &scheduler](OfflineRuntime::SyncRequest) -> QCoro::Task<> {
            auto wait = korvi::offline::OneShotCompletion::waitForAll({gate}, std::nullopt, scheduler);
            co_await std::move(wait);
        });
        QSignalSpy syncs(f.runtime.get(), &OfflineRuntime::synchronizationStarted);

        const auto first = started(f.runtime->synchronize(false, false));
        // The run has to be under way before the operation is queued, or the operation would not
        // be one that the run overlooked.
        QTRY_COMPARE(syncs.size(), 1);
        await(db.enqueue(QStringLiteral("sales"), QStringLiteral("op"), QStringLiteral("sale.create"), {}));
        if (leftSending)
            await(db.beginAttempt(QStringLiteral("op")));
        // The write's own request meets the running run and is dropped.
        const auto dropped = started(f.runtime->synchronize(false, false));
        QTRY_VERIFY(dropped->finished);
        gate->complete();
        QTRY_VERIFY(first->finished);
        f.settle();
        // The end of the run does not start the next one directly. The follow-up is booked on the
        // scheduler, so nothing happens until time is moved.
        QCOMPARE(syncs.size(), 1);

        // Only the time that books the run moves: the run it starts may end
        // inside that same step when the database answers at once, and a
        // further step would then fire whatever that run booked.
        if (afterSeconds > 0) {
            // 119 seconds are not enough, and the single second after them makes 120. The two
            // steps show that the follow-up is neither early nor late.
            f.scheduler.advance(std::chrono::seconds(afterSeconds - 1));
            f.settle();
            QCOMPARE(syncs.size(), 1);
            f.scheduler.advance(std::chrono::seconds(1));
        } else {
            f.scheduler.advance(OfflineRuntime::overdueRetryDelay);
        }
        // The gate stays completed, so the follow-up passes its wait and ends without further
        // help.
        QTRY_COMPARE(syncs.size(), 2);
        QTRY_VERIFY(!f.runtime->syncRunning());
        f.settle();

        // The stub pushes nothing, so the operation is still there: the
        // follow-up books no second one for it.
        if (!leftSending) {
            f.scheduler.advance(std::chrono::seconds(10));
            f.settle();
            QCOMPARE(syncs.size(), 2);
        }
    }

    // The application tears the runtime down at exit while a status refresh
    // may still wait for the database; the refresh must end quietly.
    void aRefreshOutlivedByItsRuntimeEndsQuietly()
    {
        RuntimeFixture f;
        f.runtime->selectPharmacyScope(3, kSales, QStringLiteral("token"), 7);
        korvi::test::TaskOutcome<void> outcome;
        QEventLoop unused;
        // The outcome belongs to the test and not to the runtime, so it can still be read after
        // the runtime is destroyed. It and the event loop are handed over by reference and have to
        // outlive the refresh.
        auto watching = korvi::test::detail::capture(f.runtime->refreshStatus(), outcome, unused);
        QVERIFY(!outcome.finished); // still waiting for the database
        f.runtime.reset();
        // The database's last job resumes the refresh, which sees its runtime
        // gone: it ends, and ends without a failure.
        QTRY_VERIFY(outcome.finished);
        QVERIFY(!outcome.error);
    }

    // The application tears the runtime down at exit while a reachability
    // probe may still wait for the server; whatever waits on the probe
    // resumes after the runtime is gone and must touch nothing of it.
    void aRuntimeGoneDuringAReachabilityWaitIsLeftAlone_data()
    {
        QTest::addColumn<QString>("waiting");
        QTest::newRow("a synchronisation checking first") << QStringLiteral("synchronize");
        QTest::newRow("a check of its own") << QStringLiteral("check");
        QTest::newRow("a session waiting for the first check") << QStringLiteral("session");
    }

    void aRuntimeGoneDuringAReachabilityWaitIsLeftAlone()
    {
        QFETCH(QString, waiting);
        RuntimeFixture f;
        signIn(f);
        QSignalSpy syncs(f.runtime.get(), &OfflineRuntime::synchronizationStarted);
        std::shared_ptr<korvi::test::TaskOutcome<void>> outcome;
        // A session has to meet the first check while it is still open, so this row does not start
        // the runtime beforehand. The other two rows need that check behind them.
        if (waiting != QLatin1String("session"))
            startAndCheck(f);
        // The next probe waits (for a session, the first check's).
        f.probe->hold();
        const int before = f.probe->calls();
        if (waiting == QLatin1String("session"))
            outcome = started(f.runtime->startSignedInSession());
        else if (waiting == QLatin1String("synchronize"))
            outcome = started(f.runtime->synchronize(true, true));
        else
            outcome = started(f.runtime->checkReachabilityNow(true));
        // Waiting for one more probe than before proves that the coroutine has reached the
        // reachability wait. Destroying the runtime any earlier would test a different point.
        QTRY_COMPARE(f.probe->calls(), before + 1);
        f.settle();
        QVERIFY(!outcome->finished);
        // The shared pointer is taken while the probe is waiting. It keeps the gate alive, so it
        // can be completed after the runtime is gone.
        const std::shared_ptr<korvi::offline::OneShotCompletion> gate = f.probe->gate();
        QVERIFY(gate);

        f.runtime.reset();
        // This resumes what was waiting, with the runtime already destroyed. The task has to end
        // by itself, and no synchronisation may be started on the way.
        gate->complete();
        QTRY_VERIFY(outcome->finished);
        QCOMPARE(syncs.size(), 0);
    }

    void refreshStatusCountsAndOutcome_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<QString>("lastSuccessful");
        QTest::addColumn<QString>("lastSync");
        QTest::addColumn<qint64>("pending");
        QTest::addColumn<qint64>("failed");
        QTest::addColumn<qint64>("conflicts");
        QTest::addColumn<OfflineSyncOutcome>("outcome");
        QTest::addColumn<QString>("lastSyncAt");

        QTest::addColumn<QString>("attempt");
        QTest::addColumn<bool>("failedBefore");

        // A null string means two things in these rows: as a stored time, that nothing is written,
        // and as the expected time, that the status has none.
        const QString none;
        const QString eight = QStringLiteral("2026-03-09T08:00:00.000Z");
        const QString nine = QStringLiteral("2026-03-09T09:00:00.000Z");
        const QString ten = QStringLiteral("2026-03-09T10:00:00.000Z");
        const QString eleven = QStringLiteral("2026-03-09T11:00:00.000Z");
        // An operation being sent still counts as pending, so two pending and one sending make 3.
        // The failed one is counted apart, and unresolved work makes the outcome partial.
        QTest::newRow("pending, sending and failed")
            << true << QStringList{"pending", "pending", "sending", "failed"} << none << none << qint64(3)
            << qint64(1) << qint64(0) << OfflineSyncOutcome::Partial << none << eight << false;
        QTest::newRow("a conflict") << true << QStringList{"conflict"} << none << ten << qint64(0)
                                    << qint64(0) << qint64(1) << OfflineSyncOutcome::Partial << ten << eight
                                    << false;
        QTest::newRow("only last_sync_at")
            << true << QStringList{"applied"} << none << ten << qint64(0) << qint64(0) << qint64(0)
            << OfflineSyncOutcome::Complete << ten << eight << false;
        // The time of the successful run is used although the other one is later: the choice goes
        // by kind, not by which is newer.
        QTest::newRow("successful sync wins")
            << true << QStringList() << nine << ten << qint64(0) << qint64(0) << qint64(0)
            << OfflineSyncOutcome::Complete << nine << eight << false;
        // The stored text is not a date, so no time is shown. The readable last_sync_at does not
        // step in for it, yet the outcome is still complete.
        QTest::newRow("unreadable successful sync")
            << true << QStringList() << QStringLiteral("yesterday") << ten << qint64(0) << qint64(0)
            << qint64(0) << OfflineSyncOutcome::Complete << none << eight << false;
        QTest::newRow("offline") << false << QStringList{"pending"} << none << ten << qint64(1) << qint64(0)
                                 << qint64(0) << OfflineSyncOutcome::Offline << ten << eight << false;
        // A run that began after the last complete one and failed: the
        // earlier success does not turn its error back into "complete".
        QTest::newRow("a failed run after a success")
            << true << QStringList() << nine << nine << qint64(0) << qint64(0) << qint64(0)
            << OfflineSyncOutcome::Error << nine << eleven << true;
        // The success is 5 seconds later than the attempt at 11:00:00, so it clears the earlier
        // error. In the row before, the success at 09:00 is older than that attempt and the error
        // stays.
        QTest::newRow("a success after the failed run")
            << true << QStringList() << QStringLiteral("2026-03-09T11:00:05.000Z") << ten << qint64(0)
            << qint64(0) << qint64(0) << OfflineSyncOutcome::Complete
            << QStringLiteral("2026-03-09T11:00:05.000Z") << eleven << true;
    }

    void refreshStatusCountsAndOutcome()
    {
        QFETCH(bool, online);
        QFETCH(QStringList, operations);
        QFETCH(QString, lastSuccessful);
        QFETCH(QString, lastSync);
        QFETCH(qint64, pending);
        QFETCH(qint64, failed);
        QFETCH(qint64, conflicts);
        QFETCH(OfflineSyncOutcome, outcome);
        QFETCH(QString, lastSyncAt);
        QFETCH(QString, attempt);
        QFETCH(bool, failedBefore);
        RuntimeFixture f;
        // Set before the start, so the first check already publishes the state that the row asks
        // for, and the refresh has to leave it as it is.
        f.probe->setAnswer(online);
        f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
        startAndCheck(f);

        korvi::offline::OfflineDatabase &db = f.runtime->database();
        int n = 0;
        for (const QString &state : operations) {
            const QString id = QStringLiteral("op-%1").arg(++n);
            await(db.enqueue(QStringLiteral("sales"), id, QStringLiteral("sale.create"), {}));
            if (state == QStringLiteral("pending"))
                continue;
            // Each state other than pending is reached through an attempt, as in a real run. For
            // "sending" no branch below applies, and the operation is left in the middle of that
            // attempt.
            await(db.beginAttempt(id));
            if (state == QStringLiteral("failed"))
                await(db.markFailed(id, 422, QStringLiteral("x")));
            else if (state == QStringLiteral("conflict"))
                await(db.markConflict(id, 409, QStringLiteral("x")));
            else if (state == QStringLiteral("applied"))
                await(db.markApplied(id, 200));
        }
        if (!lastSuccessful.isNull())
            await(db.setMeta(QStringLiteral("last_successful_sync_at"), lastSuccessful));
        if (!lastSync.isNull())
            await(db.setMeta(QStringLiteral("last_sync_at"), lastSync));
        await(db.setMeta(QStringLiteral("last_sync_attempt_at"), attempt));
        if (failedBefore) {
            // What a run that failed published before the refresh.
            f.runtime->status().setValue(f.runtime->status().value().copyWith(
                {.outcome = OfflineSyncOutcome::Error, .lastError = QStringLiteral("تعذر المزامنة الآن.")}));
        }

        const auto refresh = started(f.runtime->refreshStatus());
        QTRY_VERIFY(refresh->finished);
        QVERIFY(!refresh->error);
        const OfflineStatusSnapshot &status = f.runtime->status().value();
        QCOMPARE(status.pending(), pending);
        QCOMPARE(status.failed(), failed);
        QCOMPARE(status.conflicts(), conflicts);
        QCOMPARE(status.outcome(), outcome);
        QCOMPARE(status.lastSyncAt(),
                 lastSyncAt.isNull() ? std::nullopt
                                     : std::optional(QDateTime::fromString(lastSyncAt, Qt::ISODateWithMs)));
        QCOMPARE(status.lastAttemptAt(), std::optional(QDateTime::fromString(attempt, Qt::ISODateWithMs)));
        QCOMPARE(status.online(), online);
    }

    void refreshStatusShowsTheNextRetry()
    {
        RuntimeFixture f;
        f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
        startAndCheck(f);
        korvi::offline::OfflineDatabase &db = f.runtime->database();
        await(db.enqueue(QStringLiteral("sales"), QStringLiteral("op"), QStringLiteral("sale.create"), {}));
        await(db.beginAttempt(QStringLiteral("op")));
        await(db.scheduleRetry(QStringLiteral("op"), QStringLiteral("later")));
        const auto refresh = started(f.runtime->refreshStatus());
        QTRY_VERIFY(refresh->finished);
        // The first retry is due 5 seconds after the clock's present time. The clock stands still
        // in this test, so the time can be compared exactly. An operation waiting for its retry
        // still counts as pending.
        QCOMPARE(f.runtime->status().value().nextRetryAt(), std::optional(f.clock.now().addSecs(5)));
        QCOMPARE(f.runtime->status().value().pending(), 1);
    }

    void aRefreshOvertakenByASwitchPublishesNothing()
    {
        // The database worker may answer every read before the refresh first
        // waits (a busy machine can pause this thread right there); such a
        // refresh was not overtaken, so the case is set up again.
        for (int attempt = 0; attempt < 50; ++attempt) {
            RuntimeFixture f;
            f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
            startAndCheck(f);
            // The queued operation makes the outcome visible: a refresh that published what it had
            // read for pharmacy 1 would raise the pending count to 1, while the checks expect 0
            // and no signal.
            await(f.runtime->database().enqueue(QStringLiteral("sales"), QStringLiteral("op"),
                                                QStringLiteral("sale.create"), {}));
            QSignalSpy published(&f.runtime->status(), &korvi::offline::OfflineStatusNotifier::changed);

            const auto refresh = started(f.runtime->refreshStatus());
            if (refresh->finished)
                continue;
            // The scope is moved directly in the database while the refresh is waiting. A
            // transition would wait and publish on its own, which would blur what the refresh did.
            f.runtime->database().setScope(RuntimeFixture::key(2));
            QTRY_VERIFY(refresh->finished);
            QVERIFY(!refresh->error);
            QCOMPARE(published.size(), 0);
            QCOMPARE(f.runtime->status().value().pending(), 0);
            return;
        }
        QFAIL("every refresh finished before the switch could overtake it");
    }

    // A refresh asked for in one scope and overtaken, before its read was
    // posted, by a refresh of the next scope still ends: a check waiting on
    // it would otherwise hold every later check off for good.
    void aRefreshOfALeftScopeStillEnds()
    {
        RuntimeFixture f;
        f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
        startAndCheck(f);
        const auto left = started(f.runtime->refreshStatus());
        QVERIFY(!left->finished);
        f.runtime->database().setScope(RuntimeFixture::key(2));
        const auto next = started(f.runtime->refreshStatus());
        QTRY_VERIFY(next->finished);
        // The refresh of the left scope has to end even though its result is of no use any more.
        // Neither refresh may report a failure because of the change.
        QTRY_VERIFY(left->finished);
        QVERIFY(!left->error);
        QVERIFY(!next->error);
    }

    // A page hears once of each synchronisation that settled queued
    // operations, and of no other status change.
    void theEndOfARunThatSettledOperationsIsAnnounced()
    {
        korvi::offline::OfflineStatusNotifier status;
        QObject page;
        int announced = 0;
        korvi::offline::watchSettledOperations(status, &page, [&announced] { ++announced; });
        // Each call publishes one snapshot. Only the running flag and the pending count are given,
        // so copyWith keeps the rest as it was.
        const auto set = [&status](bool syncing, qint64 pending) {
            status.setValue(status.value().copyWith({.syncing = syncing, .pending = pending}));
        };
        set(false, 2);
        set(true, 2);
        set(true, 1);
        // The count has fallen from 2 to 1, but the run is still going. Nothing is announced
        // before it ends, or a page would reload after each single operation.
        QCOMPARE(announced, 0);
        set(false, 0);
        // The run began with 2 pending and ended with 0, which is told once, whatever the number
        // of operations settled.
        QCOMPARE(announced, 1);
        // A run that sent nothing (none queued, or all still waiting).
        set(true, 0);
        set(false, 0);
        set(false, 3);
        set(true, 3);
        set(false, 3);
        QCOMPARE(announced, 1);
        // A run whose closing refresh failed after its pushes ends before the
        // status is read again: the fall the next reading shows is its own,
        // told once.
        set(false, 1);
        // The run had ended with 3 still shown, and the next reading shows 1. That fall is
        // credited to the run, so the total goes from 1 to 2.
        QCOMPARE(announced, 2);
        set(false, 0);
        set(false, 2);
        // The fall from 1 to 0 also happens outside a run, but the late reading has already been
        // used up. The rise to 2 is newly queued work and is no settlement either.
        QCOMPARE(announced, 2);
    }

    void copyWithKeepsWhatIsNotGivenAndClearsOnRequest()
    {
        const QDateTime at(QDate(2026, 3, 9), QTime(10, 0), Qt::UTC);
        const OfflineStatusSnapshot initial;
        QCOMPARE(initial.outcome(), OfflineSyncOutcome::Idle);
        QVERIFY(!initial.networkAvailable() && !initial.online() && !initial.syncing());

        // Named initializers have to follow the order in which the members are declared. Moving a
        // field within that struct would stop these calls from compiling.
        const OfflineStatusSnapshot full = initial.copyWith({.online = true,
                                                             .pending = 2,
                                                             .failed = 1,
                                                             .lastSyncAt = at,
                                                             .nextRetryAt = at,
                                                             .lastError = QStringLiteral("x")});
        // 2 pending and 1 failed add up to 3. The conflicts were not given and stay at their
        // initial value.
        QCOMPARE(full.unresolved(), 3);
        const OfflineStatusSnapshot kept = full.copyWith({.syncing = true});
        QVERIFY(kept.online());
        QCOMPARE(kept.lastSyncAt(), std::optional(at));
        QCOMPARE(kept.lastError(), std::optional(QStringLiteral("x")));

        // A clear flag wins over a value given with it.
        const OfflineStatusSnapshot cleared =
            full.copyWith({.lastError = QStringLiteral("y"), .clearError = true, .clearNextRetry = true});
        // The old error "x" and the new one "y" are both gone. The time of the last
        // synchronisation has no flag set in this call and has to survive.
        QCOMPARE(cleared.lastError(), std::nullopt);
        QCOMPARE(cleared.nextRetryAt(), std::nullopt);
        QCOMPARE(cleared.lastSyncAt(), std::optional(at));
        QCOMPARE(korvi::offline::offlineSyncOutcomeText(OfflineSyncOutcome::Partial),
                 QStringLiteral("OfflineSyncOutcome.partial"));
    }
};

QTEST_GUILESS_MAIN(TestOfflineRuntimeStatus)
#include "tst_offline_runtime_status.moc"
