/*
 * Tests two pieces of JSON writing that must agree with Qt's compact output byte for byte:
 * encodeDatabaseJson, which makes the text the outbox stores, and outboxPushBody, which builds a
 * push around that text. The expected bytes come from QJsonDocument: documentBody for a whole
 * push, a one-element list for a single value. operationOf fills an operation with the stored text
 * and the value decoded from it, so both ways of building a body start from the same payload. A
 * stored text in another layout only has to give equal JSON, so that test parses the body before
 * comparing.
 */
#include "app/offline/database_json.h"
#include "app/offline/outbox_operation.h"
#include "app/offline/outbox_push_body.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

using korvi::offline::decodeDatabaseJson;
using korvi::offline::encodeDatabaseJson;
using korvi::offline::OutboxOperation;
using korvi::offline::outboxPushBody;

namespace {

// The category is fixed because documentBody does not put it in the push.
OutboxOperation operationOf(const QString &id, const QString &type, const QString &createdAt,
                            const QByteArray &payloadJson)
{
    OutboxOperation operation;
    operation.clientOperationId = id;
    operation.category = QStringLiteral("sales");
    operation.operationType = type;
    operation.createdAt = createdAt;
    operation.payloadJson = payloadJson;
    // The decoded value comes from the same text, never from the caller, so payload and
    // payloadJson cannot disagree within a test.
    operation.payload = decodeDatabaseJson(payloadJson);
    return operation;
}

// The body as a document of the operation's decoded fields.
QByteArray documentBody(const QString &deviceId, const OutboxOperation &operation)
{
    // QJsonObject writes its keys in sorted order whatever the order here. The operation's keys
    // come out as client_created_at, client_operation_id, operation_type, payload, and the body
    // under test must use that order.
    return QJsonDocument(QJsonObject{
                             {QStringLiteral("device_id"), deviceId},
                             {QStringLiteral("operations"),
                              QJsonArray{QJsonObject{
                                  {QStringLiteral("client_operation_id"), operation.clientOperationId},
                                  {QStringLiteral("operation_type"), operation.operationType},
                                  {QStringLiteral("client_created_at"), operation.createdAt},
                                  {QStringLiteral("payload"), operation.payload},
                              }}},
                         })
        .toJson(QJsonDocument::Compact);
}

} // namespace

// A push's body is written from the stored payload text instead of through
// a document: it must be the very bytes the document gives for what the
// outbox stores, and the same JSON where a stored text is written otherwise.
class TestOutboxPushBody final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesTheDocumentForStoredPayloads_data()
    {
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("operationId");
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QJsonValue>("payload");

        // The payload mixes what a writer can get wrong: Arabic text, quotes, a newline, a tab, a
        // backslash, a negative id, null, true, and an amount of 1234567890123 that does not fit
        // in 32 bits.
        const QJsonObject sale{
            {QStringLiteral("_local_key"), QStringLiteral("local:-1741597200000000")},
            {QStringLiteral("customer_name"), QStringLiteral("زبون \"نقدي\"\n\tمع\\شرطة")},
            {QStringLiteral("discount_iqd"), 250},
            {QStringLiteral("paid_iqd"), 1'234'567'890'123LL},
            {QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("inventory_item_id"), 1001},
                                                             {QStringLiteral("quantity"), 2}},
                                                 QJsonObject{{QStringLiteral("inventory_item_id"), -5},
                                                             {QStringLiteral("note"), QJsonValue::Null},
                                                             {QStringLiteral("ok"), true}}}},
        };
        QTest::newRow("sale with Arabic, quotes, escapes and large amounts")
            << QStringLiteral("0123456789abcdef0123456789abcdef")
            << QStringLiteral("6f1e8a52-2b61-4d8e-9d6a-0c7c9b0f2a11")
            << QStringLiteral("2026-03-10T09:00:00.000Z") << QJsonValue(sale);
        // The device id, operation id and time are not part of the stored payload text, so the
        // body's writer has to escape them itself. This row gives them quotes, a backslash, the
        // control character U+0001 and Arabic digits.
        QTest::newRow("ids and times that need escaping")
            << QStringLiteral("جهاز \"1\"") << QStringLiteral("op\\1\u0001") << QStringLiteral("٢٠٢٦")
            << QJsonValue(QJsonObject{{QStringLiteral("x"), 1}});
        // Qt leaves a slash unescaped, so writing it as \/ would be valid JSON but other bytes.
        // The null QString given as the time has to come out as an empty text, not as null.
        QTest::newRow("empty object, a slash and a tilde")
            << QStringLiteral("d/1~") << QStringLiteral("o") << QString() << QJsonValue(QJsonObject{});
        // A payload need not be an object. A list, and the null of the next row, go into the body
        // as they are.
        QTest::newRow("not an object") << QStringLiteral("d") << QStringLiteral("o") << QStringLiteral("t")
                                       << QJsonValue(QJsonArray{1, QStringLiteral("two")});
        QTest::newRow("null") << QStringLiteral("d") << QStringLiteral("o") << QStringLiteral("t")
                              << QJsonValue(QJsonValue::Null);
    }

    void matchesTheDocumentForStoredPayloads()
    {
        QFETCH(QString, deviceId);
        QFETCH(QString, operationId);
        QFETCH(QString, createdAt);
        QFETCH(QJsonValue, payload);

        // The outbox stores what encodeDatabaseJson writes.
        const OutboxOperation operation =
            operationOf(operationId, QStringLiteral("sale.create"), createdAt, encodeDatabaseJson(payload));
        // Compared as bytes, not as parsed JSON, so a difference in key order, blanks or escaping
        // fails the row.
        QCOMPARE(outboxPushBody(deviceId, operation), documentBody(deviceId, operation));
    }

    // What the outbox and the copy store is Qt's compact JSON of the value,
    // byte for byte: pushes, peers and digests read those texts.
    void storedTextIsTheCompactDocument_data()
    {
        QTest::addColumn<QJsonValue>("value");

        // The same line is used twice in the sale, so the list holds two equal objects and both
        // must be written in full.
        const QJsonObject line{{QStringLiteral("inventory_item_id"), 1001},
                               {QStringLiteral("unit_name_snapshot"), QStringLiteral("وحدة أساسية")},
                               {QStringLiteral("unit_price_iqd"), 250},
                               {QStringLiteral("base_quantity"), 12}};
        QTest::newRow("sale") << QJsonValue(
            QJsonObject{{QStringLiteral("_local_key"), QStringLiteral("local:-1741597200000000")},
                        {QStringLiteral("customer_name"), QJsonValue()},
                        {QStringLiteral("items"), QJsonArray{line, line}},
                        {QStringLiteral("offline_pending"), true},
                        {QStringLiteral("paid_iqd"), 1'234'567'890'123LL},
                        {QStringLiteral("notes"), QStringLiteral("زبون \"نقدي\"\n\tمع\\شرطة")}});
        // Characters U+0000 to U+001F, 32 in all, followed by U+007F and five signs that some JSON
        // writers escape. The text serves as key and as value, since a key needs the same
        // escaping.
        QString controls;
        for (char16_t u = 0; u < 0x20; ++u)
            controls.append(QChar(u));
        controls += QStringLiteral("\x7f/<>&'");
        QTest::newRow("every control character") << QJsonValue(QJsonObject{{controls, controls}});
        // The first text holds letters of two bytes in UTF-8, the second holds characters of
        // three.
        QTest::newRow("two- and three-byte characters")
            << QJsonValue(QJsonArray{QStringLiteral("é ß ى ۆ ڕ"), QStringLiteral("€ ₹ ﷲ ﻻ")});
        // The pill is the pair D83D DC8A. The other two texts hold one half each, which has no
        // valid UTF-8 form, so the encoder must treat it exactly as Qt does.
        QTest::newRow("surrogate pair and a lone half")
            << QJsonValue(QJsonArray{QStringLiteral("💊"), QString(QChar(0xd83d)),
                                     QString(QString(QChar(0xdc8a)) + QStringLiteral("x"))});
        QTest::newRow("noncharacters")
            << QJsonValue(QJsonArray{QString(QChar(0xfffe)), QString(QChar(0xffff)), QString(QChar(0xfdd0))});
        // NaN and infinity have no form in JSON, and Qt writes null for them. The last literal is
        // 2^53 + 1, which a double cannot hold, so it is already 9007199254740992 before it
        // reaches the encoder.
        QTest::newRow("numbers") << QJsonValue(
            QJsonArray{0, -1, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(), 0.1,
                       1.5, -0.0, 1e20, 1e17, 1.5e-7, 123456789.125, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(), 9007199254740993.0});
        // The last member has an empty key and a null value, and both must still be written.
        QTest::newRow("empty and nested")
            << QJsonValue(QJsonObject{{QStringLiteral("a"), QJsonObject{}},
                                      {QStringLiteral("b"), QJsonArray{QJsonArray{}, QJsonObject{}, false}},
                                      {QString(), QJsonValue()}});
        QTest::newRow("text alone") << QJsonValue(QStringLiteral("local:\"-5\""));
        QTest::newRow("number alone") << QJsonValue(42);
        QTest::newRow("null alone") << QJsonValue();
        // An undefined value is expected to be stored as null.
        QTest::newRow("nothing") << QJsonValue(QJsonValue::Undefined);
    }

    void storedTextIsTheCompactDocument()
    {
        QFETCH(QJsonValue, value);
        // The value written inside a one-element list by Qt, brackets taken off.
        const QByteArray wrapped = QJsonDocument(QJsonArray{value.isUndefined() ? QJsonValue() : value})
                                       .toJson(QJsonDocument::Compact);
        // A QJsonDocument holds only an object or a list, so the list carries the bare value. For
        // 42 Qt writes [42], four bytes, and the middle two are the expected text.
        QCOMPARE(encodeDatabaseJson(value), wrapped.mid(1, wrapped.size() - 2));
    }

    void sendsAStoredTextOfAnotherLayoutAsTheSameJson()
    {
        // Keys out of order and spaces, as a text not written by this program.
        const OutboxOperation operation =
            operationOf(QStringLiteral("o"), QStringLiteral("sale.create"), QStringLiteral("t"),
                        QByteArrayLiteral(
                            " {\"items\": [{\"quantity\": 1, \"inventory_item_id\": 1001}], \"_local_key\": "
                            "\"local:-1\"} "));
        const QByteArray body = outboxPushBody(QStringLiteral("d"), operation);
        QJsonParseError error{};
        const QJsonDocument sent = QJsonDocument::fromJson(body, &error);
        // Checked before the comparison, so that a body that does not parse is reported as such
        // and not as a difference in content.
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Writing the parsed body again sorts the keys and drops the blanks, which brings both
        // sides to one layout before they are compared.
        QCOMPARE(sent.toJson(QJsonDocument::Compact), documentBody(QStringLiteral("d"), operation));
    }
};

// Nothing here needs an event loop, so the test runs without an application object.
QTEST_APPLESS_MAIN(TestOutboxPushBody)
#include "tst_outbox_push_body.moc"
