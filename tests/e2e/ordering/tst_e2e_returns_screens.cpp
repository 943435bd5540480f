/*
 * Works the returns screens with clicks and key presses and checks the result both on the page and
 * in the DevServer's journal. Control runs from ReturnsPage to the DeliveredOrdersPage chooser and
 * on to ReturnFormPage; a sent form closes itself and the chooser, and the page then loads its
 * list again. The journal shows what really left the client, which is how refusals and double
 * presses are proved to send nothing extra. init() starts a new demo server before each test, so a
 * return sent in one test does not show up in another.
 */
#include "app/screens/ordering/ordering_card_model.h"
#include "app/screens/ordering/return_form_page.h"
#include "app/screens/ordering/returns_page.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/e2e/ordering/order_screens_fixture.h"
#include "tests/support/double_press.h"
#include "tests/support/late_answers.h"
#include "tests/support/screenshot.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using korvi::test::clickCard;
using korvi::test::DevServer;
using korvi::test::OrderScreensDevice;
using korvi::test::requestsTo;
using korvi::test::screenWaitMs;
using korvi::test::snackShows;
using korvi::test::waitForShown;

namespace {

// The list (GET) and a new return (POST) share this path, so journal lookups and faults must name
// the method as well.
const QString returnsPath = QStringLiteral("/api/v1/returns");

// The returns page of the device over a window of its own.
struct ReturnsWindow
{
    ReturnsPage page;

    // Declare it after the device: locals are destroyed in reverse order, so the page is gone
    // before the api it was given.
    explicit ReturnsWindow(OrderScreensDevice &device, QSize size = {1450, 900})
        : page(device.api, true)
    {
        page.resize(size);
        page.show();
    }

    // Runs the event loop until the list is loaded. It returns false when the time is up, which
    // includes a page that ended in the Failed state.
    bool loaded()
    {
        return QTest::qWaitFor([this] { return page.state() == ReturnsPage::State::Loaded; }, screenWaitMs);
    }

    // Presses "طلب مرتجع" and waits for the chooser.
    DeliveredOrdersPage *chooser()
    {
        // The chooser appears after the delivered orders have been fetched, so the click alone is
        // not enough and the wait has to keep events running.
        QTest::mouseClick(page.newReturnButton(), Qt::LeftButton);
        return waitForShown<DeliveredOrdersPage>(&page);
    }
};

// The form of the chooser's first order, with every quantity field set.
ReturnFormPage *openFirstForm(DeliveredOrdersPage *chooser)
{
    // Clicks card 0 and waits for the form it opens. The quantity fields still hold their initial
    // "0", so the caller types both the reason and the quantities.
    clickCard(chooser->findChild<QListView *>(), 0);
    return waitForShown<ReturnFormPage>(chooser);
}

} // namespace

// The returns page against the devserver: the list, the chooser that offers
// only delivered orders, the form's refusals and its whole-number fields,
// what a sent return carries, and a return whose answer never came.
class TestE2eReturnsScreens final : public QObject
{
    Q_OBJECT

private:
    // Replaced before every test; the devices and windows of a test are locals and are gone by
    // then.
    std::unique_ptr<DevServer> m_server;

    // The new server is constructed before the assignment destroys the old one, so the two exist
    // side by side for a moment.
    void restartServer()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

private Q_SLOTS:
    // The theme is installed on the application before the first widget is built, so every page in
    // these tests is created with it.
    void initTestCase() { QVERIFY(korvi::design::KorviTheme::install(*qApp)); }

    void init()
    {
        restartServer();
        QVERIFY(m_server->clearJournal());
    }

    // Destroys objects handed to deleteLater() now, so that pages closed by one test do not linger
    // into the next one.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void aReturnIsSentAndListed()
    {
        OrderScreensDevice device(*m_server);
        ReturnsWindow window(device);
        QVERIFY(window.loaded());
        // Later checks compare with this number plus one, so they do not depend on how many
        // returns the demo data holds.
        const qsizetype before = window.page.returns().size();
        QCOMPARE(window.page.cards()->rowCount(), int(before));
        QVERIFY(window.page.cards()->cards().at(0).body.startsWith(QStringLiteral("الحالة: ")));
        // Gives pending layout and paint events time to run, so the picture shows the finished
        // page.
        QTest::qWait(50);
        korvi::test::saveScreenshot(&window.page, QStringLiteral("returns-list-1450"));

        // A second press while the delivered orders load opens no second chooser.
        QTest::mouseClick(window.page.newReturnButton(), Qt::LeftButton);
        // chooser() makes the second press itself, straight after the one above, while the first
        // request is still open.
        DeliveredOrdersPage *chooser = window.chooser();
        QVERIFY(chooser != nullptr);
        QCOMPARE(chooser->size(), window.page.size());
        // Wait before counting: an answer still on its way could open another chooser later, and a
        // count of 1 taken too early would prove nothing.
        QVERIFY(korvi::test::answersSettled(*m_server, device.scope));
        QCOMPARE(window.page.findChildren<DeliveredOrdersPage *>().size(), 1);
        QCOMPARE(chooser->orders().size(), 3);
        for (const QJsonObject &order : chooser->orders())
            QCOMPARE(order[QStringLiteral("status")].toString(), QStringLiteral("delivered"));

        ReturnFormPage *form = openFirstForm(chooser);
        QVERIFY(form != nullptr);
        const QJsonObject order = chooser->orders().at(0);
        const QJsonArray lines = order[QStringLiteral("items")].toArray();
        QCOMPARE(form->windowTitle(),
                 QStringLiteral("مرتجع ") + order[QStringLiteral("order_number")].toString());
        // The form has one quantity field for each order line, and quantityField() finds it by the
        // line's id, not by its position.
        QCOMPARE(form->quantityFieldCount(), int(lines.size()));
        const qint64 firstLine = lines[0][QStringLiteral("id")].toInteger();
        QCOMPARE(form->quantityField(firstLine)->text(), QStringLiteral("0"));

        // A four-character reason is refused even with a quantity.
        form->reasonField()->setPlainText(QStringLiteral(" تالف "));
        // The reason is 6 characters as typed and 4 without its two outer spaces. The quantity is
        // valid here, so the refusal can come only from the reason.
        form->quantityField(firstLine)->setText(QStringLiteral("1"));
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QVERIFY(snackShows(form, ReturnFormPage::refusedText()));
        // Quantities that are no whole number above 0 count as nothing.
        form->reasonField()->setPlainText(QStringLiteral("عبوات تالفة عند الاستلام"));
        // The reason is long enough from here on, which leaves the quantity as the sole ground for
        // refusal.
        for (const QString &typed : {QStringLiteral("-1"), QStringLiteral("1.5"), QStringLiteral("abc")}) {
            form->quantityField(firstLine)->setText(typed);
            // items() reflects the field's present text, so each typed value can be checked
            // without pressing the button.
            QVERIFY(form->items().isEmpty());
        }
        // The field still holds "abc" from the last round, so the form is submitted with no items.
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QVERIFY(snackShows(form, ReturnFormPage::refusedText()));
        // Both refusals were decided in the form: nothing was posted.
        QVERIFY(requestsTo(*m_server, "POST", returnsPath).isEmpty());

        form->quantityField(firstLine)->setText(QStringLiteral("2"));
        QTest::qWait(50);
        korvi::test::saveScreenshot(form, QStringLiteral("return-form-1450"));
        form->resize(1080, 680);
        QTest::qWait(50);
        korvi::test::saveScreenshot(form, QStringLiteral("return-form-1080"));
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);

        // Both pages close; the list shows the new return.
        QVERIFY(snackShows(&window.page, ReturnFormPage::sentText()));
        // findChildren() also returns hidden widgets, so an empty result means the chooser was
        // destroyed and not just closed.
        QVERIFY(QTest::qWaitFor([&] { return window.page.findChildren<DeliveredOrdersPage *>().isEmpty(); },
                                screenWaitMs));
        // The list is fetched again after the pages close, so the new row arrives with a delay and
        // has to be waited for.
        QVERIFY(QTest::qWaitFor([&] { return window.page.returns().size() == before + 1; }, screenWaitMs));
        QCOMPARE(window.page.state(), ReturnsPage::State::Loaded);

        const QList<QJsonObject> posts = requestsTo(*m_server, "POST", returnsPath);
        QCOMPARE(posts.size(), 1);
        // The journal keeps the body as text, so it is parsed again before its fields are
        // compared.
        const QJsonObject body =
            QJsonDocument::fromJson(posts[0][QStringLiteral("body")].toString().toUtf8()).object();
        QCOMPARE(body[QStringLiteral("order_id")].toInteger(), order[QStringLiteral("id")].toInteger());
        QCOMPARE(body[QStringLiteral("reason")].toString(), QStringLiteral("عبوات تالفة عند الاستلام"));
        const QJsonArray items = body[QStringLiteral("items")].toArray();
        // A line left at its initial "0" must not be sent, so just the one line given a quantity
        // appears.
        QCOMPARE(items.size(), 1);
        for (const QJsonValue &item : items) {
            // Nothing in this test chose a condition: "sealed" is what the form sends by itself.
            QCOMPARE(item[QStringLiteral("condition")].toString(), QStringLiteral("sealed"));
            QCOMPARE(item[QStringLiteral("order_item_id")].toInteger(), firstLine);
            QCOMPARE(item[QStringLiteral("quantity")].toInteger(), 2);
        }
    }

    // A double press on "send" sends one return: the button is busy from its
    // first press until the answer.
    void aDoublePressSendsOneReturn_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("keyboard") << true;
    }

    void aDoublePressSendsOneReturn()
    {
        QFETCH(bool, keyboard);
        OrderScreensDevice device(*m_server);
        ReturnsWindow window(device);
        QVERIFY(window.loaded());
        const qsizetype before = window.page.returns().size();
        DeliveredOrdersPage *chooser = window.chooser();
        QVERIFY(chooser != nullptr);
        ReturnFormPage *form = openFirstForm(chooser);
        QVERIFY(form != nullptr);
        // openFirstForm() opened order 0, so the line id has to come from that same order for
        // quantityField() to find the field.
        const qint64 firstLine =
            chooser->orders().at(0)[QStringLiteral("items")].toArray()[0][QStringLiteral("id")].toInteger();
        form->reasonField()->setPlainText(QStringLiteral("عبوات تالفة عند الاستلام"));
        form->quantityField(firstLine)->setText(QStringLiteral("1"));
        // Both presses go to the button with no wait for the answer in this test, so the second
        // one meets the button while the first send is under way.
        korvi::test::pressTwice(form->submitButton(), keyboard, Qt::Key_Space);
        QVERIFY(snackShows(&window.page, ReturnFormPage::sentText()));
        QVERIFY(QTest::qWaitFor([&] { return window.page.returns().size() == before + 1; }, screenWaitMs));
        // Counted after the list has grown, by which time a second POST would have reached the
        // journal too.
        QCOMPARE(requestsTo(*m_server, "POST", returnsPath).size(), 1);
    }

    // The chooser from the keyboard: it opens with its first order current
    // and the focus on its list; the arrows move, Enter or Space opens the
    // form of the order they rest on, and nothing is sent by opening it.
    void aDeliveredOrderOpensFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    void aDeliveredOrderOpensFromTheKeyboard()
    {
        QFETCH(int, key);
        OrderScreensDevice device(*m_server);
        ReturnsWindow window(device, {1080, 680});
        QVERIFY(window.loaded());
        DeliveredOrdersPage *chooser = window.chooser();
        QVERIFY(chooser != nullptr);
        // The Down key needs a second order to move to.
        QVERIFY(chooser->orders().size() > 1);
        auto *list = chooser->findChild<QListView *>(QStringLiteral("korvi-delivered-orders-list"));
        QVERIFY(list != nullptr);
        // focusWidget() names the child that has or would get the focus, so the check does not
        // need the window to be active.
        QCOMPARE(chooser->focusWidget(), list);
        QCOMPARE(list->currentIndex().row(), 0);
        // Moves from row 0 to row 1, which is why the form's title is compared with orders().at(1)
        // below.
        QTest::keyClick(list, Qt::Key_Down);
        // The picture would be the same for both keys, so one row saves it.
        if (key == Qt::Key_Return) {
            QTest::qWait(50);
            korvi::test::saveScreenshot(chooser, QStringLiteral("returns-chooser-current"));
        }
        QTest::keyClick(list, Qt::Key(key));
        auto *form = waitForShown<ReturnFormPage>(chooser);
        QVERIFY(form != nullptr);
        QCOMPARE(form->windowTitle(), QStringLiteral("مرتجع ") +
                                          chooser->orders().at(1)[QStringLiteral("order_number")].toString());
        // The form was opened from the chooser, so it is closed first and the chooser after it.
        form->reject();
        chooser->reject();
        QVERIFY(window.loaded());
        QVERIFY(requestsTo(*m_server, "POST", returnsPath).isEmpty());
    }

    void closingTheChooserReloadsTheList()
    {
        OrderScreensDevice device(*m_server);
        ReturnsWindow window(device, {1080, 680});
        QVERIFY(window.loaded());
        QTest::qWait(50);
        korvi::test::saveScreenshot(&window.page, QStringLiteral("returns-list-1080"));
        DeliveredOrdersPage *chooser = window.chooser();
        QVERIFY(chooser != nullptr);
        // Drops the GET of the first load from the journal, so the single GET awaited below can
        // only be the reload caused by closing the chooser.
        QVERIFY(m_server->clearJournal());
        chooser->reject();
        QVERIFY(QTest::qWaitFor([&] { return requestsTo(*m_server, "GET", returnsPath).size() == 1; },
                                screenWaitMs));
        QVERIFY(window.loaded());
        QVERIFY(requestsTo(*m_server, "POST", returnsPath).isEmpty());
    }

    void aReturnWhoseAnswerNeverCame()
    {
        OrderScreensDevice device(*m_server);
        ReturnsWindow window(device);
        QVERIFY(window.loaded());
        ReturnFormPage *form = openFirstForm(window.chooser());
        QVERIFY(form != nullptr);
        form->reasonField()->setPlainText(QStringLiteral("كمية زائدة عن الطلب"));
        // The chooser is not kept here, so no line id is at hand; the form's first line edit
        // serves as the quantity field.
        form->findChildren<QLineEdit *>().first()->setText(QStringLiteral("1"));
        // The fault matches POST, so list requests on the same path are still answered.
        // "apply_then_close" stores the return and then drops the connection.
        QVERIFY(m_server->armFault(DevServer::fault("POST", returnsPath, "apply_then_close")));
        QVERIFY(m_server->clearJournal());
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QVERIFY(snackShows(form, korvi::test::uncertainWriteText()));
        // The form keeps what was entered and sends nothing again.
        QVERIFY(form->isVisible());
        // The form is usable again, so sending once more is left to the user, who may first look
        // whether the return is already listed.
        QVERIFY(!form->isBusy());
        QCOMPARE(form->reasonField()->toPlainText(), QStringLiteral("كمية زائدة عن الطلب"));
        // The client said the answer never came: its write has ended, and a
        // retry it made would have been made before that.
        QCOMPARE(requestsTo(*m_server, "POST", returnsPath).size(), 1);
    }

    void aFailedListShowsItsText()
    {
        OrderScreensDevice device(*m_server);
        // Set before the window is built, so that the page's very first load already fails.
        device.scope.setServerKnownUnavailable(true);
        ReturnsWindow window(device);
        QVERIFY(
            QTest::qWaitFor([&] { return window.page.state() == ReturnsPage::State::Failed; }, screenWaitMs));
        QCOMPARE(window.page.failureText(),
                 QStringLiteral("الخادم غير متاح حالياً. أعد المحاولة بعد عودة الاتصال."));
        // The delivered orders cannot load either: a snack bar, no chooser.
        QTest::mouseClick(window.page.newReturnButton(), Qt::LeftButton);
        // The press reports the same text as the failed list, this time in a snack bar on the
        // page.
        QVERIFY(snackShows(&window.page,
                           QStringLiteral("الخادم غير متاح حالياً. أعد المحاولة بعد عودة الاتصال.")));
        QVERIFY(window.page.findChildren<DeliveredOrdersPage *>().isEmpty());
    }
};

// These tests show widgets, so they need the full QApplication that this macro creates.
QTEST_MAIN(TestE2eReturnsScreens)
#include "tst_e2e_returns_screens.moc"
