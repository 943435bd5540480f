/*
 * Drives the sign-in page through its real widgets against a development server and reads the
 * outcome from three places: the form's own state, the snack bar and the server's journal of
 * requests. A sign-in test builds a Screen, shows it, fills the two fields and clicks submit;
 * logins() then tells how many sign-ins reached the server. One server serves the whole run, so
 * its journal and faults are cleared between tests. A fault has to be armed before the submit it
 * should hit. The layout tests look at geometry instead, and one builds the scaffold in a bare
 * window without the page.
 */
#include "app/offline/fake_active_scope_access.h"
#include "app/screens/auth/login_page.h"
#include "app/services/auth_api.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_auth_scaffold.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/clock.h"
#include "platform/memory_secure_store.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/typed_text.h"

#include <QAction>
#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

using namespace std::chrono_literals;
using korvi::design::KorviAuthScaffold;
using korvi::offline::FakeActiveScopeAccess;
using korvi::platform::FakeClock;
using korvi::platform::MemorySecureStore;
using korvi::services::AuthApi;
using korvi::test::DevServer;

namespace {

// Ten characters, well past the form's shortest accepted length of eight. The owner and the user
// without a pharmacy both sign in with it, so those two demo accounts share it.
const QString password = QStringLiteral("Korvi@2026");
// The bare form of the number. Tests enter it with blanks, in groups or in other digits and expect
// exactly this text in the request.
const QString owner = QStringLiteral("07700000001");
// Used both to arm faults and to filter the journal, so a fault strikes the same requests that
// logins() counts.
const QString loginPath = QStringLiteral("/api/v1/auth/login");

// Takes three rounds because handling one layout event can post another, as when a resize changes
// a child's size. It does not wait for a timer or a reply still to come, so it suits geometry and
// pictures; a sign-in needs the QTRY macros.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The sign-in page against the local backend in a window of its own. The
// sign-in continuation records the sessions and, when told, waits until
// released, as the application's does while it prepares the pharmacy.
struct Screen
{
    // Member order matters: scope, store and clock are passed to the constructor of api and must
    // exist before it. The page comes last so that it is destroyed first, while the api and the
    // release timer that its continuation uses are still alive.
    FakeActiveScopeAccess scope;
    MemorySecureStore store;
    FakeClock clock;
    AuthApi api;
    // Gets one entry for each run of the continuation, so its size tells how often a sign-in was
    // handed on.
    QList<AuthSession> sessions;
    // Read when the continuation runs, so a test sets it before submitting.
    bool holdContinuation = false;
    // Screen does not start it: a held continuation stays suspended until the test does.
    QTimer release;
    std::unique_ptr<LoginPage> page;

    // The limit defaults to the api's own value; only the slow-server test passes a shorter one.
    Screen(DevServer &server, std::chrono::milliseconds signInLimit = AuthApi::signInLimit,
           QSize size = QSize(1440, 900))
        : api(scope, store, clock, signInLimit)
    {
        api.setApiBase(QUrl(server.apiUrl()));
        // The lambda keeps this, which stays valid because the QTimer member makes a Screen
        // impossible to copy or move.
        page = std::make_unique<LoginPage>(api, [this](AuthSession session) -> QCoro::Task<> {
            // Recorded before the wait, so a test can see the session while the page is still held
            // busy.
            sessions.append(session);
            if (holdContinuation) {
                auto waiting = qCoro(&release, &QTimer::timeout);
                co_await std::move(waiting);
            }
        });
        page->resize(size);
    }

    // The result has to be checked: it is false when the window is not exposed in time, and the
    // visibility checks that follow would then mean nothing.
    bool show()
    {
        page->show();
        return QTest::qWaitForWindowExposed(page.get());
    }

    KorviAuthScaffold *form() const { return page->scaffold(); }

    // setText puts the whole text in at once and sends no key events; phonesAsPeopleTypeThem types
    // instead, since there the keys matter.
    void fill(const QString &phone, const QString &typed)
    {
        form()->phoneField()->setText(phone);
        form()->passwordField()->setText(typed);
    }

    // A mouse click rather than a direct call, so a disabled button ignores it as it would for a
    // user.
    void submit() { QTest::mouseClick(form()->submitButton(), Qt::LeftButton); }

    // Gives an empty string both for no bar and for a hidden one. Waiting for a message therefore
    // waits until it is on screen, and comparing with an empty string means that nothing is told.
    QString snackText() const
    {
        KorviSnackBar *bar = KorviSnackBar::current(page.get());
        return bar != nullptr && bar->isVisible() ? bar->text() : QString();
    }
};

} // namespace

// The sign-in page driven offscreen against the local backend: validation,
// the request and its continuation, the server's refusals, the time limit,
// and the wide and compact layouts.
class TestLoginPage final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The server starts once, seeded with the accounts used below. If it is not ready the check
    // fails here, and Qt Test then runs none of the test functions.
    void initTestCase()
    {
        korvi::design::KorviTheme::install(*qApp);
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    // Qt Test calls this again for every data row, so a count of 1 from logins() belongs to that
    // row alone.
    void init() { QVERIFY(m_server->clearJournal() && m_server->clearFaults()); }

    void fieldsAreCheckedOnSubmit_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("phoneRefused");
        QTest::addColumn<bool>("passwordRefused");
        // Eleven characters as typed but seven without the blanks around them: blanks do not make
        // up the length.
        QTest::newRow("seven-character phone among blanks")
            << QStringLiteral("  0770000  ") << password << true << false;
        // Seven characters are refused and the eight in the last row are accepted, which puts the
        // limit between them.
        QTest::newRow("seven-character password") << owner << QStringLiteral("Korvi@2") << false << true;
        QTest::newRow("both empty") << QString() << QString() << true << true;
        // The password is not trimmed: eight blanks pass the form and the request goes out. What
        // the server answers is not looked at here.
        QTest::newRow("eight blanks are a password") << owner << QStringLiteral("        ") << false << false;
    }

    void fieldsAreCheckedOnSubmit()
    {
        QFETCH(QString, phone);
        QFETCH(QString, typed);
        QFETCH(bool, phoneRefused);
        QFETCH(bool, passwordRefused);
        Screen screen(*m_server);
        QVERIFY(screen.show());
        screen.fill(phone, typed);
        QVERIFY(screen.form()->phoneError().isEmpty()); // nothing checked before the submit
        screen.submit();
        QCOMPARE(screen.form()->phoneError(),
                 phoneRefused ? KorviAuthScaffold::invalidPhoneText() : QString());
        QCOMPARE(screen.form()->passwordError(),
                 passwordRefused ? KorviAuthScaffold::invalidPasswordText() : QString());
        // The error is kept on the field as a property as well as in the text, and the two must
        // agree.
        QCOMPARE(screen.form()->phoneField()->property(korvi::design::KorviTheme::errorProperty).toBool(),
                 phoneRefused);
        // One refused field is enough to hold the request back: with a short phone and a good
        // password the journal must stay empty.
        const bool sent = !phoneRefused && !passwordRefused;
        // The journal is read once the page is idle again; read earlier, the request might not
        // have arrived yet.
        if (sent)
            QTRY_VERIFY(!screen.page->isBusy());
        QCOMPARE(logins().size(), sent ? 1 : 0);
        QCOMPARE(screen.form()->passwordField()->text(), typed);
    }

    // Tries to submit three times, by two clicks and the Return key, and expects one request and
    // one session. The busy checks follow without a turn of the event loop, so the page must lock
    // its controls within the first submit itself.
    void signInHandsTheSessionOnOnce()
    {
        Screen screen(*m_server);
        screen.holdContinuation = true;
        QVERIFY(screen.show());
        screen.fill(QStringLiteral("  ") + owner + QStringLiteral(" "), password);
        screen.submit();
        screen.submit(); // a second press while the first runs
        // Return in the password field is another way into the submit, so it is tried apart from
        // the button.
        QTest::keyClick(screen.form()->passwordField(), Qt::Key_Return);
        QVERIFY(screen.page->isBusy());
        QVERIFY(!screen.form()->phoneField()->isEnabled());
        QVERIFY(!screen.form()->passwordField()->isEnabled());
        QVERIFY(!screen.form()->passwordVisibility()->isEnabled());
        QVERIFY(!screen.form()->submitButton()->isEnabled());
        QCOMPARE(screen.form()->submitButton()->text(), QStringLiteral("جارٍ التحقق..."));

        QTRY_COMPARE(screen.sessions.size(), 1);
        // The count comes from the demo seed, so a change of the owner's pharmacies there changes
        // it.
        QCOMPARE(screen.sessions[0].approvedPharmacies().size(), 2);
        // Busy until the continuation ends.
        QVERIFY(screen.page->isBusy());
        // A zero interval fires on the next turn of the event loop and resumes the held
        // continuation.
        screen.release.start(0);
        QTRY_VERIFY(!screen.page->isBusy());
        QCOMPARE(screen.form()->submitButton()->text(), QStringLiteral("دخول إلى لوحة الإدارة"));

        const QList<QJsonObject> sent = logins();
        QCOMPARE(sent.size(), 1);
        // The journal keeps the request body as text, so it is parsed again to read the phone,
        // which must have lost the blanks typed around it.
        const QJsonObject body =
            QJsonDocument::fromJson(sent[0].value(QStringLiteral("body")).toString().toUtf8()).object();
        QCOMPARE(body.value(QStringLiteral("phone")).toString(), owner);
        QCOMPARE(screen.snackText(), QString());
    }

    // A phone typed on an Arabic or a Persian keyboard, or in groups, is the
    // same number: the field reads the digits and drops the spaces as they
    // are typed, and the sign-in succeeds.
    void phonesAsPeopleTypeThem_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("٠٧٧٠٠٠٠٠٠٠١");
        QTest::newRow("Persian digits") << QStringLiteral("۰۷۷۰۰۰۰۰۰۰۱");
        QTest::newRow("groups with spaces") << QStringLiteral("0770 000 0001");
        QTest::newRow("mixed digits and spaces") << QStringLiteral("٠٧٧٠ 000 ۰۰۰۱");
    }

    // Compares the field before the submit and the request body after it: "0770 000 0001" must
    // already read 07700000001 in the field, and the same text must be sent.
    void phonesAsPeopleTypeThem()
    {
        QFETCH(QString, typed);
        Screen screen(*m_server);
        QVERIFY(screen.show());
        korvi::test::typeText(screen.form()->phoneField(), typed);
        QCOMPARE(screen.form()->phoneField()->text(), owner);
        screen.form()->passwordField()->setText(password);
        screen.submit();
        QTRY_COMPARE(screen.sessions.size(), 1);
        const QList<QJsonObject> sent = logins();
        QCOMPARE(sent.size(), 1);
        const QJsonObject body =
            QJsonDocument::fromJson(sent[0].value(QStringLiteral("body")).toString().toUtf8()).object();
        QCOMPARE(body.value(QStringLiteral("phone")).toString(), owner);
    }

    // An empty fault object arms nothing, so the first two rows get the server's own refusals;
    // only the last one loses its connection.
    void failuresAreToldAndTheFormKept_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << owner << QJsonObject() << QStringLiteral("Wrong@2026")
                                        << QStringLiteral("رقم الهاتف أو كلمة المرور غير صحيحة.");
        QTest::newRow("user without a pharmacy")
            << QStringLiteral("07700000004") << QJsonObject() << password
            << QStringLiteral("هذا الحساب لا يملك عضوية نشطة في صيدلية معتمدة لاستخدام تطبيق الإدارة.");
        QTest::newRow("connection dropped") << owner << fault(QStringLiteral("close_before")) << password
                                            << LoginPage::connectionFailedText();
    }

    void failuresAreToldAndTheFormKept()
    {
        QFETCH(QString, phone);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        if (!fault.isEmpty())
            QVERIFY(m_server->armFault(fault));
        Screen screen(*m_server);
        QVERIFY(screen.show());
        screen.fill(phone, typed);
        screen.submit();
        // Once the message shows the page must already be idle, which is why the checks after this
        // one do not wait.
        QTRY_COMPARE(screen.snackText(), message);
        QVERIFY(!screen.page->isBusy());
        QVERIFY(screen.form()->submitButton()->isEnabled());
        QCOMPARE(screen.form()->phoneField()->text(), phone);
        QCOMPARE(screen.form()->passwordField()->text(), typed);
        // Holds for the user without a pharmacy too: the password is right, yet the continuation
        // does not run.
        QVERIFY(screen.sessions.isEmpty());
    }

    void slowServerEndsAtTheTimeLimit()
    {
        // The limit is 12 s in the product; a short one shows the same path.
        QJsonObject slow = fault(QStringLiteral("delay"));
        // Ten times the 300 ms limit given below, so the page has to give up long before an answer
        // could come.
        slow.insert(QStringLiteral("delay_ms"), 3000);
        QVERIFY(m_server->armFault(slow));
        Screen screen(*m_server, 300ms);
        QVERIFY(screen.show());
        screen.fill(owner, password);
        screen.submit();
        QVERIFY(screen.page->isBusy());
        QTRY_COMPARE(screen.snackText(), LoginPage::timedOutText());
        QVERIFY(!screen.page->isBusy());
        QVERIFY(screen.sessions.isEmpty());
        QCOMPARE(screen.form()->passwordField()->text(), password);
    }

    void thePhoneFieldHasTheFocusAtOpening()
    {
        Screen screen(*m_server);
        QVERIFY(screen.show());
        // A widget has the keyboard focus only in an active window, so activation comes before the
        // focus check.
        screen.page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(screen.page.get()));
        QTRY_VERIFY(screen.form()->phoneField()->hasFocus());
        // The first key typed is the phone's.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_0);
        QCOMPARE(screen.form()->phoneField()->text(), QStringLiteral("0"));
    }

    // The tool tip names what the next press does, not the present state: it offers to show the
    // password while the password is hidden.
    void passwordVisibility()
    {
        Screen screen(*m_server);
        QVERIFY(screen.show());
        QAction *toggle = screen.form()->passwordVisibility();
        QCOMPARE(screen.form()->passwordField()->echoMode(), QLineEdit::Password);
        QCOMPARE(toggle->toolTip(), QStringLiteral("إظهار كلمة المرور"));
        toggle->trigger();
        QCOMPARE(screen.form()->passwordField()->echoMode(), QLineEdit::Normal);
        QCOMPARE(toggle->toolTip(), QStringLiteral("إخفاء كلمة المرور"));
        toggle->trigger();
        QVERIFY(screen.form()->isPasswordHidden());
    }

    void layoutFollowsTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compact");
        QTest::newRow("1440") << 1440 << false;
        // 760 and 759 stand on the two sides of the switch: 760 is still wide, 759 is compact.
        QTest::newRow("760") << 760 << false;
        QTest::newRow("759") << 759 << true;
        QTest::newRow("700") << 700 << true;
    }

    void layoutFollowsTheWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, compact);
        Screen screen(*m_server, AuthApi::signInLimit, QSize(width, 900));
        QVERIFY(screen.show());
        QCOMPARE(screen.form()->isCompact(), compact);
        auto *features = screen.form()->findChild<QWidget *>(QStringLiteral("features"));
        QVERIFY(features != nullptr);
        QCOMPARE(features->isVisible(), !compact);
        QWidget *intro = screen.form()->findChild<QWidget *>(QStringLiteral("introduction"));
        QWidget *card = screen.form()->findChild<QWidget *>(QStringLiteral("formCard"));
        // Both boxes are mapped to the page's coordinates, since geometry() is relative to each
        // widget's own parent and could not be compared.
        const QRect introBox(intro->mapTo(screen.page.get(), QPoint()), intro->size());
        const QRect cardBox(card->mapTo(screen.page.get(), QPoint()), card->size());
        if (compact) {
            QVERIFY(introBox.bottom() < cardBox.top());
        } else {
            // Right to left: the introduction stands at the right.
            QVERIFY(introBox.left() > cardBox.right());
        }
        if (width == 1440 || width == 700) {
            settle();
            korvi::test::saveScreenshot(screen.page.get(), QStringLiteral("login_%1").arg(width));
        }
    }

    // In the smallest window (1080 x 680, and with the connection banner
    // over the page) and in the usual one the page fits without a scroll
    // bar, the card whole in view and not pushed down by empty room.
    void thePageFitsTheWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1080x680") << QSize(1080, 680);
        // The same window less 48 pixels of height for the banner: 680 - 48 = 632.
        QTest::newRow("1080x680 with the banner") << QSize(1080, 632);
        QTest::newRow("1440x900") << QSize(1440, 900);
    }

    void thePageFitsTheWindow()
    {
        QFETCH(QSize, size);
        Screen screen(*m_server, AuthApi::signInLimit, size);
        QVERIFY(screen.show());
        settle();
        auto *scroll = screen.form()->findChild<QScrollArea *>();
        QVERIFY(scroll != nullptr);
        // A maximum of 0 means the content is no higher than the view. Visibility alone would not
        // show that, since a bar can be hidden and still have a range.
        QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        QWidget *card = screen.form()->findChild<QWidget *>(QStringLiteral("formCard"));
        const QRect cardBox(card->mapTo(screen.page.get(), QPoint()), card->size());
        QVERIFY2(screen.page->rect().contains(cardBox), qPrintable(QStringLiteral("card at %1,%2 %3x%4")
                                                                       .arg(cardBox.x())
                                                                       .arg(cardBox.y())
                                                                       .arg(cardBox.width())
                                                                       .arg(cardBox.height())));
        // The card stands in the middle of the height: the room above it
        // is no more than the room below it and a little more.
        const int above = cardBox.top();
        // QRect::bottom() is the last row inside the card, hence the 1. In a page 900 high, a card
        // on rows 200 to 699 has 200 above and 900 - 699 - 1 = 200 below.
        const int below = screen.page->height() - cardBox.bottom() - 1;
        // Allows 24 pixels off the middle: 210 above and 190 below passes, 220 above and 190 below
        // does not.
        QVERIFY2(above <= below + 24, qPrintable(QStringLiteral("%1 above, %2 below").arg(above).arg(below)));
        korvi::test::saveScreenshot(screen.page.get(),
                                    QStringLiteral("login_fits_%1x%2").arg(size.width()).arg(size.height()));
    }

    // A page made while the window is up starts in the layout of the width
    // it goes into, not in the one of a new widget's default size: the
    // other layout's texts would be measured, in fonts of their own, before
    // the first resize switched back.
    void pageMadeInAShownWindowStartsInItsLayout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compact");
        QTest::newRow("wide window") << 1440 << false;
        QTest::newRow("narrow window") << 700 << true;
    }

    void pageMadeInAShownWindowStartsInItsLayout()
    {
        QFETCH(int, width);
        QFETCH(bool, compact);
        QWidget window;
        window.resize(width, 900);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Only the parent is given here. The checks that follow run before the form is laid out,
        // shown or sent an event, so its layout must come from the parent's width at construction.
        auto *form = new KorviAuthScaffold({.headline = QStringLiteral("إدارة صيدليتك"),
                                            .description = QStringLiteral("تابع المبيعات والمخزون."),
                                            .submitLabel = QStringLiteral("دخول")},
                                           &window);
        auto *features = form->findChild<QWidget *>(QStringLiteral("features"));
        QVERIFY(features != nullptr);
        QCOMPARE(form->isCompact(), compact);
        // isVisibleTo(form), because the form is not shown yet and isVisible() would be false in
        // both layouts.
        QCOMPARE(features->isVisibleTo(form), !compact);

        layout->addWidget(form);
        form->show();
        settle();
        // The layout has no margins, so the form fills the window's whole width.
        QCOMPARE(form->width(), width);
        QCOMPARE(form->isCompact(), compact);
    }

    void refusedFormScreenshot()
    {
        Screen screen(*m_server, AuthApi::signInLimit, QSize(1440, 900));
        QVERIFY(screen.show());
        // Four and three characters, both too short, so both fields show their error at once.
        screen.fill(QStringLiteral("0770"), QStringLiteral("abc"));
        screen.submit();
        settle();
        // The picture is of both refusals under their fields, and of a page
        // that sent nothing.
        QCOMPARE(screen.form()->phoneError(), KorviAuthScaffold::invalidPhoneText());
        QCOMPARE(screen.form()->passwordError(), KorviAuthScaffold::invalidPasswordText());
        QVERIFY(!screen.page->isBusy());
        QVERIFY(logins().isEmpty());
        korvi::test::saveScreenshot(screen.page.get(), QStringLiteral("login_refused_fields"));
    }

private:
    // Describes a fault on one POST to the sign-in path. The caller adds what a kind needs
    // besides, as slowServerEndsAtTheTimeLimit does with the delay.
    static QJsonObject fault(const QString &kind)
    {
        return QJsonObject{{"method", "POST"}, {"path", loginPath}, {"kind", kind}, {"count", 1}};
    }

    // Skips journal entries for other paths, so further requests do not upset the counts. The
    // entries stay in the journal's order.
    QList<QJsonObject> logins() const
    {
        QList<QJsonObject> matching;
        for (const QJsonValue &entry : m_server->journal()) {
            if (entry.toObject().value(QStringLiteral("path")).toString() == loginPath)
                matching.append(entry.toObject());
        }
        return matching;
    }

    std::unique_ptr<DevServer> m_server;
};

// The class has Q_OBJECT in a .cpp file, so the moc output is included below, where the class is
// complete.
QTEST_MAIN(TestLoginPage)
#include "tst_login_page.moc"
