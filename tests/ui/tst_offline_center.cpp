/*
 * Drives the offline centre's card, its issue model, delegate and dialogs, and checks what a user
 * would see. Data reaches the card in two ways: some tests write a snapshot straight into the
 * runtime's status, others put operations in the outbox and let refreshStatus() publish the
 * counts, after which the card reads its lists and emits listsLoaded. Clicks go through the
 * delegate's rectangles to a question dialog, whose answer ends in actionFinished and in the
 * outbox's status. The card works on the fixture's runtime, so it has to be destroyed first, with
 * settle() afterwards. Table-driven tests take their rows from the slot of the same name ending in
 * _data.
 */
#include "app/offline/offline_status_snapshot.h"
#include "app/screens/offline/offline_center_card.h"
#include "app/screens/offline/offline_issue_delegate.h"
#include "app/screens/offline/offline_issue_dialog.h"
#include "app/screens/offline/offline_issue_model.h"
#include "app/screens/offline/offline_issue_rules.h"
#include "app/screens/offline/offline_page.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/support/screenshot.h"
#include "tests/unit/sync_fixture.h"

#include <QApplication>
#include <QJsonArray>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <memory>

using korvi::offline::OfflineStatusSnapshot;
using korvi::offline::OfflineSyncOutcome;
using korvi::test::outcomeOf;
using korvi::test::SyncFixture;
using Button = OfflineIssueDelegate::Button;
using namespace std::chrono_literals;

// Lets a snapshot travel in a QVariant, which addColumn and QFETCH need for a column of this type.
// The macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(korvi::offline::OfflineStatusSnapshot)

namespace {

// Upper bound in milliseconds for one wait. A wait ends as soon as its condition holds, so a
// passing run does not spend this time.
constexpr int waitMs = 10000;

// Table cells are typed: a literal becomes the QString its column holds.
QString t(const char *text)
{
    return QString::fromUtf8(text);
}

// Builds a moment whose zone is UTC, so that the expected Baghdad texts differ from the numbers
// written in the table by three hours.
QDateTime utc(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

// Sets the three flags and three counts over a default snapshot. Times, outcome, error text and
// failure reason keep their defaults, so a test that needs one of them adds it with a further
// copyWith().
OfflineStatusSnapshot snapshot(bool network, bool online, bool syncing, qint64 pending, qint64 failed,
                               qint64 conflicts)
{
    return OfflineStatusSnapshot().copyWith({.networkAvailable = network,
                                             .online = online,
                                             .syncing = syncing,
                                             .pending = pending,
                                             .failed = failed,
                                             .conflicts = conflicts});
}

// Builds an issue in the JSON shape the model takes, without an outbox. The HTTP status and the
// error are JSON values rather than int and text, so a table can also pass null or a status
// written as text.
QJsonObject row(const QString &type, const QString &status, const QJsonValue &http, const QJsonValue &error,
                const QString &id = QStringLiteral("op-1"), const QStringList &fields = {})
{
    QJsonObject issue{{QStringLiteral("client_operation_id"), id},
                      {QStringLiteral("status"), status},
                      {QStringLiteral("last_http_status"), http},
                      {QStringLiteral("last_error"), error},
                      {QStringLiteral("last_error_fields"), QJsonArray::fromStringList(fields)}};
    // A null type leaves the key out altogether, which is how the row without an operation type is
    // made. An empty, non-null type would still be inserted.
    if (!type.isNull())
        issue.insert(QStringLiteral("operation_type"), type);
    return issue;
}

// The offline centre over a signed-in runtime whose sync engine talks to a
// loopback stub; issues are put into the outbox as a run would leave them.
struct Centre : SyncFixture
{
    // Held by pointer so that it can be destroyed before the fixture it works on, and so that a
    // test can close the card in the middle of an action.
    std::unique_ptr<OfflineCenterCard> card;

    // Leaves a shown card over a started runtime. The card has to be really shown, because
    // isVisible() on its parts is false as long as a parent is hidden.
    Centre()
    {
        signInAndStart();
        card = std::make_unique<OfflineCenterCard>(*runtime);
        // A fixed size gives the list a known room to lay out its tiles, on which the click
        // positions depend.
        card->resize(1200, 900);
        card->show();
    }

    // Runs before the base fixture is destroyed, so the runtime still exists while the card goes
    // and while settle() lets outstanding work end. Turning the two steps round would let the card
    // start or await work after the settling.
    ~Centre()
    {
        card.reset();
        settle();
    }

    // `fields`: the fields the refusal names.
    QString addIssue(const QString &state, int http, const QString &error, const QString &paymentMethod = {},
                     const QStringList &fields = {})
    {
        // A null payment method leaves the key out of the queued sale; an empty but non-null one
        // would be written as an empty text.
        QJsonObject extra;
        if (!paymentMethod.isNull())
            extra.insert(QStringLiteral("payment_method"), paymentMethod);
        const QString id = queueSale(extra);
        // The operation is queued, then attempted, then marked, in the order in which a run would
        // take it through these states.
        await(runtime->database().beginAttempt(id));
        // Just the exact text "conflict" takes this branch; another state is stored as failed. The
        // named fields are passed on for a failure alone, so a conflict made here carries none.
        if (state == QLatin1String("conflict"))
            await(runtime->database().markConflict(id, http, error));
        else
            await(runtime->database().markFailed(id, http, error, QStringLiteral("sending"), fields));
        return id;
    }

    // Publishes the outbox's counts and waits until the card has read its lists.
    void refresh()
    {
        // The spy has to exist before the refresh, since the lists may be read before outcomeOf()
        // returns. The last check therefore accepts a signal already counted as well as one still
        // to come.
        QSignalSpy loaded(card.get(), &OfflineCenterCard::listsLoaded);
        QVERIFY(!outcomeOf(runtime->refreshStatus()).error);
        // A failing QVERIFY returns from this helper, not from the test that called it: the
        // failure is recorded, but the caller's next lines still run.
        QVERIFY(loaded.count() > 0 || loaded.wait(waitMs));
    }

    QString status(const QString &id) { return operation(id).status; }

    // Gives the button's rectangle in the coordinates of the list's viewport, as visualRect()
    // does. It is empty when the delegate offers no such button for the row, which the tests use
    // as the sign that a button is absent.
    QRect buttonAt(QListView *list, int row, Button button)
    {
        const QModelIndex index = list->model()->index(row, 0);
        // Brings the row into the viewport first, so that a click at the rectangle's centre lands
        // inside the visible area. The rectangle is computed afterwards because scrolling moves
        // it.
        list->scrollTo(index);
        return card->issueDelegate()->buttonRect(list->visualRect(index), list->layoutDirection(), index,
                                                 button);
    }

    // Returns false if the row has no such button. True means that the mouse event was sent, not
    // that an action began: while another issue is being settled the buttons are still there but a
    // click has no effect.
    bool click(int row, Button button)
    {
        const QRect rect = buttonAt(card->issueList(), row, button);
        if (rect.isEmpty())
            return false;
        // The button is an area of the tile given by the delegate and not a child widget, so the
        // event goes to the viewport that receives the list's mouse input.
        QTest::mouseClick(card->issueList()->viewport(), Qt::LeftButton, {}, rect.center());
        return true;
    }

    // Returns the visible question, or null when none is open.
    OfflineIssueDialog *dialog() const
    {
        for (OfflineIssueDialog *open : card->findChildren<OfflineIssueDialog *>()) {
            // A dialog that has been answered can still be a child of the card for a while, so
            // being found is not enough to count as open.
            if (open->isVisible())
                return open;
        }
        return nullptr;
    }

    // Text of the notice now shown, or an empty string if there is no bar or it is hidden.
    // Comparing with this one value covers both cases.
    QString snack() const
    {
        KorviSnackBar *bar = KorviSnackBar::current(card.get());
        return bar != nullptr && bar->isVisible() ? bar->text() : QString();
    }

    // Finds the row by operation id, since the list's order depends on time and a row may leave
    // the list while its issue is settled.
    int rowOf(const QString &id) const
    {
        const QList<QJsonObject> &issues = card->issueModel()->issues();
        for (int i = 0; i < issues.size(); ++i) {
            if (issues[i].value(QStringLiteral("client_operation_id")).toString() == id)
                return i;
        }
        // Callers have to test for -1 before they use the result as a row.
        return -1;
    }
};

} // namespace

// Qt Test calls the private slots one by one and repeats a slot for each row of its data function.
// Each call builds its own fixture, so no outbox content passes from one row to the next.
class TestOfflineCenter final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other slots. If the theme cannot be installed, Qt Test does not run the
    // remaining tests.
    void initTestCase() { QVERIFY(korvi::design::KorviTheme::install(*qApp)); }

    // --- headline, chips, times ----------------------------------------------

    void headlineFollowsTheSnapshot_data()
    {
        // The cells streamed into a row must match these columns in order and type. A bare literal
        // is accepted for a QString column, which is why the icon names below stand without t().
        QTest::addColumn<OfflineStatusSnapshot>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QRgb>("colour");
        QTest::addColumn<bool>("progress");
        const QString review =
            t("استُقبلت البيانات المتاحة من الخادم، لكن بعض العمليات رُفضت أو تعارضت وتحتاج إصلاحاً "
              "أو قراراً صريحاً.");
        // The explanation follows the counts even while a sync runs: failures or conflicts give
        // the review text, otherwise pending operations give this one, and zero counts give the
        // clean text.
        const QString queued = t("العمليات محفوظة بأرقام UUID وستُعاد وفق جدول محاولات آمن.");
        const QString clean = t("آخر مزامنة مكتملة لا تحتوي عمليات معلقة أو فاشلة أو متعارضة.");
        const QString noInternet =
            t("يمكن متابعة العمليات المدعومة محلياً. ستُعاد المحاولة تلقائياً عند عودة الشبكة.");
        const QString noServer =
            t("قد تبقى واجهة الشبكة ظاهرة في Windows، لكن فحص API فشل. يُعاد الفحص تلقائياً كل خمس ثوانٍ.");
        // Title and explanation tell of the missing network, but icon and colour tell of the three
        // failures. The two pairs are chosen separately, and red takes precedence over the offline
        // orange.
        QTest::newRow("no network, 3 failed")
            << snapshot(false, false, false, 0, 3, 0) << t("وضع العمل دون إنترنت") << noInternet
            << "rule_folder" << OfflineCenterCard::red << false;
        QTest::newRow("no network, nothing queued")
            << snapshot(false, false, false, 0, 0, 0) << t("وضع العمل دون إنترنت") << noInternet
            << "cloud_off" << OfflineCenterCard::orange << false;
        // The network flag is false while the online flag is still true. The network decides, so
        // the title is the one for no internet and not one for a reachable server.
        QTest::newRow("no network, pending")
            << snapshot(false, true, false, 4, 0, 0) << t("وضع العمل دون إنترنت") << noInternet << "cloud_off"
            << OfflineCenterCard::orange << false;
        // Here the network is there but the server is not, which gives a title and an explanation
        // of its own with the same orange cloud.
        QTest::newRow("server unreachable, pending")
            << snapshot(true, false, false, 2, 0, 0) << t("وضع العمل دون اتصال بالخادم") << noServer
            << "cloud_off" << OfflineCenterCard::orange << false;
        QTest::newRow("syncing, nothing failed")
            << snapshot(true, true, true, 0, 0, 0) << t("تجري مزامنة البيانات") << clean << "sync"
            << OfflineCenterCard::blueGrey700 << true;
        QTest::newRow("syncing with pending")
            << snapshot(true, true, true, 5, 0, 0) << t("تجري مزامنة البيانات") << queued << "sync"
            << OfflineCenterCard::blueGrey700 << true;
        // Five pending operations and one conflict: the conflict wins the explanation, the icon
        // and the colour, while the running sync keeps the title and the progress indicator.
        QTest::newRow("syncing with a conflict")
            << snapshot(true, true, true, 5, 0, 1) << t("تجري مزامنة البيانات") << review << "rule_folder"
            << OfflineCenterCard::red << true;
        QTest::newRow("failed") << snapshot(true, true, false, 0, 1, 0) << t("المزامنة جزئية وتحتاج مراجعة")
                                << review << "rule_folder" << OfflineCenterCard::red << false;
        // Three pending operations do not soften two conflicts; the result is the same as for a
        // plain failure.
        QTest::newRow("conflicts and pending")
            << snapshot(true, true, false, 3, 0, 2) << t("المزامنة جزئية وتحتاج مراجعة") << review
            << "rule_folder" << OfflineCenterCard::red << false;
        QTest::newRow("only pending")
            << snapshot(true, true, false, 2, 0, 0) << t("عمليات بانتظار إعادة الإرسال") << queued << "sync"
            << OfflineCenterCard::blueGrey700 << false;
        QTest::newRow("all synchronised")
            << snapshot(true, true, false, 0, 0, 0) << t("متصل — جميع العمليات متزامنة") << clean
            << "cloud_done" << OfflineCenterCard::teal << false;
        // By the failure's type, whatever the sentence with it.
        using korvi::offline::OfflineFailureReason;
        // Adds a failure reason and an arbitrary sentence to a base snapshot. The sentence is the
        // same in each of these rows, so the differing headlines can come from the reason alone.
        const auto failing = [](OfflineStatusSnapshot base, OfflineFailureReason reason) {
            return base.copyWith({.lastError = QStringLiteral("نص ما"), .failure = reason});
        };
        // Two pending operations would by themselves give the waiting headline; the revoked
        // sign-in takes its place, because the operations are not sent before a new sign-in.
        QTest::newRow("sign-in revoked, pending")
            << failing(snapshot(true, true, false, 2, 0, 0), OfflineFailureReason::SignInRevoked)
            << t("انتهت جلسة الدخول")
            << t("لم يعد الخادم يقبل جلسة الدخول. العمليات المحلية محفوظة، وتُرسل بعد تسجيل الدخول من جديد.")
            << "sync_problem" << OfflineCenterCard::red << false;
        QTest::newRow("server error, pending")
            << failing(snapshot(true, true, false, 2, 0, 0), OfflineFailureReason::ServerError)
            << t("تعذرت آخر مزامنة")
            << t("لم تكتمل آخر محاولة مزامنة مع الخادم. العمليات المحلية محفوظة، وستُعاد المحاولة تلقائياً أو "
                 "عند الضغط على «مزامنة الآن».")
            << "sync_problem" << OfflineCenterCard::red << false;
        // With zero counts the headline would be the green one. The refused copy still turns it
        // red, so a reason is looked at even when nothing is queued.
        QTest::newRow("copy refused in other words")
            << failing(snapshot(true, true, false, 0, 0, 0), OfflineFailureReason::CopyRefused)
            << t("العمل دون اتصال غير متاح لهذا الحساب")
            << t("يمكن متابعة العمل ما دام الخادم متاحاً، ويمنح مدير الصيدلية صلاحية البيع إن لزم العمل دون "
                 "اتصال.")
            << "sync_problem" << OfflineCenterCard::red << false;
        // An Unreachable reason left over after the connection is back is passed over: both flags
        // are true, so the two pending operations decide the headline as if there were no error.
        QTest::newRow("a lost connection's sentence, back online")
            << failing(snapshot(true, true, false, 2, 0, 0), OfflineFailureReason::Unreachable)
            << t("عمليات بانتظار إعادة الإرسال") << queued << "sync" << OfflineCenterCard::blueGrey700
            << false;
    }

    // Compares both the computed headline and the labels that show it, so a right computation that
    // does not reach the widgets fails too.
    void headlineFollowsTheSnapshot()
    {
        QFETCH(OfflineStatusSnapshot, status);
        QFETCH(QString, title);
        QFETCH(QString, explanation);
        QFETCH(QString, icon);
        QFETCH(QRgb, colour);
        QFETCH(bool, progress);
        Centre c;
        // The snapshot is written straight into the runtime's status, with no sync and no outbox
        // rows behind it. The checks follow without a wait, so the card has to update its headline
        // within this call.
        c.runtime->status().setValue(status);
        const OfflineCenterCard::Headline &shown = c.card->headline();
        QCOMPARE(shown.title, title);
        QCOMPARE(shown.explanation, explanation);
        QCOMPARE(shown.icon, icon);
        // fromRgba() keeps the alpha part of the constant, which fromRgb() would drop; the
        // comparison of two QColor values includes it.
        QCOMPARE(shown.color, QColor::fromRgba(colour));
        QCOMPARE(c.card->titleLabel()->text(), title);
        QCOMPARE(c.card->explanationLabel()->text(), explanation);
        QCOMPARE(c.card->headlineProgress()->isVisible(), progress);
    }

    void chipsAndSyncButton_data()
    {
        // The chips are listed in their fixed order: pending, failed, conflicts, network, server.
        // The test reads them by position, so a changed order has to be changed here too.
        QTest::addColumn<OfflineStatusSnapshot>("status");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<bool>("syncEnabled");
        QTest::newRow("online with counts") << snapshot(true, true, false, 3, 1, 2)
                                            << QStringList{t("معلّق: 3"), t("فشل: 1"), t("تعارض: 2"),
                                                           t("واجهة الشبكة متاحة"), t("الخادم متاح")}
                                            << true;
        // Without a network the sync button is off, in contrast to the next row, where the network
        // is there and just the server is missing.
        QTest::newRow("no network") << snapshot(false, false, false, 0, 0, 0)
                                    << QStringList{t("معلّق: 0"), t("فشل: 0"), t("تعارض: 0"),
                                                   t("الشبكة مقطوعة"), t("العمل دون اتصال")}
                                    << false;
        // The server may answer the forced check that sync now starts with.
        QTest::newRow("server unreachable") << snapshot(true, false, false, 1200, 0, 0)
                                            << QStringList{t("معلّق: 1200"), t("فشل: 0"), t("تعارض: 0"),
                                                           t("واجهة الشبكة متاحة"), t("العمل دون اتصال")}
                                            << true;
        // Network and server are both available, so it is the running sync alone that disables the
        // button here.
        QTest::newRow("syncing") << snapshot(true, true, true, 1, 0, 0)
                                 << QStringList{t("معلّق: 1"), t("فشل: 0"), t("تعارض: 0"),
                                                t("واجهة الشبكة متاحة"), t("الخادم متاح")}
                                 << false;
    }

    void chipsAndSyncButton()
    {
        QFETCH(OfflineStatusSnapshot, status);
        QFETCH(QStringList, chips);
        QFETCH(bool, syncEnabled);
        Centre c;
        c.runtime->status().setValue(status);
        QStringList shown;
        for (QPushButton *chip : c.card->chips())
            shown.append(chip->text());
        QCOMPARE(shown, chips);
        // Of the five chips the first, a plain count, carries no icon, while the fourth and fifth,
        // for network and server, do.
        QVERIFY(c.card->chips()[0]->icon().isNull());
        QVERIFY(!c.card->chips()[3]->icon().isNull());
        QVERIFY(!c.card->chips()[4]->icon().isNull());
        QCOMPARE(c.card->syncButton()->isEnabled(), syncEnabled);
    }

    void timesAreLocalAndOnlyThoseKnown_data()
    {
        QTest::addColumn<OfflineStatusSnapshot>("status");
        QTest::addColumn<QStringList>("times");
        // A snapshot without times; the rows below add those they need, and a time that is not set
        // gets no line, not even an empty one.
        const OfflineStatusSnapshot base = snapshot(true, true, false, 0, 0, 0);
        QTest::newRow("none") << base << QStringList();
        // Baghdad is three hours ahead of UTC, so 06:05 UTC is shown as 09:05. The clock time
        // comes before the date.
        QTest::newRow("only the next retry") << base.copyWith({.nextRetryAt = utc(2025, 3, 7, 6, 5)})
                                             << QStringList{t("المحاولة التالية: 09:05 2025/03/07")};
        // The three hours push the attempt over midnight and into a new year: 20:59 UTC becomes
        // 23:59 on 31 December 2025, but 21:00 UTC becomes 00:00 on 1 January 2026. The lines come
        // in the order success, attempt, next retry.
        QTest::newRow("all three, across midnight")
            << base.copyWith({.lastSyncAt = utc(2025, 12, 31, 20, 59),
                              .lastAttemptAt = utc(2025, 12, 31, 21, 0),
                              .nextRetryAt = utc(2026, 1, 1, 9, 30)})
            << QStringList{t("آخر نجاح: 23:59 2025/12/31"), t("آخر محاولة: 00:00 2026/01/01"),
                           t("المحاولة التالية: 12:30 2026/01/01")};
        // The time already carries the Baghdad zone, so 07:03 stays 07:03 on 29 February. Adding
        // the offset blindly would give 10:03.
        QTest::newRow("a local time stays as it is")
            << base.copyWith(
                   {.lastAttemptAt = QDateTime(QDate(2024, 2, 29), QTime(7, 3), QTimeZone("Asia/Baghdad"))})
            << QStringList{t("آخر محاولة: 07:03 2024/02/29")};
    }

    void timesAreLocalAndOnlyThoseKnown()
    {
        QFETCH(OfflineStatusSnapshot, status);
        QFETCH(QStringList, times);
        // The program runs in Baghdad time (see main).
        QCOMPARE(OfflineCenterCard::timeTexts(status, QTimeZone("Asia/Baghdad")), times);
        // The function above was given its zone explicitly. The card uses the process's local
        // zone, so this second half also covers how the card picks the zone.
        Centre c;
        c.runtime->status().setValue(status);
        QCOMPARE(c.card->shownTimes(), times);
    }

    // A refresh that failed is what the headline tells, in red, whatever the
    // counts said before; a failure that happens while the card is shown
    // gets a notice, once per attempt.
    void aFailedAttemptLeadsTheHeadline()
    {
        Centre c;
        const QDateTime first = QDateTime::fromString(QStringLiteral("2026-12-16T07:00:00Z"), Qt::ISODate);
        // Makes the snapshot of a run that ended in an error at the given time. No failure reason
        // is set, so the headline has to follow from the outcome and not from a typed reason.
        const auto failed = [](const QDateTime &at, qint64 pending) {
            return snapshot(true, true, false, pending, 0, 0)
                .copyWith({.outcome = OfflineSyncOutcome::Error,
                           .lastAttemptAt = at,
                           .lastError = QStringLiteral("رفض الخادم الطلب (500).")});
        };
        // The counts are all zero here, yet the headline must not be the green one: the error
        // outcome comes before them.
        c.runtime->status().setValue(failed(first, 0));
        QCOMPARE(c.card->headline().title, QStringLiteral("تعذرت آخر مزامنة"));
        QCOMPARE(c.card->headline().color, QColor::fromRgba(OfflineCenterCard::red));
        QCOMPARE(c.card->headline().icon, QStringLiteral("sync_problem"));
        QVERIFY(c.card->errorBox()->isVisible());
        QTRY_COMPARE(c.snack(), QStringLiteral("تعذرت المزامنة: رفض الخادم الطلب (500)."));

        // The same attempt published again (a count changed) is not told twice.
        KorviSnackBar::current(c.card.get())->dismiss();
        // The first notice has to be gone completely, or the empty text checked after the next
        // snapshot would prove nothing.
        QTRY_VERIFY(c.snack().isEmpty());
        // The pending count goes from 0 to 2, but lastAttemptAt is unchanged. That time is what
        // tells a new failure from the same one published again.
        c.runtime->status().setValue(failed(first, 2));
        QCOMPARE(c.card->headline().title, QStringLiteral("تعذرت آخر مزامنة"));
        QVERIFY(c.snack().isEmpty());

        // A new attempt that fails is told; one that succeeds clears it all.
        c.runtime->status().setValue(failed(first.addSecs(30), 2));
        // The sentence is the same as before and the attempt is 30 seconds later, so the notice
        // comes back although its text did not change.
        QTRY_COMPARE(c.snack(), QStringLiteral("تعذرت المزامنة: رفض الخادم الطلب (500)."));
        // copyWith() keeps the fields it is not given, so the error text has to be removed
        // explicitly with clearError. The pending count is set to 0 as well, since two waiting
        // operations would prevent the green headline.
        c.runtime->status().setValue(c.runtime->status().value().copyWith(
            {.pending = 0, .outcome = OfflineSyncOutcome::Complete, .clearError = true}));
        QCOMPARE(c.card->headline().title, QStringLiteral("متصل — جميع العمليات متزامنة"));
        QCOMPARE(c.card->headline().color, QColor::fromRgba(OfflineCenterCard::teal));
        QVERIFY(!c.card->errorBox()->isVisible());
    }

    // After a restart the failed run's text is gone; its time, later than
    // the last success, still keeps the headline from saying all is well.
    // A run that completes afterwards brings the green headline back.
    void aRunBegunAfterTheLastSuccessIsNotShownAsComplete()
    {
        Centre c;
        const QDateTime success = QDateTime::fromString(QStringLiteral("2026-12-16T07:00:00Z"), Qt::ISODate);
        // The last success is at 07:00 and the last attempt at 07:10, with no error text and no
        // outcome set. The headline can tell that the run did not complete just by comparing the
        // two times.
        const OfflineStatusSnapshot restarted =
            snapshot(true, true, false, 0, 0, 0)
                .copyWith({.lastSyncAt = success, .lastAttemptAt = success.addSecs(600)});
        c.runtime->status().setValue(restarted);
        QCOMPARE(c.card->headline().title, QStringLiteral("تعذرت آخر مزامنة"));
        QCOMPARE(c.card->headline().color, QColor::fromRgba(OfflineCenterCard::red));
        // There is no sentence to show, so the box stays hidden and no notice appears, although
        // the headline itself is red.
        QVERIFY(!c.card->errorBox()->isVisible());
        QVERIFY(c.snack().isEmpty());
        // While the next run goes, it is that run which the headline tells.
        c.runtime->status().setValue(restarted.copyWith({.syncing = true}));
        QCOMPARE(c.card->headline().title, QStringLiteral("تجري مزامنة البيانات"));
        // The new success is 660 seconds after the first, at 07:11, and so later than the attempt
        // at 07:10. With a success at or before 07:10 the comparison of times would still speak
        // against a complete run.
        c.runtime->status().setValue(restarted.copyWith(
            {.syncing = false, .outcome = OfflineSyncOutcome::Complete, .lastSyncAt = success.addSecs(660)}));
        QCOMPARE(c.card->headline().title, QStringLiteral("متصل — جميع العمليات متزامنة"));
        QCOMPARE(c.card->headline().color, QColor::fromRgba(OfflineCenterCard::teal));
        QVERIFY(c.snack().isEmpty());
    }

    // The module page frames the card: title, introduction, the card, and
    // the card of what works without the server, one under another; at the
    // smallest window the page scrolls as one.
    void offlinePageFramesTheCard_data()
    {
        // The tags name the window, the cells give the page's own size: 240 less in width and 140
        // less in height in both rows, as in 1440 - 240 = 1200 and 900 - 140 = 760.
        QTest::addColumn<QSize>("size");
        QTest::newRow("1440 x 900") << QSize(1200, 760);
        QTest::newRow("1080 x 680") << QSize(840, 540);
    }

    void offlinePageFramesTheCard()
    {
        QFETCH(QSize, size);
        // The plain fixture is used here because the page brings its own card; the struct above
        // would add a second one over the same runtime.
        SyncFixture fixture;
        fixture.signInAndStart();
        auto page = std::make_unique<OfflinePage>(*fixture.runtime);
        page->resize(size);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // Gives the top edge of a named widget in the page's coordinates, which makes widgets at
        // different nesting depths comparable. A missing or hidden widget gives -1.
        const auto top = [&page](const char *name) {
            auto *widget = page->findChild<QWidget *>(QLatin1String(name));
            return widget != nullptr && widget->isVisible() ? widget->mapTo(page.get(), QPoint(0, 0)).y()
                                                            : -1;
        };
        auto *title = page->findChild<QLabel *>(QStringLiteral("offline-page-title"));
        QVERIFY(title != nullptr);
        QCOMPARE(title->text(), QStringLiteral("مركز المزامنة والعمل دون إنترنت"));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("offline-page-introduction"))->text(),
                 QStringLiteral("يعرض العمليات المعلقة والفاشلة والتعارضات وحالة آخر مزامنة."));
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("offline-page-supported-text"))
                    ->text()
                    .startsWith(QStringLiteral("العمليات المدعومة دون إنترنت حالياً:")));
        // The first position has to be at least 0. As each following one must be greater than the
        // one before, a missing widget with its -1 fails the chain as well.
        QVERIFY(top("offline-page-title") >= 0);
        QVERIFY(top("offline-page-introduction") > top("offline-page-title"));
        QVERIFY(top("korvi-offline-center") > top("offline-page-introduction"));
        QVERIFY(top("offline-page-supported") > top("korvi-offline-center"));
        // Nothing of the card is cut at the sides.
        auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("offline-page-scroll"));
        // A content widget wider than the viewport would mean sideways scrolling or cut edges; a
        // height beyond the viewport is allowed, since the page scrolls vertically.
        QVERIFY(scroll->widget()->width() <= scroll->viewport()->width());
        korvi::test::saveScreenshot(page.get(), QStringLiteral("offline-page-%1").arg(size.width()));
        // The same order as in the struct's destructor: the page goes first, while the runtime it
        // works on still exists, and the outstanding work ends afterwards.
        page.reset();
        fixture.settle();
    }

    // Sets the error text without an error outcome, so the box is shown to follow the text alone.
    // It appears and goes within the call that sets the status.
    void lastErrorShowsInItsBox()
    {
        Centre c;
        c.runtime->status().setValue(snapshot(true, true, false, 0, 0, 0));
        QVERIFY(!c.card->errorBox()->isVisible());
        // Server texts are plain text, whatever they look like.
        const QString error = t("<b>مرفوض</b> & غير مكتمل");
        c.runtime->status().setValue(c.runtime->status().value().copyWith({.lastError = error}));
        QVERIFY(c.card->errorBox()->isVisible());
        QCOMPARE(c.card->errorLabel()->text(), error);
        // With automatic format detection Qt could read the tags as rich text and hide them. The
        // plain format shows the characters as the server sent them.
        QCOMPARE(c.card->errorLabel()->textFormat(), Qt::PlainText);
        c.runtime->status().setValue(c.runtime->status().value().copyWith({.clearError = true}));
        QVERIFY(!c.card->errorBox()->isVisible());
    }

    // --- rows and their buttons ----------------------------------------------

    void rowsOfferTheirButtons_data()
    {
        // Each row is one issue and what its tile has to show. The last column is for the repair
        // button alone; the discard button is expected in each of these rows.
        QTest::addColumn<QJsonObject>("issue");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("httpLine");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("repair");
        const QString sale = t("إنشاء عملية بيع");
        // The repair is offered by the field the server named, whatever
        // its sentence says and in whatever language.
        const QString op = QStringLiteral("op-1");
        // The repair needs three things together: a sale.create operation, HTTP status 422 and
        // this field among those named. The rows below take away or vary one of them at a time.
        const QStringList payment{QStringLiteral("payment_method")};
        // The field name is compared without regard to case.
        QTest::newRow("422 naming PAYMENT_METHOD in capitals")
            << row("sale.create", "failed", 422, t("طريقة الدفع مطلوبة."), op, {"PAYMENT_METHOD"}) << sale
            << t("طريقة الدفع مطلوبة.") << "HTTP 422"
            << "error" << true;
        // Same type, sentence and field, but status 400: that is enough for the repair not to be
        // offered.
        QTest::newRow("the same with 400")
            << row("sale.create", "failed", 400, t("طريقة الدفع مطلوبة."), op, payment) << sale
            << t("طريقة الدفع مطلوبة.") << "HTTP 400"
            << "error" << false;
        // The status comes as the text "422" instead of a number and must count the same, both for
        // the shown line and for the repair.
        QTest::newRow("status as text")
            << row("sale.create", "failed", "422", t("طريقة الدفع مطلوبة."), op, payment) << sale
            << t("طريقة الدفع مطلوبة.") << "HTTP 422"
            << "error" << true;
        QTest::newRow("another wording and language, the field named")
            << row("sale.create", "failed", 422, t("Le mode de règlement manque."), op, payment) << sale
            << t("Le mode de règlement manque.") << "HTTP 422"
            << "error" << true;
        QTest::newRow("the sentence speaks of the method, the field is another")
            << row("sale.create", "failed", 422, t("طريقة الدفع: الكمية غير صالحة"), op, {"quantity"}) << sale
            << t("طريقة الدفع: الكمية غير صالحة") << "HTTP 422"
            << "error" << false;
        // The sentence is the field's very name, but the list of named fields is empty. No repair
        // is offered, because the sentence is not searched.
        QTest::newRow("the sentence speaks of the method, no field named")
            << row("sale.create", "failed", 422, "payment_method") << sale << "payment_method"
            << "HTTP 422"
            << "error" << false;
        // A conflict can be repaired like a failure, and the field may stand anywhere in the list;
        // here it is the second of two.
        QTest::newRow("a conflict naming the payment method")
            << row("sale.create", "conflict", 422, t("تعارض"), op, {"quantity", "payment_method"}) << sale
            << t("تعارض") << "HTTP 422"
            << "compare_arrows" << true;
        QTest::newRow("422 about something else")
            << row("sale.create", "failed", 422, t("الكمية غير صالحة"), op, {"quantity"}) << sale
            << t("الكمية غير صالحة") << "HTTP 422"
            << "error" << false;
        // The field and the status fit, but the operation is not a sale, so there is no payment
        // method to repair.
        QTest::newRow("not a sale") << row("inventory.update", "failed", 422, "x", op, payment)
                                    << t("تعديل مادة مخزون") << "x"
                                    << "HTTP 422"
                                    << "error" << false;
        // A null status gives an empty HTTP line, with no bare "HTTP" left over, and a null error
        // gives the stock sentence in place of an empty detail.
        QTest::newRow("conflict without details")
            << row("inventory.adjust_stock", "conflict", QJsonValue(), QJsonValue())
            << t("تسوية كمية المخزون") << t("لم يرسل الخادم تفاصيل إضافية.") << QString() << "compare_arrows"
            << false;
        // An empty status takes the failure's icon and tint; the comparison arrows are for the
        // status "conflict".
        QTest::newRow("no status counts as failed")
            << row("profile.update", QString(), 500, "x") << t("تحديث بيانات الصيدلية") << "x"
            << "HTTP 500"
            << "error" << false;
        // Without the key the label is a dash, so the tile never has an empty title.
        QTest::newRow("no operation type") << row(QString(), "failed", 409, "x") << "-"
                                           << "x"
                                           << "HTTP 409"
                                           << "error" << false;
        // An unknown type is shown as it was stored, so a type added later still appears in the
        // list, only untranslated.
        QTest::newRow("a type without a label")
            << row("stock.transfer", "conflict", 409, "x") << "stock.transfer"
            << "x"
            << "HTTP 409"
            << "compare_arrows" << false;
        // An empty error text is treated like a missing one and gets the same stock sentence.
        QTest::newRow("inventory.create")
            << row("inventory.create", "failed", 422, "") << t("إضافة مادة مخزون")
            << t("لم يرسل الخادم تفاصيل إضافية.") << "HTTP 422"
            << "error" << false;
    }

    // Works on the model and the delegate directly, without card or runtime, so the rows need no
    // outbox state. The rectangles come from a tile of known size instead of a laid-out list.
    void rowsOfferTheirButtons()
    {
        QFETCH(QJsonObject, issue);
        QFETCH(QString, label);
        QFETCH(QString, detail);
        QFETCH(QString, httpLine);
        QFETCH(QString, icon);
        QFETCH(bool, repair);
        OfflineIssueModel model(OfflineIssueModel::Kind::Decision);
        model.setIssues({issue});
        const QModelIndex index = model.index(0);
        QCOMPARE(index.data(Qt::DisplayRole).toString(), label);
        QCOMPARE(index.data(OfflineIssueModel::DetailRole).toString(), detail);
        QCOMPARE(index.data(OfflineIssueModel::HttpLineRole).toString(), httpLine);
        QCOMPARE(OfflineIssueDelegate::iconOf(index), icon);
        // The expected tint is derived from the icon, which ties the two together: the arrows go
        // with the conflict tint, the other icon with the failure tint.
        QCOMPARE(OfflineIssueDelegate::tintOf(index),
                 QColor::fromRgba(icon == QLatin1String("compare_arrows")
                                      ? OfflineIssueDelegate::conflictTint
                                      : OfflineIssueDelegate::failedTint));

        OfflineIssueDelegate delegate;
        // The rectangle includes the gap below the tile, as a list row does. With a width of 1000
        // the left half ends before 500, where the discard button is looked for.
        const QRect tile(0, 0, 1000, OfflineIssueDelegate::tileHeight + OfflineIssueDelegate::tileGap);
        const QRect discard = delegate.buttonRect(tile, Qt::RightToLeft, index, Button::Discard);
        const QRect repairRect = delegate.buttonRect(tile, Qt::RightToLeft, index, Button::Repair);
        QVERIFY(!discard.isEmpty());
        // An empty rectangle stands for a button that is not offered, so emptiness has to be the
        // exact opposite of the expected value.
        QCOMPARE(!repairRect.isEmpty(), repair);
        // Right to left: the buttons stand at the left end, "تجاهل العملية" last.
        QVERIFY(discard.right() < tile.width() / 2);
        // In a right-to-left row reading ends at the left, so the repair, which comes before the
        // discard, has to lie wholly to its right.
        if (repair)
            QVERIFY(repairRect.left() > discard.right());

        // While the row is being settled a progress circle replaces both.
        model.setBusyOperationId(QStringLiteral("op-1"));
        // The busy id "op-1" is the one each issue of the table carries. With a different id the
        // row would count as idle and keep its buttons.
        QVERIFY(delegate.buttonRect(tile, Qt::RightToLeft, index, Button::Discard).isEmpty());
        QVERIFY(delegate.buttonRect(tile, Qt::RightToLeft, index, Button::Repair).isEmpty());
    }

    // Follows the section through its whole life: hidden at first, filled with two issues, shown
    // with the empty text when the count has no rows, and hidden again.
    void listShowsOnlyWithIssuesNewestFirst()
    {
        Centre c;
        QVERIFY(!c.card->issueSection()->isVisible());
        const QString older = c.addIssue(QStringLiteral("conflict"), 409, t("نفد المخزون"));
        // The fixture's clock stands still unless moved, so one second is put between the two
        // issues; without it they would have no difference in time to be ordered by.
        c.clock.advanceMs(1000);
        const QString newer = c.addIssue(QStringLiteral("failed"), 422, t("طريقة الدفع مطلوبة."), QString(),
                                         {QStringLiteral("payment_method")});

        QSignalSpy loaded(c.card.get(), &OfflineCenterCard::listsLoaded);
        QVERIFY(!outcomeOf(c.runtime->refreshStatus()).error);
        // The first read of the section shows its progress circle.
        if (loaded.isEmpty())
            QVERIFY(c.card->issuesLoading());
        // The rows can be checked only after the card has read its lists; the published counts
        // alone do not fill the model.
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), waitMs);
        QVERIFY(c.card->issueSection()->isVisible());
        QVERIFY(c.card->issueList()->isVisible());
        QCOMPARE(c.card->issueModel()->rowCount(), 2);
        QCOMPARE(c.rowOf(newer), 0);
        QCOMPARE(c.rowOf(older), 1);
        QVERIFY(!c.buttonAt(c.card->issueList(), 0, Button::Repair).isEmpty());
        // The conflict was stored without named fields, so it offers no repair, unlike the failure
        // above it.
        QVERIFY(c.buttonAt(c.card->issueList(), 1, Button::Repair).isEmpty());

        // A count without rows behind it (read in between) shows the empty text.
        QVERIFY(!outcomeOf(c.runtime->acceptServerVersion(older)).error);
        QVERIFY(!outcomeOf(c.runtime->acceptServerVersion(newer)).error);
        // Lets the work started by the two settlements end, so that none of its signals can arrive
        // after the spy is cleared and be taken for the read under test.
        c.settle();
        loaded.clear();
        // Both issues are settled by now, so the count of one failure contradicts the outbox. It
        // makes the section visible and the read behind it returns no row.
        c.runtime->status().setValue(c.runtime->status().value().copyWith({.failed = 1}));
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), waitMs);
        QVERIFY(c.card->issuesEmptyShown());
        QCOMPARE(c.card->findChild<korvi::design::KorviLabel *>(QStringLiteral("korvi-offline-issues-empty"))
                     ->text(),
                 OfflineCenterCard::noIssuesText());

        // Without failures or conflicts the section goes.
        c.refresh();
        QVERIFY(!c.card->issueSection()->isVisible());
    }

    void aReadOvertakenBySnapshotsDoesNotReachTheList()
    {
        Centre c;
        // The row is in the outbox, but the counts are not published. The snapshot taken below is
        // thus one without issues, and the test decides by hand when the card learns of one.
        c.addIssue(QStringLiteral("failed"), 422, QStringLiteral("x"));
        QSignalSpy loaded(c.card.get(), &OfflineCenterCard::listsLoaded);
        // A read starts, and before it ends a snapshot without issues hides
        // the section: the read's late result must not fill the list again.
        const OfflineStatusSnapshot before = c.runtime->status().value();
        c.runtime->status().setValue(before.copyWith({.failed = 1}));
        // Both values are set without returning to the event loop, so the read begun by the first
        // has no chance to deliver its rows before the second hides the section.
        c.runtime->status().setValue(before);
        c.settle();
        // The wait is for the end of the reading, not for a change in the list. Checking the row
        // count at once would pass even if the late result were still on its way.
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), waitMs);
        QVERIFY(!c.card->issueSection()->isVisible());
        QCOMPARE(c.card->issueModel()->rowCount(), 0);

        // The latest of several reads is what stays.
        loaded.clear();
        c.runtime->status().setValue(before.copyWith({.failed = 1}));
        // Two reads are started for the same single row. Exactly one row must remain, so a result
        // replaces the list and is not appended to it.
        c.runtime->status().setValue(before.copyWith({.failed = 1}));
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), waitMs);
        c.settle();
        QCOMPARE(c.card->issueModel()->rowCount(), 1);
        QVERIFY(c.card->issueList()->isVisible());
    }

    // --- settling ------------------------------------------------------------

    void aQuestionNotConfirmedChangesNothing_data()
    {
        QTest::addColumn<QString>("how");
        // The button travels as a plain int, for which Qt has a metatype, and is cast back to the
        // enum in the test.
        QTest::addColumn<int>("button");
        QTest::newRow("discard, cancelled") << "cancel" << int(Button::Discard);
        QTest::newRow("discard, Escape") << "escape" << int(Button::Discard);
        QTest::newRow("discard, card closed") << "card gone" << int(Button::Discard);
        QTest::newRow("repair, cancelled") << "cancel" << int(Button::Repair);
        QTest::newRow("repair, Escape") << "escape" << int(Button::Repair);
        QTest::newRow("repair, card closed") << "card gone" << int(Button::Repair);
    }

    // Opens a question, leaves it in one of three ways and then compares the outbox and the
    // server's request count with what they were before.
    void aQuestionNotConfirmedChangesNothing()
    {
        QFETCH(QString, how);
        QFETCH(int, button);
        Centre c;
        // The failure names payment_method with status 422, so the tile offers both buttons and
        // the same issue serves the rows for discard and for repair.
        const QString id = c.addIssue(QStringLiteral("failed"), 422, t("طريقة الدفع مطلوبة."), QString(),
                                      {QStringLiteral("payment_method")});
        c.refresh();
        // Counted after the refresh, so that requests made while signing in and loading are not
        // taken for a consequence of the question.
        const int pushes = c.server.requests.size();
        QVERIFY(c.click(0, Button(button)));
        QTRY_VERIFY_WITH_TIMEOUT(c.dialog() != nullptr, waitMs);
        // Set up while the question is still open, so the action cannot end unseen between the
        // answer and the wait.
        QSignalSpy finished(c.card.get(), &OfflineCenterCard::actionFinished);
        if (how == QLatin1String("cancel")) {
            QTest::mouseClick(c.dialog()->cancelButton(), Qt::LeftButton);
        } else if (how == QLatin1String("escape")) {
            QTest::keyClick(c.dialog(), Qt::Key_Escape);
        } else {
            // Destroys the card while its question is open and its action still waits for an
            // answer. From here on the card's pointer is null, and the checks on widgets are
            // skipped.
            c.card.reset();
        }
        // The action has ended (a gone card's ends with it).
        if (c.card)
            QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), waitMs);
        // Gives a wrongly started settlement the time to reach the outbox or the server; without
        // this the two checks below could pass too early.
        c.settle();
        QCOMPARE(c.status(id), QStringLiteral("failed"));
        QCOMPARE(c.server.requests.size(), pushes);
        if (c.card) {
            QTRY_VERIFY(c.dialog() == nullptr);
            // A busy id left behind would keep the row without buttons and block further actions,
            // as if the cancelled one were still running.
            QVERIFY(c.card->busyOperationId().isEmpty());
            QVERIFY(c.snack().isEmpty());
            // Nothing keeps the next question from opening.
            QVERIFY(c.click(0, Button::Discard));
            QTRY_VERIFY_WITH_TIMEOUT(c.dialog() != nullptr, waitMs);
            QTest::mouseClick(c.dialog()->cancelButton(), Qt::LeftButton);
        }
    }

    // The settle and repair questions stand whole inside the smallest and
    // the usual window, their buttons inside them.
    void questionsFitTheWindow_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<int>("button");
        QTest::newRow("discard, 1080 x 680") << QSize(1080, 680) << int(Button::Discard);
        QTest::newRow("discard, 1440 x 900") << QSize(1440, 900) << int(Button::Discard);
        QTest::newRow("repair, 1080 x 680") << QSize(1080, 680) << int(Button::Repair);
        QTest::newRow("repair, 1440 x 900") << QSize(1440, 900) << int(Button::Repair);
    }

    // Uses the window's full size for the card, since the card is the window that the question
    // opens over here.
    void questionsFitTheWindow()
    {
        QFETCH(QSize, windowSize);
        QFETCH(int, button);
        Centre c;
        c.card->resize(windowSize);
        c.addIssue(QStringLiteral("failed"), 422, t("طريقة الدفع مطلوبة."), QString(),
                   {QStringLiteral("payment_method")});
        c.refresh();
        QVERIFY(c.click(0, Button(button)));
        QTRY_VERIFY_WITH_TIMEOUT(c.dialog() != nullptr, waitMs);
        OfflineIssueDialog *dialog = c.dialog();
        // The geometry is final only once the window is on the screen, so the wait comes before
        // the rectangles are compared.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Maps the card's corner to screen coordinates, because the geometry of a top-level dialog
        // is given in those too.
        const QRect window(c.card->mapToGlobal(QPoint(0, 0)), c.card->size());
        QVERIFY(window.contains(dialog->geometry()));
        for (QPushButton *control : {dialog->confirmButton(), dialog->cancelButton()}) {
            // Each button is mapped into the dialog's own coordinates, so it may sit at any depth
            // of the layout. The object name in the message tells which of the two failed.
            const QRect box(control->mapTo(dialog, QPoint(0, 0)), control->size());
            QVERIFY2(control->isVisible() && dialog->rect().contains(box), qPrintable(control->objectName()));
        }
        korvi::test::saveScreenshot(dialog, QStringLiteral("offline_center_%1_%2")
                                                .arg(Button(button) == Button::Repair ? "repair" : "discard")
                                                .arg(windowSize.width()));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(c.dialog() == nullptr);
    }

    // Holds one discard at its last step and then tries each way to start another action: both
    // buttons of another row and a direct call.
    void whileOneIssueIsSettledNoOtherActionStarts()
    {
        Centre c;
        const QString first = c.addIssue(QStringLiteral("conflict"), 409, t("نفد المخزون"));
        // Puts the second issue later in time, which places it in row 0 and the conflict below it.
        c.clock.advanceMs(1000);
        const QString second = c.addIssue(QStringLiteral("failed"), 422, t("طريقة الدفع مطلوبة."), QString(),
                                          {QStringLiteral("payment_method")});
        c.refresh();
        QCOMPARE(c.rowOf(second), 0);

        // The discard ends with a forced synchronisation, which waits here
        // for the reachability check: the action stays busy.
        c.probe->hold();
        // The row is looked up by id, as the conflict is the older issue and not the first in the
        // list.
        QVERIFY(c.click(c.rowOf(first), Button::Discard));
        QTRY_VERIFY_WITH_TIMEOUT(c.dialog() != nullptr, waitMs);
        QCOMPARE(c.dialog()->question(), OfflineIssueDialog::Question::AcceptServerVersion);
        QTest::mouseClick(c.dialog()->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(c.card->busyOperationId(), first, waitMs);
        // Waits until the forced run has reached the held check. Before that the discard might
        // still be writing to the outbox, and the following clicks would meet another stage of it.
        QTRY_VERIFY_WITH_TIMEOUT(c.probe->calls() > 1, waitMs);

        // The busy row shows no buttons; the other rows' buttons do nothing.
        const int busyRow = c.rowOf(first);
        // The conflict may already have left the list, as its discard is stored before the sync
        // ends. Its buttons are checked only if the row is still there.
        if (busyRow >= 0)
            QVERIFY(c.buttonAt(c.card->issueList(), busyRow, Button::Discard).isEmpty());
        const int other = c.rowOf(second);
        QVERIFY(other >= 0);
        // The click must find its button, so the row looks usable; it is the action behind it that
        // has to refuse.
        QVERIFY(c.click(other, Button::Discard));
        QVERIFY(c.click(other, Button::Repair));
        // Calls the action without the mouse, so the guard is shown to be in the action itself and
        // not just in the list's click handling.
        c.card->acceptServerVersion(c.card->issueModel()->issues().at(other));
        // A question opens after the reads its action starts with.
        c.settle();
        QVERIFY(c.dialog() == nullptr);
        QCOMPARE(c.card->busyOperationId(), first);

        QSignalSpy finished(c.card.get(), &OfflineCenterCard::actionFinished);
        // The action ends only now, which frees the card and shows the notice. The other issue
        // must still be failed, so none of the refused attempts was kept for later.
        c.probe->release();
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), waitMs);
        QVERIFY(c.card->busyOperationId().isEmpty());
        QCOMPARE(c.snack(), OfflineCenterCard::acceptedText());
        QCOMPARE(c.status(first), QStringLiteral("discarded"));
        QCOMPARE(c.status(second), QStringLiteral("failed"));
    }

    // Confirms a discard at a moment when the runtime refuses new work, and checks that the
    // refusal is shown, the issue is unchanged and the card is usable again.
    void aFailedDiscardIsShownAndFreesTheCard()
    {
        Centre c;
        const QString id = c.addIssue(QStringLiteral("conflict"), 409, QStringLiteral("x"));
        c.refresh();
        QVERIFY(c.click(0, Button::Discard));
        QTRY_VERIFY_WITH_TIMEOUT(c.dialog() != nullptr, waitMs);
        // A pharmacy switch waits for running work; meanwhile new work is refused.
        korvi::test::HeldWork held(c.scheduler);
        // The held work is started inside the active scope and does not end by itself, so the
        // pharmacy switch begun next has something to wait for. The question was opened before
        // this, because its action begins with reads that would be refused too.
        auto pinned = korvi::test::started(c.runtime->runInActiveScope({}, held.work()));
        auto switching = korvi::test::started(c.runtime->activatePharmacy(2, {}, QStringLiteral("token"), 7));
        // Makes sure that the switch has really begun; otherwise the confirmation below could
        // succeed and the test would prove nothing.
        QVERIFY(c.runtime->transitionDepth() > 0);
        QSignalSpy finished(c.card.get(), &OfflineCenterCard::actionFinished);
        QTest::mouseClick(c.dialog()->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), waitMs);
        QVERIFY(c.card->busyOperationId().isEmpty());
        QCOMPARE(c.status(id), QStringLiteral("conflict"));
        // The runtime's own sentence, not a generic one.
        QVERIFY(!c.snack().isEmpty());
        // Neither the success text nor the general failure text may appear, so what remains is a
        // sentence that came with the error.
        QVERIFY(c.snack() != OfflineCenterCard::acceptedText());
        QVERIFY(c.snack() != t("تعذر اعتماد نسخة الخادم."));
        // Ends the held work so that the switch can finish. Both are awaited here, before the
        // fixture is torn down with the switch half done.
        held.finish();
        QTRY_VERIFY_WITH_TIMEOUT(switching->finished, waitMs);
        QVERIFY(pinned->finished);
    }

    // Covers operations that go back into the queue after an attempt: they have their own section
    // with reason and status but without decisions.
    void pendingOperationsShowWhyTheyWait()
    {
        Centre c;
        // Two sales are queued, but only this one is attempted. The other has no reason to show
        // and must not be listed, which is why one row is expected below.
        const QString waiting = c.queueSale();
        const QString fresh = c.queueSale();
        await(c.runtime->database().beginAttempt(waiting));
        const QString reason = t("توقفت المزامنة لأن الجلسة أو الصلاحية لم تعد صالحة: انتهت الجلسة");
        // Puts the operation back in the queue with a reason and the HTTP status 401, in place of
        // marking it as failed. It therefore adds nothing to the issue section.
        await(c.runtime->database().scheduleRetry(waiting, reason, 401));
        c.refresh();
        QVERIFY(c.card->deferredSection()->isVisible());
        QVERIFY(!c.card->issueSection()->isVisible());
        QCOMPARE(c.card->deferredModel()->rowCount(), 1);
        const QModelIndex index = c.card->deferredModel()->index(0);
        QCOMPARE(index.data(OfflineIssueModel::OperationIdRole).toString(), waiting);
        QCOMPARE(index.data(OfflineIssueModel::DetailRole).toString(), reason);
        QCOMPARE(index.data(OfflineIssueModel::HttpLineRole).toString(), QStringLiteral("HTTP 401"));
        QCOMPARE(OfflineIssueDelegate::iconOf(index), QStringLiteral("schedule"));
        // It is sent again on its own: nothing to decide.
        OfflineIssueDelegate delegate;
        const QRect tile(0, 0, 1000, 122);
        QVERIFY(delegate.buttonRect(tile, Qt::RightToLeft, index, Button::Discard).isEmpty());
        QVERIFY(delegate.buttonRect(tile, Qt::RightToLeft, index, Button::Repair).isEmpty());
        Q_UNUSED(fresh);
        korvi::test::saveScreenshot(c.card.get(), QStringLiteral("offline_center_deferred"));

        // Once sent, the section goes.
        c.sync(true);
        // The run sends what is waiting, so the deferred list becomes empty and its section hides.
        // The wait covers the refresh that follows the run.
        QTRY_VERIFY_WITH_TIMEOUT(!c.card->deferredSection()->isVisible(), waitMs);
    }

    // Among several refused sales, each tile names its own: the local
    // number, total, time of sale and first items; a sale whose local
    // record is gone still shows its total and time from what was queued.
    void aSaleIssueNamesItsSale()
    {
        Centre c;
        const QTimeZone baghdad("Asia/Baghdad");
        ::await(c.runtime->database().upsertInventory(QJsonObject{
            {QStringLiteral("id"), 5}, {QStringLiteral("name_ar"), QStringLiteral("باراسيتامول")}}));
        ::await(c.runtime->database().upsertInventory(QJsonObject{
            {QStringLiteral("id"), 6}, {QStringLiteral("name_ar"), QStringLiteral("شراب سعال")}}));
        // The lines come to 2 x 1250 + 1 x 4000 + 3 x 100 = 6800, and the discount of 300 inserted
        // below makes it 6500. Item 7 is not in the local copy, so it has no name to show.
        const QJsonArray items{QJsonObject{{QStringLiteral("inventory_item_id"), 5},
                                           {QStringLiteral("entered_quantity"), 2},
                                           {QStringLiteral("unit_price_iqd"), 1250}},
                               QJsonObject{{QStringLiteral("inventory_item_id"), 6},
                                           {QStringLiteral("entered_quantity"), 1},
                                           {QStringLiteral("unit_price_iqd"), 4000}},
                               QJsonObject{{QStringLiteral("inventory_item_id"), 7},
                                           {QStringLiteral("entered_quantity"), 3},
                                           {QStringLiteral("unit_price_iqd"), 100}}};
        const QString id = c.addIssue(QStringLiteral("conflict"), 409, t("إحدى مواد البيع لم تعد متاحة."));
        // The queued sale as the runtime keeps it, and its local record.
        const korvi::offline::OutboxOperation operation = c.operation(id);
        // The queued operation is taken as it is stored and just the fields the summary reads are
        // replaced, which keeps the JSON in the shape the card receives.
        QJsonObject payload = operation.payload.toObject();
        payload.insert(QStringLiteral("items"), items);
        payload.insert(QStringLiteral("discount_iqd"), 300);
        payload.insert(QStringLiteral("sold_at"), QStringLiteral("2026-03-10T06:05:00.000Z"));
        QJsonObject issue = operation.toJson();
        issue.insert(QStringLiteral("payload"), payload);
        // The stored total agrees with the one computed from the lines, so the same 6,500 is
        // expected with this record and later without it.
        issue.insert(QStringLiteral("local_sale"),
                     QJsonObject{{QStringLiteral("sale_number"), QStringLiteral("OFFLINE-1773122700000")},
                                 {QStringLiteral("total_iqd"), 6500}});
        // Two named lines against three items in the payload: the summary lists both names with
        // their quantities and counts the remaining one as "one other".
        issue.insert(QStringLiteral("item_lines"),
                     QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("باراسيتامول")},
                                            {QStringLiteral("quantity"), 2}},
                                QJsonObject{{QStringLiteral("name"), QStringLiteral("شراب سعال")},
                                            {QStringLiteral("quantity"), 1}}});
        // Unicode marks that isolate a run of text: U+2066 opens a left-to-right run, U+2068 one
        // whose direction follows its first strong letter, and U+2069 closes either. Without them
        // the number, the date and the names could be reordered within the Arabic line.
        const QString lri = QString(QChar(0x2066)), pdi = QString(QChar(0x2069)),
                      fsi = QString(QChar(0x2068));
        QCOMPARE(OfflineIssueRules::saleSummary(issue, baghdad),
                 QStringLiteral("الفاتورة ") + lri + QStringLiteral("OFFLINE-1773122700000") + pdi +
                     QStringLiteral(" • 6,500 د.ع • ") + lri + QStringLiteral("09:05 2026/03/10") + pdi +
                     QStringLiteral(" • ") + fsi + QStringLiteral("باراسيتامول") + pdi +
                     QStringLiteral(" ×2، ") + fsi + QStringLiteral("شراب سعال") + pdi +
                     QStringLiteral(" ×1 و1 أخرى"));
        // Without its record: the total from the lines less the discount.
        issue.remove(QStringLiteral("local_sale"));
        // With the record and the names gone, the summary loses the sale number and gives the
        // number of lines, 3, in place of the items. The sale time, 06:05 UTC and so 09:05 in
        // Baghdad, comes from the payload.
        issue.remove(QStringLiteral("item_lines"));
        QCOMPARE(OfflineIssueRules::saleSummary(issue, baghdad), QStringLiteral("6,500 د.ع • ") + lri +
                                                                     QStringLiteral("09:05 2026/03/10") +
                                                                     pdi + QStringLiteral(" • مواد: 3"));
        // An operation that is not a sale gets no sale summary at all.
        QCOMPARE(OfflineIssueRules::saleSummary(
                     QJsonObject{{QStringLiteral("operation_type"), QStringLiteral("inventory.update")}}),
                 QString());

        // The card reads the items' names from the local copy itself.
        const QString second =
            c.queueSale(QJsonObject{{QStringLiteral("items"), items},
                                    {QStringLiteral("discount_iqd"), 300},
                                    {QStringLiteral("sold_at"), QStringLiteral("2026-03-10T06:05:00.000Z")}});
        ::await(c.runtime->database().beginAttempt(second));
        ::await(c.runtime->database().markConflict(second, 409, t("إحدى مواد البيع لم تعد متاحة.")));
        // The checks so far gave the rules a hand-made issue. From here the sale goes through
        // outbox, card and model, so the names have to be looked up by the card.
        c.refresh();
        const int row = c.rowOf(second);
        QVERIFY(row >= 0);
        const QString shown =
            c.card->issueModel()->index(row).data(OfflineIssueModel::SummaryRole).toString();
        QVERIFY2(shown.contains(QStringLiteral("باراسيتامول")) &&
                     shown.contains(QStringLiteral("شراب سعال")) &&
                     shown.contains(QStringLiteral("6,500 د.ع")),
                 qPrintable(shown));
        korvi::test::saveScreenshot(c.card.get(), QStringLiteral("offline_center_sale_issue"));
    }

    // A stock operation's tile names its item: the local copy's name of the
    // item it changes, else the name its payload carries (a new item, an
    // edit of an item the copy no longer holds), cleaned as every name from
    // the server is shown. Refused tiles and tiles back in the queue alike.
    void aStockOperationsTileNamesItsItem_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QJsonObject>("payload");
        // A null text means that the local copy gets no record of the item; the test decides by
        // null and not by empty.
        QTest::addColumn<QString>("copied");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("named");
        // The payload names the item by its id alone, so the tile's name can come from nowhere but
        // the local copy.
        const QJsonObject movement{
            {"server_id", 41}, {"data", QJsonObject{{"quantity_delta", -3}, {"movement_type", "damage"}}}};
        QTest::newRow("refused movement, name from the copy")
            << t("inventory.adjust_stock") << movement << t("أموكسيسيلين 500") << true
            << t("أموكسيسيلين 500");
        QTest::newRow("movement back in the queue") << t("inventory.adjust_stock") << movement
                                                    << t("أموكسيسيلين 500") << false << t("أموكسيسيلين 500");
        // The right-to-left mark U+200F is removed, and the line break with the spaces after it
        // shrinks to one space.
        QTest::newRow("copied name with hidden marks and a line break")
            << t("inventory.adjust_stock") << movement << t("بانادول\u200F\n  إكسترا") << true
            << t("بانادول إكسترا");
        QTest::newRow("refused edit, name from the copy")
            << t("inventory.update")
            << QJsonObject{{"server_id", 41}, {"data", QJsonObject{{"sale_price_iqd", 2000}}}}
            << t("أموكسيسيلين 500") << true << t("أموكسيسيلين 500");
        // Item 99 is not in the copy, so the name is taken from the change itself, where it stands
        // under "data".
        QTest::newRow("edit of an item the copy lacks, name from the change")
            << t("inventory.update")
            << QJsonObject{{"server_id", 99}, {"data", QJsonObject{{"name_ar", "فيتامين سي"}}}} << QString()
            << true << t("فيتامين سي");
        // For a new item the name stands at the top of the payload and not under "data". The
        // override mark U+202E is dropped, the outer spaces are trimmed, and space, line break and
        // space become one space.
        QTest::newRow("refused new item, name from the payload")
            << t("inventory.create")
            << QJsonObject{{"name_ar", "  Vitamin\u202E C \n 1000 "}, {"_local_key", "local:-5"}} << QString()
            << true << t("Vitamin C 1000");
    }

    // Queues one operation, sends it to one of the two lists and compares the tile's summary with
    // the cleaned name.
    void aStockOperationsTileNamesItsItem()
    {
        QFETCH(QString, type);
        QFETCH(QJsonObject, payload);
        QFETCH(QString, copied);
        QFETCH(bool, refused);
        QFETCH(QString, named);
        Centre c;
        if (!copied.isNull())
            ::await(c.runtime->database().upsertInventory(
                QJsonObject{{QStringLiteral("id"), 41}, {QStringLiteral("name_ar"), copied}}));
        const QString id = c.queue(QStringLiteral("inventory"), type, payload);
        ::await(c.runtime->database().beginAttempt(id));
        // Refused marks it as failed and puts it in the issue list; otherwise it goes back to the
        // queue and appears in the deferred list. The model checked below is chosen by the same
        // flag.
        if (refused)
            ::await(c.runtime->database().markFailed(id, 422, t("الكمية غير كافية للتسوية.")));
        else
            ::await(c.runtime->database().scheduleRetry(id, t("انقطع الاتصال قبل استلام النتيجة."), 503));
        c.refresh();
        OfflineIssueModel *model = refused ? c.card->issueModel() : c.card->deferredModel();
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 1, waitMs);
        const QModelIndex index = model->index(0);
        QCOMPARE(index.data(OfflineIssueModel::OperationIdRole).toString(), id);
        // The summary shown is the name as nameRun() prepares it, so it is compared with that
        // result. The accessible text is longer and needs only to contain the plain name.
        QCOMPARE(index.data(OfflineIssueModel::SummaryRole).toString(), korvi::ui::nameRun(named));
        QVERIFY(index.data(Qt::AccessibleTextRole).toString().contains(named));
        if (QByteArray(QTest::currentDataTag()) == "refused movement, name from the copy")
            korvi::test::saveScreenshot(c.card.get(), QStringLiteral("offline_center_movement_issue"));
    }

    // Sales another account of the same pharmacy left unsent on this device
    // are told to the member who manages the pharmacy, with their count and
    // total; they stay in their own account, unsent and unchanged. Sales of
    // another pharmacy, settled ones and the member's own are not counted.
    void aManagerIsToldOfOtherAccountsUnsentSales()
    {
        // Uses the plain fixture, because the card is to be created only after the sales of the
        // different accounts are in place.
        SyncFixture f;
        f.signInAndStart();
        const QStringList permissions{QStringLiteral("sales.create")};
        // Queues a sale as a given user of a given pharmacy, by making that account the active
        // scope first. It leaves the scope there, so the owner's scope has to be selected again
        // once the sales are queued.
        const auto queueSaleOf = [&](qint64 pharmacy, qint64 user, qint64 total) {
            f.runtime->selectPharmacyScope(pharmacy, permissions, QStringLiteral("token"), user);
            // Moves the still clock on by a millisecond, so no two of these sales are queued at
            // the same instant.
            f.clock.advanceMs(1);
            // The same local id appears in the operation's key and in the cached sale, which ties
            // the two together. The total is stored in the cached sale; the queued payload holds
            // none.
            const qint64 localId = f.runtime->database().nextLocalId();
            const QString localKey = QStringLiteral("local:") + QString::number(localId);
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            ::await(f.runtime->database().enqueueWithLocalChanges(
                korvi::offline::OutboxEntry{QStringLiteral("sales"), id, QStringLiteral("sale.create"),
                                            QJsonObject{{QStringLiteral("_local_key"), localKey}}},
                {korvi::offline::CachedRecordWrite{korvi::offline::CachedTable::Sales,
                                                   QJsonObject{{QStringLiteral("id"), localId},
                                                               {QStringLiteral("local_id"), localId},
                                                               {QStringLiteral("total_iqd"), total}},
                                                   localKey, QStringLiteral("pending")}}));
            return id;
        };
        // The staff member (user 8) of pharmacy 1: two sales waiting, one of
        // them refused, and one already sent.
        const QString waiting = queueSaleOf(1, 8, 1500);
        // A refused sale still counts as unsent, so its 2500 belongs to the total. The sale of
        // 9000 below is marked as applied and does not.
        const QString refused = queueSaleOf(1, 8, 2500);
        ::await(f.runtime->database().beginAttempt(refused));
        ::await(f.runtime->database().markConflict(refused, 409, t("نفد المخزون")));
        const QString sent = queueSaleOf(1, 8, 9000);
        ::await(f.runtime->database().beginAttempt(sent));
        ::await(f.runtime->database().markApplied(sent, 201));
        // A third account of pharmacy 1, one of pharmacy 2, and the owner's own.
        queueSaleOf(1, 9, 700);
        queueSaleOf(2, 10, 50000);
        queueSaleOf(1, 7, 4000);
        // Back to the owner, user 7 of pharmacy 1. The card then sees the other accounts' sales
        // from outside their scope.
        f.runtime->selectPharmacyScope(1, permissions, QStringLiteral("token"), 7);
        f.settle();
        QVERIFY(!outcomeOf(f.runtime->refreshStatus()).error);

        // Declared after the fixture and so destroyed before it, which keeps the runtime alive as
        // long as the card.
        OfflineCenterCard card(*f.runtime);
        card.resize(1200, 900);
        card.show();
        QSignalSpy loaded(&card, &OfflineCenterCard::listsLoaded);
        card.setShowsOtherAccountsSales(true);
        QTRY_VERIFY_WITH_TIMEOUT(card.otherAccountsBox()->isVisible(), waitMs);
        // Three sales from two accounts, users 8 and 9: 1500 + 2500 + 700 = 4700. Left out are the
        // 9000 already sent, the 50000 of pharmacy 2 and the owner's own 4000.
        QCOMPARE(card.otherAccountsLabel()->text(), OfflineCenterCard::otherAccountsSalesText(3, 2, 4700));
        QVERIFY(card.otherAccountsLabel()->text().contains(QStringLiteral("4,700")));
        // The chips still count the owner's own operations alone.
        QCOMPARE(card.chips()[0]->text(), QStringLiteral("معلّق: 1"));
        korvi::test::saveScreenshot(&card, QStringLiteral("offline_center_other_accounts"));

        // A member who does not manage the pharmacy is not told.
        card.setShowsOtherAccountsSales(false);
        // The box hides within the call, without waiting for another read of the lists.
        QVERIFY(!card.otherAccountsBox()->isVisible());

        // Telling moved and sent nothing: the staff member's sales are still
        // theirs, as they were.
        QCOMPARE(f.operation(waiting).clientOperationId, QString());
        // The states can be read only from within the staff member's scope. They have to be those
        // left by the setup, one pending and one in conflict.
        f.runtime->selectPharmacyScope(1, permissions, QStringLiteral("token"), 8);
        QCOMPARE(f.operation(waiting).status, QStringLiteral("pending"));
        QCOMPARE(f.operation(refused).status, QStringLiteral("conflict"));
        QVERIFY(f.server.pushes().isEmpty());
    }

    // Replaces the body of the sync with one that waits for a gate, so the test decides how long
    // the run lasts and can look at the card in the middle of it.
    void syncNowForcesARunWithoutWaitingForIt()
    {
        Centre c;
        QList<bool> forced;
        // Shared between the test and the sync body, which may still wait on it when this function
        // has moved on.
        auto gate = std::make_shared<korvi::offline::OneShotCompletion>();
        korvi::platform::FakeScheduler &scheduler = c.scheduler;
        c.runtime->setSyncBody([&forced, gate, &scheduler](
                                   korvi::offline::OfflineRuntime::SyncRequest request) -> QCoro::Task<> {
            // Records each run together with its force flag, so the list's length tells how many
            // runs there were and its one value that the run was forced.
            forced.append(request.forceRetry);
            auto wait = korvi::offline::OneShotCompletion::waitForAll({gate}, std::nullopt, scheduler);
            co_await std::move(wait);
        });
        // Counted before the click, so that the single reachability check of the forced run can be
        // told from earlier ones.
        const int probes = c.probe->calls();
        QVERIFY(c.card->syncButton()->isEnabled());
        QTest::mouseClick(c.card->syncButton(), Qt::LeftButton);
        // The click returned at once; the run goes on and the button waits for it.
        QVERIFY(!c.card->syncButton()->isEnabled());
        // The run starts after the click has returned, so it is awaited here; the disabled button
        // above was checked at once.
        QTRY_COMPARE_WITH_TIMEOUT(forced, QList<bool>{true}, waitMs);
        QCOMPARE(c.probe->calls(), probes + 1);
        QTest::mouseClick(c.card->syncButton(), Qt::LeftButton);
        // The click above meets a disabled button, so this call goes round it. Neither may start
        // or queue another run, and settle() gives a wrong one the time to show.
        c.card->synchronizeNow();
        c.settle();
        QCOMPARE(forced.size(), 1);

        // Lets the waiting body end. Only then does the button come back, and the count of one
        // shows that no request was kept for afterwards.
        gate->complete();
        QTRY_VERIFY_WITH_TIMEOUT(c.card->syncButton()->isEnabled(), waitMs);
        QCOMPARE(forced.size(), 1);
    }
};

// A main function of its own is needed because the time zone has to be set before the application
// object exists and before a local time is read.
int main(int argc, char **argv)
{
    // Times are shown in local time; the tests read them in Baghdad's.
    qputenv("TZ", "Asia/Baghdad");
    QApplication application(argc, argv);
    TestOfflineCenter test;
    // Returns the number of failed tests, so the process ends with 0 only if none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_offline_center.moc"
