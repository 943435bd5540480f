/*
 * Drives the pharmacy's order screens as a user would, with clicks on real widgets, and checks
 * what reached a devserver running with demo data. Each test builds a device on the shared server,
 * opens the list page or a detail window, waits in the event loop for a state or a snack text,
 * then reads the server's journal to count requests. The free helpers pick an order by status and
 * count list reads; the window helper opens one detail and answers its questions. The server
 * outlives a single test, so tests that write start a fresh one before building their device, and
 * counts hold only from the last clearing of the journal.
 */
#include "app/screens/ordering/order_issue_report_dialog.h"
#include "app/screens/ordering/ordering_card_model.h"
#include "app/screens/ordering/pharmacy_order_detail_page.h"
#include "app/screens/ordering/pharmacy_orders_page.h"
#include "app/screens/sales/desktop_pos_dialogs.h"
#include "app/screens/shell/korvi_module_page_registry.h"
#include "app/screens/shell/korvi_module_pages.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_question_dialog.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/e2e/ordering/order_screens_fixture.h"
#include "tests/support/late_answers.h"
#include "tests/support/screenshot.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

using korvi::test::clickCard;
using korvi::test::DevServer;
using korvi::test::OrderScreensDevice;
using korvi::test::requestsTo;
using korvi::test::screenWaitMs;
using korvi::test::snackShows;
using korvi::test::waitForShown;

namespace {

// Used both as a prefix, which also matches the requests for one order below it, and as an exact
// path for the list alone.
const QString ordersPath = QStringLiteral("/api/v1/orders");

// The first order of the first pharmacy in this status (after `skip` such).
qint64 orderIn(DevServer &server, const QString &status, int skip = 0)
{
    // Asks the server directly, past the client under test, so the lookup works whatever state the
    // screens are in. It only sends GETs and so can't disturb the counts of POSTs.
    const QByteArray bearer = "Bearer " + server.mintToken(QStringLiteral("07700000001")).toUtf8();
    // Five pages are an upper bound: the 26 demo orders fill two. A page without orders gives an
    // empty array and the loop passes over it.
    for (int page = 1; page <= 5; ++page) {
        const QJsonArray orders =
            server
                .send("GET",
                      QStringLiteral(
                          "/api/v1/orders?organization_type=pharmacy&organization_id=1&pharmacy_id=1&page=%1")
                          .arg(page),
                      {}, {{"Authorization", bearer}})
                .json()[QStringLiteral("data")]
                .toArray();
        for (const QJsonValue &order : orders) {
            // The skip counter falls only on a matching order, because && stops at a wrong status.
            // With skip 1, the first match compares 1 with 0 and leaves 0, and the second match is
            // returned.
            if (order[QStringLiteral("status")].toString() == status && skip-- == 0)
                return order[QStringLiteral("id")].toInteger();
        }
    }
    // No order on the pages read has this status, or fewer than skip + 1 have it.
    return 0;
}

// The reads of the order list itself (not of one order).
qsizetype listReads(DevServer &server)
{
    qsizetype count = 0;
    // requestsTo matches by prefix, so reads of one order come back too; the exact comparison
    // drops them.
    for (const QJsonObject &request : requestsTo(server, "GET", ordersPath))
        count += request[QStringLiteral("path")].toString() == ordersPath ? 1 : 0;
    return count;
}

// A window with one order's detail open over it.
struct DetailWindow
{
    QWidget host;
    // A child of the host, which deletes it at the latest. It also deletes itself on close, so
    // this pointer must not be used once the detail has been closed.
    PharmacyOrderDetailPage *detail = nullptr;

    // The size is that of the host window. The constructor returns while the order is still being
    // read, so call loaded() before looking at buttons or texts.
    DetailWindow(std::shared_ptr<korvi::services::PharmacyApi> api, qint64 orderId, QSize size = {1450, 900})
    {
        host.resize(size);
        host.show();
        detail = new PharmacyOrderDetailPage(orderId, std::move(api), &host);
        detail->setAttribute(Qt::WA_DeleteOnClose);
        detail->open();
    }

    bool loaded()
    {
        // The order and its receipt have separate states, and the buttons depend on both. A failed
        // load ends the wait as well: true means that nothing is loading any more, not that it
        // worked, so tests that care compare the state afterwards.
        return QTest::qWaitFor(
            [this] {
                return detail->state() != PharmacyOrderDetailPage::State::Loading &&
                       detail->receiptState() != PharmacyOrderDetailPage::ReceiptState::Loading;
            },
            screenWaitMs);
    }

    // Answers the open yes-or-no question with its yes button.
    bool answerYes()
    {
        // Returns once the click is made, not once the write has ended. Callers wait for the snack
        // text or a new state before they count requests.
        auto *question = waitForShown<KorviQuestionDialog>(detail);
        if (question == nullptr)
            return false;
        QTest::mouseClick(question->yesButton(), Qt::LeftButton);
        return true;
    }
};

// A picture file of the given size.
QString pictureFile(const QTemporaryDir &dir, int width, int height)
{
    // The file lives only as long as the caller's temporary directory. Its name is Arabic, so the
    // photo's path is not plain ASCII on its way through the client.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x2a, 0x7f, 0x7a));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("شحنة.png"));
    image.save(path, "PNG");
    return path;
}

} // namespace

// The orders page and an order's detail against the devserver: the list
// over the server's pages, chips that filter without a request, the
// detail's actions by status (cancel, delivery code, receipt confirmation,
// the problem report with a scaled photo), and writes that are refused
// unsent or whose answer never came.
class TestE2eOrderScreens final : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests. A device takes its token and address from the server it is built on, so
    // after a restart a new device is needed.
    std::unique_ptr<DevServer> m_server;

    void restartServer()
    {
        // A new server brings back the demo orders and an empty record of received reports. Tests
        // that cancel or confirm need this, as their orders would otherwise already be used up.
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once before the first test, so that every widget the tests create gets the theme
        // and the keyboard conventions.
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        korvi::ui::installKeyboardConventions(*qApp);
        restartServer();
    }

    void init()
    {
        // Drops faults and journal entries left by the test before, but not changes to orders:
        // those go only with a restart.
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->clearJournal());
    }

    // Objects handed to deleteLater() are destroyed here, after each test, so that no closed
    // dialog lives on into the next one.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void theShellRegistersBothPages()
    {
        QVERIFY(KorviModulePages::standard().contains(QStringLiteral("orders")));
        QVERIFY(KorviModulePages::standard().contains(QStringLiteral("returns")));
    }

    void listAcrossPagesAndChipsWithoutRequests()
    {
        // Uses the server as it stands, without a restart, so the counts below hold only while no
        // earlier test has written to it. One cancelled order would leave 3 submitted ones instead
        // of 4.
        OrderScreensDevice device(*m_server);
        PharmacyOrdersPage page(true, device.api);
        page.resize(1450, 900);
        page.show();
        // Waits for the end of loading rather than for success, so a failed load shows up at once
        // in the comparison below instead of after the full timeout.
        QVERIFY(QTest::qWaitFor([&] { return page.state() != PharmacyOrdersPage::State::Loading; },
                                screenWaitMs));
        QCOMPARE(page.state(), PharmacyOrdersPage::State::Loaded);
        // 26 demo orders over pages of 20.
        QCOMPARE(page.visibleOrders().size(), 26);
        QCOMPARE(page.cards()->rowCount(), 26);
        // The first read brings 20 orders and the second the other 6.
        QCOMPARE(listReads(*m_server), 2);
        QTest::qWait(50);
        korvi::test::saveScreenshot(&page, QStringLiteral("orders-list-1450"));

        // Cleared so that the zero further down covers the chip presses alone.
        QVERIFY(m_server->clearJournal());
        QTest::mouseClick(page.chip(QStringLiteral("out_for_delivery")), Qt::LeftButton);
        QCOMPARE(page.filter(), QStringLiteral("out_for_delivery"));
        // Compared right after the click with no wait: the filter has to work at once on the
        // orders already held.
        QCOMPARE(page.cards()->rowCount(), 3);
        for (const OrderingCard &card : page.cards()->cards())
            QVERIFY2(card.body.contains(QStringLiteral("خرج للتوصيل")), qPrintable(card.body));
        // The cards show the Arabic label and the orders keep the server's status word, so both
        // sides of the filter are checked.
        for (const QJsonObject &order : page.visibleOrders())
            QCOMPARE(order[QStringLiteral("status")].toString(), QStringLiteral("out_for_delivery"));
        QTest::mouseClick(page.chip(QStringLiteral("submitted")), Qt::LeftButton);
        QCOMPARE(page.cards()->rowCount(), 4);
        QTest::mouseClick(page.chip(QStringLiteral("delivered")), Qt::LeftButton);
        QCOMPARE(page.cards()->rowCount(), 3);
        QTest::mouseClick(page.chip(QStringLiteral("all")), Qt::LeftButton);
        QCOMPARE(page.cards()->rowCount(), 26);
        // Four chips were pressed, "all" among them, and none of them read the list again.
        QCOMPARE(listReads(*m_server), 0);

        page.resize(1080, 680);
        QTest::mouseClick(page.chip(QStringLiteral("preparing")), Qt::LeftButton);
        QTest::qWait(50);
        korvi::test::saveScreenshot(&page, QStringLiteral("orders-list-1080"));

        // The chip stays across a reload.
        auto reload = page.refresh();
        QVERIFY(
            QTest::qWaitFor([&] { return page.state() == PharmacyOrdersPage::State::Loaded; }, screenWaitMs));
        QCOMPARE(page.filter(), QStringLiteral("preparing"));
        QCOMPARE(page.cards()->rowCount(), 3);
    }

    void closingADetailReloadsTheList()
    {
        OrderScreensDevice device(*m_server);
        PharmacyOrdersPage page(true, device.api);
        page.resize(1450, 900);
        page.show();
        QVERIFY(
            QTest::qWaitFor([&] { return page.state() == PharmacyOrdersPage::State::Loaded; }, screenWaitMs));
        page.setFilter(QStringLiteral("delivered"));
        // The two reads of the first load are removed, so the counts below start from zero.
        QVERIFY(m_server->clearJournal());
        clickCard(page.list(), 0);
        auto *detail = waitForShown<PharmacyOrderDetailPage>(&page);
        QVERIFY(detail != nullptr);
        QCOMPARE(detail->size(), page.window()->size());
        QVERIFY(QTest::qWaitFor([&] { return detail->state() == PharmacyOrderDetailPage::State::Loaded; },
                                screenWaitMs));
        // The card row and visibleOrders() must share one order under a filter, or a click would
        // open a different order from the one shown.
        QCOMPARE(detail->order()[QStringLiteral("id")].toInteger(),
                 page.visibleOrders().at(0)["id"].toInteger());
        QCOMPARE(listReads(*m_server), 0);
        detail->reject();
        // The reload reads both pages again although only delivered orders are shown, since the
        // filter is applied in the client and not by the server.
        QVERIFY(QTest::qWaitFor([&] { return listReads(*m_server) == 2; }, screenWaitMs));
        // The journal can hold the second request before the page has handled its answer, so the
        // state is waited for separately.
        QVERIFY(
            QTest::qWaitFor([&] { return page.state() == PharmacyOrdersPage::State::Loaded; }, screenWaitMs));
        QCOMPARE(page.filter(), QStringLiteral("delivered"));
    }

    void actionsFollowTheStatus()
    {
        // This test cancels an order, so it starts from fresh demo data. Each block below closes
        // its window before the next one opens, and all share the one device.
        restartServer();
        OrderScreensDevice device(*m_server);
        {
            // A confirmed order offers nothing.
            DetailWindow window(device.api, orderIn(*m_server, QStringLiteral("confirmed")));
            QVERIFY(window.loaded());
            QCOMPARE(window.detail->summaryLines().at(0), QStringLiteral("الحالة: مؤكد"));
            QVERIFY(window.detail->cancelButton() == nullptr);
            QVERIFY(window.detail->deliveryCodeButton() == nullptr);
            QCOMPARE(window.detail->receiptState(), PharmacyOrderDetailPage::ReceiptState::None);
        }
        {
            // A submitted order is cancelled after the question and loses its button.
            const qint64 submitted = orderIn(*m_server, QStringLiteral("submitted"));
            DetailWindow window(device.api, submitted);
            QVERIFY(window.loaded());
            QVERIFY(window.detail->cancelButton() != nullptr);
            // "رجوع" sends nothing.
            QTest::mouseClick(window.detail->cancelButton(), Qt::LeftButton);
            auto *question = waitForShown<KorviQuestionDialog>(window.detail);
            QVERIFY(question != nullptr);
            QCOMPARE(question->windowTitle(), QStringLiteral("إلغاء الطلب"));
            QTest::mouseClick(question->noButton(), Qt::LeftButton);
            // A request still on its way would be absent from the journal, so the empty result
            // below means something only after this wait.
            QVERIFY(korvi::test::answersSettled(*m_server, device.scope));
            QVERIFY(requestsTo(*m_server, "POST", ordersPath).isEmpty());

            QTest::mouseClick(window.detail->cancelButton(), Qt::LeftButton);
            QVERIFY(window.answerYes());
            QVERIFY(snackShows(window.detail, QStringLiteral("تم إلغاء الطلب.")));
            // The snack can show while the detail still holds the old order. Loaded alone would
            // match that old state, so the new status is waited for too.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return window.detail->state() == PharmacyOrderDetailPage::State::Loaded &&
                           window.detail->order()[QStringLiteral("status")] == QJsonValue("cancelled");
                },
                screenWaitMs));
            QVERIFY(window.detail->cancelButton() == nullptr);
            // Covers both rounds: the dismissed question sent nothing and the accepted one sent a
            // single request.
            QCOMPARE(requestsTo(*m_server, "POST", ordersPath).size(), 1);
        }
        {
            // The delivery code is asked again at each press.
            DetailWindow window(device.api, orderIn(*m_server, QStringLiteral("out_for_delivery")));
            QVERIFY(window.loaded());
            QVERIFY(window.detail->cancelButton() == nullptr);
            // Opening the detail reads the order with GETs under the same path; without this they
            // would count as reads of the code.
            QVERIFY(m_server->clearJournal());
            for (int press = 1; press <= 2; ++press) {
                QTest::mouseClick(window.detail->deliveryCodeButton(), Qt::LeftButton);
                // A second press while the code loads is ignored.
                QTest::mouseClick(window.detail->deliveryCodeButton(), Qt::LeftButton);
                QDialog *dialog = nullptr;
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        dialog =
                            window.detail->findChild<QDialog *>(QStringLiteral("korvi-delivery-code-dialog"));
                        return dialog != nullptr && dialog->isVisible();
                    },
                    screenWaitMs));
                auto *code = dialog->findChild<QLabel *>(QStringLiteral("korvi-delivery-code"));
                QVERIFY(code != nullptr);
                QVERIFY(!code->text().isEmpty());
                // The label can also say that the code is not available, so a text that isn't
                // empty doesn't yet prove that a code came.
                QVERIFY(code->text() != QStringLiteral("غير متاح"));
                // Two clicks in each round make one read: the total is 1 after the first round and
                // 2 after the second, so an earlier code is not reused.
                QCOMPARE(requestsTo(*m_server, "GET", ordersPath).size(), press);
                QTest::mouseClick(
                    dialog->findChild<QPushButton *>(QStringLiteral("korvi-delivery-code-close")),
                    Qt::LeftButton);
                // Waits until the dialog is destroyed, not just hidden. Otherwise the search by
                // name in the next round could find the old dialog.
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        return window.detail->findChild<QDialog *>(
                                   QStringLiteral("korvi-delivery-code-dialog")) == nullptr;
                    },
                    screenWaitMs));
            }
        }
    }

    // A double click asks once and writes once: the button is busy from its
    // first press until the answer.
    void aDoublePressWritesOnce_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("confirm the receipt") << QStringLiteral("confirm");
        QTest::newRow("cancel the order") << QStringLiteral("cancel");
    }

    void aDoublePressWritesOnce()
    {
        QFETCH(QString, action);
        // The action decides the order as well as the button: confirming needs a delivered order,
        // cancelling a submitted one.
        const bool confirm = action == u"confirm";
        restartServer();
        OrderScreensDevice device(*m_server);
        DetailWindow window(device.api, orderIn(*m_server, confirm ? QStringLiteral("delivered")
                                                                   : QStringLiteral("submitted")));
        QVERIFY(window.loaded());
        QPushButton *button = confirm ? window.detail->confirmButton() : window.detail->cancelButton();
        QVERIFY(button != nullptr);
        QVERIFY(m_server->clearJournal());
        // The second press comes before the question takes the window.
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        // Gives a second question, if one were queued, the chance to show before the visible ones
        // are counted.
        QCoreApplication::processEvents();
        int questions = 0;
        for (KorviQuestionDialog *question : window.detail->findChildren<KorviQuestionDialog *>())
            questions += question->isVisible() ? 1 : 0;
        QCOMPARE(questions, 1);
        QVERIFY(window.answerYes());
        QVERIFY(snackShows(window.detail, confirm ? QStringLiteral("تم توثيق تأكيد الاستلام.")
                                                  : QStringLiteral("تم إلغاء الطلب.")));
        QVERIFY(QTest::qWaitFor(
            [&] { return window.detail->state() == PharmacyOrderDetailPage::State::Loaded; }, screenWaitMs));
        QCOMPARE(requestsTo(*m_server, "POST", ordersPath).size(), 1);
    }

    // Dismissing the question leaves the buttons ready for the next press.
    void aDismissedQuestionFreesTheButtons()
    {
        restartServer();
        OrderScreensDevice device(*m_server);
        DetailWindow window(device.api, orderIn(*m_server, QStringLiteral("delivered")));
        QVERIFY(window.loaded());
        QTest::mouseClick(window.detail->confirmButton(), Qt::LeftButton);
        // Both buttons are locked from the press on, before the question is answered, so a report
        // can't be started beside a confirmation.
        QVERIFY(!window.detail->confirmButton()->isEnabled());
        QVERIFY(!window.detail->reportButton()->isEnabled());
        auto *question = waitForShown<KorviQuestionDialog>(window.detail);
        QVERIFY(question != nullptr);
        QTest::mouseClick(question->noButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return window.detail->confirmButton()->isEnabled(); }, screenWaitMs));
        // Checked without a further wait: both buttons have to come back together.
        QVERIFY(window.detail->reportButton()->isEnabled());
        QVERIFY(requestsTo(*m_server, "POST", ordersPath).isEmpty());
    }

    void receiptConfirmed()
    {
        restartServer();
        OrderScreensDevice device(*m_server);
        DetailWindow window(device.api, orderIn(*m_server, QStringLiteral("delivered")));
        QVERIFY(window.loaded());
        QCOMPARE(window.detail->receiptState(), PharmacyOrderDetailPage::ReceiptState::Open);
        // The cast is needed because QCOMPARE wants the same type on both sides, and an array's
        // size is not an int.
        QCOMPARE(window.detail->lines()->rowCount(), int(window.detail->order()["items"].toArray().size()));
        QTest::qWait(50);
        korvi::test::saveScreenshot(window.detail, QStringLiteral("order-detail-delivered-1450"));
        QTest::mouseClick(window.detail->confirmButton(), Qt::LeftButton);
        QVERIFY(window.answerYes());
        QVERIFY(snackShows(window.detail, QStringLiteral("تم توثيق تأكيد الاستلام.")));
        QVERIFY(QTest::qWaitFor(
            [&] { return window.detail->receiptState() == PharmacyOrderDetailPage::ReceiptState::Recorded; },
            screenWaitMs));
        QVERIFY(window.detail->receiptText().contains(QStringLiteral("تم توثيق الاستلام دون ملاحظات")));
        QVERIFY(window.detail->confirmButton() == nullptr);
        QVERIFY(window.detail->reportButton() == nullptr);
        // Asks the server what it stored, so the test doesn't rest on the client's own texts. One
        // entry is expected because the server was started for this test.
        const QJsonArray received = m_server->send("GET", QStringLiteral("/__test/ordering"))
                                        .json()[QStringLiteral("data")]
                                        .toArray();
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0][QStringLiteral("status")].toString(), QStringLiteral("accepted"));
        window.host.resize(1080, 680);
        window.detail->resize(1080, 680);
        QTest::qWait(50);
        korvi::test::saveScreenshot(window.detail, QStringLiteral("order-detail-accepted-1080"));
    }

    void problemReportWithAScaledPhoto()
    {
        restartServer();
        OrderScreensDevice device(*m_server);
        // Skips one match and so takes the second delivered order.
        const qint64 orderId = orderIn(*m_server, QStringLiteral("delivered"), 1);
        DetailWindow window(device.api, orderId);
        QTemporaryDir pictures;
        const QString picture = pictureFile(pictures, 3000, 2000);
        int picks = 0;
        // Stands in for the file chooser and must be set before the photo button is pressed. The
        // future is already finished, so no dialog waits for a user.
        window.detail->setPhotoPicker([&](QWidget *) {
            ++picks;
            return QtFuture::makeReadyFuture(std::optional<QString>(picture));
        });
        QVERIFY(window.loaded());
        QVERIFY(m_server->clearJournal());
        QTest::mouseClick(window.detail->reportButton(), Qt::LeftButton);
        auto *sheet = waitForShown<OrderIssueReportDialog>(window.detail);
        QVERIFY(sheet != nullptr);
        QCOMPARE(sheet->issueType(), QStringLiteral("missing_items"));

        // Four letters with spaces around them are refused; nothing is sent.
        sheet->notesField()->setPlainText(QStringLiteral("  نقص  "));
        QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);
        QCOMPARE(sheet->notesError(), OrderIssueReportDialog::notesTooShortText());
        QVERIFY(sheet->isVisible());

        QTest::mouseClick(sheet->photoButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return sheet->photoPath().has_value(); }, screenWaitMs));
        QCOMPARE(sheet->photoButton()->text(), QStringLiteral("تم إرفاق صورة"));
        QCOMPARE(picks, 1);
        // Moves from the preselected missing_items to the second entry, which must arrive at the
        // server as damaged_items.
        sheet->typeBox()->setCurrentIndex(1);
        sheet->notesField()->setPlainText(QStringLiteral("  عبوتان مكسورتان في الكرتون الثاني  "));
        QTest::qWait(50);
        korvi::test::saveScreenshot(sheet, QStringLiteral("order-report-with-photo"));
        // Attaching a photo sends nothing by itself; it travels with the report.
        QVERIFY(requestsTo(*m_server, "POST", ordersPath).isEmpty());
        QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);

        QVERIFY(snackShows(window.detail, QStringLiteral("تم تسجيل البلاغ وإحالته للمراجعة.")));
        QVERIFY(QTest::qWaitFor(
            [&] { return window.detail->receiptState() == PharmacyOrderDetailPage::ReceiptState::Recorded; },
            screenWaitMs));
        QVERIFY(window.detail->receiptText().contains(QStringLiteral("البلاغ قيد مراجعة الإدارة")));
        QVERIFY(window.detail->receiptText().contains(QStringLiteral("عبوتان مكسورتان في الكرتون الثاني")));

        const QJsonArray received = m_server->send("GET", QStringLiteral("/__test/ordering"))
                                        .json()[QStringLiteral("data")]
                                        .toArray();
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0][QStringLiteral("order_id")].toInteger(), orderId);
        QCOMPARE(received[0][QStringLiteral("status")].toString(), QStringLiteral("reported"));
        QCOMPARE(received[0][QStringLiteral("issue_type")].toString(), QStringLiteral("damaged_items"));
        // The two spaces typed on each side of the note are gone from what the server received.
        QCOMPARE(received[0][QStringLiteral("notes")].toString(),
                 QStringLiteral("عبوتان مكسورتان في الكرتون الثاني"));
        const QByteArray photo =
            QByteArray::fromBase64(received[0][QStringLiteral("photo_base64")].toString().toLatin1());
        // The picked file was a PNG. These are the first bytes of a JPEG, so the client encoded
        // the picture anew and didn't pass the file through.
        QVERIFY(photo.startsWith("\xFF\xD8\xFF"));
        const QImage sent = QImage::fromData(photo, "JPEG");
        // The 3000 x 2000 picture is scaled to 1600 on its long side with its proportions kept:
        // 2000 * 1600 / 3000 = 1066.7, rounded to 1067.
        QCOMPARE(sent.width(), 1600);
        QCOMPARE(sent.height(), 1067);
    }

    void cancellingAndConfirmingWhileTheServerIsAway()
    {
        restartServer();
        OrderScreensDevice device(*m_server);
        {
            // Known unreachable: the confirmation is not sent and the client says so.
            DetailWindow window(device.api, orderIn(*m_server, QStringLiteral("delivered")));
            QVERIFY(window.loaded());
            // Set only after the detail has loaded, since the confirm button exists only for an
            // order that was read.
            device.scope.setServerKnownUnavailable(true);
            QVERIFY(m_server->clearJournal());
            QTest::mouseClick(window.detail->confirmButton(), Qt::LeftButton);
            QVERIFY(window.answerYes());
            QVERIFY(snackShows(
                window.detail,
                QStringLiteral(
                    "الخادم غير متاح حالياً؛ لم يُرسل تأكيد الاستلام. أعد المحاولة بعد عودة الاتصال.")));
            QVERIFY(!window.detail->isBusy());
            QVERIFY(window.detail->confirmButton()->isEnabled());
            QVERIFY(requestsTo(*m_server, "POST", ordersPath).isEmpty());
            // The next block uses the same device and has to load its order, so the flag must be
            // taken back here.
            device.scope.setServerKnownUnavailable(false);
        }
        {
            // The answer never came: the user is told it may have been done; one request.
            const qint64 submitted = orderIn(*m_server, QStringLiteral("submitted"));
            DetailWindow window(device.api, submitted);
            QVERIFY(window.loaded());
            // Armed for the cancel path of this one order, and before the press, so the reads that
            // opened the detail are not affected.
            QVERIFY(m_server->armFault(DevServer::fault(
                "POST", ordersPath + QStringLiteral("/%1/cancel").arg(submitted), "apply_then_close")));
            QVERIFY(m_server->clearJournal());
            QTest::mouseClick(window.detail->cancelButton(), Qt::LeftButton);
            QVERIFY(window.answerYes());
            // This text must differ from the one above: there nothing was sent and a retry is
            // harmless, here the order may already be cancelled.
            QVERIFY(snackShows(window.detail, korvi::test::uncertainWriteText()));
            QVERIFY(!window.detail->isBusy());
            // The client said the answer never came: its write has ended, and
            // a retry it made would have been made before that.
            QCOMPARE(requestsTo(*m_server, "POST", ordersPath).size(), 1);
        }
    }
};

// Creates the application object and runs the slots. The class is declared in a .cpp file with
// Q_OBJECT, so its generated moc code has to be included below it.
QTEST_MAIN(TestE2eOrderScreens)
#include "tst_e2e_order_screens.moc"
