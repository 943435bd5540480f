/*
 * Checks how ApiResponseReader turns a status and a body into an object, a user-facing text or an
 * exception. decode takes status and body and does not reject a refusal itself; ensureOk then
 * throws ApiException for a status outside 200 to 299, and requireObject throws ApiFormatException
 * for a success whose body is not a JSON object. errorText picks the sentence to show, from the
 * body first and from the ApiClientPolicy otherwise. The tests are static calls on literal bodies,
 * with no network and no state carried between them.
 */
#include "app/services/transport/api_exception.h"
#include "app/services/transport/api_format_exception.h"
#include "app/services/transport/api_response_reader.h"

#include <QTest>

using korvi::services::ApiClientPolicy;
using korvi::services::ApiException;
using korvi::services::ApiFormatException;
using korvi::services::ApiResponseReader;

namespace {

// These two repeat the reader's default texts word for word, so changing a default there means
// changing it here too.
const QString unreadable = QStringLiteral("تعذر قراءة استجابة الخادم.");
const QString fallback = QStringLiteral("تعذر إتمام العملية.");

} // namespace

// Decoding of answers and the choice of the error text.
class TestApiResponseReader final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choosesErrorText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // Default-constructed, it holds the same sentences as the ApiClientPolicy{} used by the
        // test, so the rows compare against the defaults without repeating them.
        const korvi::FailureSentences sentences;

        // Qt's JSON object would give "name" first: it sorts its keys.
        QTest::newRow("first validation error in the server's order")
            << QByteArray(
                   R"({"message":"بيانات غير صالحة","errors":{"phone":["رقم الهاتف مستخدم"],"name":["الاسم مطلوب"]}})")
            << QStringLiteral("رقم الهاتف مستخدم");
        QTest::newRow("first text of the first list")
            << QByteArray(R"({"errors":{"z":["أول","ثان"]}})") << QStringLiteral("أول");
        QTest::newRow("errors as a list falls back to message")
            << QByteArray(R"({"message":"رسالة","errors":["x"]})") << QStringLiteral("رسالة");
        // Only the first field is looked at. The empty list of "phone" ends the search, and "name"
        // is not tried although it holds a usable text.
        QTest::newRow("first value empty: message, although a later one has texts")
            << QByteArray(R"({"message":"رسالة","errors":{"phone":[],"name":["الاسم مطلوب"]}})")
            << QStringLiteral("رسالة");
        QTest::newRow("first value not a list: message")
            << QByteArray(R"({"message":"رسالة","errors":{"phone":"نص","name":["x"]}})")
            << QStringLiteral("رسالة");
        QTest::newRow("empty errors object: message")
            << QByteArray(R"({"message":"رسالة","errors":{}})") << QStringLiteral("رسالة");
        // A server text without Arabic is never shown: the sentence for the
        // refused field, or for the status (422 here), stands in its place.
        QTest::newRow("validation text that is a number")
            << QByteArray(R"({"errors":{"a":[5]}})") << sentences.invalid;
        // A number counts as a message that is present but not Arabic, so the status sentence
        // replaces it. A null or absent message gives the general fallback instead.
        QTest::newRow("message that is a number") << QByteArray(R"({"message":42})") << sentences.invalid;
        // For a field the reader knows, the replacement names that field in Arabic, which tells
        // the user more than the general sentence for 422.
        QTest::newRow("English validation text of a known field")
            << QByteArray(
                   R"({"message":"The given data was invalid.","errors":{"phone":["The phone is taken."]}})")
            << QStringLiteral("قيمة «رقم الهاتف» غير مقبولة. راجعها ثم أعد المحاولة.");
        // The surrounding spaces are trimmed, and the Arabic field text wins although the message
        // beside it is English.
        QTest::newRow("Arabic validation text beside an English message")
            << QByteArray(R"({"message":"Invalid.","errors":{"phone":[" رقم مستخدم "]}})")
            << QStringLiteral("رقم مستخدم");
        QTest::newRow("English message")
            << QByteArray(R"({"message":"The given data was invalid."})") << sentences.invalid;
        // Two spaces are still a message without Arabic, so this row goes with the English ones
        // and not with the null one below.
        QTest::newRow("empty message") << QByteArray(R"({"message":"  "})") << sentences.invalid;
        QTest::newRow("message null: fallback") << QByteArray(R"({"message":null})") << fallback;
        QTest::newRow("no message: fallback") << QByteArray(R"({"error":"x"})") << fallback;
        // This row and the next three have no JSON object to take a text from, whether the body
        // fails to parse or parses to a list or a string.
        QTest::newRow("HTML error page") << QByteArray("<html>502 Bad Gateway</html>") << unreadable;
        QTest::newRow("empty body") << QByteArray() << unreadable;
        QTest::newRow("JSON list") << QByteArray(R"(["x"])") << unreadable;
        QTest::newRow("JSON text") << QByteArray(R"("x")") << unreadable;
        // Arabic inside markup is enough to keep the text, and the tags are neither stripped nor
        // escaped on the way to the caller.
        QTest::newRow("rich text kept as it came")
            << QByteArray(R"({"message":"<b>تنبيه</b>"})") << QStringLiteral("<b>تنبيه</b>");
    }

    void choosesErrorText()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QCOMPARE(ApiResponseReader::errorText(body, 422, ApiClientPolicy{}), expected);
    }

    // The sentence for each kind of refusal stands in for a server text
    // that is not Arabic; an Arabic one is kept whatever the status.
    void sentenceForTheStatus_data()
    {
        // 400 shares its sentence with the 422 of the table above, 418 stands for a client error
        // without a sentence of its own, and 500 and 503 share one.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        const korvi::FailureSentences sentences;
        QTest::newRow("400") << 400 << sentences.invalid;
        QTest::newRow("401") << 401 << sentences.signedOut;
        QTest::newRow("403") << 403 << sentences.forbidden;
        QTest::newRow("404") << 404 << sentences.notFound;
        QTest::newRow("409") << 409 << sentences.conflict;
        QTest::newRow("418") << 418 << sentences.refused;
        QTest::newRow("429") << 429 << sentences.tooMany;
        QTest::newRow("500") << 500 << sentences.serverFailed;
        QTest::newRow("503") << 503 << sentences.serverFailed;
    }

    void sentenceForTheStatus()
    {
        QFETCH(int, status);
        QFETCH(QString, expected);
        ApiClientPolicy policy;
        QCOMPARE(ApiResponseReader::errorText(R"({"message":"Server Error"})", status, policy), expected);
        // The tags make no difference: with no Arabic letters in it, the text is replaced like any
        // other English one.
        QCOMPARE(ApiResponseReader::errorText(R"({"message":"<title>Error</title>"})", status, policy),
                 expected);
        QCOMPARE(ApiResponseReader::errorText(R"({"message":"عطل في الخادم"})", status, policy),
                 QStringLiteral("عطل في الخادم"));
        // A client's own sentence for a kind is the one it shows.
        policy.sentences.forbidden = QStringLiteral("لا يملك حسابك صلاحية المزامنة لهذه الصيدلية.");
        // The changed sentence belongs to 403 alone. The policy keeps it for the rest of the slot.
        if (status == 403)
            QCOMPARE(ApiResponseReader::errorText(R"({"message":"Forbidden"})", status, policy),
                     policy.sentences.forbidden);
        try {
            // decode returns normally for a refusal as well; it is ensureOk that throws.
            ApiResponseReader::ensureOk(ApiResponseReader::decode(status, R"({"message":"Oops"})", policy),
                                        policy);
            QFAIL("a refusal passed");
        } catch (const ApiException &e) {
            // Checks the kind of text and not the expected column, because for 403 the policy
            // altered above now gives another sentence.
            QVERIFY(korvi::readsAsArabic(e.message()));
            QCOMPARE(e.statusCode(), std::optional<int>(status));
        }
    }

    void clientTextsForBrokenBodies()
    {
        // Three cases stay apart: an object without a message gives sentences.other, valid JSON
        // that is not an object gives nonObjectBodyText, and a body that is not JSON keeps the
        // reader's own text whatever the client set.
        ApiClientPolicy policy;
        policy.sentences.other = QStringLiteral("حدث خطأ غير متوقع.");
        policy.nonObjectBodyText = QStringLiteral("استجابة الخادم غير متوقعة.");
        QCOMPARE(ApiResponseReader::errorText(R"({})", 500, policy), policy.sentences.other);
        QCOMPARE(ApiResponseReader::errorText(R"([1])", 500, policy), policy.nonObjectBodyText);
        QCOMPARE(ApiResponseReader::errorText(R"(12)", 500, policy), policy.nonObjectBodyText);
        QCOMPARE(ApiResponseReader::errorText("nope", 500, policy), unreadable);
        // For a body that is no object, decode supplies one holding the explanation under
        // "message", so code that reads that key finds a text even after a 200.
        QCOMPARE(ApiResponseReader::decode(200, R"([1])", policy).object.value("message").toString(),
                 policy.nonObjectBodyText);
        QCOMPARE(ApiResponseReader::decode(200, "nope", policy).object.value("message").toString(),
                 unreadable);
    }

    void onlyTwoHundredsPass_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("passes");
        // 199 and 302 bracket the accepted range from outside, 200 and 299 from inside. A redirect
        // counts as a failure.
        QTest::newRow("199") << 199 << false;
        QTest::newRow("200") << 200 << true;
        QTest::newRow("204") << 204 << true;
        QTest::newRow("299") << 299 << true;
        QTest::newRow("302") << 302 << false;
        QTest::newRow("401") << 401 << false;
        QTest::newRow("500") << 500 << false;
    }

    void onlyTwoHundredsPass()
    {
        QFETCH(int, status);
        QFETCH(bool, passes);
        const auto response = ApiResponseReader::decode(
            status, QStringLiteral(R"({"message":"رسالة"})").toUtf8(), ApiClientPolicy{});
        try {
            ApiResponseReader::ensureOk(response, ApiClientPolicy{});
            // Reached only when ensureOk did not throw, so both the returning and the throwing
            // path are checked against the column.
            QVERIFY(passes);
        } catch (const ApiException &e) {
            QVERIFY(!passes);
            QCOMPARE(e.statusCode(), std::optional<int>(status));
            QCOMPARE(e.message(), QStringLiteral("رسالة"));
            // The server has answered and refused, so there is no doubt whether a change was
            // carried out.
            QVERIFY(!e.outcomeUncertain());
        }
    }

    // A 2xx whose body is not an object is a failure, never an empty result.
    void successThatIsNotAnObjectFails_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("mutation");
        QTest::addColumn<bool>("policyMarksUncertain");
        QTest::addColumn<bool>("uncertain");
        // The outcome is uncertain only when the request is a change and the policy marks changes.
        // Rows one and three each meet one of the two conditions and expect false.
        QTest::newRow("read, not JSON") << QByteArray("OK") << false << true << false;
        QTest::newRow("read, empty") << QByteArray() << false << false << false;
        QTest::newRow("change, list, plain client") << QByteArray("[]") << true << false << false;
        QTest::newRow("change, not JSON, uncertain-marking client")
            << QByteArray("OK") << true << true << true;
    }

    void successThatIsNotAnObjectFails()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, mutation);
        QFETCH(bool, policyMarksUncertain);
        QFETCH(bool, uncertain);
        ApiClientPolicy policy;
        policy.changesMarkOutcomeUncertain = policyMarksUncertain;
        const auto response = ApiResponseReader::decode(200, body, policy);
        // The macro proves that the exception is thrown but gives no access to it. The second call
        // below inspects its fields, and without this check it would pass silently if nothing were
        // thrown.
        QVERIFY_THROWS_EXCEPTION(ApiFormatException,
                                 ApiResponseReader::requireObject(response, policy, mutation));
        try {
            ApiResponseReader::requireObject(response, policy, mutation);
        } catch (const ApiFormatException &e) {
            QCOMPARE(e.message(), unreadable);
            // The server sent 200, yet the exception reports 502, Bad Gateway, so callers that
            // look at the status do not take it for a success.
            QCOMPARE(e.statusCode(), std::optional<int>(502));
            QCOMPARE(e.outcomeUncertain(), uncertain);
        }
        // An empty list inside an object is a valid, empty result and passes for reads and changes
        // alike.
        const auto object = ApiResponseReader::decode(200, R"({"data":[]})", policy);
        QVERIFY(ApiResponseReader::requireObject(object, policy, mutation).value("data").isArray());
    }
};

QTEST_GUILESS_MAIN(TestApiResponseReader)
#include "tst_api_response_reader.moc"
