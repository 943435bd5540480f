/*
 * Tests how OfflineRuntime guards its active pharmacy scope against work that is still running in
 * it. Most cases select a scope, start work that HeldWork keeps open, and ask for a transition or
 * a direct change against that work. They then release the holder and check who goes on, in which
 * order and with which message. Deadlines are reached by advancing the fixture's scheduler by
 * hand, while the QTRY macros and settle() let the event loop deliver what is ready. The scope
 * key, the two counters (running work and transition depth) and the leases in the secure store are
 * the state that the cases compare.
 */
#include "app/offline/offline_lease_store.h"
#include "tests/unit/offline_database_fixture.h"
#include "tests/unit/offline_runtime_fixture.h"

#include <QJsonObject>
#include <QTest>

using korvi::offline::ActiveScopeAccess;
using korvi::offline::OfflineRuntime;
using korvi::offline::OfflineScopeLeaseContext;
using korvi::offline::OfflineScopeTransitionResult;
using korvi::test::HeldWork;
using korvi::test::RuntimeFixture;
using korvi::test::started;
using korvi::test::transitionMessage;
using namespace std::chrono_literals;

namespace {

// These texts are compared whole with the message carried by the runtime's exception. Several
// refusals differ only by their text, so the text is what tells a test why the work was refused. A
// message reworded in the runtime has to be changed here as well.
const QString kSwitching = QStringLiteral("يجري تبديل الصيدلية حالياً. انتظر حتى يكتمل التبديل.");
const QString kNoPharmacy = QStringLiteral("لا توجد صيدلية نشطة لتنفيذ العملية المحلية.");
const QString kScopeChanged = QStringLiteral("تغير نطاق الصيدلية قبل اكتمال العملية.");
const QString kNotDrained =
    QStringLiteral("لم يكتمل العمل الجاري بأمان؛ أُلغي تبديل الصيدلية ولم تتغير البيانات النشطة.");
const QString kLockRefused = QStringLiteral("لا يمكن قفل نطاق الجلسة مباشرة أثناء وجود عملية نشطة.");
const QString kSelectRefused = QStringLiteral("لا يمكن تغيير نطاق الصيدلية مباشرة أثناء وجود عملية نشطة.");
const QString kTransitionTimedOut =
    QStringLiteral("لم يكتمل تبديل الصيدلية ضمن المهلة. أعد المحاولة بعد قليل.");

// The permission set is part of the scope key. Tests compare scopes selected with this list to
// RuntimeFixture::key(id) without naming permissions, so the fixture's default set has to match
// it.
const QStringList kSales{QStringLiteral("sales.create")};

// Work that records the scope key it was given.
ActiveScopeAccess::PinnedWork recordScope(QStringList &seen)
{
    // The body has no suspension point, so once it is called it appends the key and ends. An empty
    // list after a refusal therefore proves that the body never began. The list is held by
    // reference and has to outlive the call.
    return [&seen](const OfflineScopeLeaseContext &pin) -> QCoro::Task<> {
        seen.append(pin.scope());
        co_return;
    };
}

// Awaits a transition and notes, at the moment it ended, its label and the
// scope that was active then.
QCoro::Task<> noteWhenDone(QCoro::Task<OfflineScopeTransitionResult> transition, QString label,
                           OfflineRuntime &runtime, QStringList &log)
{
    // The task and the label are parameters by value and live in the coroutine frame, but the
    // runtime and the log are references that have to outlive the last resume. Callers drop the
    // returned task, so a failure is written to the log instead of being thrown where nobody would
    // see it.
    try {
        co_await std::move(transition);
        // The key is read directly after the resume. In a chain 1 to 2 to 3 the first entry has to
        // show key 2, which would fail if the next transition had already moved the scope before
        // this one reported its end.
        log.append(label + QLatin1Char('=') + runtime.activeScopeKey());
    } catch (...) {
        log.append(label + QStringLiteral("=failed"));
    }
}

// Logs the depth beside the scope, so a test can tell a wait that ended with the whole chain
// (depth 0) from one that ended after its first link. An exception is not caught here: the entry
// would be missing and the caller's size check would time out.
QCoro::Task<> noteWhenWaitEnds(QCoro::Task<> wait, OfflineRuntime &runtime, QStringList &log)
{
    co_await std::move(wait);
    log.append(QStringLiteral("wait=") + runtime.activeScopeKey() + QStringLiteral(" depth ") +
               QString::number(runtime.transitionDepth()));
}

} // namespace

// The active scope: refusing and pinning work, transitions in order and
// their waits, and the direct changes made at start-up.
class TestOfflineRuntimeScope final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusesTopLevelWork_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("message");
        // This state matches no set-up branch below, so the runtime is used just as the fixture
        // built it. It has to give the same message as a session that was signed out on purpose.
        QTest::newRow("unscoped at start") << QStringLiteral("unscoped") << kNoPharmacy;
        QTest::newRow("signed out") << QStringLiteral("signed-out") << kNoPharmacy;
        QTest::newRow("switch under way") << QStringLiteral("switching") << kSwitching;
    }

    // An empty lease context marks the work as top-level. Each row brings the runtime into a state
    // where such work has no scope to run in, then checks three things: the message, that the body
    // never ran, and that the count of running work did not move.
    void refusesTopLevelWork()
    {
        QFETCH(QString, state);
        QFETCH(QString, message);
        RuntimeFixture f;
        HeldWork holder(f.scheduler);
        std::shared_ptr<korvi::test::TaskOutcome<OfflineScopeTransitionResult>> transition;
        if (state == QStringLiteral("signed-out")) {
            f.runtime->lockSessionScope();
        } else if (state == QStringLiteral("switching")) {
            f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
            // The holder has to start before the sign-out is requested. It is what the sign-out
            // waits for, so the switch is still under way when the refused work arrives; without
            // it the sign-out could finish first and the message would be the one for no pharmacy.
            started(f.runtime->runInActiveScope(OfflineScopeLeaseContext(), holder.work()));
            transition = started(f.runtime->deactivateSession());
        }

        QStringList seen;
        // Taken as a baseline, since the switching row already has the holder running while the
        // other rows have nothing. A refusal that counted its work and did not uncount it would
        // show as a difference.
        const int running = f.runtime->activeScopedWork();
        const auto refused =
            started(f.runtime->runInActiveScope(OfflineScopeLeaseContext(), recordScope(seen)));
        QTRY_VERIFY(refused->finished);
        QCOMPARE(transitionMessage(*refused), message);
        QVERIFY(seen.isEmpty());
        QCOMPARE(f.runtime->activeScopedWork(), running);

        // In the switching row this lets the sign-out end before the fixture and the locals it may
        // still refer to are destroyed.
        holder.finish();
        if (transition)
            QTRY_VERIFY(transition->finished);
    }

    // Work started with the pin of a running task belongs to that task. If it were refused or made
    // to wait because of the switch, the two would block each other: the switch waits for the
    // outer task and the outer task for its nested work.
    void nestedWorkRunsWhileASwitchWaitsForItsCaller()
    {
        RuntimeFixture f;
        f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
        const QString first = f.runtime->activeScopeKey();

        auto gate = std::make_shared<korvi::offline::OneShotCompletion>();
        QStringList nestedScopes;
        OfflineRuntime &runtime = *f.runtime;
        korvi::platform::Scheduler &scheduler = f.scheduler;
        // The lambda captures by reference and is suspended between its steps, so the locals it
        // names have to stay alive until outerRun has finished. The test waits for that before it
        // returns.
        ActiveScopeAccess::PinnedWork outer = [&](const OfflineScopeLeaseContext &pin) -> QCoro::Task<> {
            // std::nullopt means that the wait has no deadline. Only gate->complete() lets the
            // outer task go on, so the test decides that the nested calls come after the switch
            // was requested.
            auto wait = korvi::offline::OneShotCompletion::waitForAll({gate}, std::nullopt, scheduler);
            co_await std::move(wait);
            auto nested = runtime.runInActiveScope(pin, recordScope(nestedScopes));
            co_await std::move(nested);
            // The variant that waits for a switch must not do so here. With an active pin it has
            // to run at once, or it would wait for the very transition that is waiting for its
            // caller.
            auto nestedWhenReady = runtime.runInActiveScopeWhenReady(pin, recordScope(nestedScopes));
            co_await std::move(nestedWhenReady);
        };
        const auto outerRun = started(f.runtime->runInActiveScope(OfflineScopeLeaseContext(), outer));
        const auto transition = started(f.runtime->activatePharmacy(2, kSales, QStringLiteral("token"), 7));
        f.settle();
        // The gate is still closed, so the outer task holds the transition back. The depth is
        // already 1, because a transition counts from its request and not from the moment it
        // changes the scope.
        QVERIFY(!transition->finished);
        QCOMPARE(f.runtime->transitionDepth(), 1);

        gate->complete();
        QTRY_VERIFY(outerRun->finished);
        QVERIFY2(!outerRun->error, qPrintable(transitionMessage(*outerRun)));
        // Both nested calls were given the key of pharmacy 1, although the switch to pharmacy 2
        // had been requested before either of them began.
        QCOMPARE(nestedScopes, (QStringList{first, first}));
        QTRY_VERIFY(transition->finished);
        QVERIFY(!transition->error);
        QCOMPARE(f.runtime->activeScopeKey(), RuntimeFixture::key(2));
        QCOMPARE(f.runtime->activeScopedWork(), 0);
        QCOMPARE(f.runtime->transitionDepth(), 0);
    }

    // Two switches and a wait are queued behind one piece of work, in the order 2, 3, wait. The
    // expected log is key 2, then key 3, then the wait with key 3 and depth 0, so neither switch
    // is skipped and the wait covers both.
    void transitionsRunInTheOrderRequested()
    {
        RuntimeFixture f;
        f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
        // All three scopes get a lease beforehand. That way a missing entry at the end means it
        // was removed, and the entry of pharmacy 3 shows that entering a scope leaves the lease
        // already kept for it.
        for (qint64 id : {1, 2, 3})
            f.secureStore.write(f.leaseKey(RuntimeFixture::key(id)), QStringLiteral("lease"));

        HeldWork holder(f.scheduler);
        // The holder keeps the first switch from finishing, so the second really has to queue
        // behind it.
        started(f.runtime->runInActiveScope(OfflineScopeLeaseContext(), holder.work()));
        QStringList log;
        noteWhenDone(f.runtime->activatePharmacy(2, kSales, QStringLiteral("token"), 7),
                     QStringLiteral("to 2"), *f.runtime, log);
        noteWhenDone(f.runtime->activatePharmacy(3, kSales, QStringLiteral("token"), 7),
                     QStringLiteral("to 3"), *f.runtime, log);
        noteWhenWaitEnds(f.runtime->waitForScopeTransition(), *f.runtime, log);
        QCOMPARE(f.runtime->transitionDepth(), 2);
        f.settle();
        QVERIFY(log.isEmpty());

        holder.finish();
        // The size is polled first and the content compared afterwards. Polling the whole list
        // would only time out on a wrong order, whereas this shows the order that was found.
        QTRY_COMPARE(log.size(), 3);
        QCOMPARE(log, (QStringList{QStringLiteral("to 2=") + RuntimeFixture::key(2),
                                   QStringLiteral("to 3=") + RuntimeFixture::key(3),
                                   QStringLiteral("wait=") + RuntimeFixture::key(3) +
                                       QStringLiteral(" depth 0")}));
        QVERIFY(!f.runtime->scopeSwitching());
        // Each scope left lost its lease; the one entered keeps its own.
        const auto stored = f.secureStore.contents();
        QVERIFY(!stored.contains(f.leaseKey(RuntimeFixture::key(1))));
        QVERIFY(!stored.contains(f.leaseKey(RuntimeFixture::key(2))));
        QVERIFY(stored.contains(f.leaseKey(RuntimeFixture::key(3))));
    }

    // An activation that cannot drain the running work within its limit fails as a whole: scope,
    // lease and depth are as they were before. A sign-out meets the same limit but goes on, which
    // the next test covers.
    void aSwitchThatCannotDrainFailsAndChangesNothing()
    {
        RuntimeFixture f;
        f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
        const QString first = f.runtime->activeScopeKey();
        f.secureStore.write(f.leaseKey(first), QStringLiteral("lease"));

        HeldWork holder(f.scheduler);
        const auto work = started(f.runtime->runInActiveScope(OfflineScopeLeaseContext(), holder.work()));
        const auto transition = started(f.runtime->activatePharmacy(2, kSales, QStringLiteral("token"), 7));
        f.settle();
        // One millisecond short of the limit the switch must still be waiting. The later step of 1
        // ms brings the total to exactly the limit, so the two steps pin down the boundary from
        // both sides.
        f.scheduler.advance(OfflineRuntime::activationWaitLimit - 1ms);
        f.settle();
        QVERIFY(!transition->finished);

        f.scheduler.advance(1ms);
        QTRY_VERIFY(transition->finished);
        QCOMPARE(transitionMessage(*transition), kNotDrained);
        QCOMPARE(f.runtime->activeScopeKey(), first);
        // The lease of the old scope may only go once the scope has really been left. A removal
        // before the drain had succeeded would show here as a lost entry.
        QVERIFY(f.secureStore.contents().contains(f.leaseKey(first)));
        QCOMPARE(f.runtime->transitionDepth(), 0);
        QVERIFY(!f.runtime->scopeSwitching());

        // The work goes on in its unchanged scope, and the chain stays usable.
        holder.finish();
        QTRY_VERIFY(work->finished);
        QVERIFY(!work->error);
        const auto retry = started(f.runtime->activatePharmacy(2, kSales, QStringLiteral("token"), 7));
        QTRY_VERIFY(retry->finished);
        QVERIFY(!retry->error);
        QCOMPARE(f.runtime->activeScopeKey(), RuntimeFixture::key(2));
    }

    void signOutWaitsForWorkUntilItsDeadlineThenGoesOn()
    {
        RuntimeFixture f;
        f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
        const QString first = RuntimeFixture::key(1);
        HeldWork holder(f.scheduler);
        const auto work = started(f.runtime->runInActiveScope(OfflineScopeLeaseContext(), holder.work()));
        const auto signOut = started(f.runtime->deactivateSession());
        f.settle();
        f.scheduler.advance(OfflineRuntime::activationWaitLimit - 1ms);
        f.settle();
        QVERIFY(!signOut->finished);
        QCOMPARE(f.runtime->activeScopeKey(), first);

        // Work that never ends does not keep the device signed in.
        f.scheduler.advance(1ms);
        QTRY_VERIFY(signOut->finished);
        QVERIFY(!signOut->error);
        // This literal is the scope key of a signed-out session, the same one that
        // lockSessionScope() leaves behind.
        QCOMPARE(f.runtime->activeScopeKey(), QStringLiteral("signed-out"));
        QCOMPARE(f.runtime->transitionDepth(), 0);

        // The late work finds its scope gone when it ends.
        holder.finish();
        QTRY_VERIFY(work->finished);
        // The scope is compared again when work ends, so work whose body succeeded still reports a
        // failure if its scope is gone. Its count is given back all the same.
        QCOMPARE(transitionMessage(*work), kScopeChanged);
        QCOMPARE(f.runtime->activeScopedWork(), 0);
    }

    // The scheduler is never advanced here, so the deadline cannot be what ends the sign-out. The
    // end of the work has to wake it.
    void signOutGoesOnAtOnceWhenWorkEnds()
    {
        RuntimeFixture f;
        f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
        HeldWork holder(f.scheduler);
        started(f.runtime->runInActiveScope(OfflineScopeLeaseContext(), holder.work()));
        const auto signOut = started(f.runtime->deactivateSession());
        f.settle();
        QVERIFY(!signOut->finished);

        holder.finish();
        QTRY_VERIFY(signOut->finished);
        QVERIFY(!signOut->error);
        QCOMPARE(f.runtime->activeScopeKey(), QStringLiteral("signed-out"));
    }

    void workFailsWhenItsScopeChangedBeforeItEnded()
    {
        RuntimeFixture f;
        f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
        HeldWork holder(f.scheduler);
        std::optional<int> value;
        OfflineRuntime &runtime = *f.runtime;
        ActiveScopeAccess::PinnedWork giving = [&](const OfflineScopeLeaseContext &pin) -> QCoro::Task<> {
            // The held body is called by hand with the pin of the surrounding task, which also
            // leaves that pin in holder.pin for the nested call below. The value is set after the
            // hold, so it shows whether the body ran to its end.
            auto held = holder.work()(pin);
            co_await std::move(held);
            value = 42;
        };
        const auto work = started(runtime.runInActiveScope(OfflineScopeLeaseContext(), giving));
        f.settle();
        // Something that does not go through a transition moves the scope.
        runtime.database().setScope(RuntimeFixture::key(2));

        // Nested work of that task is refused at once.
        QStringList seen;
        // The pin is still active, because its task has not ended, but it names key 1 while the
        // database is at key 2. The refusal therefore speaks of a changed scope and not of a
        // switch.
        const auto nested = started(runtime.runInActiveScope(holder.pin, recordScope(seen)));
        QTRY_VERIFY(nested->finished);
        QCOMPARE(transitionMessage(*nested), kScopeChanged);
        QVERIFY(seen.isEmpty());

        holder.finish();
        QTRY_VERIFY(work->finished);
        // The result was produced before the failure. The error comes from the check that follows
        // the body and does not mean that the body was cut short.
        QCOMPARE(value, 42);
        QCOMPARE(transitionMessage(*work), kScopeChanged);
        QCOMPARE(runtime.activeScopedWork(), 0);
    }

    void aPinOutlivingItsTaskCountsAsNewWork()
    {
        RuntimeFixture f;
        f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
        QStringList seen;
        // Built by default it equals the empty context that top-level calls pass. The task below
        // overwrites it with its own pin, and the copy outlives that task.
        OfflineScopeLeaseContext kept;
        ActiveScopeAccess::PinnedWork keep = [&kept](const OfflineScopeLeaseContext &pin) -> QCoro::Task<> {
            kept = pin;
            co_return;
        };
        const auto first = started(f.runtime->runInActiveScope(OfflineScopeLeaseContext(), keep));
        QTRY_VERIFY(first->finished);
        QVERIFY(!kept.scope().isEmpty());
        // A copy keeps the scope's name after its task has ended but is no longer active. The key
        // alone is therefore not enough to decide whether work is nested.
        QVERIFY(!kept.isActive());

        HeldWork holder(f.scheduler);
        started(f.runtime->runInActiveScope(OfflineScopeLeaseContext(), holder.work()));
        const auto transition = started(f.runtime->deactivateSession());
        // Had the ended pin still counted as nested, this work would slip into a scope that is
        // being drained. It gets the answer that any new top-level work gets during a switch.
        const auto late = started(f.runtime->runInActiveScope(kept, recordScope(seen)));
        QTRY_VERIFY(late->finished);
        QCOMPARE(transitionMessage(*late), kSwitching);
        QVERIFY(seen.isEmpty());
        holder.finish();
        QTRY_VERIFY(transition->finished);
    }

    // Plain runInActiveScope refuses top-level work during a switch, while this variant waits and
    // then runs in the scope the switch led to. The recorded key is that of pharmacy 2, although
    // pharmacy 1 was active when the call was made.
    void whenReadyWaitsForTheSwitch()
    {
        RuntimeFixture f;
        f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
        HeldWork holder(f.scheduler);
        started(f.runtime->runInActiveScope(OfflineScopeLeaseContext(), holder.work()));
        const auto transition = started(f.runtime->activatePharmacy(2, kSales, QStringLiteral("token"), 7));
        QStringList seen;
        const auto read =
            started(f.runtime->runInActiveScopeWhenReady(OfflineScopeLeaseContext(), recordScope(seen)));
        f.settle();
        QVERIFY(!read->finished);

        holder.finish();
        QTRY_VERIFY(read->finished);
        QVERIFY(!read->error);
        // Checked without polling: the read may only end after the switch, so by now the switch
        // has to be finished.
        QVERIFY(transition->finished);
        QCOMPARE(seen, QStringList{RuntimeFixture::key(2)});
    }

    void whenReadyGivesUpAfterTwelveSeconds()
    {
        RuntimeFixture f;
        f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
        HeldWork holder(f.scheduler);
        started(f.runtime->runInActiveScope(OfflineScopeLeaseContext(), holder.work()));
        const auto transition = started(f.runtime->activatePharmacy(2, kSales, QStringLiteral("token"), 7));
        QStringList seen;
        const auto read =
            started(f.runtime->runInActiveScopeWhenReady(OfflineScopeLeaseContext(), recordScope(seen)));
        f.settle();
        // The limit of the waiting reader is a different constant from the limit of the switch.
        // The switch must still be unfinished after the full reader limit has passed, so
        // transitionWaitLimit has to stay shorter than activationWaitLimit for this test to hold.
        f.scheduler.advance(OfflineRuntime::transitionWaitLimit - 1ms);
        f.settle();
        QVERIFY(!read->finished);
        f.scheduler.advance(1ms);
        QTRY_VERIFY(read->finished);
        QCOMPARE(transitionMessage(*read), kTransitionTimedOut);
        QVERIFY(seen.isEmpty());
        QVERIFY(!transition->finished);

        holder.finish();
        QTRY_VERIFY(transition->finished);
    }

    // Covers both direct changes against both things that can be under way. Which message is
    // expected depends only on the change that was asked for and not on what stands in its way.
    void directChangesAreRefusedWhileWorkRuns_data()
    {
        QTest::addColumn<bool>("lock");
        QTest::addColumn<bool>("duringTransition");
        QTest::addColumn<QString>("message");
        QTest::newRow("select, scoped work") << false << false << kSelectRefused;
        QTest::newRow("select, transition") << false << true << kSelectRefused;
        QTest::newRow("lock, scoped work") << true << false << kLockRefused;
        QTest::newRow("lock, transition") << true << true << kLockRefused;
    }

    void directChangesAreRefusedWhileWorkRuns()
    {
        QFETCH(bool, lock);
        QFETCH(bool, duringTransition);
        QFETCH(QString, message);
        // A transition with nothing to wait for is under way until its first
        // wait on the database. A busy machine can let the database answer
        // before each wait, so that the transition ends inside the call; it
        // was then never under way, and the case is set up again.
        for (int attempt = 0; attempt < 50; ++attempt) {
            // Fixture and holder are built anew on each attempt, so a transition that ended too
            // early leaves nothing behind for the next one.
            RuntimeFixture f;
            f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
            const QString first = f.runtime->activeScopeKey();
            HeldWork holder(f.scheduler);
            std::shared_ptr<korvi::test::TaskOutcome<OfflineScopeTransitionResult>> transition;
            if (duringTransition) {
                // The target is the pharmacy that is already active. The key compared after the
                // refusal is therefore the same whether or not this transition has completed by
                // then.
                transition = started(f.runtime->activatePharmacy(1, kSales, QStringLiteral("token"), 7));
                if (transition->finished)
                    continue;
            } else {
                started(f.runtime->runInActiveScope(OfflineScopeLeaseContext(), holder.work()));
                f.settle();
            }

            try {
                if (lock)
                    f.runtime->lockSessionScope();
                else
                    f.runtime->selectPharmacyScope(2, kSales, QStringLiteral("token"), 7);
                QFAIL("the change was not refused");
            } catch (const korvi::offline::OfflineScopeTransitionException &e) {
                QCOMPARE(e.message(), message);
            }
            // A refusal must come before any effect. A selection that moved the scope first and
            // threw afterwards would give the right message and still fail here.
            QCOMPARE(f.runtime->activeScopeKey(), first);
            holder.finish();
            if (transition)
                QTRY_VERIFY(transition->finished);
            return;
        }
        QFAIL("every transition ended before the change could meet it");
    }

    void directChangesClearTheLeftScopesLease()
    {
        RuntimeFixture f;
        // The blanks round the token have no effect on the scope: key and pharmacy number come out
        // as for a plain token.
        f.runtime->selectPharmacyScope(1, kSales, QStringLiteral(" token "), 7);
        const QString first = RuntimeFixture::key(1);
        QCOMPARE(f.runtime->activeScopeKey(), first);
        QCOMPARE(f.runtime->activePharmacyId(), 1);
        f.secureStore.write(f.leaseKey(first), QStringLiteral("lease"));

        // Selecting the scope that is already active, here with a new token, does not count as
        // leaving it, so its lease stays. The lock further down does leave it and removes the
        // entry.
        f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("renewed token"), 7);
        QVERIFY(f.secureStore.contents().contains(f.leaseKey(first)));

        f.runtime->lockSessionScope();
        QCOMPARE(f.runtime->activeScopeKey(), QStringLiteral("signed-out"));
        QCOMPARE(f.runtime->activePharmacyId(), std::nullopt);
        QVERIFY(!f.secureStore.contents().contains(f.leaseKey(first)));
    }

    // A sign-out ends every lease kept on the device: also one of a scope
    // the program left without a sign-out (an earlier run, a start-up lock
    // left for another sign-in), when the session is already signed out.
    void signOutClearsEveryKeptLease()
    {
        RuntimeFixture f;
        // A second store over the same secure storage and clock. It writes leases without the
        // runtime taking part, as if they had been left by an earlier run.
        korvi::offline::OfflineLeaseStore leases(f.secureStore, f.clock);
        // The leases are valid for another hour by the fixture's clock, so their removal cannot be
        // put down to expiry.
        const QString expires = f.clock.now().addSecs(3600).toString(Qt::ISODate);
        const auto leaseOf = [&](qint64 pharmacy) {
            return QJsonObject{
                {QStringLiteral("token"), QStringLiteral("lease-%1").arg(pharmacy)},
                {QStringLiteral("tenant"), QJsonObject{{QStringLiteral("type"), QStringLiteral("pharmacy")},
                                                       {QStringLiteral("id"), pharmacy}}},
                {QStringLiteral("expires_at"), expires}};
        };
        // Locking first means that the sign-out starts with no pharmacy scope active. Removing
        // only the lease of the scope being left would then miss both entries.
        f.runtime->lockSessionScope();
        QCOMPARE(f.runtime->activeScopeKey(), QStringLiteral("signed-out"));
        QVERIFY(leases.saveBootstrapLease(leaseOf(1), 1, RuntimeFixture::key(1)));
        QVERIFY(leases.saveBootstrapLease(leaseOf(2), 2, RuntimeFixture::key(2)));

        const auto signOut = started(f.runtime->deactivateSession());
        QTRY_VERIFY(signOut->finished);
        QVERIFY(!signOut->error);
        for (const QString &key : f.secureStore.contents().keys())
            QVERIFY2(!key.startsWith(QString::fromLatin1(korvi::offline::OfflineRuntime::leaseKeyPrefix)),
                     qPrintable(key));
    }

    void aSwitchToTheActiveScopeKeepsItsLeaseAndRecoversStaleSends()
    {
        RuntimeFixture f;
        f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
        const QString scope = f.runtime->activeScopeKey();
        f.secureStore.write(f.leaseKey(scope), QStringLiteral("lease"));
        korvi::offline::OfflineDatabase &db = f.runtime->database();
        await(db.enqueue(QStringLiteral("sales"), QStringLiteral("op-1"), QStringLiteral("sale.create"), {}));
        // An attempt that is begun and never given a result leaves the operation marked as being
        // sent. Moving the clock on by 120 seconds makes that attempt old enough to count as
        // abandoned, and the activation has to put it back to pending.
        await(db.beginAttempt(QStringLiteral("op-1")));
        f.clock.advanceMs(120 * 1000);

        const auto transition = started(f.runtime->activatePharmacy(1, kSales, QStringLiteral("token"), 7));
        QTRY_VERIFY(transition->finished);
        QVERIFY(!transition->error);
        QVERIFY(f.secureStore.contents().contains(f.leaseKey(scope)));
        const auto operation = await(db.operation(QStringLiteral("op-1")));
        QVERIFY(operation);
        QCOMPARE(operation->status, QStringLiteral("pending"));
        QCOMPARE(f.runtime->status().value().pending(), 1);
    }

    // A changed permission set gives the same user and pharmacy a new scope key. Work not yet
    // settled under the old key has to follow into the new scope, while finished work and the work
    // of other users or pharmacies stays where it is.
    void activationAdoptsQueuedWorkOfAnEarlierPermissionSet()
    {
        RuntimeFixture f;
        korvi::offline::OfflineDatabase &db = f.runtime->database();
        const QString older = RuntimeFixture::key(1, kSales);
        const QString otherUser = RuntimeFixture::key(1, kSales, 8);
        const QString otherPharmacy = RuntimeFixture::key(2, kSales);
        // The helper leaves the database in the scope it queued for. The calls for the older scope
        // therefore come last, since the attempts and results recorded after them act on whatever
        // scope is current.
        const auto queue = [&db](const QString &scope, const QString &id) {
            db.setScope(scope);
            await(db.enqueue(QStringLiteral("sales"), id, QStringLiteral("sale.create"), {}));
        };
        queue(otherUser, QStringLiteral("other-user"));
        queue(otherPharmacy, QStringLiteral("other-pharmacy"));
        queue(older, QStringLiteral("pending"));
        queue(older, QStringLiteral("applied"));
        queue(older, QStringLiteral("failed"));
        await(db.beginAttempt(QStringLiteral("applied")));
        await(db.markApplied(QStringLiteral("applied"), 200));
        await(db.beginAttempt(QStringLiteral("failed")));
        await(db.markFailed(QStringLiteral("failed"), 422, QStringLiteral("x")));
        // This operation is queued together with a local sale row. It shows that adoption moves
        // the cached row along with the operation, not just the outbox entry.
        korvi::offline::OutboxEntry sale{
            QStringLiteral("sales"), QStringLiteral("with-row"), QStringLiteral("sale.create"), {}};
        QJsonObject record{{QStringLiteral("local_id"), -5},
                           {QStringLiteral("invoice_number"), QStringLiteral("OFFLINE-1")}};
        await(db.enqueueWithLocalChanges(sale, {{korvi::offline::CachedTable::Sales, record,
                                                 QStringLiteral("local:-5"), QStringLiteral("pending")}}));
        f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
        f.settle();

        const QStringList more{QStringLiteral("sales.create"), QStringLiteral("sales.refund")};
        const auto transition = started(f.runtime->activatePharmacy(1, more, QStringLiteral("token"), 7));
        QTRY_VERIFY(transition->finished);
        QVERIFY(!transition->error);
        QCOMPARE(f.runtime->activeScopeKey(), RuntimeFixture::key(1, more));

        const QMap<QString, qint64> counts = await(db.outboxCounts());
        // Two are pending: the plain one and the one with the row. The failed one moved too, and
        // the applied one did not, as the count of 1 under the older key confirms at the end.
        QCOMPARE(counts.value(QStringLiteral("pending")), 2);
        QCOMPARE(counts.value(QStringLiteral("failed")), 1);
        QCOMPARE(counts.value(QStringLiteral("applied")), 0);
        QCOMPARE(f.runtime->status().value().pending(), 2);
        const QList<QJsonObject> sales = await(db.sales());
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales.first().value(QStringLiteral("invoice_number")).toString(),
                 QStringLiteral("OFFLINE-1"));

        const auto other = await(db.operation(QStringLiteral("other-user")));
        // Operations are looked up within the current scope, so the other user's entry is
        // invisible here. It is found again once the database is set to that user's key.
        QVERIFY(!other);
        db.setScope(otherUser);
        QVERIFY(await(db.operation(QStringLiteral("other-user"))));
        db.setScope(older);
        QCOMPARE(await(db.outboxCounts()).value(QStringLiteral("applied")), 1);
    }
};

// A core application without a GUI is enough, as only its event loop is needed. The class with
// Q_OBJECT is defined in this .cpp, so its moc code has to be included after the definition.
QTEST_GUILESS_MAIN(TestOfflineRuntimeScope)
#include "tst_offline_runtime_scope.moc"
