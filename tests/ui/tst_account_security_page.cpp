/*
 * Exercises the account security page through its real API client against a local backend that one
 * server object keeps running for the whole class. Each test builds its own signed-in page, acts
 * on it by clicks, keys or wheel events, and then reads three things: what the page shows, the
 * backend's journal of requests, and whether a password or token still works. Before each test or
 * data row the armed faults and the journal are cleared, but accounts and sessions stay as earlier
 * tests left them. The tests therefore divide the users among themselves, and a fault must be
 * armed before the request it is meant for.
 */
#include "app/offline/fake_active_scope_access.h"
#include "app/screens/account/account_password_field.h"
#include "app/screens/account/other_devices_logout_dialog.h"
#include "app/screens/startup/account_security_page.h"
#include "app/services/account_security_api.h"
#include "app/services/transport/api_request_pipeline.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/memory_secure_store.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/double_press.h"
#include "tests/support/screenshot.h"
#include "tests/unit/pipeline_texts.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using korvi::design::KorviLabel;
using korvi::offline::FakeActiveScopeAccess;
using korvi::platform::MemorySecureStore;
using korvi::services::AccountSecurityApi;
using korvi::services::ApiRequestPipeline;
using korvi::test::DevServer;

namespace {

const QString password = QStringLiteral("Korvi@2026");
// The users are divided by what happens to them: the owner has sessions ended, staff and applicant
// see their changes refused, and only the unaffiliated one really changes the password.
const QString owner = QStringLiteral("07700000001");
const QString staff = QStringLiteral("07700000002");
const QString applicant = QStringLiteral("07700000003");
// After the successful change this user no longer signs in with `password`, so another test must
// not count on it.
const QString unaffiliated = QStringLiteral("07700000004");
const QString profilePath = QStringLiteral("/api/v1/auth/profile");
const QString passwordPath = QStringLiteral("/api/v1/auth/password");
const QString otherDevicesPath = QStringLiteral("/api/v1/auth/logout-other-devices");
// Shown after the backend's 422 answer to a wrong current password. Seeing it proves that the
// form's own checks let the texts through.
const QString wrongCurrentText = QStringLiteral("كلمة المرور الحالية غير صحيحة.");
// An upper limit and not a delay: the waits return as soon as their condition holds.
constexpr int waitMs = 15000;

// Table cells are typed: a literal becomes the QString its column holds.
QString t(const char *text)
{
    return QString::fromUtf8(text);
}

// One account page signed in as a user of the local backend, with the
// password-changed continuation counted.
struct Page
{
    // Scope and store are declared before the page and so destroyed after it, since the page's API
    // client is built on both.
    FakeActiveScopeAccess scope;
    MemorySecureStore store;
    // Raised by a callback that captures `this`, so a fixture must stay where it was built.
    int continued = 0;
    std::unique_ptr<AccountSecurityPage> page;

    // Signs in without the login page: a fresh token is minted and stored before the page exists,
    // because the first profile read already needs it. Each fixture thus adds a session for its
    // user, which matters where sessions are counted.
    Page(DevServer &server, const QString &phone, bool waitForProfile = true)
    {
        store.write(QString::fromLatin1(ApiRequestPipeline::tokenKey), server.mintToken(phone));
        auto api = std::make_unique<AccountSecurityApi>(scope, store);
        // Has to be set before the client is moved into the page, or the first read would not go
        // to the local backend.
        api->setApiBase(QUrl(server.apiUrl()));
        // The continuation finishes at once, so the page is never held up by the application's
        // part.
        page = std::make_unique<AccountSecurityPage>(std::move(api), true, [this]() -> QCoro::Task<> {
            ++continued;
            co_return;
        });
        page->resize(1100, 820);
        page->show();
        if (waitForProfile)
            QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), waitMs);
    }

    // Gives an empty text both when there is no bar and when it is no longer visible, so an empty
    // result means that the user sees no message.
    QString snack() const
    {
        KorviSnackBar *bar = KorviSnackBar::current(page.get());
        return bar != nullptr && bar->isVisible() ? bar->text() : QString();
    }

    // Removes a message left from an earlier step, so that a later wait cannot be satisfied by it.
    void clearSnack() const
    {
        if (KorviSnackBar *bar = KorviSnackBar::current(page.get()))
            bar->dismiss();
    }

    // A missing label and a hidden one both give an empty text. isHidden() looks at the label's
    // own flag, so a label whose parent is not on screen still gives its text.
    QString labelText(const char *name) const
    {
        auto *label = page->findChild<KorviLabel *>(QLatin1String(name));
        return label != nullptr && !label->isHidden() ? label->text() : QString();
    }

    // Puts the texts in directly, without key events; the order of the arguments is that of the
    // fields on the page.
    void fill(const QString &current, const QString &next, const QString &confirmation) const
    {
        page->currentField()->setText(current);
        page->newField()->setText(next);
        page->confirmationField()->setText(confirmation);
    }

    void submit() const { QTest::mouseClick(page->submitButton(), Qt::LeftButton); }

    // Two notches away from the user, 120 each, while the list stands at its top: together they
    // count as a pull, which a single notch does not.
    void pullDown() const
    {
        QWidget *viewport = page->list()->viewport();
        const QPointF at(viewport->width() / 2.0, 40);
        for (int notch = 0; notch < 2; ++notch) {
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        }
    }
};

} // namespace

// The account security page against the local backend: the profile card,
// the form's checks, the server's refusals in the server's order, the
// change itself and the sign-out of other devices.
class TestAccountSecurityPage final : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests of the class, so what one does to an account is still there for the
    // next.
    std::unique_ptr<DevServer> m_server;

    // Counts journal rows since the last clearing. Method and path must both match exactly, so
    // reading and changing under one path stay apart.
    int requests(const QString &method, const QString &path)
    {
        int count = 0;
        for (const QJsonValue &entry : m_server->journal()) {
            const QJsonObject row = entry.toObject();
            count += row.value(QStringLiteral("method")).toString() == method &&
                     row.value(QStringLiteral("path")).toString() == path;
        }
        return count;
    }

    // Makes the backend answer a profile read with status 200 and this user wrapped as {"user":
    // ...}, which allows shapes that the seeded accounts do not have, such as a null role list.
    bool answerProfileWith(const QJsonObject &user)
    {
        const QString body = QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("user"), user}}).toJson(QJsonDocument::Compact));
        return m_server->armFault(
            DevServer::fault(QStringLiteral("GET"), profilePath, QStringLiteral("status"),
                             QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("body"), body}}));
    }

    // Asks the backend itself, past the page, whether a password is accepted. Any status other
    // than 200 counts as no.
    bool canSignIn(const QString &phone, const QString &typed)
    {
        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("phone"), phone},
                                      {QStringLiteral("password"), typed},
                                      {QStringLiteral("device_name"), QStringLiteral("test")}})
                .toJson(QJsonDocument::Compact);
        return m_server
                   ->send("POST", QStringLiteral("/api/v1/auth/login"), body,
                          {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}})
                   .status == 200;
    }

private Q_SLOTS:
    // Theme and keyboard conventions go onto the application before the first page is built. If
    // the server does not come up, Qt Test skips all the tests and reports the server's own error.
    void initTestCase()
    {
        korvi::design::KorviTheme::install(*qApp);
        korvi::ui::installKeyboardConventions(*qApp);
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    // Qt Test calls this before each data row too, so request counts start at zero for every row
    // and an unused fault does not reach the next one.
    void init()
    {
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->clearJournal());
    }

    void showsWhoIsSignedIn()
    {
        Page fixture(*m_server, owner);
        AccountSecurityPage &page = *fixture.page;
        QVERIFY(page.profile().has_value());
        QVERIFY(page.profileCard()->isVisible());
        QCOMPARE(fixture.labelText("korvi-account-name"), QStringLiteral("أحمد كريم العبيدي"));
        QCOMPARE(fixture.labelText("korvi-account-phone"), owner);
        // The backend sends role codes; the card shows their Arabic names after a fixed heading.
        QCOMPARE(fixture.labelText("korvi-account-roles"), QStringLiteral("الصلاحيات: مدير الصيدلية"));
        // The warning stands above everything, always.
        auto *warning = page.findChild<QWidget *>(QStringLiteral("korvi-account-security-warning"));
        QVERIFY(warning != nullptr && warning->isVisible());
        QVERIFY(warning->y() < page.profileCard()->y());
        // The window is made taller for the picture, and the short wait lets the layout follow.
        page.resize(1100, 1000);
        QTest::qWait(50);
        korvi::test::saveScreenshot(&page, QStringLiteral("account-security-page"));
    }

    // An empty `email` column means that the card shows no e-mail line at all, since a hidden
    // label reads as empty text.
    void profileCard_data()
    {
        QTest::addColumn<QJsonObject>("user");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("roles");

        // Two codes, to show that the names are joined by an Arabic comma in the order given.
        const QJsonArray two{QStringLiteral("pharmacy_admin"), QStringLiteral("pharmacy_staff")};
        QTest::newRow("every field") << QJsonObject{{"name", "ليلى"},
                                                    {"phone", "0770"},
                                                    {"email", "l@k.iq"},
                                                    {"roles", two}}
                                     << QStringLiteral("ليلى") << QStringLiteral("l@k.iq")
                                     << QStringLiteral("الصلاحيات: مدير الصيدلية، موظف صيدلية");
        // An empty list, a missing entry (next row) and a null (last row) all read as "not
        // specified".
        QTest::newRow("no roles") << QJsonObject{{"name", "ليلى"}, {"roles", QJsonArray()}}
                                  << QStringLiteral("ليلى") << QString()
                                  << QStringLiteral("الصلاحيات: غير محددة");
        QTest::newRow("empty e-mail")
            << QJsonObject{{"name", "ليلى"}, {"email", ""}} << QStringLiteral("ليلى") << QString()
            << QStringLiteral("الصلاحيات: غير محددة");
        // Without a name the card falls back to the general word for a user.
        QTest::newRow("null e-mail, no name")
            << QJsonObject{{"email", QJsonValue::Null}, {"roles", QJsonValue::Null}}
            << QStringLiteral("مستخدم") << QString() << QStringLiteral("الصلاحيات: غير محددة");
    }

    void profileCard()
    {
        QFETCH(QJsonObject, user);
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, roles);
        // Armed before the page is made, because the fixture returns only after the first read has
        // ended.
        QVERIFY(answerProfileWith(user));
        Page fixture(*m_server, staff);
        QCOMPARE(fixture.labelText("korvi-account-name"), name);
        QCOMPARE(fixture.labelText("korvi-account-email"), email);
        QCOMPARE(fixture.labelText("korvi-account-roles"), roles);
    }

    // A failed first read leaves the page usable without the card; pulling
    // the list down reads the profile again.
    void failedReadThenPullToReload()
    {
        // One armed fault serves one request: nothing clears it below, yet the read started by the
        // pull succeeds.
        QVERIFY(m_server->armFault(DevServer::fault(
            QStringLiteral("GET"), profilePath, QStringLiteral("status"),
            QJsonObject{{QStringLiteral("status"), 500},
                        {QStringLiteral("body"), QStringLiteral("{\"message\":\"الخادم مشغول حالياً.\"}")}})));
        Page fixture(*m_server, staff);
        AccountSecurityPage &page = *fixture.page;
        // The text of the server's answer reaches the user as it stands, even with status 500.
        QCOMPARE(fixture.snack(), QStringLiteral("الخادم مشغول حالياً."));
        QVERIFY(!page.profile().has_value());
        QVERIFY(!page.profileCard()->isVisible());
        // Changing the password does not depend on the profile, so the form stays open to use.
        QVERIFY(page.submitButton()->isVisible() && page.submitButton()->isEnabled());

        fixture.pullDown();
        QTRY_VERIFY_WITH_TIMEOUT(page.profile().has_value() && !page.isLoading(), waitMs);
        QVERIFY(page.profileCard()->isVisible());
        // The failed first read and the one started by the pull.
        QCOMPARE(requests(QStringLiteral("GET"), profilePath), 2);

        // One notch is a scroll, not a pull.
        QWidget *viewport = page.list()->viewport();
        QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        // A pull starts its read at once, showing the progress indicator.
        QVERIFY(!page.isLoading());
        // Still two, so the single notch has asked for nothing.
        QCOMPARE(requests(QStringLiteral("GET"), profilePath), 2);
    }

    // Three typed texts and the error expected under each field, where empty means none. A row
    // with no error at all is expected to reach the server.
    void formChecks_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("currentError");
        QTest::addColumn<QString>("newError");
        QTest::addColumn<QString>("confirmationError");

        const QString required = AccountSecurityPage::currentRequiredText();
        const QString tooShort = AccountSecurityPage::tooShortText();
        const QString mismatch = AccountSecurityPage::mismatchText();
        // A wrong current password wherever the form passes, so that the
        // server refuses and the account keeps its password.
        const QString wrong = QStringLiteral("not-the-password");
        QTest::newRow("empty current")
            << QString() << t("Korvi@2027x") << t("Korvi@2027x") << required << QString() << QString();
        // Three blanks are not an empty field: the form does not trim a password and leaves the
        // judgement to the server.
        QTest::newRow("blank current goes to the server")
            << t("   ") << t("Korvi@2027x") << t("Korvi@2027x") << QString() << QString() << QString();
        // "Abc@123" has 7 characters, one below the minimum. The confirmation matches, so the
        // length is the sole error.
        QTest::newRow("seven characters")
            << wrong << t("Abc@123") << t("Abc@123") << QString() << tooShort << QString();
        // Eight is the lowest length that passes, so together with the row above this pins the
        // limit from both sides.
        QTest::newRow("exactly eight")
            << wrong << t("Abc@1234") << t("Abc@1234") << QString() << QString() << QString();
        // Blanks count as characters, so eight of them satisfy the length check.
        QTest::newRow("eight blanks")
            << wrong << t("        ") << t("        ") << QString() << QString() << QString();
        // The two texts are compared with case: K against k is already a mismatch.
        QTest::newRow("confirmation differs in case")
            << wrong << t("Korvi@2027x") << t("korvi@2027x") << QString() << QString() << mismatch;
        // The confirmation is not trimmed either; one extra blank at the end makes it differ.
        QTest::newRow("confirmation with a trailing space")
            << wrong << t("Korvi@2027x") << t("Korvi@2027x ") << QString() << QString() << mismatch;
        // All three errors appear at once; the check does not stop at the first field that fails.
        QTest::newRow("everything wrong")
            << QString() << t("short") << t("other") << required << tooShort << mismatch;
    }

    // The form is checked only on submit; what passes goes to the server
    // exactly as typed, and its refusal keeps the typed texts.
    void formChecks()
    {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, confirmation);
        QFETCH(QString, currentError);
        QFETCH(QString, newError);
        QFETCH(QString, confirmationError);

        Page fixture(*m_server, staff);
        AccountSecurityPage &page = *fixture.page;
        fixture.fill(current, next, confirmation);
        // Nothing is checked while typing.
        QVERIFY(page.currentError().isEmpty() && page.newError().isEmpty() &&
                page.confirmationError().isEmpty());
        fixture.submit();
        QCOMPARE(page.currentError(), currentError);
        QCOMPARE(page.newError(), newError);
        QCOMPARE(page.confirmationError(), confirmationError);

        // Worked out from the expected errors, which the comparisons above have just shown to be
        // the page's own.
        const bool passes = currentError.isEmpty() && newError.isEmpty() && confirmationError.isEmpty();
        if (!passes) {
            // A change that starts is saving before its request leaves.
            QVERIFY(!page.isSaving());
            // A refusal by the form must stay on the device, so the journal holds no change
            // request.
            QCOMPARE(requests(QStringLiteral("PUT"), passwordPath), 0);
            return;
        }
        // The message and the end of the saving state are awaited one after the other, so the test
        // does not depend on which comes first.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.snack(), wrongCurrentText, waitMs);
        QTRY_VERIFY(!page.isSaving());
        QCOMPARE(requests(QStringLiteral("PUT"), passwordPath), 1);
        // The change must be the newest request: after a refusal the page does not read its
        // profile again, or this entry would be another one.
        const QJsonObject sent = m_server->journal().last().toObject();
        QCOMPARE(sent.value(QStringLiteral("status")).toInt(), 422);
        // The texts are compared as typed, blanks included, so a page that cleaned them up or
        // cleared the form would fail.
        QCOMPARE(page.currentField()->text(), current);
        QCOMPARE(page.newField()->text(), next);
        QCOMPARE(page.confirmationField()->text(), confirmation);
        // A refused change must not hand over to the application.
        QCOMPARE(fixture.continued, 0);
        // The tag is a C string; comparing it with a QByteArray compares the characters and not
        // the addresses. One row is enough for the picture.
        if (QTest::currentDataTag() == QByteArray("exactly eight"))
            korvi::test::saveScreenshot(&page, QStringLiteral("account-security-server-refusal"));
    }

    // Two of the texts are wrong and one is empty, so the three errors stand on the page together
    // and nothing is sent.
    void formChecksScreenshot()
    {
        Page fixture(*m_server, staff);
        fixture.fill(QString(), QStringLiteral("short"), QStringLiteral("other"));
        fixture.page->currentPassword()->visibilityAction()->trigger();
        fixture.submit();
        // The picture is of the three refusals under their fields, the
        // current password shown as asked, and no change under way.
        AccountSecurityPage &page = *fixture.page;
        // The wording is spelled out here, while the table above takes it from the page's own
        // functions; a changed text is noticed in this test.
        QCOMPARE(page.currentError(), QStringLiteral("أدخل كلمة المرور الحالية."));
        QCOMPARE(page.newError(), QStringLiteral("أدخل 8 أحرف على الأقل."));
        QCOMPARE(page.confirmationError(), QStringLiteral("تأكيد كلمة المرور غير مطابق."));
        // The eye was pressed before submitting, so this also shows that a refusal does not hide
        // the password again.
        QCOMPARE(page.currentField()->echoMode(), QLineEdit::Normal);
        QCOMPARE(page.newField()->echoMode(), QLineEdit::Password);
        QVERIFY(!page.isSaving());
        korvi::test::saveScreenshot(fixture.page.get(), QStringLiteral("account-security-form-errors"));
    }

    // An empty `fault` lets the backend judge by itself; otherwise the armed fault answers in its
    // place. `shown` is the full text of the snack bar.
    void serverRefusals_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("shown");

        // The server lists the current password's problems before the new
        // one's; the first text of the first field is what the user reads.
        QTest::newRow("wrong current, new equal to it")
            << t("wrong-password-1") << t("wrong-password-1") << QJsonObject() << wrongCurrentText;
        // The current password is right here, so the complaint about the new one is the first that
        // remains. The form does not make this comparison itself.
        QTest::newRow("new equal to the current")
            << password << password << QJsonObject()
            << QStringLiteral("يجب أن تختلف كلمة المرور الجديدة عن الحالية.");
        QTest::newRow("server error with its message")
            << password << t("Korvi@2027-next")
            << DevServer::fault(
                   QStringLiteral("PUT"), passwordPath, QStringLiteral("status"),
                   QJsonObject{{QStringLiteral("status"), 500},
                               {QStringLiteral("body"), QStringLiteral("{\"message\":\"تعطل مؤقت.\"}")}})
            << QStringLiteral("تعطل مؤقت.");
        // The connection closes without an answer. The page cannot know whether the change was
        // made, so its text says that the write is unconfirmed.
        QTest::newRow("connection lost after sending")
            << password << t("Korvi@2027-next")
            << DevServer::fault(QStringLiteral("PUT"), passwordPath, QStringLiteral("close_before"))
            << korvi::test::pipeline_texts::writeUnconfirmed;
    }

    void serverRefusals()
    {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, shown);
        if (!fault.isEmpty())
            QVERIFY(m_server->armFault(fault));
        Page fixture(*m_server, applicant);
        // The new password serves as its own confirmation, so the form passes it and the refusal
        // comes from the server's side.
        fixture.fill(current, next, next);
        fixture.submit();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.snack(), shown, waitMs);
        QTRY_VERIFY(!fixture.page->isSaving());
        // After every kind of refusal the user can try again with the texts still in place.
        QVERIFY(fixture.page->submitButton()->isEnabled());
        QCOMPARE(fixture.page->newField()->text(), next);
        QCOMPARE(fixture.continued, 0);
        // The password did not change.
        QVERIFY(canSignIn(applicant, password));
    }

    // A message of the page leaves its buttons in reach: in the smallest
    // window (1080 x 680, and less the connection banner) and the usual one
    // the bar stands clear of every button the page shows.
    void theMessageLeavesTheButtonsFree_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1080x680") << QSize(1080, 680);
        // The window's 680 less 48 for the banner leaves 632 for the page.
        QTest::newRow("1080x680 with the banner") << QSize(1080, 632);
        QTest::newRow("1440x900") << QSize(1440, 900);
    }

    void theMessageLeavesTheButtonsFree()
    {
        QFETCH(QSize, size);
        Page fixture(*m_server, applicant);
        fixture.page->resize(size);
        QTRY_COMPARE(fixture.page->size(), size);
        // One text three times passes the form's checks, and the server then refuses it as the
        // current password, which brings up the message.
        fixture.fill(t("wrong-password-1"), t("wrong-password-1"), t("wrong-password-1"));
        fixture.submit();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.snack(), wrongCurrentText, waitMs);
        QTRY_VERIFY(!fixture.page->isSaving());
        KorviSnackBar *bar = KorviSnackBar::current(fixture.page.get());
        // Taken in the page's coordinates, the ones the buttons are mapped into below.
        const QRect barBox = bar->geometry();
        QVERIFY(fixture.page->rect().contains(barBox));
        QAbstractButton *otherDevices = fixture.page->otherDevicesButton();
        // The loop passes over hidden buttons, so without this check a missing button would go
        // unnoticed.
        QVERIFY(otherDevices->isVisible());
        for (QAbstractButton *button : fixture.page->findChildren<QAbstractButton *>()) {
            // The bar's own buttons lie inside it by design and would count as covered.
            if (!button->isVisible() || bar->isAncestorOf(button))
                continue;
            // A button may sit deep inside the scrolled list, where its own position is relative
            // to its parent; mapTo() brings it into the page's coordinates.
            const QRect box(button->mapTo(fixture.page.get(), QPoint(0, 0)), button->size());
            QVERIFY2(!box.intersects(barBox), qPrintable(button->objectName() + u' ' + button->text()));
        }
        korvi::test::saveScreenshot(
            fixture.page.get(),
            QStringLiteral("account-security-message-%1x%2").arg(size.width()).arg(size.height()));
    }

    // While the change runs the button is busy and a second press, by the
    // mouse or by Enter, sends nothing; the sign-out of other devices stays
    // available beside it.
    void oneChangeAtATime_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("keyboard") << true;
    }

    void oneChangeAtATime()
    {
        QFETCH(bool, keyboard);
        // The delay of 600 ms keeps the change running while the checks below look at the busy
        // state. The wrong current password makes sure that the account keeps its own.
        QVERIFY(
            m_server->armFault(DevServer::fault(QStringLiteral("PUT"), passwordPath, QStringLiteral("delay"),
                                                QJsonObject{{QStringLiteral("delay_ms"), 600}})));
        Page fixture(*m_server, staff);
        AccountSecurityPage &page = *fixture.page;
        fixture.fill(QStringLiteral("wrong-password"), QStringLiteral("Korvi@2027x"),
                     QStringLiteral("Korvi@2027x"));
        korvi::test::pressTwice(page.submitButton(), keyboard);
        QVERIFY(page.isSaving());
        QVERIFY(page.submitButton()->isBusy() && !page.submitButton()->isEnabled());
        QVERIFY(page.otherDevicesButton()->isEnabled());
        // click() does nothing on a disabled button. The signal sent next goes past the button, so
        // it tests that the page itself refuses a second start.
        page.submitButton()->click();
        Q_EMIT page.newField()->returnPressed();
        QTRY_VERIFY_WITH_TIMEOUT(!page.isSaving(), waitMs);
        // One request in spite of the two presses, the click and the Enter.
        QCOMPARE(requests(QStringLiteral("PUT"), passwordPath), 1);
        // The button has to come back after the refusal, or the user could not correct the
        // password.
        QVERIFY(!page.submitButton()->isBusy() && page.submitButton()->isEnabled());
    }

    void eyeButtons()
    {
        Page fixture(*m_server, staff);
        AccountSecurityPage &page = *fixture.page;
        QCOMPARE(page.currentField()->echoMode(), QLineEdit::Password);
        QCOMPARE(page.newField()->echoMode(), QLineEdit::Password);
        QCOMPARE(page.confirmationField()->echoMode(), QLineEdit::Password);
        // The confirmation has no eye of its own, because it follows the new password's.
        QVERIFY(page.confirmation()->visibilityAction() == nullptr);

        page.currentPassword()->visibilityAction()->trigger();
        QCOMPARE(page.currentField()->echoMode(), QLineEdit::Normal);
        // The current password's eye leaves the new password hidden.
        QCOMPARE(page.newField()->echoMode(), QLineEdit::Password);

        // The new password's eye shows and hides the confirmation with it.
        page.newPassword()->visibilityAction()->trigger();
        QCOMPARE(page.newField()->echoMode(), QLineEdit::Normal);
        QCOMPARE(page.confirmationField()->echoMode(), QLineEdit::Normal);
        page.newPassword()->visibilityAction()->trigger();
        QCOMPARE(page.newField()->echoMode(), QLineEdit::Password);
        QCOMPARE(page.confirmationField()->echoMode(), QLineEdit::Password);
        // Still shown from its own eye above: toggling the new password twice did not touch it.
        QCOMPARE(page.currentField()->echoMode(), QLineEdit::Normal);
    }

    // The accepted change clears the form for good, reads the profile again,
    // hands over to the application and says so.
    void successfulChange()
    {
        // The one test whose change the backend accepts, with a user that no other test signs in
        // as.
        Page fixture(*m_server, unaffiliated);
        AccountSecurityPage &page = *fixture.page;
        const QString next = QStringLiteral("Korvi@2027-new");
        fixture.fill(password, next, next);
        page.newPassword()->visibilityAction()->trigger();
        fixture.submit();
        // The count must be exactly one: handing over twice would run the application's part
        // again.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.continued == 1, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.snack(), AccountSecurityPage::changedText(), waitMs);
        QVERIFY(!page.isSaving());
        // The first read when the page opened and the second after the change.
        QCOMPARE(requests(QStringLiteral("GET"), profilePath), 2);
        for (QLineEdit *field : {page.currentField(), page.newField(), page.confirmationField()}) {
            QVERIFY(field->text().isEmpty());
            // No undo brings the typed password back.
            QVERIFY(!field->isUndoAvailable());
        }
        // The backend is asked about both passwords: accepting the new one alone would not show
        // that the old one has ended.
        QVERIFY(canSignIn(unaffiliated, next));
        QVERIFY(!canSignIn(unaffiliated, password));
        // The journal keeps no password either.
        const QString journal = QString::fromUtf8(QJsonDocument(m_server->journal()).toJson());
        // The journal is searched as one text, so the password would be found in whatever field it
        // stood.
        QVERIFY(!journal.contains(next));
    }

    // `answer` is what the user does in the dialog and `otherSessions` how many further sessions
    // exist. An empty `shown` means that no request is sent and no message appears.
    void otherDevices_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("otherSessions");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("shown");

        // With one other session present, a request sent in spite of the cancelling would have
        // something to end.
        QTest::newRow("cancel") << t("cancel") << 1 << QJsonObject() << QString();
        QTest::newRow("escape") << t("escape") << 1 << QJsonObject() << QString();
        QTest::newRow("two sessions ended")
            << t("continue") << 2 << QJsonObject() << AccountSecurityPage::sessionsEndedText(2);
        // Zero is a successful answer and is reported like any other count; the text is spelled
        // out here.
        QTest::newRow("none to end") << t("continue") << 0 << QJsonObject()
                                     << QStringLiteral("تم إنهاء 0 جلسة على أجهزة أخرى.");
        // A refusal by the server shows its own message in place of a count.
        QTest::newRow("server refusal")
            << t("continue") << 1
            << DevServer::fault(
                   QStringLiteral("POST"), otherDevicesPath, QStringLiteral("status"),
                   QJsonObject{{QStringLiteral("status"), 429},
                               {QStringLiteral("body"), QStringLiteral("{\"message\":\"محاولات كثيرة.\"}")}})
            << QStringLiteral("محاولات كثيرة.");
    }

    void otherDevices()
    {
        QFETCH(QString, answer);
        QFETCH(int, otherSessions);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, shown);

        // A user of its own, whose every earlier session ends here.
        Page fixture(*m_server, owner);
        // Earlier rows left sessions of this user behind: end them first.
        m_server->send("POST", otherDevicesPath, QByteArrayLiteral("{}"),
                       {{QByteArrayLiteral("Authorization"),
                         QByteArrayLiteral("Bearer ") +
                             fixture.store.read(QString::fromLatin1(ApiRequestPipeline::tokenKey))->toUtf8()},
                        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}});
        // These tokens stand for the other devices. They are minted after the clean-up, so the
        // number of sessions ended is exactly their number: two tokens give the text for 2.
        QList<QString> others;
        for (int i = 0; i < otherSessions; ++i)
            others.append(m_server->mintToken(owner));
        // Armed after the clean-up request, which goes to the same path and would otherwise use
        // the fault up.
        if (!fault.isEmpty())
            QVERIFY(m_server->armFault(fault));
        // Drops the clean-up request from the journal, so that the counts below see the page's
        // requests alone.
        QVERIFY(m_server->clearJournal());
        fixture.clearSnack();

        AccountSecurityPage &page = *fixture.page;
        QTest::mouseClick(page.otherDevicesButton(), Qt::LeftButton);
        // The dialog need not be there the moment the click returns, so the test waits until it is
        // both made and visible.
        QTRY_VERIFY(page.otherDevicesDialog() != nullptr && page.otherDevicesDialog()->isVisible());
        OtherDevicesLogoutDialog *dialog = page.otherDevicesDialog();
        QCOMPARE(dialog->windowTitle(), OtherDevicesLogoutDialog::titleText());
        if (answer == u"cancel")
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        else if (answer == u"escape")
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);

        if (shown.isEmpty()) {
            // The page forgets its dialog once it has closed, and a null pointer is the sign that
            // the answer was taken.
            QTRY_VERIFY(page.otherDevicesDialog() == nullptr);
            // An accepted dialog starts the sign-out at once, its button busy.
            QVERIFY(!page.otherDevicesButton()->isBusy());
            QCOMPARE(requests(QStringLiteral("POST"), otherDevicesPath), 0);
            QVERIFY(fixture.snack().isEmpty());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(fixture.snack(), shown, waitMs);
        // Counted for the refused row too: the page does not repeat the request by itself.
        QCOMPARE(requests(QStringLiteral("POST"), otherDevicesPath), 1);
        QVERIFY(page.otherDevicesButton()->isEnabled());
        // After an armed refusal the backend has ended nothing, so the tokens are tried only where
        // the sign-out went through.
        if (fault.isEmpty()) {
            for (const QString &token : others) {
                const DevServer::Reply reply = m_server->send(
                    "GET", QStringLiteral("/api/v1/auth/me"), {},
                    {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()}});
                // 401 shows that the backend no longer accepts the token, which the message alone
                // would not prove. With no other sessions the loop has nothing to check.
                QCOMPARE(reply.status, 401);
            }
        }
    }

    // At the window's smallest size the form runs below the fold: Tab from
    // the last field walks the buttons under it, and each one the focus
    // reaches is scrolled into view (the next Enter presses what is seen).
    void tabKeepsTheFocusedButtonInView()
    {
        Page p(*m_server, owner);
        // The action does nothing, as the test moves the focus to the sign-out button without
        // pressing it.
        p.page->setSignOut([]() -> QCoro::Task<> { co_return; });
        p.page->resize(1080, 620);
        p.page->activateWindow();
        // Key presses are sent to the widget with the focus, and the application has one only
        // while the window is active.
        QVERIFY(QTest::qWaitForWindowActive(p.page.get()));
        QScrollArea *list = p.page->list();
        // Makes sure that the form really is taller than the view; otherwise every button would be
        // visible without scrolling and the test would prove nothing.
        QVERIFY(list->verticalScrollBar()->maximum() > 0);
        list->verticalScrollBar()->setValue(0);
        p.page->confirmationField()->setFocus(Qt::MouseFocusReason);
        // The order in which Tab must reach them, starting from the confirmation field.
        const QList<QWidget *> buttons{p.page->submitButton(), p.page->otherDevicesButton(),
                                       p.page->signOutButton()};
        for (QWidget *button : buttons) {
            // Sent to whichever widget has the focus at that moment, so each step goes on from
            // where the last one ended.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget(), button);
            // The whole button must lie inside the viewport, in the viewport's coordinates; one
            // cut off at the edge fails.
            QTRY_VERIFY2(list->viewport()->rect().contains(
                             QRect(button->mapTo(list->viewport(), QPoint(0, 0)), button->size())),
                         qPrintable(button->objectName()));
        }
        korvi::test::saveScreenshot(p.page.get(), QStringLiteral("account-security-tab-to-sign-out"));
    }

    void otherDevicesDialogScreenshot()
    {
        Page fixture(*m_server, staff);
        QTest::mouseClick(fixture.page->otherDevicesButton(), Qt::LeftButton);
        QTRY_VERIFY(fixture.page->otherDevicesDialog() != nullptr);
        // A second press raises the open dialog instead of stacking another.
        QPointer<OtherDevicesLogoutDialog> first = fixture.page->otherDevicesDialog();
        fixture.page->otherDevicesButton()->click();
        // The same object as before: a second dialog would have another address, and a closed
        // first one would have left this pointer null.
        QCOMPARE(fixture.page->otherDevicesDialog(), first.data());
        korvi::test::saveScreenshot(first, QStringLiteral("account-security-other-devices-dialog"));
        // Closes the dialog as a cancel would, before the page that opened it is destroyed.
        first->reject();
    }
};

// Supplies main() with the widget application that initTestCase() reaches as qApp.
QTEST_MAIN(TestAccountSecurityPage)
#include "tst_account_security_page.moc"
