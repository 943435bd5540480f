#include "app/pos/desktop_pos_checkout.h"
#include "tests/unit/task_outcome.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTimer>

using Field = DesktopPosCheckout::Field;
using Outcome = DesktopPosCheckout::Outcome;
using korvi::test::outcomeOf;

namespace {

// A cart of one line: `quantity` of an item at `price` dinars.
DesktopPosCart cartOf(qint64 price, qint64 quantity = 1)
{
    KorviProductUnit::Fields unit;
    unit.id = 1;
    unit.unitPriceIqd = price;
    DesktopPosCart::Fields fields;
    fields.lines = {DesktopPosLine({.inventoryId = 7,
                                    .productName = QStringLiteral("أموكسيسيلين"),
                                    .barcode = {},
                                    .stockQuantity = 1000,
                                    .quantity = quantity,
                                    .unit = KorviProductUnit(unit),
                                    .saleUnits = {}})};
    return DesktopPosCart(fields);
}

// A checkout that never reaches a server: the confirmation keeps the cart it
// was asked about and answers no.
struct Bench
{
    DesktopPosCheckout checkout{nullptr};
    std::optional<DesktopPosCart> asked;

    Bench()
    {
        checkout.setConfirmation([this](DesktopPosCart cart) -> QCoro::Task<bool> {
            asked = cart;
            co_return false;
        });
    }

    DesktopPosCheckout::Result run() { return *outcomeOf(checkout.checkout()).value; }
};

} // namespace

// The payment state of the point of sale: the panel's handlers, the amount
// that is posted and the checks made before anything is sent.
class TestPosCheckout final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseAmount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("amount");
        QTest::newRow("digits") << QStringLiteral("2500") << qint64(2500);
        QTest::newRow("grouped") << QStringLiteral("1,250,000") << qint64(1250000);
        QTest::newRow("spaces") << QStringLiteral(" 75 ") << qint64(75);
        QTest::newRow("empty") << QString() << qint64(0);
        QTest::newRow("letters") << QStringLiteral("abc") << qint64(0);
        QTest::newRow("fraction") << QStringLiteral("12.5") << qint64(0);
        QTest::newRow("beyond 64 bits") << QStringLiteral("99999999999999999999") << qint64(0);
    }

    void parseAmount()
    {
        QFETCH(QString, text);
        QFETCH(qint64, amount);
        QCOMPARE(DesktopPosCheckout::parseAmount(text), amount);
    }

    void cashFollowsTheNet()
    {
        DesktopPosCheckout checkout(nullptr);
        QSignalSpy fields(&checkout, &DesktopPosCheckout::fieldTextChanged);
        checkout.setCart(cartOf(5000, 2));
        QCOMPARE(checkout.cart().paidIqd(), std::optional<qint64>(10000));
        QCOMPARE(checkout.fieldText(Field::Paid), QStringLiteral("10000"));
        QCOMPARE(fields.last().at(0).value<Field>(), Field::Paid);

        // The 2500 chip: discount field 2500, net 7,500, paid 7500.
        checkout.applyQuickDiscount(2500);
        QCOMPARE(checkout.fieldText(Field::Discount), QStringLiteral("2500"));
        QCOMPARE(checkout.cart().totalIqd(), qint64(7500));
        QCOMPARE(checkout.fieldText(Field::Paid), QStringLiteral("7500"));

        // A typed discount above the subtotal: the net is 0 and no chip matches.
        checkout.onDiscountChanged(QStringLiteral("90000"));
        QCOMPARE(checkout.fieldText(Field::Discount), QStringLiteral("90000"));
        QCOMPARE(checkout.cart().normalizedDiscountIqd(), qint64(10000));
        QCOMPARE(checkout.fieldText(Field::Paid), QStringLiteral("0"));

        // Typed paid amounts stand until the next change of the net.
        checkout.clearPaymentFields();
        QCOMPARE(checkout.fieldText(Field::Discount), QStringLiteral("0"));
        QCOMPARE(checkout.fieldText(Field::Paid), QStringLiteral("10000"));
        checkout.onPaidChanged(QStringLiteral("12,500"));
        QCOMPARE(checkout.cart().changeIqd(), qint64(2500));
        checkout.setCart(cartOf(5000, 3));
        QCOMPARE(checkout.fieldText(Field::Paid), QStringLiteral("15000"));
        QCOMPARE(checkout.cart().paidIqd(), std::optional<qint64>(15000));
    }

    void creditLeavesTheAmountToTheCashier()
    {
        DesktopPosCheckout checkout(nullptr);
        checkout.setCart(cartOf(4000));
        checkout.setPaymentMethod(DesktopPosCart::creditMethod());
        QCOMPARE(checkout.cart().paymentMethod(), QStringLiteral("credit"));
        QCOMPARE(checkout.cart().paidIqd(), std::optional<qint64>());
        QCOMPARE(checkout.fieldText(Field::Paid), QString());

        // Line edits no longer touch the amount paid.
        checkout.setCart(checkout.cart().copyWith({.lines = cartOf(4000, 2).lines()}));
        QCOMPARE(checkout.cart().paidIqd(), std::optional<qint64>());
        checkout.onDiscountChanged(QStringLiteral("1000"));
        QCOMPARE(checkout.fieldText(Field::Paid), QString());

        // "تصفير الدفع" keeps the field empty under credit.
        checkout.onPaidChanged(QStringLiteral("3000"));
        checkout.clearPaymentFields();
        QCOMPARE(checkout.fieldText(Field::Paid), QString());
        QCOMPARE(checkout.cart().paidIqd(), std::optional<qint64>());
        QCOMPARE(checkout.cart().discountIqd(), qint64(0));

        // "تسديد" switches to cash and pays the net.
        checkout.markPaidInFull();
        QCOMPARE(checkout.cart().paymentMethod(), QStringLiteral("cash"));
        QCOMPARE(checkout.cart().paidIqd(), std::optional<qint64>(8000));
        QCOMPARE(checkout.fieldText(Field::Paid), QStringLiteral("8000"));

        // Back to cash by its card also pays the net.
        checkout.setPaymentMethod(DesktopPosCart::creditMethod());
        checkout.setPaymentMethod(DesktopPosCart::cashMethod());
        QCOMPARE(checkout.fieldText(Field::Paid), QStringLiteral("8000"));
    }

    void theCartToPost_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QStringList>("paidEdits");
        QTest::addColumn<std::optional<qint64>>("posted");
        using P = std::optional<qint64>;
        QTest::newRow("cash, paid field emptied")
            << QStringLiteral("cash") << QStringList{QString()} << P(40000);
        QTest::newRow("cash, nothing typed") << QStringLiteral("cash") << QStringList{} << P(40000);
        QTest::newRow("cash, 50,000 typed")
            << QStringLiteral("cash") << QStringList{QStringLiteral("50000")} << P(50000);
        QTest::newRow("credit, never filled") << QStringLiteral("credit") << QStringList{} << P();
        QTest::newRow("credit, typed then erased")
            << QStringLiteral("credit") << QStringList{QStringLiteral("15000"), QString()} << P(0);
        QTest::newRow("credit, part paid")
            << QStringLiteral("credit") << QStringList{QStringLiteral(" 15,000 ")} << P(15000);
    }

    void theCartToPost()
    {
        QFETCH(QString, method);
        QFETCH(QStringList, paidEdits);
        QFETCH(std::optional<qint64>, posted);
        Bench bench;
        bench.checkout.setCart(cartOf(20000, 2));
        bench.checkout.setPaymentMethod(method);
        for (const QString &edit : paidEdits)
            bench.checkout.onPaidChanged(edit);
        bench.checkout.onCustomerNameChanged(QStringLiteral("  سارة  "));
        bench.checkout.onCustomerPhoneChanged(QStringLiteral(" 0770 "));
        bench.checkout.onNotesChanged(QStringLiteral(" \n"));
        const DesktopPosCart before = bench.checkout.cart();

        QCOMPARE(bench.run().outcome, Outcome::Cancelled);
        QVERIFY(bench.asked);
        QCOMPARE(bench.asked->paidIqd(), posted);
        QCOMPARE(bench.asked->customerName(), QStringLiteral("سارة"));
        QCOMPARE(bench.asked->customerPhone(), QStringLiteral("0770"));
        QCOMPARE(bench.asked->notes(), QString());
        QCOMPARE(bench.asked->paymentMethod(), method);
        // The screen's invoice is not replaced by the cart to post.
        QVERIFY(bench.checkout.cart().isSameCart(before));
        QVERIFY(!bench.checkout.submitting());
    }

    void refusedBeforeAnythingIsAsked_data()
    {
        QTest::addColumn<DesktopPosCart>("cart");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("focusesSearch");
        QTest::newRow("empty invoice") << DesktopPosCart() << QStringLiteral("cash") << QString()
                                       << QStringLiteral("أضف مادة واحدة على الأقل إلى الفاتورة.") << true;
        QTest::newRow("price set to 0") << cartOf(0) << QStringLiteral("cash") << QString()
                                        << QStringLiteral("يوجد سعر بيع غير صالح داخل الفاتورة.") << false;
        QTest::newRow("credit without a name")
            << cartOf(1500) << QStringLiteral("credit") << QStringLiteral("   ")
            << QStringLiteral("اسم الزبون مطلوب عند البيع الآجل.") << false;
        QTest::newRow("figures past the 64-bit range")
            << DesktopPosCart::fromJson(QJsonObject{
                   {QStringLiteral("lines"), QJsonArray{QJsonObject{{QStringLiteral("inventory_id"), 1},
                                                                    {QStringLiteral("quantity"), 999999},
                                                                    {QStringLiteral("unit_price_iqd"),
                                                                     qint64(9'000'000'000'000'000'000)}}}}})
            << QStringLiteral("cash") << QString()
            << QStringLiteral("تجاوزت نتيجة التحويل الحد العددي الآمن.") << false;
        // Within 64 bits but past what the server stores (2^31): the net the
        // cash panel fills in would be refused as the amount paid.
        const QString pastTheServer = QStringLiteral("كمية أو قيمة البيع تتجاوز الحد العددي الآمن.");
        QTest::newRow("subtotal past the server's ceiling")
            << DesktopPosCart::fromJson(QJsonObject{
                   {QStringLiteral("lines"),
                    QJsonArray{QJsonObject{{QStringLiteral("inventory_id"), 1},
                                           {QStringLiteral("quantity"), 1000},
                                           {QStringLiteral("unit_price_iqd"), qint64(3'000'000)}}}}})
            << QStringLiteral("cash") << QString() << pastTheServer << false;
        QTest::newRow("one item's base quantity past the server's ceiling")
            << DesktopPosCart::fromJson(QJsonObject{
                   {QStringLiteral("lines"),
                    QJsonArray{QJsonObject{{QStringLiteral("inventory_id"), 1},
                                           {QStringLiteral("quantity"), 999'999},
                                           {QStringLiteral("unit_price_iqd"), 1},
                                           {QStringLiteral("product_unit"),
                                            QJsonObject{{QStringLiteral("id"), 5},
                                                        {QStringLiteral("factor_to_base"), 3000},
                                                        {QStringLiteral("unit_price_iqd"), 1}}}}}}})
            << QStringLiteral("credit") << QStringLiteral("سارة") << pastTheServer << false;
    }

    void refusedBeforeAnythingIsAsked()
    {
        QFETCH(DesktopPosCart, cart);
        QFETCH(QString, method);
        QFETCH(QString, customer);
        QFETCH(QString, message);
        QFETCH(bool, focusesSearch);
        Bench bench;
        bench.checkout.setCart(cart);
        bench.checkout.setPaymentMethod(method);
        bench.checkout.onCustomerNameChanged(customer);
        QSignalSpy notices(&bench.checkout, &DesktopPosCheckout::notice);
        QSignalSpy focus(&bench.checkout, &DesktopPosCheckout::searchFocusRequested);

        const DesktopPosCheckout::Result result = bench.run();
        QCOMPARE(result.outcome, Outcome::Refused);
        QCOMPARE(result.message, message);
        QVERIFY(!bench.asked);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(0).toString(), message);
        QCOMPARE(notices.first().at(1).toBool(), true);
        QCOMPARE(focus.size(), focusesSearch ? 1 : 0);
    }

    void theInvoiceIsHeldWhileTheConfirmationIsOpen()
    {
        DesktopPosCheckout checkout(nullptr);
        QSignalSpy busy(&checkout, &DesktopPosCheckout::busyChanged);
        bool answered = false;
        checkout.setConfirmation([&answered](DesktopPosCart) -> QCoro::Task<bool> {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(50);
            co_await timer;
            answered = true;
            co_return false;
        });
        checkout.setCart(cartOf(1000));
        const DesktopPosCart held = checkout.cart();
        auto first = checkout.checkout();
        QVERIFY(checkout.busy());
        QCOMPARE(busy.size(), 1);

        // A second checkout, a new sale and a restore all wait their turn.
        QCOMPARE(outcomeOf(checkout.checkout()).value->outcome, Outcome::Ignored);
        QVERIFY(!checkout.resetCart());
        QVERIFY(!checkout.restoreCart(cartOf(5), QStringLiteral("pos-1")));
        QVERIFY(checkout.cart().isSameCart(held));

        QCOMPARE(outcomeOf(std::move(first)).value->outcome, Outcome::Cancelled);
        QVERIFY(answered);
        QVERIFY(!checkout.busy());
        QCOMPARE(busy.size(), 2);
        QVERIFY(checkout.resetCart());
        QVERIFY(checkout.cart().isEmpty());
    }

    void restoreFillsTheFieldsAndResetForgetsTheHeldInvoice()
    {
        DesktopPosCheckout checkout(nullptr);
        const DesktopPosCart held = cartOf(3000, 2).copyWith({.discountIqd = 500,
                                                              .paymentMethod = DesktopPosCart::creditMethod(),
                                                              .customerName = QStringLiteral("حسين"),
                                                              .customerPhone = QStringLiteral("0780"),
                                                              .notes = QStringLiteral("ملاحظة"),
                                                              .clearPaid = true});
        QVERIFY(checkout.restoreCart(held, QStringLiteral("pos-9")));
        QCOMPARE(checkout.activeDraftId(), std::optional(QStringLiteral("pos-9")));
        QCOMPARE(checkout.fieldText(Field::Discount), QStringLiteral("500"));
        QCOMPARE(checkout.fieldText(Field::Paid), QString());
        QCOMPARE(checkout.fieldText(Field::CustomerName), QStringLiteral("حسين"));
        QCOMPARE(checkout.fieldText(Field::CustomerPhone), QStringLiteral("0780"));
        QCOMPARE(checkout.fieldText(Field::Notes), QStringLiteral("ملاحظة"));
        QCOMPARE(checkout.cart(), held);

        QSignalSpy reset(&checkout, &DesktopPosCheckout::cartReset);
        QVERIFY(checkout.resetCart());
        QCOMPARE(reset.size(), 1);
        QCOMPARE(checkout.activeDraftId(), std::optional<QString>());
        QCOMPARE(checkout.cart(), DesktopPosCart());
        QCOMPARE(checkout.fieldText(Field::Discount), QStringLiteral("0"));
        for (const Field field : {Field::Paid, Field::CustomerName, Field::CustomerPhone, Field::Notes})
            QCOMPARE(checkout.fieldText(field), QString());
    }
};

QTEST_GUILESS_MAIN(TestPosCheckout)
#include "tst_pos_checkout.moc"
