/*
 * Drives the account page twice over: alone, with callbacks that merely record what reached them,
 * and inside a management shell built around a test desk. Sessions are made from a short name, so
 * a data row can say who is signed in without carrying a session object. The tests of the page
 * alone compare the cards' order, icons and layout, then click each card and check the recorded
 * calls. The shell tests register the program's pages before opening a module. The last one also
 * sets up the process-wide offline runtime, which has to be torn down after the desk that used it.
 */
#include "app/offline/http_reachability_probe.h"
#include "app/offline/offline_runtime.h"
#include "app/screens/diagnostics/commercial_api_readiness_page.h"
#include "app/screens/shell/korvi_account_page.h"
#include "app/screens/shell/korvi_module_pages.h"
#include "app/screens/shell/korvi_module_stage.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/clock.h"
#include "platform/connectivity_source.h"
#include "platform/memory_secure_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"
#include "tests/support/queued_work.h"
#include "tests/support/screenshot.h"
#include "tests/ui/tst_management_shell_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using korvi::design::KorviTheme;
using korvi::offline::OfflineRuntime;
using namespace korvi::test::shell;

namespace {

// A name that matches no branch gets the staff session of the last return; the rows use "narrow"
// for it. A new kind of session therefore needs its own branch above that return.
AuthSession sessionNamed(const QString &who)
{
    // Choosing 9 makes the second pharmacy the active one, so a page that simply showed the first
    // of the list would give the wrong name.
    const QList<QJsonObject> two{approvedPharmacy(7, QStringLiteral("صيدلية الشفاء")),
                                 approvedPharmacy(9, QStringLiteral("صيدلية النور"))};
    if (who == u"super, two pharmacies")
        return session(QStringLiteral("مدير المنصة"), {QStringLiteral("super_admin")}, {}, false, two)
            .selectPharmacy(9);
    if (who == u"super")
        return session(QStringLiteral("مدير المنصة"), {QStringLiteral("super_admin")});
    if (who == u"two, none chosen")
        return session(QStringLiteral("مدير المنصة"), {QStringLiteral("super_admin")}, {}, false, two);
    // Sees the pharmacy and its profile only.
    return session(QStringLiteral("مصطفى جاسم"), {QStringLiteral("pharmacy_staff")},
                   {QStringLiteral("pharmacy.manage")}, true);
}

// Keeps the page's own order, so comparing the result checks the order of the cards as well as
// their presence.
QStringList titlesOf(const KorviAccountPage &page)
{
    QStringList titles;
    for (const KorviAccountAction *card : page.actions())
        titles.append(card->title());
    return titles;
}

// What the page asked for: a count for the two callbacks without an argument, and the module ids
// in the order they were opened.
struct Calls
{
    int signOut = 0;
    int switchPharmacy = 0;
    QStringList opened;
};

// The callbacks hold a reference to `calls`, which must outlive the page; the tests declare it
// before the page, so it is destroyed after it.
KorviAccountPage::Callbacks record(Calls &calls)
{
    return {.signOut = [&calls] { ++calls.signOut; },
            .openModule = [&calls](const QString &id) { calls.opened.append(id); },
            .switchPharmacy = [&calls] { ++calls.switchPharmacy; }};
}

// Registers the program's own module pages over the desk's stand-ins.
void useProgramPages(Desk &desk)
{
    KorviModulePages::registerAll(desk.pages);
}

} // namespace

// The account page: who is signed in, the cards each session gets and what
// they do, signing out; its place in the shell, and the diagnostics page
// that the shell builds with the device's secure store.
class TestAccountPage final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // If the theme does not install, Qt Test runs none of the test functions, so no page is
    // measured without it.
    void initTestCase() { QVERIFY(KorviTheme::install(*qApp)); }

    // `taps` runs parallel to `titles`: entry i is what card i does. The word "switch" stands for
    // the switch callback, any other text is the id of the module opened.
    void cards_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pharmacy");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("taps");

        QTest::newRow("super, two pharmacies")
            << "super, two pharmacies"
            << "مدير المنصة"
            << "صيدلية النور"
            << QStringList{"تبديل الصيدلية النشطة", "ملف الصيدلية", "الطباعة والفواتير", "الطابعات المباشرة",
                           "الفريق والصلاحيات"}
            << QStringList{"switch", "profile", "printing", "printers", "team"};
        // With a single pharmacy there is nothing to switch to, so the first card drops out and
        // the other four move up.
        QTest::newRow("super, one pharmacy")
            << "super"
            << "مدير المنصة"
            << "صيدلية الشفاء"
            << QStringList{"ملف الصيدلية", "الطباعة والفواتير", "الطابعات المباشرة", "الفريق والصلاحيات"}
            << QStringList{"profile", "printing", "printers", "team"};
        // Until a pharmacy is chosen the page shows the general word for one, and the switch card
        // is offered all the same.
        QTest::newRow("two pharmacies, none chosen")
            << "two, none chosen"
            << "مدير المنصة"
            << "الصيدلية"
            << QStringList{"تبديل الصيدلية النشطة", "ملف الصيدلية", "الطباعة والفواتير", "الطابعات المباشرة",
                           "الفريق والصلاحيات"}
            << QStringList{"switch", "profile", "printing", "printers", "team"};
        // A session with the one permission to manage the pharmacy gets a single card.
        QTest::newRow("profile only")
            << "narrow"
            << "مصطفى جاسم"
            << "صيدلية الشفاء" << QStringList{"ملف الصيدلية"} << QStringList{"profile"};
    }

    // The cards the session gets, in order, and what a click on each does.
    void cards()
    {
        QFETCH(QString, who);
        QFETCH(QString, name);
        QFETCH(QString, pharmacy);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, taps);
        Calls calls;
        KorviAccountPage page(sessionNamed(who), record(calls));
        page.resize(1200, 760);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(page.userName(), name);
        QCOMPARE(page.pharmacyName(), pharmacy);
        QCOMPARE(titlesOf(page), titles);

        // The expectations grow as the cards are clicked and are compared after the loop, which
        // checks the order of the opened modules too.
        QStringList expectedOpened;
        int expectedSwitches = 0;
        for (int i = 0; i < page.actions().size(); ++i) {
            KorviAccountAction *card = page.actions().at(i);
            QCOMPARE(card->width(), KorviAccountAction::cardWidth);
            if (taps.at(i) == u"switch") {
                ++expectedSwitches;
                QCOMPARE(card->iconName(), QStringLiteral("swap_horiz"));
            } else {
                expectedOpened.append(taps.at(i));
                // The icon is looked up in the module catalogue, so a changed icon there needs no
                // change here, while a card that strays from the catalogue fails.
                QCOMPARE(card->iconName(), KorviDesktopModuleCatalog::byId(taps.at(i)).icon);
            }
            QTest::mouseClick(card, Qt::LeftButton);
        }
        QCOMPARE(calls.opened, expectedOpened);
        QCOMPARE(calls.switchPharmacy, expectedSwitches);
        // Enter on a focused card does what its click does.
        QTest::keyClick(page.actions().constLast(), Qt::Key_Return);
        // The last card may be of either kind, so the two are added up. With two pharmacies the
        // clicks give 4 opened modules and 1 switch, and Enter makes 6 calls.
        QCOMPARE(calls.opened.size() + calls.switchPharmacy, expectedOpened.size() + expectedSwitches + 1);
        // Checked before the sign-out button is touched, so a card wired to the wrong callback
        // shows up here.
        QCOMPARE(calls.signOut, 0);
        QTest::mouseClick(page.signOutButton(), Qt::LeftButton);
        QCOMPARE(calls.signOut, 1);
        QCOMPARE(page.signOutButton()->text(), QStringLiteral("تسجيل الخروج"));
    }

    // Cards stand 14 apart and wrap to a new row when the next does not fit;
    // rows start at the right edge of the right-to-left page.
    void cardsWrap()
    {
        Calls calls;
        KorviAccountPage page(sessionNamed(QStringLiteral("super, two pharmacies")), record(calls));
        page.resize(1100, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QList<KorviAccountAction *> &cards = page.actions();
        QCOMPARE(cards.size(), 5);
        const QRect first = cards.at(0)->geometry();
        const QRect second = cards.at(1)->geometry();
        QCOMPARE(first.top(), second.top());
        // QRect's right() is the last pixel inside, hence the 1. If the second card ends at pixel
        // 485 and the first begins at 500, then 500 - 1 - 485 leaves 14 free pixels.
        QCOMPARE(first.left() - 1 - second.right(), 14);
        QVERIFY(first.right() > second.right());
        // 1100 less the padding holds three cards in a row.
        QCOMPARE(cards.at(3)->geometry().top(), first.bottom() + 1 + 14);
        // The fourth card begins the second row under the first one, at the same right edge.
        QCOMPARE(cards.at(3)->geometry().right(), first.right());
    }

    // A callback that fails is answered in the snack bar.
    void aFailingCallbackIsShown()
    {
        // One callback throws a standard exception and the other a plain int, so a handler for
        // std::exception alone would not pass. The switch callback may stay empty because this
        // session has one pharmacy and so no switch card.
        KorviAccountPage page(sessionNamed(QStringLiteral("super")),
                              {.signOut = [] { throw std::runtime_error("gone"); },
                               .openModule = [](const QString &) { throw 3; },
                               .switchPharmacy = {}});
        page.resize(1200, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTest::mouseClick(page.signOutButton(), Qt::LeftButton);
        // The whole text is compared, so the exception's own "gone" must not reach the user.
        QCOMPARE(KorviSnackBar::current(&page)->text(), QStringLiteral("تعذر تسجيل الخروج."));
        QTest::mouseClick(page.actions().at(0), Qt::LeftButton);
        // The second failure takes the place of the first in the bar, and its text names the
        // module that did not open.
        QCOMPARE(KorviSnackBar::current(&page)->text(), QStringLiteral("تعذر فتح ملف الصيدلية."));
    }

    // The shell builds the account page for "account": signing out and the
    // switch reach the application, and a card opens its module.
    void inTheShell()
    {
        Desk desk(sessionNamed(QStringLiteral("super, two pharmacies")));
        useProgramPages(desk);
        QVERIFY(desk.show());
        desk.shell->open(QStringLiteral("account"));
        auto *page = qobject_cast<KorviAccountPage *>(desk.shell->pageOf(QStringLiteral("account")));
        QVERIFY(page != nullptr);
        // The stage animates a page change; a picture taken earlier could show it half way.
        QTRY_VERIFY(!desk.shell->stage()->isTransitionRunning());
        korvi::test::saveScreenshot(desk.shell.get(), QStringLiteral("account-page-1440"));

        // The first card of this session is the switch, and the fifth, clicked further down, is
        // the team.
        QTest::mouseClick(page->actions().at(0), Qt::LeftButton);
        QCOMPARE(desk.switches, 1);
        // The shell runs one of the application's actions at a time; the
        // switch above ends once the loop has turned.
        QVERIFY(korvi::test::queuedWorkRan());
        QTest::mouseClick(page->signOutButton(), Qt::LeftButton);
        QCOMPARE(desk.signOuts, 1);
        QTest::mouseClick(page->actions().at(4), Qt::LeftButton);
        QCOMPARE(desk.workspace->activeId(), QStringLiteral("team"));
    }

    // The account page with its single card in a 1080 x 680 desk, for the picture; the checks make
    // sure that the real page is shown and at rest.
    void narrowScreenshot()
    {
        Desk desk(sessionNamed(QStringLiteral("narrow")), {1080, 680});
        useProgramPages(desk);
        QVERIFY(desk.show());
        desk.shell->open(QStringLiteral("account"));
        QVERIFY(qobject_cast<KorviAccountPage *>(desk.shell->pageOf(QStringLiteral("account"))) != nullptr);
        QTRY_VERIFY(!desk.shell->stage()->isTransitionRunning());
        korvi::test::saveScreenshot(desk.shell.get(), QStringLiteral("account-page-1080"));
    }

    // The diagnostics module gets the device's secure store from the shell
    // and shows inside the stage without a title bar of its own; without a
    // runtime the shell answers with its "could not open" page.
    void diagnosticsPageGetsTheSecureStore()
    {
        // These devices are declared outside the two blocks, so they outlive both desks and also
        // the runtime, which is torn down before the function returns.
        QTemporaryDir dir;
        korvi::platform::RootedStandardFolders folders{dir.path()};
        korvi::platform::FakeClock clock;
        korvi::platform::FakeScheduler scheduler{clock};
        korvi::platform::MemorySecureStore store;
        korvi::platform::FakeConnectivitySource connectivity;
        {
            // The first desk is built and destroyed before any runtime is set up, which is the
            // case that must end in the "could not open" page.
            ManagementDesktopShell::Environment environment;
            environment.secureStore = &store;
            Desk desk(sessionNamed(QStringLiteral("super")), {1440, 900}, {}, {}, environment);
            useProgramPages(desk);
            desk.shell->open(QStringLiteral("commercial_api_readiness"));
            QVERIFY(qobject_cast<KorviUnavailablePage *>(
                        desk.shell->pageOf(QStringLiteral("commercial_api_readiness"))) != nullptr);
        }
        // The probe is given an address on the local machine, so the test asks no outside server.
        OfflineRuntime::setUpInstance(std::make_unique<OfflineRuntime>(
            folders, store, clock, connectivity, scheduler,
            std::make_unique<korvi::offline::HttpReachabilityProbe>(
                QUrl(QStringLiteral("http://127.0.0.1:9/api/v1")), clock, scheduler)));
        {
            // The block ends the desk, and the diagnostics page with it, while the runtime still
            // exists; tearing the runtime down first would leave the page without it.
            ManagementDesktopShell::Environment environment;
            environment.secureStore = &store;
            Desk desk(sessionNamed(QStringLiteral("super")), {1440, 900}, {}, {}, environment);
            useProgramPages(desk);
            desk.shell->open(QStringLiteral("commercial_api_readiness"));
            auto *page = qobject_cast<CommercialApiReadinessPage *>(
                desk.shell->pageOf(QStringLiteral("commercial_api_readiness")));
            QVERIFY(page != nullptr);
            QVERIFY(page->isEmbedded());
        }
        OfflineRuntime::tearDownInstance();
    }
};

// The class is declared in this source file, so the generated meta-object code has to be included
// below it.
QTEST_MAIN(TestAccountPage)
#include "tst_account_page.moc"
