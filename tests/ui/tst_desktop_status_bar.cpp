/*
 * Drives the status bar with hand-made offline snapshots, sessions and clicks, and compares the
 * texts, icons, colours and callback counts that come out. Snapshots travel through an
 * OfflineStatusNotifier, set either after the bar is built, to check live updates, or before it,
 * to check that the bar picks up a value already there. Clicks come back through callbacks that
 * raise counters in a Calls value. Where time matters, a fake clock fixed at noon UTC on 10 March
 * 2026 takes the place of the real one. Clocks, notifiers and counters are declared before the bar
 * that uses them, so they outlive it.
 */
#include "app/offline/offline_status_notifier.h"
#include "app/screens/shell/korvi_desktop_status_bar.h"
#include "app/screens/shell/korvi_module_stage.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/clock.h"
#include "tests/support/screenshot.h"
#include "tests/ui/tst_management_shell_support.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using korvi::design::KorviTheme;
using korvi::offline::OfflineStatusNotifier;
using korvi::offline::OfflineStatusSnapshot;
using namespace korvi::test::shell;

// Both types are columns in the data tables below, and QTest stores columns by meta-type. The
// macro has to stand outside any namespace, hence its place above the anonymous one.
Q_DECLARE_METATYPE(std::optional<QDateTime>)
Q_DECLARE_METATYPE(korvi::offline::OfflineStatusSnapshot)

namespace {

// Ages in the tests are counted back from this instant. It is given in UTC so that results do not
// hang on the time zone of the machine; in Baghdad it is 15:00.
const QDateTime noon(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());

// Two approved pharmacies are what turns the pharmacy entry into a switch. Callers pick one with
// selectPharmacy(7), so the name the bar is expected to show is that of id 7, not 9.
AuthSession twoPharmacies()
{
    return session(QStringLiteral("أحمد كريم العبيدي"), {QStringLiteral("pharmacy_admin")}, {}, false,
                   {approvedPharmacy(7, QStringLiteral("صيدلية الشفاء")),
                    approvedPharmacy(9, QStringLiteral("صيدلية النور"))});
}

// Three flags and then three counts go in by position, so mixing up their order still compiles.
// For example snapshotOf(true, false, false, 3, 0, 1) means a network without a reachable server,
// 3 pending, none failed and 1 conflict. Last sync and failure are not set here; callers add them
// with a further copyWith.
OfflineStatusSnapshot snapshotOf(bool network, bool online, bool syncing, qint64 pending, qint64 failed,
                                 qint64 conflicts)
{
    // Designated initialisers must follow the order in which the fields are declared, so these
    // lines cannot be shuffled freely.
    return OfflineStatusSnapshot().copyWith({.networkAvailable = network,
                                             .online = online,
                                             .syncing = syncing,
                                             .pending = pending,
                                             .failed = failed,
                                             .conflicts = conflicts});
}

// Each test that counts makes its own value, so no count carries over from one test or data row to
// the next.
struct Calls
{
    int openOffline = 0;
    int syncNow = 0;
    int switchPharmacy = 0;
};

// The lambdas hold a reference to calls, not a copy: the value must live as long as the bar that
// keeps these callbacks.
KorviDesktopStatusBar::Callbacks count(Calls &calls)
{
    return {.openOffline = [&calls] { ++calls.openOffline; },
            .syncNow = [&calls] { ++calls.syncNow; },
            .switchPharmacy = [&calls] { ++calls.switchPharmacy; }};
}

} // namespace

// The desktop's status bar: what it shows for each state of the offline
// runtime, the last-sync wording, the narrow layout, the pharmacy switch
// and its clickable entries; and the bar inside the shell.
class TestDesktopStatusBar final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests. If the theme cannot be installed, QTest skips the test functions
    // instead of letting them fail one by one.
    void initTestCase() { QVERIFY(KorviTheme::install(*qApp)); }

    void snapshotStates_data()
    {
        // The values streamed into a row must follow the order and types of these columns. Plain
        // string literals go into QString columns, which QTest reads as UTF-8, so the Arabic needs
        // no wrapping.
        QTest::addColumn<OfflineStatusSnapshot>("snapshot");
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("connectionIcon");
        QTest::addColumn<QRgb>("connectionColor");
        QTest::addColumn<QString>("counters");
        QTest::addColumn<QRgb>("countersColor");
        QTest::addColumn<QString>("sync");
        QTest::addColumn<QString>("syncIcon");

        // Full ARGB values with alpha FF, because they are compared with QColor::rgba(), which
        // carries the alpha too.
        const QRgb green = 0xFF16A34A;
        const QRgb amber = 0xFFF59E0B;
        const QRgb red = 0xFFEF4444;
        const QRgb plain = 0xFF475569;
        // A default snapshot must already give a complete bar: no connection, zero counters and a
        // sync entry offering to start.
        QTest::newRow("nothing known yet")
            << OfflineStatusSnapshot() << "دون إنترنت"
            << "cloud_off" << amber << "معلق 0  فاشل 0  تعارض 0" << plain << "مزامنة الآن"
            << "sync";
        QTest::newRow("online, idle")
            << snapshotOf(true, true, false, 0, 0, 0) << "متصل بالخادم"
            << "cloud_done" << green << "معلق 0  فاشل 0  تعارض 0" << plain << "مزامنة الآن"
            << "sync";
        // Four pending operations leave the counters in the plain colour: waiting work alone is no
        // alarm. Only the sync entry changes, in both text and icon.
        QTest::newRow("online, syncing")
            << snapshotOf(true, true, true, 4, 0, 0) << "متصل بالخادم"
            << "cloud_done" << green << "معلق 4  فاشل 0  تعارض 0" << plain << "جاري المزامنة"
            << "autorenew";
        // With a network but no server the text blames the server, not the internet. A single
        // conflict is enough to turn the counters red, with failed still at 0.
        QTest::newRow("server down, one conflict")
            << snapshotOf(true, false, false, 3, 0, 1) << "الخادم غير متاح"
            << "cloud_off" << amber << "معلق 3  فاشل 0  تعارض 1" << red << "مزامنة الآن"
            << "sync";
        // The counterpart of the row above: one failed operation turns the counters red without
        // any conflict.
        QTest::newRow("no network, one failed")
            << snapshotOf(false, false, false, 0, 1, 0) << "دون إنترنت"
            << "cloud_off" << amber << "معلق 0  فاشل 1  تعارض 0" << red << "مزامنة الآن"
            << "sync";
        // The two flags contradict each other here. The online flag has to be looked at first: a
        // check of the network first would show the offline text.
        QTest::newRow("online flag wins over no network")
            << snapshotOf(false, true, false, 12, 2, 5) << "متصل بالخادم"
            << "cloud_done" << green << "معلق 12  فاشل 2  تعارض 5" << red << "مزامنة الآن"
            << "sync";
        // Reachable, but the last run failed: the state comes from the
        // failure's type, and the sentence is shown as it was given.
        using korvi::offline::OfflineFailureReason;
        // Failed and conflict counts stay at 0, so the counters are expected plain in all the rows
        // built with this; a failed run shows in the connection entry, not there.
        const auto failedWith = [](OfflineFailureReason reason, const QString &text) {
            return snapshotOf(true, true, false, 2, 0, 0)
                .copyWith({.outcome = korvi::offline::OfflineSyncOutcome::Partial,
                           .lastError = text,
                           .failure = reason});
        };
        QTest::newRow("server error")
            << failedWith(OfflineFailureReason::ServerError, QStringLiteral("خطأ ما في الخادم."))
            << "تعذرت المزامنة: خطأ ما في الخادم."
            << "sync_problem" << amber << "معلق 2  فاشل 0  تعارض 0" << plain << "مزامنة الآن"
            << "sync";
        QTest::newRow("permission refused")
            << failedWith(OfflineFailureReason::PermissionDenied, QStringLiteral("ممنوع."))
            << "تعذرت المزامنة: ممنوع."
            << "sync_problem" << amber << "معلق 2  فاشل 0  تعارض 0" << plain << "مزامنة الآن"
            << "sync";
        // The given sentence must not appear at all: this type has its own fixed text, and it is
        // the one connection state here shown in red.
        QTest::newRow("sign-in revoked, whatever the sentence")
            << failedWith(OfflineFailureReason::SignInRevoked, QStringLiteral("أي جملة"))
            << "انتهت جلسة الدخول — سجّل الدخول من جديد"
            << "lock" << red << "معلق 2  فاشل 0  تعارض 0" << plain << "مزامنة الآن"
            << "sync";
        // Guards against telling the state from the wording. The sentence speaks of a lost
        // connection, yet the ServerError type decides, so the entry keeps the failed-sync prefix
        // and icon.
        QTest::newRow("a sentence of a lost connection, but the type says server error")
            << failedWith(OfflineFailureReason::ServerError,
                          QStringLiteral("تعذر الوصول إلى خادم كورفي فارما. تم تفعيل وضع العمل دون اتصال."))
            << "تعذرت المزامنة: تعذر الوصول إلى خادم كورفي فارما. تم تفعيل وضع العمل دون اتصال."
            << "sync_problem" << amber << "معلق 2  فاشل 0  تعارض 0" << plain << "مزامنة الآن"
            << "sync";
        // The online flag is true while the stored failure is still Unreachable. The failure is
        // then out of date, and the connection must read as good again.
        QTest::newRow("back online after a lost connection")
            << failedWith(OfflineFailureReason::Unreachable, QStringLiteral("تعذر الوصول.")) << "متصل بالخادم"
            << "cloud_done" << green << "معلق 2  فاشل 0  تعارض 0" << plain << "مزامنة الآن"
            << "sync";
        // Work that waits for a decision says nothing about the server, so the connection stays
        // green.
        QTest::newRow("operations wait for a decision")
            << failedWith(OfflineFailureReason::NeedsReview, QStringLiteral("تحتاج مراجعة."))
            << "متصل بالخادم"
            << "cloud_done" << green << "معلق 2  فاشل 0  تعارض 0" << plain << "مزامنة الآن"
            << "sync";
        // The refusal leaves the connection green too; it is told in the last-sync entry instead,
        // as the next test checks.
        QTest::newRow("offline copy refused")
            << failedWith(OfflineFailureReason::CopyRefused, QStringLiteral("لا نسخة.")) << "متصل بالخادم"
            << "cloud_done" << green << "معلق 2  فاشل 0  تعارض 0" << plain << "مزامنة الآن"
            << "sync";
    }

    // The copy refused is told by its type, whatever its sentence says; a
    // sentence equal to that one under another type is not taken for it.
    void theRefusedCopyIsToldByItsType_data()
    {
        // The enum travels through the table as an int and is cast back when the snapshot is
        // built, which spares it a meta-type declaration.
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        using korvi::offline::OfflineFailureReason;
        const QString engineText =
            QStringLiteral("العمل دون اتصال غير متاح لهذا الحساب لأن صلاحياته لا تشمل نسخة العمل المحلية.");
        QTest::newRow("copy refused, the engine's sentence")
            << int(OfflineFailureReason::CopyRefused) << engineText << true;
        QTest::newRow("copy refused, other words")
            << int(OfflineFailureReason::CopyRefused) << QStringLiteral("هذا الحساب بلا نسخة محلية.") << true;
        // The same words as in the first row with another type: a bar that compared sentences
        // would pass the first row and fail here.
        QTest::newRow("the same sentence as a server error")
            << int(OfflineFailureReason::ServerError) << engineText << false;
    }

    void theRefusedCopyIsToldByItsType()
    {
        QFETCH(int, reason);
        QFETCH(QString, text);
        QFETCH(bool, refused);
        korvi::platform::FakeClock clock(noon);
        OfflineStatusNotifier notifier;
        KorviDesktopStatusBar bar(owner(), KorviDesktopModuleCatalog::byId(u"overview"), &notifier, {},
                                  &clock);
        // No last sync time is set, so when the failure is not a refused copy the entry falls back
        // to the wording for a bar that never synced.
        notifier.setValue(snapshotOf(true, true, false, 0, 0, 0)
                              .copyWith({.outcome = korvi::offline::OfflineSyncOutcome::Error,
                                         .lastError = text,
                                         .failure = korvi::offline::OfflineFailureReason(reason)}));
        // A refused copy shows its sentence bare, without the prefix that a failed sync gets in
        // the connection entry.
        QCOMPARE(bar.lastSyncItem()->text(), refused ? text : QStringLiteral("لم تتم المزامنة بعد"));
        QCOMPARE(bar.lastSyncItem()->iconName(),
                 refused ? QStringLiteral("cloud_off") : QStringLiteral("schedule"));
    }

    // Each published snapshot reaches the bar through the runtime's notifier.
    void snapshotStates()
    {
        QFETCH(OfflineStatusSnapshot, snapshot);
        QFETCH(QString, connection);
        QFETCH(QString, connectionIcon);
        QFETCH(QRgb, connectionColor);
        QFETCH(QString, counters);
        QFETCH(QRgb, countersColor);
        QFETCH(QString, sync);
        QFETCH(QString, syncIcon);
        OfflineStatusNotifier notifier;
        Calls calls;
        KorviDesktopStatusBar bar(owner(), KorviDesktopModuleCatalog::byId(u"overview"), &notifier,
                                  count(calls));
        // Set after the bar is built, so the bar must be listening. The checks follow without a
        // turn of the event loop: the entries have to be updated before setValue returns.
        notifier.setValue(snapshot);

        QCOMPARE(bar.connectionItem()->text(), connection);
        QCOMPARE(bar.connectionItem()->iconName(), connectionIcon);
        QCOMPARE(bar.connectionItem()->color().rgba(), connectionColor);
        QCOMPARE(bar.countersItem()->text(), counters);
        QCOMPARE(bar.countersItem()->iconName(), QStringLiteral("pending_actions"));
        QCOMPARE(bar.countersItem()->color().rgba(), countersColor);
        QCOMPARE(bar.syncItem()->text(), sync);
        QCOMPARE(bar.syncItem()->iconName(), syncIcon);
        // The sync entry keeps its teal in all the states, also while a run is going on; only its
        // text and icon tell the difference.
        QCOMPARE(bar.syncItem()->color().rgba(), KorviDesktopStatusBar::teal);
        QCOMPARE(bar.versionLabel()->text(), QStringLiteral("Desktop V3.0"));
    }

    void lastSyncLabel_data()
    {
        QTest::addColumn<std::optional<QDateTime>>("lastSync");
        QTest::addColumn<QString>("label");
        QTest::newRow("never") << std::optional<QDateTime>() << "لم تتم المزامنة بعد";
        // The last second before minutes are counted; the row for exactly 60 seconds gives 1
        // minute.
        QTest::newRow("59 s") << std::optional(noon.addSecs(-59)) << "آخر مزامنة الآن";
        // The sync time lies 5 minutes ahead of now. A negative age must read as "now", not as a
        // negative number of minutes.
        QTest::newRow("a clock running behind") << std::optional(noon.addSecs(300)) << "آخر مزامنة الآن";
        QTest::newRow("1 min") << std::optional(noon.addSecs(-60)) << "آخر مزامنة قبل 1 د";
        // 59 * 60 + 59 is 3599 seconds, one short of an hour. Minutes are rounded down, so this is
        // 59 and not 60.
        QTest::newRow("59 min") << std::optional(noon.addSecs(-59 * 60 - 59)) << "آخر مزامنة قبل 59 د";
        // 5400 seconds are one and a half hours, and hours are rounded down as well, giving 1.
        QTest::newRow("90 min") << std::optional(noon.addSecs(-90 * 60)) << "آخر مزامنة قبل 1 س";
        // (24 * 60 - 1) * 60 is 86340 seconds, one minute short of a day, so the label still
        // counts hours: 23.
        QTest::newRow("23 h 59") << std::optional(noon.addSecs(-(24 * 60 - 1) * 60)) << "آخر مزامنة قبل 23 س";
        // Baghdad is 3 hours ahead: 22:30 UTC on 7 March is 8 March there.
        QTest::newRow("two days, local date")
            << std::optional(QDateTime(QDate(2026, 3, 7), QTime(22, 30), QTimeZone::utc()))
            << "آخر مزامنة 2026/3/8";
        // Month and day are written without padding, as 1/5 and not 01/05.
        QTest::newRow("no leading zeros")
            << std::optional(QDateTime(QDate(2025, 1, 5), QTime(9, 0), QTimeZone::utc()))
            << "آخر مزامنة 2025/1/5";
    }

    void lastSyncLabel()
    {
        QFETCH(std::optional<QDateTime>, lastSync);
        QFETCH(QString, label);
        const QTimeZone baghdad(QByteArrayLiteral("Asia/Baghdad"));
        // The zone comes from the time zone data of the system. Without it the local date rows
        // would fail for a reason that has nothing to do with the label.
        QVERIFY(baghdad.isValid());
        // The static function is checked first with now and zone passed in, then the same label is
        // expected from a whole bar, which shows that the bar hands its own clock and zone on.
        QCOMPARE(KorviDesktopStatusBar::lastSyncLabel(lastSync, noon, baghdad), label);

        // The bar reads now from its clock.
        korvi::platform::FakeClock clock(noon);
        OfflineStatusNotifier notifier;
        // Set before the bar exists, unlike in snapshotStates: the bar has to read the current
        // value when it is built, as no later change will tell it.
        notifier.setValue(lastSync ? OfflineStatusSnapshot().copyWith({.lastSyncAt = lastSync})
                                   : OfflineStatusSnapshot());
        KorviDesktopStatusBar bar(owner(), KorviDesktopModuleCatalog::byId(u"overview"), &notifier, {},
                                  &clock, baghdad);
        QCOMPARE(bar.lastSyncItem()->text(), label);
        QCOMPARE(bar.lastSyncItem()->iconName(), QStringLiteral("schedule"));
    }

    void narrowBarDropsModuleAndLastSync_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        // The limit lies between these two rows: 1000 itself already counts as wide.
        QTest::newRow("999") << 999 << false;
        QTest::newRow("1000") << 1000 << true;
        QTest::newRow("1440") << 1440 << true;
    }

    void narrowBarDropsModuleAndLastSync()
    {
        QFETCH(int, width);
        QFETCH(bool, wide);
        // Neither a notifier nor callbacks are given; the bar must be able to stand without them.
        KorviDesktopStatusBar bar(owner(), KorviDesktopModuleCatalog::byId(u"inventory"), nullptr, {});
        bar.resize(width, KorviDesktopStatusBar::barHeight);
        bar.show();
        // isVisible() is false for children of a window that is not shown, so the visibility
        // checks below mean something only after this.
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCOMPARE(bar.isWide(), wide);
        QCOMPARE(bar.moduleItem()->isVisible(), wide);
        QCOMPARE(bar.lastSyncItem()->isVisible(), wide);
        QCOMPARE(bar.moduleItem()->text(), QStringLiteral("المواد والمخزون"));
        QCOMPARE(bar.moduleItem()->iconName(), QStringLiteral("inventory_2"));
        // The casts give the list a single element type. These entries must remain at 999 pixels
        // as well as at 1440.
        for (QWidget *always :
             {static_cast<QWidget *>(bar.pharmacyItem()), static_cast<QWidget *>(bar.connectionItem()),
              static_cast<QWidget *>(bar.countersItem()), static_cast<QWidget *>(bar.syncItem()),
              static_cast<QWidget *>(bar.versionLabel())})
            QVERIFY(always->isVisible());
        QCOMPARE(bar.height(), 30);
    }

    void pharmacyItem_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("switchable");
        QTest::newRow("one pharmacy") << "one"
                                      << "صيدلية الشفاء" << false;
        QTest::newRow("none") << "none"
                              << "الصيدلية" << false;
        QTest::newRow("two pharmacies") << "two"
                                        << "صيدلية الشفاء" << true;
    }

    // With several approved pharmacies the pharmacy is a teal switch.
    void pharmacyItem()
    {
        QFETCH(QString, who);
        QFETCH(QString, text);
        QFETCH(bool, switchable);
        // The third case is a signed-in user with no pharmacy at all; the entry then shows the
        // general word for a pharmacy instead of a name.
        AuthSession user = who == u"two"   ? twoPharmacies()
                           : who == u"one" ? owner()
                                           : session(QStringLiteral("سارة"),
                                                     {QStringLiteral("pharmacy_admin")}, {}, false, {});
        if (who == u"two")
            user = user.selectPharmacy(7);
        Calls calls;
        KorviDesktopStatusBar bar(user, KorviDesktopModuleCatalog::byId(u"overview"), nullptr, count(calls));
        bar.resize(1200, 30);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        KorviStatusItem *item = bar.pharmacyItem();
        QCOMPARE(item->text(), text);
        QCOMPARE(item->isClickable(), switchable);
        // Compares two truths, so it also fails when an entry that is not a switch carries the
        // name of one.
        QCOMPARE(item->objectName() == u"desktop-change-active-pharmacy", switchable);
        QCOMPARE(item->iconName(),
                 switchable ? QStringLiteral("swap_horiz") : QStringLiteral("local_pharmacy"));
        QCOMPARE(item->color().rgba(),
                 switchable ? KorviDesktopStatusBar::teal : KorviStatusItem::defaultColor);
        // The click is sent in all three cases; for an entry that is not a switch the count must
        // stay at 0.
        QTest::mouseClick(item, Qt::LeftButton);
        QCOMPARE(calls.switchPharmacy, switchable ? 1 : 0);
    }

    // The connection and the counters open the offline centre, sync starts
    // a synchronisation; the module and last-sync entries do nothing.
    void clickableEntries()
    {
        Calls calls;
        KorviDesktopStatusBar bar(owner(), KorviDesktopModuleCatalog::byId(u"overview"), nullptr,
                                  count(calls));
        bar.resize(1440, 30);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QTest::mouseClick(bar.connectionItem(), Qt::LeftButton);
        QTest::mouseClick(bar.countersItem(), Qt::LeftButton);
        // One click on each of the two entries, both leading to the same callback.
        QCOMPARE(calls.openOffline, 2);
        QTest::mouseClick(bar.syncItem(), Qt::LeftButton);
        QCOMPARE(calls.syncNow, 1);
        QVERIFY(!bar.moduleItem()->isClickable());
        QVERIFY(!bar.lastSyncItem()->isClickable());
        QCOMPARE(calls.switchPharmacy, 0);
    }

    // The clickable entries are reached with Tab and pressed with Enter or
    // Space; a click leaves the focus where it was (the point of sale's scan
    // field), and the entries that do nothing never take the focus.
    void entriesAnswerTheKeyboard()
    {
        Calls calls;
        // A window around the bar gives the focus another place to be, which a bar on its own
        // could not show.
        QWidget window;
        window.resize(1440, 80);
        auto *field = new QLineEdit(&window);
        field->setGeometry(10, 5, 200, 30);
        // Two pharmacies make the pharmacy entry clickable, so it is the first stop after the
        // field. The window is the parent and deletes both the bar and the field.
        auto *bar = new KorviDesktopStatusBar(twoPharmacies().selectPharmacy(7),
                                              KorviDesktopModuleCatalog::byId(u"overview"), nullptr,
                                              count(calls), nullptr, {}, &window);
        bar->setGeometry(0, 50, 1440, 30);
        window.show();
        window.activateWindow();
        // Widgets report hasFocus() only in the active window, so being exposed is not enough here
        // as it is in the other tests.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();

        for (KorviStatusItem *item : {bar->moduleItem(), bar->lastSyncItem()})
            QCOMPARE(item->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(bar->syncItem(), Qt::LeftButton);
        QCOMPARE(calls.syncNow, 1);
        // The click did start the sync, and yet the field still holds the focus.
        QVERIFY(field->hasFocus());

        // Tab from the field: the pharmacy switch, the connection, the
        // counters, then sync.
        QTest::keyClick(field, Qt::Key_Tab);
        QVERIFY(bar->pharmacyItem()->hasFocus());
        QTest::keyClick(bar->pharmacyItem(), Qt::Key_Return);
        QCOMPARE(calls.switchPharmacy, 1);
        QTest::keyClick(bar->pharmacyItem(), Qt::Key_Tab);
        QVERIFY(bar->connectionItem()->hasFocus());
        // Qt has separate key codes for the main Return key and the Enter key of the keypad. The
        // entries must take both, so one is tried here and the other on the switch.
        QTest::keyClick(bar->connectionItem(), Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(bar->connectionItem(), Qt::Key_Tab);
        QVERIFY(bar->countersItem()->hasFocus());
        QTest::keyClick(bar->countersItem(), Qt::Key_Space);
        // One press from the keypad Enter on the connection and one from Space on the counters.
        QCOMPARE(calls.openOffline, 2);
        QTest::keyClick(bar->countersItem(), Qt::Key_Tab);
        QVERIFY(bar->syncItem()->hasFocus());
        QTest::keyClick(bar->syncItem(), Qt::Key_Return);
        // The mouse click near the start made it 1; the Return key adds the second.
        QCOMPARE(calls.syncNow, 2);
        korvi::test::saveScreenshot(bar, QStringLiteral("status-bar-sync-focused"));
    }

    // A failing action is answered in the snack bar; nothing escapes.
    void aFailingActionIsShown()
    {
        QWidget window;
        window.resize(1440, 200);
        // One action throws a standard exception and the other a plain int. A handler that caught
        // only std::exception would let the second through.
        KorviDesktopStatusBar::Callbacks callbacks{
            .openOffline = [] { throw std::runtime_error("no page"); },
            .syncNow = [] { throw 7; },
            .switchPharmacy = {},
        };
        auto *bar = new KorviDesktopStatusBar(owner(), KorviDesktopModuleCatalog::byId(u"overview"), nullptr,
                                              std::move(callbacks), nullptr, {}, &window);
        bar->setGeometry(0, 170, 1440, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(bar->countersItem(), Qt::LeftButton);
        // The message names what could not be done; the exception's own "no page" is not shown to
        // the user.
        QCOMPARE(KorviSnackBar::current(&window)->text(), QStringLiteral("تعذر فتح مركز المزامنة."));
        QTest::mouseClick(bar->syncItem(), Qt::LeftButton);
        QCOMPARE(KorviSnackBar::current(&window)->text(), QStringLiteral("تعذر بدء المزامنة."));
    }

    // Inside the shell: the bar runs along the bottom, names the active
    // module and opens the offline centre through the shell.
    void inTheShell()
    {
        Desk desk(owner());
        QVERIFY(desk.show());
        KorviDesktopStatusBar *bar = desk.shell->statusBar();
        QVERIFY(bar != nullptr && bar->isVisible());
        QCOMPARE(bar->moduleItem()->text(), QStringLiteral("الرئيسية"));
        // The bar is not built anew: the pointer taken above must show the name of the module just
        // opened.
        desk.shell->open(QStringLiteral("orders"));
        QCOMPARE(bar->moduleItem()->text(), QStringLiteral("طلبات الشراء"));
        // No counting callback here: the click has to go through the shell and change the active
        // module, and the bar's own module entry must follow.
        QTest::mouseClick(bar->countersItem(), Qt::LeftButton);
        QCOMPARE(desk.workspace->activeId(), QStringLiteral("offline"));
        QCOMPARE(bar->moduleItem()->text(), QStringLiteral("حالة الاتصال"));
        QTest::mouseClick(bar->syncItem(), Qt::LeftButton);
        QCOMPARE(desk.snackText(), ManagementDesktopShell::syncStartedMessage());
    }

    // Compares nothing: it saves ten pictures, five states at two widths, for people to look at.
    // It fails only when a bar does not get on the screen.
    void screenshots()
    {
        korvi::platform::FakeClock clock(noon);
        OfflineStatusNotifier notifier;
        const QList<std::pair<const char *, OfflineStatusSnapshot>> states{
            {"online",
             snapshotOf(true, true, false, 0, 0, 0).copyWith({.lastSyncAt = noon.addSecs(-59 * 60)})},
            {"server-down", snapshotOf(true, false, false, 3, 0, 1)},
            {"syncing", snapshotOf(true, true, true, 2, 1, 0).copyWith({.lastSyncAt = noon.addDays(-2)})},
            {"sync-failed",
             snapshotOf(true, true, false, 2, 0, 0)
                 .copyWith({.lastSyncAt = noon.addSecs(-20 * 60),
                            .lastError = QStringLiteral(
                                "حدث خطأ في الخادم أثناء المزامنة. العمل المحلي محفوظ وستُعاد المحاولة."),
                            .failure = korvi::offline::OfflineFailureReason::ServerError})},
            {"sign-in-revoked",
             snapshotOf(true, true, false, 2, 0, 0)
                 .copyWith({.lastError = QStringLiteral("انتهت جلسة الدخول. سجّل الدخول من جديد."),
                            .failure = korvi::offline::OfflineFailureReason::SignInRevoked})},
        };
        for (const auto &[name, snapshot] : states) {
            // 990 lies below the limit of 1000, so the second picture shows the narrow layout.
            for (int width : {1440, 990}) {
                notifier.setValue(snapshot);
                // The fixed clock and the UTC zone keep the last-sync text the same on any day and
                // machine; two days before noon, for example, is 2026/3/8.
                KorviDesktopStatusBar bar(twoPharmacies().selectPharmacy(7),
                                          KorviDesktopModuleCatalog::byId(u"sales"), &notifier, {}, &clock,
                                          QTimeZone::utc());
                bar.resize(width, 30);
                bar.show();
                QVERIFY(QTest::qWaitForWindowExposed(&bar));
                // State and width are both part of the name, as in status-bar-server-down-990, so
                // no picture overwrites another.
                korvi::test::saveScreenshot(
                    &bar, QStringLiteral("status-bar-%1-%2").arg(QLatin1String(name)).arg(width));
            }
        }
    }
};

// Supplies main() with the application object that initTestCase reaches through qApp. The moc file
// is included below because the Q_OBJECT class is defined in a .cpp file and not in a header.
QTEST_MAIN(TestDesktopStatusBar)
#include "tst_desktop_status_bar.moc"
