/*
 * Drives the team page in a real window against a running backend, pressing what a user presses
 * and then checking both the page and the server. A test builds a desk, which bundles a signed-in
 * session with a page, waits for it to go idle, acts through clicks or key events, and waits again
 * before reading results. The server's request journal and direct HTTP calls give a second opinion
 * that doesn't pass through the page. One server serves the whole run, so account changes outlive
 * the test that made them: tests that suspend the staff member activate it again, and later ones
 * rely on that.
 */
#include "app/offline/fake_active_scope_access.h"
#include "app/screens/account/account_password_field.h"
#include "app/screens/team/team_create_member_dialog.h"
#include "app/screens/team/team_management_page.h"
#include "app/screens/team/team_member_card_delegate.h"
#include "app/screens/team/team_member_dialogs.h"
#include "app/screens/team/team_member_list_model.h"
#include "app/services/team_api.h"
#include "app/services/transport/api_request_pipeline.h"
#include "app/ui/korvi_discard_question.h"
#include "app/ui/korvi_form_field.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/ui/korvi_pill.h"
#include "app/ui/korvi_question_dialog.h"
#include "app/widgets/korvi_error_panel.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/clock.h"
#include "platform/memory_secure_store.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/late_answers.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <optional>

#include <memory>

using korvi::models::TeamMember;
using korvi::services::TeamApi;
using korvi::test::DevServer;

namespace {

// Upper limit for the polling waits. A wait ends as soon as its condition holds, so the full 20
// seconds are spent only on a condition that stays false.
constexpr int waitMs = 20000;
const QString ownerPhone = QStringLiteral("07700000001");
const QString staffPhone = QStringLiteral("07700000002");
const QString teamPath = QStringLiteral("/api/v1/team");

// Sends one press and release per character, with the character carried as the event's text and no
// key code, so Arabic letters work like Latin ones. The text goes in at the cursor and existing
// content stays: typing "Short7x" and later "8" leaves "Short7x8". Use setText() on the edit to
// replace a value.
void type(QWidget *widget, const QString &text)
{
    for (const QChar letter : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(letter), Qt::NoModifier);
}

// Polls until a child of the given type is visible and returns null if none shows in time, so
// callers check the pointer before using it. An empty name matches a child of any name.
// findChild() yields a single match, so where a finished dialog of the same type may still hang on
// the parent, search the children for the visible one instead.
template<typename Dialog> Dialog *openedDialog(QWidget *parent, const QString &name = {})
{
    Dialog *found = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            found = parent->findChild<Dialog *>(name);
            return found != nullptr && found->isVisible();
        },
        waitMs);
    return shown ? found : nullptr;
}

// A missing bar and a hidden bar both read as an empty string, which lets callers poll for the
// moment a message appears with a plain isEmpty().
QString snackOf(QWidget *widget)
{
    KorviSnackBar *bar = KorviSnackBar::current(widget);
    return bar != nullptr && bar->isVisible() ? bar->text() : QString();
}

} // namespace

// The team page against the local backend, signed in as the pharmacy's
// owner: the list and its cards, suspension and re-activation, temporary
// passwords, new staff accounts, the permissions view, and what the server
// refuses.
class TestE2eTeamPage final : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase() and shared by the tests, which Qt Test runs in the order they
    // are declared. Only armed faults are cleared between tests; accounts, passwords and the
    // journal carry over.
    std::unique_ptr<DevServer> m_server;

    // One user's session with its page. The page is declared last because it is built from the
    // members above it, and the API object in turn from the scope and the store; reverse
    // destruction order then takes each down before what it was built from.
    struct Desk
    {
        korvi::offline::FakeActiveScopeAccess scope;
        korvi::platform::MemorySecureStore store;
        korvi::platform::FakeClock clock{QDateTime::currentDateTimeUtc()};
        std::shared_ptr<TeamApi> api;
        std::unique_ptr<TeamManagementPage> page;

        // The phone picks whose token is minted and userId tells the page who is looking at it, so
        // the two must name the same account: the tests pair the owner's phone with 1 and the
        // staff phone with 2. Scope, token and base address are set before the page exists, so its
        // first load already has them.
        Desk(DevServer &server, const QString &phone, qint64 userId, QSize size = {1450, 900})
        {
            scope.setPharmacy(1);
            store.write(QString::fromLatin1(korvi::services::ApiRequestPipeline::tokenKey),
                        server.mintToken(phone));
            api = std::make_shared<TeamApi>(scope, store);
            api->setApiBase(QUrl(server.apiUrl()));
            page = std::make_unique<TeamManagementPage>(api, QStringLiteral("pharmacy"), 1,
                                                        QStringLiteral("صيدلية الشفاء"), true, userId, clock);
            page->resize(size);
            page->show();
        }

        // The page goes first, and then the deletions it queued with deleteLater() are carried out
        // at once. Both happen in the destructor's body, while the scope, store and clock are
        // still alive; left to a later event loop, those objects would outlive them.
        ~Desk()
        {
            page.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }

        // Returns at once when the page is already idle, and false only after the full wait. A
        // failed load counts as idle too, so check content() for how it ended.
        bool settled()
        {
            return QTest::qWaitFor([&] { return page->isIdle(); }, waitMs);
        }

        // Hands out a copy of the member as the page knows it now. The copy doesn't follow later
        // changes, so after an action wait for settled() and call this again to see the new
        // status.
        std::optional<TeamMember> withPhone(const QString &phone) const
        {
            for (const TeamMember &member : page->members()) {
                if (member.phone == phone)
                    return member;
            }
            return std::nullopt;
        }

        // Clicks the actions button on the member's card and answers the menu.
        bool choose(const QString &phone, const QString &action)
        {
            const std::optional<TeamMember> member = withPhone(phone);
            if (!member)
                return false;
            // The actions button is reached by its place in the card rather than as a widget. The
            // membership id gives the row, scrolling brings that row into the viewport, and the
            // rectangle is worked out from the card's current position and the layout direction,
            // as the button's side depends on it. Scroll before asking for visualRect(), or the
            // click lands on the old position.
            const int row = page->model()->rowOf(member->membershipId);
            QListView *list = page->list();
            const QModelIndex index = page->model()->index(row);
            list->scrollTo(index);
            const QRect button =
                TeamMemberCardDelegate::actionsRect(list->visualRect(index), list->layoutDirection());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
            QMenu *menu = nullptr;
            if (!QTest::qWaitFor(
                    [&] {
                        menu = page->findChild<QMenu *>(QStringLiteral("team-member-actions"));
                        return menu != nullptr && menu->isVisible();
                    },
                    waitMs))
                return false;
            // Entries are matched by their exact visible text, so a changed label makes this
            // return false. True means that the entry was triggered, not that its work is done:
            // callers go on to confirm() or to the dialog it opens, and then settled().
            for (QAction *entry : menu->actions()) {
                if (entry->text() == action) {
                    entry->trigger();
                    menu->close();
                    return true;
                }
            }
            return false;
        }

        // Presses the confirmation's button; with `fill`, only when the
        // button is drawn in that colour.
        bool confirm(std::optional<QRgb> fill = std::nullopt)
        {
            auto *dialog = openedDialog<QDialog>(page.get(), QStringLiteral("team-confirm"));
            if (dialog == nullptr)
                return false;
            auto *accept = dialog->findChild<QPushButton *>(QStringLiteral("team-confirm-accept"));
            // The colour test grabs the button and counts the pixels that equal the fill exactly,
            // ignoring the fill's alpha. At least half must match: a face of 200 by 40 has 8000
            // pixels, so 4000 pass and 3999 fail. On a mismatch the button isn't pressed and the
            // question stays open, so the status doesn't change.
            if (fill) {
                // Most of the button's face, text and corners aside, is its fill.
                const QImage face = accept->grab().toImage();
                qint64 filled = 0;
                for (int y = 0; y < face.height(); ++y) {
                    for (int x = 0; x < face.width(); ++x)
                        filled += face.pixel(x, y) == QColor::fromRgba(*fill).rgb() ? 1 : 0;
                }
                if (filled * 2 < qint64(face.width()) * face.height()) {
                    qWarning() << "the button is not drawn in" << QColor::fromRgba(*fill);
                    return false;
                }
            }
            QTest::mouseClick(accept, Qt::LeftButton);
            return true;
        }
    };

    // Asks the server directly whether a token is accepted, without the page or its stored token.
    // The tests see 200 for a working token and 401 once its account is suspended.
    int tokenStatus(const QString &token)
    {
        return m_server
            ->send("GET", QStringLiteral("/api/v1/auth/profile"), {},
                   {{"Authorization", "Bearer " + token.toUtf8()}})
            .status;
    }

    // A real login with phone and password, used to prove that a password set through the page is
    // the one the server now accepts.
    int signIn(const QString &phone, const QString &password)
    {
        const QJsonObject body{{"phone", phone}, {"password", password}, {"device_name", "test"}};
        return m_server
            ->send("POST", QStringLiteral("/api/v1/auth/login"),
                   QJsonDocument(body).toJson(QJsonDocument::Compact), {{"Content-Type", "application/json"}})
            .status;
    }

    // Counts journalled POSTs by the end of their path. With teamPath it counts account creations,
    // since a path such as /api/v1/team/pharmacy/5/reset-password ends differently. The journal
    // keeps growing over the run, so callers take the count first and compare the difference.
    // Requests hit by a fault are counted as well.
    qsizetype posts(const QString &pathEnd)
    {
        qsizetype count = 0;
        for (const QJsonValue &value : m_server->journal()) {
            const QJsonObject row = value.toObject();
            if (row.value("method").toString() == u"POST" && row.value("path").toString().endsWith(pathEnd))
                ++count;
        }
        return count;
    }

private Q_SLOTS:
    // The theme is installed before the first page is built, since colours are compared later. If
    // either check fails here, Qt Test skips the test functions altogether.
    void initTestCase()
    {
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    // Runs after each test function and each data row. A fault armed but not used up by a request
    // would otherwise hit the next test that calls the same path.
    void cleanup() { QVERIFY(m_server->clearFaults()); }

    void listsTheTeam()
    {
        Desk desk(*m_server, ownerPhone, 1);
        QVERIFY(desk.settled());
        TeamManagementPage &page = *desk.page;
        QCOMPARE(page.content(), TeamManagementPage::Content::Members);
        const QList<TeamMember> members = page.members();
        QVERIFY(members.size() >= 3);
        // The expected counters come from the page's own members: the total, the active ones, and
        // everyone else. With five members of whom four are active, the tiles must read 5, 4 and
        // 1. Counting here instead of fixing the numbers keeps the test valid when the seeded team
        // changes size.
        int active = 0;
        for (const TeamMember &member : members)
            active += member.status == u"active" ? 1 : 0;
        const QList<std::pair<QString, QString>> counters = page.counterTexts();
        QCOMPARE(counters.at(0), std::pair(QStringLiteral("إجمالي الفريق"), QString::number(members.size())));
        QCOMPARE(counters.at(1).second, QString::number(active));
        QCOMPARE(counters.at(2).second, QString::number(members.size() - active));
        QCOMPARE(page.resultCountText(), QString::number(members.size()) + QStringLiteral(" نتيجة"));
        // The owner's card has no menu; a staff member's has three entries.
        QVERIFY(page.actionsOf(*desk.withPhone(ownerPhone)).isEmpty());
        QCOMPARE(page.actionsOf(*desk.withPhone(staffPhone)),
                 (QStringList{"عرض الصلاحيات", "إعادة كلمة المرور", "إيقاف الحساب"}));
        QVERIFY(page.cardsInTwoColumns());
        QVERIFY(page.heroInOneRow());
        korvi::test::saveScreenshot(&page, QStringLiteral("team_list_1450"));
        // The page opens in its search.
        page.activateWindow();
        // Keyboard focus belongs to the active window, so focusWidget() says nothing useful until
        // the activation has come through.
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QCOMPARE(QApplication::focusWidget(), page.searchField());

        // The suspended filter and a search that finds nobody.
        QTest::mouseClick(page.statusButtons().at(2), Qt::LeftButton);
        // Button 2 is the suspended filter and button 0 shows everyone again. The filter applies
        // to visibleMembers(); members() keeps the whole team.
        for (const TeamMember &shown : page.visibleMembers())
            QCOMPARE(shown.status, QStringLiteral("suspended"));
        // The search is typed while the suspended filter is still on, so both have to be undone,
        // the text cleared and button 0 pressed, before the full count can come back.
        type(page.searchField(), QStringLiteral("لا أحد بهذا الاسم"));
        QCOMPARE(page.content(), TeamManagementPage::Content::NoResults);
        page.searchField()->clear();
        QTest::mouseClick(page.statusButtons().at(0), Qt::LeftButton);
        QCOMPARE(page.visibleMembers().size(), members.size());

        // Narrowing the same page from 1450 to 1080 must drop the cards to one column. The new
        // layout may need a turn of the event loop, hence the wait.
        page.resize(1080, 680);
        QVERIFY(QTest::qWaitFor([&] { return !page.cardsInTwoColumns(); }, waitMs));
        korvi::test::saveScreenshot(&page, QStringLiteral("team_list_1080"));
    }

    void permissionsView()
    {
        Desk desk(*m_server, ownerPhone, 1);
        QVERIFY(desk.settled());
        QVERIFY(desk.choose(staffPhone, QStringLiteral("عرض الصلاحيات")));
        auto *view = openedDialog<TeamPermissionsDialog>(desk.page.get());
        QVERIFY(view);
        // A copy that outlives the loop: iterating the member of a temporary
        // would walk (and detach) a list already destroyed.
        const TeamMember staff = *desk.withPhone(staffPhone);
        QStringList keys;
        for (const auto &permission : staff.permissions)
            keys.append(permission.name);
        // The lists are compared in order as well as content, so the dialog must show the keys in
        // the sequence in which the member carries them.
        QCOMPARE(view->shownKeys(), keys);
        korvi::test::saveScreenshot(view, QStringLiteral("team_permissions"));
        QTest::mouseClick(view->closeButton(), Qt::LeftButton);
        QVERIFY(desk.settled());
    }

    // The page scrolls as one, header, counters and cards together, in the
    // stage of the smallest and of the usual window: the cards have no
    // scrolling band of their own, and scrolling the page to its end shows
    // the last card whole.
    void thePageScrollsAsOne_data()
    {
        // The rows are named after the window, but the values are the room left for the page
        // inside it: 16 pixels narrower, and 100 or 110 pixels lower.
        QTest::addColumn<QSize>("stageSize");
        QTest::newRow("1080 x 680 window") << QSize(1064, 580);
        QTest::newRow("1440 x 900 window") << QSize(1424, 790);
    }

    void thePageScrollsAsOne()
    {
        QFETCH(QSize, stageSize);
        Desk desk(*m_server, ownerPhone, 1);
        QVERIFY(desk.settled());
        // In the shell's stage, which gives the page the room there is.
        QWidget stage;
        stage.setFixedSize(stageSize);
        auto *column = new QVBoxLayout(&stage);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(desk.page.get());
        stage.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stage));
        QListView *list = desk.page->list();
        QScrollArea *scroll = desk.page->scrollArea();
        QVERIFY(desk.page->model()->rowCount() >= 3);
        // Every counter stands in the header.
        for (KorviMetricTile *tile : desk.page->findChildren<KorviMetricTile *>())
            QVERIFY(tile->isVisible());
        // The list shows all of its cards: nothing to scroll inside it.
        QTRY_COMPARE(list->verticalScrollBar()->maximum(), 0);
        // Two things are needed to show that the list grew to its full height: its own scroll
        // range is zero, and the last card's rectangle lies wholly inside its viewport. Both are
        // retried because the layout settles through events.
        const QModelIndex last = desk.page->model()->index(desk.page->model()->rowCount() - 1);
        QTRY_VERIFY(list->viewport()->rect().contains(list->visualRect(last)));
        // The page scrolls to it.
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        // The card's rectangle is in the list viewport's coordinates and has to be mapped into the
        // page's viewport before it can be compared. If scrolling has moved the list's top to 300
        // pixels above the visible area, a card at y 700 in the list is at y 400 on screen.
        const QRect card = list->visualRect(last);
        const QRect shown(list->viewport()->mapTo(scroll->viewport(), card.topLeft()), card.size());
        QVERIFY2(scroll->viewport()->rect().contains(shown), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                            .arg(shown.x())
                                                                            .arg(shown.y())
                                                                            .arg(shown.width())
                                                                            .arg(shown.height())));
        korvi::test::saveScreenshot(&stage, QStringLiteral("team-%1-end").arg(stageSize.width()));
        // The keyboard's card comes into view: back to the first one.
        list->setCurrentIndex(desk.page->model()->index(0));
        // The list has no scroll range of its own, so making the first card current has to move
        // the surrounding scroll area. There is no wait here: the move must be finished by the
        // time setCurrentIndex() returns.
        const QRect first = list->visualRect(desk.page->model()->index(0));
        QVERIFY(scroll->viewport()->rect().contains(
            QRect(list->viewport()->mapTo(scroll->viewport(), first.topLeft()), first.size())));
        // Adding the page to the layout made it a child of stage, which is declared after desk and
        // so destroyed before it. A page still inside would be deleted by stage and then again by
        // desk's unique_ptr. Taking it out and clearing its parent leaves desk as the sole owner.
        column->removeWidget(desk.page.get());
        desk.page->setParent(nullptr);
    }

    void suspendsAndActivates()
    {
        Desk desk(*m_server, ownerPhone, 1);
        QVERIFY(desk.settled());
        // A staff session taken out before the suspension, to show that suspending cuts off tokens
        // already in use and doesn't just change the label on the card.
        const QString staffToken = m_server->mintToken(staffPhone);
        QCOMPARE(tokenStatus(staffToken), 200);
        QVERIFY(desk.choose(staffPhone, QStringLiteral("إيقاف الحساب")));
        // Suspending is drawn red; activating again in the usual teal.
        QVERIFY(desk.confirm(korvi::design::KorviTheme::error));
        QVERIFY(desk.settled());
        QCOMPARE(desk.withPhone(staffPhone)->status, QStringLiteral("suspended"));
        QCOMPARE(tokenStatus(staffToken), 401);
        QVERIFY(snackOf(desk.page.get()).startsWith(QStringLiteral("تم إيقاف حساب ")));
        // The last entry of a card's menu is the one that flips the status, so its text follows
        // the member's current state. Other tests rely on that position when they use last().
        QCOMPARE(desk.page->actionsOf(*desk.withPhone(staffPhone)).last(), QStringLiteral("تفعيل الحساب"));

        QVERIFY(desk.choose(staffPhone, QStringLiteral("تفعيل الحساب")));
        QVERIFY(desk.confirm(korvi::design::KorviTheme::primary));
        QVERIFY(desk.settled());
        QCOMPARE(desk.withPhone(staffPhone)->status, QStringLiteral("active"));
        // A freshly minted token is tried here, so this proves that the account works again, not
        // that the earlier token came back to life. The staff member ends the test active, as the
        // following tests need.
        QCOMPARE(tokenStatus(m_server->mintToken(staffPhone)), 200);
    }

    // A second press while the question is open neither asks again nor
    // sends a second change; dismissing the question frees the member.
    void aDoublePressChangesTheStatusOnce_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("confirmed") << true;
        QTest::newRow("dismissed") << false;
    }

    void aDoublePressChangesTheStatusOnce()
    {
        QFETCH(bool, accept);
        Desk desk(*m_server, ownerPhone, 1);
        QVERIFY(desk.settled());
        const TeamMember staff = *desk.withPhone(staffPhone);
        const QString before = staff.status;
        // Starting from an empty journal lets the status changes be counted from zero at the end,
        // instead of as a difference.
        QVERIFY(m_server->clearJournal());
        QVERIFY(desk.choose(staffPhone, desk.page->actionsOf(staff).last()));
        // The member is marked busy while the question is still open, before anything is sent.
        // That mark is what the second press must run into.
        QVERIFY(desk.page->busyMemberIds().contains(staff.membershipId));
        // The second press comes before the question takes the window.
        QCoro::connect(desk.page->toggle(staff), desk.page.get(), [] {});
        // Gives a wrongly opened second question the chance to appear before the visible ones are
        // counted. Without it the count could be one simply because the events hadn't run yet.
        QCoreApplication::processEvents();
        qsizetype questions = 0;
        for (QDialog *dialog : desk.page->findChildren<QDialog *>(QStringLiteral("team-confirm")))
            questions += dialog->isVisible() ? 1 : 0;
        QCOMPARE(questions, 1);
        auto *dialog = openedDialog<QDialog>(desk.page.get(), QStringLiteral("team-confirm"));
        QVERIFY(dialog != nullptr);
        const QString answer =
            accept ? QStringLiteral("team-confirm-accept") : QStringLiteral("team-confirm-cancel");
        QTest::mouseClick(dialog->findChild<QPushButton *>(answer), Qt::LeftButton);
        QVERIFY(desk.settled());
        QVERIFY(desk.page->busyMemberIds().isEmpty());
        qsizetype changes = 0;
        for (const QJsonValue &value : m_server->journal()) {
            const QJsonObject row = value.toObject();
            // A status change is a PATCH whose path ends in /status; the reloads that follow a
            // change are not counted.
            changes += row.value("method").toString() == u"PATCH" &&
                               row.value("path").toString().endsWith(QStringLiteral("/status"))
                           ? 1
                           : 0;
        }
        QCOMPARE(changes, accept ? 1 : 0);
        // Covers both rows in one comparison. Confirmed: accept is true, so "status equals before"
        // must be false. Dismissed: accept is false, so the status must still equal what it was.
        QCOMPARE(desk.withPhone(staffPhone)->status == before, !accept);
        if (accept) {
            // Leave the member as the other tests expect.
            QVERIFY(desk.choose(staffPhone, desk.page->actionsOf(*desk.withPhone(staffPhone)).last()));
            QVERIFY(desk.confirm());
            QVERIFY(desk.settled());
            QCOMPARE(desk.withPhone(staffPhone)->status, before);
        }
    }

    // A double press on "add" opens one form; closing it frees the button.
    void aDoublePressOpensOneNewAccountForm()
    {
        Desk desk(*m_server, ownerPhone, 1);
        QVERIFY(desk.settled());
        QTest::mouseClick(desk.page->addButton(), Qt::LeftButton);
        QTest::mouseClick(desk.page->addButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QList<TeamCreateMemberDialog *> shown;
        // Only visible forms count, as one that is already closed may stay a child of the page for
        // a while.
        for (auto *form : desk.page->findChildren<TeamCreateMemberDialog *>()) {
            if (form->isVisible())
                shown.append(form);
        }
        QCOMPARE(shown.size(), 1);
        QVERIFY(!desk.page->addButton()->isEnabled());
        // Nothing was typed, so the form closes without a question. The button comes back through
        // the event loop, which is why its state is waited for.
        shown.first()->reject();
        QTRY_VERIFY_WITH_TIMEOUT(desk.page->addButton()->isEnabled(), waitMs);
        QVERIFY(desk.settled());
    }

    void issuesATemporaryPassword()
    {
        Desk desk(*m_server, ownerPhone, 1);
        QVERIFY(desk.settled());
        QVERIFY(desk.choose(staffPhone, QStringLiteral("إعادة كلمة المرور")));
        auto *dialog = openedDialog<TeamPasswordResetDialog>(desk.page.get());
        QVERIFY(dialog);
        // The journal may already hold resets, so the checks below compare against this number.
        const qsizetype before = posts(QStringLiteral("/reset-password"));
        // Seven characters, one short of the minimum. The two fields agree, so the length error is
        // the one to expect.
        type(dialog->passwordField()->edit(), QStringLiteral("Short7x"));
        type(dialog->confirmationField()->edit(), QStringLiteral("Short7x"));
        QTest::mouseClick(dialog->issueButton(), Qt::LeftButton);
        QCOMPARE(dialog->passwordField()->error(), QStringLiteral("استخدم 8 أحرف على الأقل."));
        // The password becomes "Short7x8", which is long enough, but the confirmation still holds
        // "Short7x". The length error must go and the mismatch error must take its place. Both
        // refusals are made in the dialog: the count below shows that no request went out.
        type(dialog->passwordField()->edit(), QStringLiteral("8"));
        QTest::mouseClick(dialog->issueButton(), Qt::LeftButton);
        QCOMPARE(dialog->passwordField()->error(), QString());
        QCOMPARE(dialog->confirmationField()->error(), QStringLiteral("كلمتا المرور غير متطابقتين."));
        korvi::test::saveScreenshot(dialog, QStringLiteral("team_reset_error"));
        QCOMPARE(posts(QStringLiteral("/reset-password")), before);

        // Applied, but the answer never came: the dialog says so and stays usable.
        const auto member = *desk.withPhone(staffPhone);
        // The path carries the membership id, so the fault can hit this member's reset and no
        // other request.
        const QString path =
            teamPath + QStringLiteral("/pharmacy/%1/reset-password").arg(member.membershipId);
        // The server carries out the reset and then drops the connection, so the dialog can't know
        // whether it worked. The count of before + 1 further down shows that it doesn't resend by
        // itself; repeating is left to the user.
        QVERIFY(m_server->armFault(DevServer::fault("POST", path, "apply_then_close")));
        type(dialog->confirmationField()->edit(), QStringLiteral("8"));
        QTest::mouseClick(dialog->issueButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !snackOf(dialog).isEmpty() && !dialog->isBusy(); }, waitMs));
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->issueButton()->isEnabled());
        QVERIFY(dialog->cancelButton()->isEnabled());
        QCOMPARE(posts(QStringLiteral("/reset-password")), before + 1);

        // Sent again by hand, it is taken.
        QTest::mouseClick(dialog->issueButton(), Qt::LeftButton);
        // Waits until the dialog has been deleted, not just hidden. The fault was used up by the
        // first request, so this one gets its answer.
        QVERIFY(QTest::qWaitFor([&] { return desk.page->findChild<TeamPasswordResetDialog *>() == nullptr; },
                                waitMs));
        QVERIFY(desk.settled());
        QCOMPARE(snackOf(desk.page.get()),
                 QStringLiteral("تم إصدار كلمة مرور مؤقتة وإلغاء الجلسات السابقة."));
        // The flag stays set on the staff account after this test. refusals() clears it before it
        // signs that account in.
        QVERIFY(desk.withPhone(staffPhone)->mustChangePassword);
        QCOMPARE(signIn(staffPhone, QStringLiteral("Short7x8")), 200);
    }

    // Tab reaches the cards; the focused card wears a ring, and Enter or
    // Space opens what a click opens: the actions menu of a card that has
    // one, else the member's details.
    void cardsAnswerTheKeyboard()
    {
        Desk desk(*m_server, ownerPhone, 1);
        QVERIFY(desk.settled());
        TeamManagementPage &page = *desk.page;
        QListView *list = page.list();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        page.searchField()->setFocus(Qt::OtherFocusReason);
        // The limit of 30 presses ends the loop when the list can't be reached by Tab, so the
        // check below fails instead of the test running on.
        for (int presses = 0; presses < 30 && !list->hasFocus(); ++presses)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(list->hasFocus());
        // Arriving by Tab must also choose a current card. Without one there would be no ring to
        // see and nothing for Enter to open.
        QVERIFY(list->currentIndex().isValid());

        const QModelIndex current = list->currentIndex();
        const QRect item = list->visualRect(current);
        // The sample point is one pixel below the card's top edge, halfway along it, where the
        // ring is drawn and no text or corner gets in the way. The same pixel is read with and
        // without the focus: the first reading must be the ring's colour, and the second must
        // differ, so a fixed border of that colour would not pass.
        const QPoint top(item.center().x(), item.top() + 1);
        const QColor focused = list->viewport()->grab().toImage().pixelColor(top);
        page.searchField()->setFocus(Qt::OtherFocusReason);
        const QColor unfocused = list->viewport()->grab().toImage().pixelColor(top);
        QCOMPARE(focused.rgb(), QColor::fromRgba(korvi::design::KorviTheme::tertiary).rgb());
        QVERIFY(unfocused.rgb() != focused.rgb());

        list->setFocus(Qt::TabFocusReason);
        list->setCurrentIndex(
            page.model()->index(page.model()->rowOf(desk.withPhone(staffPhone)->membershipId)));
        QTest::keyClick(list, Qt::Key_Return);
        QMenu *menu = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                menu = page.findChild<QMenu *>(QStringLiteral("team-member-actions"));
                return menu != nullptr && menu->isVisible();
            },
            waitMs));
        QCOMPARE(menu->actions().size(), 3);
        menu->close();

        // The menu took the focus, so it is put back on the list before the next key. The owner's
        // card has no actions, which is why Space leads to the details here.
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentIndex(
            page.model()->index(page.model()->rowOf(desk.withPhone(ownerPhone)->membershipId)));
        QTest::keyClick(list, Qt::Key_Space);
        auto *details = openedDialog<TeamPermissionsDialog>(&page);
        QVERIFY(details);
        QTest::mouseClick(details->closeButton(), Qt::LeftButton);
        QVERIFY(desk.settled());
    }

    void createsAStaffAccount()
    {
        Desk desk(*m_server, ownerPhone, 1, {1080, 680});
        QVERIFY(desk.settled());
        // Both the member count and the POST count are taken before saving, to be compared once
        // the account exists.
        const qsizetype known = desk.page->members().size();
        QTest::mouseClick(desk.page->addButton(), Qt::LeftButton);
        auto *sheet = openedDialog<TeamCreateMemberDialog>(desk.page.get());
        QVERIFY(sheet);
        QCOMPARE(TeamCreateMemberDialog::roleLine(), QStringLiteral("دور الحساب: موظف صيدلية"));
        QCOMPARE(TeamCreateMemberDialog::bundleKeys().size(), 10);
        // It opens ready for typing the name.
        QCOMPARE(sheet->focusWidget(), sheet->nameField()->edit());
        type(sheet->nameField()->edit(), QStringLiteral("رنا عادل"));
        // This phone already belongs to the staff account, so the form's own checks pass and the
        // refusal has to come from the server. The form must stay open with what was typed, ready
        // for a corrected number.
        type(sheet->phoneField()->edit(), staffPhone);
        type(sheet->passwordField()->edit(), QStringLiteral("Welcome@26"));
        type(sheet->confirmationField()->edit(), QStringLiteral("Welcome@26"));
        korvi::test::saveScreenshot(sheet, QStringLiteral("team_create"));
        const qsizetype before = posts(teamPath);
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !snackOf(sheet).isEmpty() && !sheet->isSaving(); }, waitMs));
        QCOMPARE(snackOf(sheet), QStringLiteral("رقم الهاتف مستخدم مسبقاً."));
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->nameField()->text(), QStringLiteral("رنا عادل"));

        // A double press sends one request.
        sheet->phoneField()->edit()->setText(QStringLiteral("07709990011"));
        // Two clicks and an Enter in the last field all try to save. The total of before + 2 is
        // made up of the refused attempt above and a single request for these three presses.
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QTest::keyClick(sheet->confirmationField()->edit(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return desk.page->findChild<TeamCreateMemberDialog *>() == nullptr; },
                                waitMs));
        QVERIFY(desk.settled());
        QCOMPARE(posts(teamPath), before + 2);
        QCOMPARE(desk.page->members().size(), known + 1);
        QVERIFY(desk.withPhone(QStringLiteral("07709990011")));
        QCOMPARE(snackOf(desk.page.get()), QStringLiteral("تم إنشاء حساب الموظف وإرسال صلاحياته الأساسية."));
        QCOMPARE(signIn(QStringLiteral("07709990011"), QStringLiteral("Welcome@26")), 200);
    }

    void createChecksItsFields()
    {
        Desk desk(*m_server, ownerPhone, 1);
        QVERIFY(desk.settled());
        QTest::mouseClick(desk.page->addButton(), Qt::LeftButton);
        auto *sheet = openedDialog<TeamCreateMemberDialog>(desk.page.get());
        QVERIFY(sheet);
        // Every permission chip shows its whole label, in the dialog's own width and a narrower one.
        const int opened = sheet->width();
        for (const int width : {opened, 640, opened}) {
            sheet->resize(width, sheet->height());
            // Applies the pending layout right away, so the widths read next belong to the new
            // size.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QList<KorviPill *> chips =
                sheet->findChildren<KorviPill *>(QStringLiteral("team-create-chip"));
            QCOMPARE(chips.size(), TeamCreateMemberDialog::bundleKeys().size());
            for (const KorviPill *chip : chips)
                QVERIFY2(chip->width() >= chip->sizeHint().width(), qPrintable(chip->label()));
        }
        const qsizetype before = posts(teamPath);
        // Each value breaks one rule: a name of spaces alone, a number with seven digits between
        // its spaces, a password of seven characters, and a confirmation that differs. A single
        // press must put an error on all four fields, not stop at the first.
        type(sheet->nameField()->edit(), QStringLiteral("   "));
        type(sheet->phoneField()->edit(), QStringLiteral(" 0770123 "));
        type(sheet->passwordField()->edit(), QStringLiteral("1234567"));
        type(sheet->confirmationField()->edit(), QStringLiteral("7654321"));
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QCOMPARE(sheet->nameField()->error(), QStringLiteral("أدخل اسم الموظف."));
        QCOMPARE(sheet->phoneField()->error(), QStringLiteral("أدخل رقماً صحيحاً."));
        QCOMPARE(sheet->passwordField()->error(), QStringLiteral("استخدم 8 أحرف على الأقل."));
        QCOMPARE(sheet->confirmationField()->error(), QStringLiteral("كلمتا المرور غير متطابقتين."));
        QVERIFY(sheet->inTwoColumns());
        QVERIFY(korvi::test::answersSettled(*m_server, desk.scope));
        QCOMPARE(posts(teamPath), before);
        // What was typed goes only once the question is answered.
        QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        auto *discard = openedDialog<KorviQuestionDialog>(sheet);
        QVERIFY(discard != nullptr);
        discard->setReadMs(0);
        QTest::mouseClick(discard->yesButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return desk.page->findChild<TeamCreateMemberDialog *>() == nullptr; },
                                waitMs));
    }

    // Tab runs through the six fields, then "إنشاء الحساب الآمن", and only
    // then the close; closing with anything typed (the close, Escape) asks
    // first and keeps the form when the answer is no.
    void createTabsThroughTheFieldsAndAsksBeforeDropping_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Tab then Enter") << QStringLiteral("tab");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("close button") << QStringLiteral("close");
    }

    void createTabsThroughTheFieldsAndAsksBeforeDropping()
    {
        QFETCH(QString, how);
        // Installed on the application and not on this desk, so it stays in force after the test.
        // It runs once for each data row and again in a later test, so it has to bear repeated
        // calls.
        korvi::ui::installKeyboardConventions(*qApp);
        Desk desk(*m_server, ownerPhone, 1, {1080, 680});
        QVERIFY(desk.settled());
        QTest::mouseClick(desk.page->addButton(), Qt::LeftButton);
        auto *sheet = openedDialog<TeamCreateMemberDialog>(desk.page.get());
        QVERIFY(sheet);
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QTRY_COMPARE(QApplication::focusWidget(), sheet->nameField()->edit());
        const QList<QWidget *> order{sheet->nameField()->edit(),
                                     sheet->phoneField()->edit(),
                                     sheet->emailField()->edit(),
                                     sheet->jobTitleField()->edit(),
                                     sheet->passwordField()->edit(),
                                     sheet->confirmationField()->edit(),
                                     sheet->saveButton(),
                                     sheet->closeButton()};
        // Walks the ring forward from the name field. The index runs from 1 to 8 and is taken
        // modulo 8, so the last press, from the close button, must land on entry 0, the name
        // field, again. The loop after it starts there and goes back from entry 7 to entry 0,
        // which checks the same wrap in the other direction.
        for (qsizetype at = 1; at <= order.size(); ++at) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order.at(at % order.size()));
        }
        for (qsizetype at = order.size() - 1; at >= 0; --at) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            QCOMPARE(QApplication::focusWidget(), order.at(at));
        }
        type(sheet->nameField()->edit(), QStringLiteral("رنا عادل"));
        type(sheet->phoneField()->edit(), QStringLiteral("07709990077"));
        const qsizetype before = posts(teamPath);

        // One way of closing per data row, used twice: once to answer no and once to answer yes. A
        // failing check in here returns from the lambda alone, so the test body carries on to its
        // next check.
        const auto close = [&] {
            // The window system hands the activation back after a question.
            sheet->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(sheet));
            if (how == u"tab") {
                // Sets its own starting point, as the focus may be elsewhere after a question.
                // From the last field, Tab goes to the save button and then to the close button,
                // where Enter presses it without saving on the way.
                sheet->confirmationField()->edit()->setFocus(Qt::TabFocusReason);
                QTest::keyClick(sheet->confirmationField()->edit(), Qt::Key_Tab);
                QTest::keyClick(sheet->saveButton(), Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget(), sheet->closeButton());
                QTest::keyClick(sheet->closeButton(), Qt::Key_Return);
            } else if (how == u"escape") {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            } else {
                QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
            }
        };
        close();
        auto *discard = openedDialog<KorviQuestionDialog>(sheet);
        QVERIFY(discard != nullptr);
        QCOMPARE(discard->text(), korvi::ui::discardText());
        discard->setReadMs(0);
        QTest::mouseClick(discard->noButton(), Qt::LeftButton);
        // The answer is handled through the event loop. The second close must wait until the form
        // has stopped asking, or it would fall into the first question.
        QTRY_VERIFY(!sheet->isAskingToDiscard());
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->nameField()->text(), QStringLiteral("رنا عادل"));
        QCOMPARE(sheet->phoneField()->text(), QStringLiteral("07709990077"));

        close();
        discard = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The question answered with no may still be a child of the form, so the visible
                // one is picked out from all of them. The pointer is cleared beforehand so that
                // the old question can't satisfy the wait.
                for (auto *asked : sheet->findChildren<KorviQuestionDialog *>()) {
                    if (asked->isVisible())
                        discard = asked;
                }
                return discard != nullptr;
            },
            waitMs));
        discard->setReadMs(0);
        QTest::mouseClick(discard->yesButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return desk.page->findChild<TeamCreateMemberDialog *>() == nullptr; },
                                waitMs));
        // The form was filled in, refused to close, and was then dropped; none of that may have
        // sent a request.
        QCOMPARE(posts(teamPath), before);
    }

    // The new-account dialog fits the window with its close and save
    // buttons in view: in the smallest window the fields scroll between
    // them; in the usual one the whole form shows.
    void createDialogKeepsItsButtonsInView_data()
    {
        // The second column is the expected outcome: the fields overflow and scroll in the 1080 by
        // 680 window, and fit completely in the 1440 by 900 one.
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("1080 x 680") << QSize(1080, 680) << true;
        QTest::newRow("1440 x 900") << QSize(1440, 900) << false;
    }

    void createDialogKeepsItsButtonsInView()
    {
        QFETCH(QSize, windowSize);
        QFETCH(bool, scrolls);
        Desk desk(*m_server, ownerPhone, 1, windowSize);
        QVERIFY(desk.settled());
        QTest::mouseClick(desk.page->addButton(), Qt::LeftButton);
        auto *sheet = openedDialog<TeamCreateMemberDialog>(desk.page.get());
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        // The page is a window of its own here and so is the dialog, whose geometry() is in screen
        // coordinates. The page's rectangle is therefore mapped to the screen before the two are
        // compared.
        const QRect window(desk.page->mapToGlobal(QPoint(0, 0)), desk.page->size());
        QVERIFY(window.contains(sheet->geometry()));
        auto *scroll = sheet->findChild<QScrollArea *>(QStringLiteral("team-create-scroll"));
        QVERIFY(scroll != nullptr);
        for (QPushButton *button : {static_cast<QPushButton *>(sheet->saveButton()), sheet->closeButton()}) {
            QVERIFY(button->isVisible());
            // A button inside the scroll area could be scrolled out of sight. Being outside it,
            // and inside the dialog's rectangle, is what keeps it in view at each scroll position.
            QVERIFY(!scroll->isAncestorOf(button));
            const QRect box(button->mapTo(sheet, QPoint(0, 0)), button->size());
            QVERIFY2(sheet->rect().contains(box), qPrintable(button->objectName()));
        }
        QTRY_COMPARE(scroll->verticalScrollBar()->maximum() > 0, scrolls);
        korvi::test::saveScreenshot(sheet, QStringLiteral("team_create_%1").arg(windowSize.width()));
        // A refusal's message leaves both buttons in reach.
        KorviSnackBar *bar = KorviSnackBar::showError(sheet, QStringLiteral("تعذر إنشاء الحساب."));
        // The message is raised directly on the dialog, without a request, so its placement can be
        // checked alone. The bar's geometry is compared in the dialog's coordinates, like the
        // button rectangles mapped below.
        QVERIFY(bar != nullptr && bar->isVisible());
        QVERIFY(sheet->rect().contains(bar->geometry()));
        for (QPushButton *button : {static_cast<QPushButton *>(sheet->saveButton()), sheet->closeButton()}) {
            const QRect box(button->mapTo(sheet, QPoint(0, 0)), button->size());
            QVERIFY2(!box.intersects(bar->geometry()), qPrintable(button->objectName()));
        }
        korvi::test::saveScreenshot(sheet, QStringLiteral("team_create_message_%1").arg(windowSize.width()));
        QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return desk.page->findChild<TeamCreateMemberDialog *>() == nullptr; },
                                waitMs));
    }

    void refusals()
    {
        // The staff account may not read the team (a reset earlier left it
        // waiting for a new password, which the server refuses first).
        QVERIFY(m_server->updateUser(2, {{"must_change_password", false}}));
        {
            // The inner block ends the staff member's desk before the owner's is built, so there
            // is one page at a time.
            Desk staff(*m_server, staffPhone, 2);
            QVERIFY(staff.settled());
            QCOMPARE(staff.page->content(), TeamManagementPage::Content::Failed);
            QVERIFY2(staff.page->errorPanel()->message().contains(QStringLiteral("صلاحية")),
                     qPrintable(staff.page->errorPanel()->message()));
        }
        Desk desk(*m_server, ownerPhone, 1);
        QVERIFY(desk.settled());
        // The owner's membership, reached past the card that offers nothing.
        const QString ownerRefusal =
            QStringLiteral("لا يمكن تعديل حساب مالك الصيدلية أو حسابك الخاص من هنا.");
        // toggle() is called directly because the owner's card has no menu to click. The question
        // still comes up and is confirmed, so the refusal is met at the end of the normal path and
        // the status must be unchanged afterwards.
        QCoro::connect(desk.page->toggle(*desk.withPhone(ownerPhone)), desk.page.get(), [] {});
        QVERIFY(desk.confirm());
        QVERIFY(desk.settled());
        QCOMPARE(snackOf(desk.page.get()), ownerRefusal);
        QCOMPARE(desk.withPhone(ownerPhone)->status, QStringLiteral("active"));

        // A membership of the other pharmacy.
        const QJsonArray second =
            m_server
                ->send("GET",
                       teamPath +
                           QStringLiteral("?organization_type=pharmacy&organization_id=2&pharmacy_id=2"),
                       {}, {{"Authorization", "Bearer " + m_server->mintToken(ownerPhone).toUtf8()}})
                .json()
                .value("members")
                .toArray();
        QVERIFY(!second.isEmpty());
        // A member read from pharmacy 2, while the desk is working in pharmacy 1. Setting the
        // status to suspended changes this local copy alone, and makes toggle() ask for an
        // activation whatever the server has on record.
        TeamMember stranger = TeamMember::fromJson(second.last().toObject());
        stranger.status = QStringLiteral("suspended");
        QCoro::connect(desk.page->toggle(stranger), desk.page.get(), [] {});
        QVERIFY(desk.confirm());
        // The previous refusal may still be on screen, so the wait is for its text to go. An empty
        // snack also ends the wait, which is why the checks below first settle the page and then
        // require a message.
        QVERIFY(QTest::qWaitFor([&] { return snackOf(desk.page.get()) != ownerRefusal; }, waitMs));
        QVERIFY(desk.settled());
        QVERIFY(!snackOf(desk.page.get()).isEmpty());
        // The success messages in these tests begin with this word, so the check rules out a
        // reported success without fixing the wording of the refusal.
        QVERIFY(!snackOf(desk.page.get()).startsWith(QStringLiteral("تم ")));
    }

    // From the keyboard alone: the issue button goes busy at its press and
    // the focus stays with the dialog, not on the next field or button, so
    // what is typed meanwhile lands nowhere and Enter presses nothing. A
    // refusal leaves the dialog open with the focus back on the button; an
    // answer that closes it leaves the focus in the page.
    void aBusyButtonKeepsTheFocusInItsDialog()
    {
        korvi::ui::installKeyboardConventions(*qApp);
        Desk desk(*m_server, ownerPhone, 1);
        QVERIFY(desk.settled());
        desk.page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(desk.page.get()));
        QVERIFY(desk.choose(staffPhone, QStringLiteral("إعادة كلمة المرور")));
        auto *dialog = openedDialog<TeamPasswordResetDialog>(desk.page.get());
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isActiveWindow());
        type(dialog->passwordField()->edit(), QStringLiteral("Keyboard26"));
        type(dialog->confirmationField()->edit(), QStringLiteral("Keyboard26"));
        const auto member = *desk.withPhone(staffPhone);
        const QString path =
            teamPath + QStringLiteral("/pharmacy/%1/reset-password").arg(member.membershipId);
        const qsizetype before = posts(QStringLiteral("/reset-password"));

        // The first attempt is answered with 503. The count after it is before + 1, so the failure
        // isn't retried behind the user's back.
        QVERIFY(m_server->armFault(DevServer::fault("POST", path, "status", {{"status", 503}})));
        dialog->issueButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dialog->issueButton(), Qt::Key_Space);
        QVERIFY(dialog->isBusy());
        // Read straight after the key press, without a wait: the focus must move to the dialog
        // itself in the same step that disables the button, or Qt would pass it on to the next
        // widget.
        QCOMPARE(QApplication::focusWidget(), dialog);
        QVERIFY(QTest::qWaitFor([&] { return !dialog->isBusy(); }, waitMs));
        QVERIFY(dialog->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), dialog->issueButton());
        QCOMPARE(posts(QStringLiteral("/reset-password")), before + 1);

        // Slow this time: the keys typed while it runs change nothing.
        QVERIFY(m_server->armFault(DevServer::fault("POST", path, "delay", {{"delay_ms", 600}})));
        // The focus has returned to the issue button, so Enter starts the second attempt. The 600
        // ms delay keeps it running while the keys below are sent.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(dialog->isBusy());
        QCOMPARE(QApplication::focusWidget(), dialog);
        // These keys go to whatever holds the focus, as real typing would. If that were a field,
        // "x1" would show up in it; if it were a button, Enter or Space would press it. The
        // unchanged texts and the final count of before + 2 rule out both.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(dialog->passwordField()->edit()->text(), QStringLiteral("Keyboard26"));
        QCOMPARE(dialog->confirmationField()->edit()->text(), QStringLiteral("Keyboard26"));
        QVERIFY(QTest::qWaitFor([&] { return desk.page->findChild<TeamPasswordResetDialog *>() == nullptr; },
                                waitMs));
        QCOMPARE(posts(QStringLiteral("/reset-password")), before + 2);
        // The window system hands the activation back to the page.
        desk.page->activateWindow();
        QTRY_VERIFY(desk.page->isActiveWindow());
        // isAncestorOf() stays within one window and is false for null, so this fails both when
        // nothing has the focus and when it is held by a different window.
        QTRY_VERIFY(desk.page->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(desk.settled());
    }
};

// Supplies main() and the QApplication that the widgets and qApp need. The test class is declared
// in a .cpp file, so the moc output has to be included after it for its slots to be found and run.
QTEST_MAIN(TestE2eTeamPage)
#include "tst_e2e_team_page.moc"
