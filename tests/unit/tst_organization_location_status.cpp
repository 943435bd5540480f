/*
 * Tests how a location answer is read into an OrganizationLocationStatus and written back for the
 * cache. The tests wrap an organization text with answer(), pass it to fromJson and compare the
 * typed fields. A value of the wrong kind falls back to a default or to no value, while an
 * organization that is not an object is an error. The last test sends one status through
 * toCacheJson, fromJson and asOfflineCache, so the same reader has to understand both the server's
 * form and the cached one.
 */
#include "app/models/json_readers.h"
#include "app/services/organization_location_status.h"

#include <QJsonDocument>
#include <QTest>

using korvi::services::OrganizationLocationStatus;

namespace {

// Text that is not valid JSON gives an empty object here, which reads as an absent organization. A
// typing slip in a row therefore shows up as default values, not as a parse error.
QJsonObject answer(const QByteArray &organization)
{
    return QJsonDocument::fromJson("{\"organization\":" + organization + "}").object();
}

} // namespace

// Reading the location answer and its cached form.
class TestOrganizationLocationStatus final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void identity_data()
    {
        QTest::addColumn<QByteArray>("organization");
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("verified");
        QTest::newRow("integer id, verified")
            << QByteArray(R"({"type":"pharmacy","id":12,"location_verified":true})") << "pharmacy"
            << qint64(12) << true;
        // An id may arrive as text and is then read as a whole number. With location_verified
        // absent the status counts as not verified.
        QTest::newRow("id as text") << QByteArray(R"({"type":"pharmacy","id":"12"})") << "pharmacy"
                                    << qint64(12) << false;
        // Text with a fraction is not cut down to 12. It counts as unreadable and gives id 0, the
        // same as letters or no id at all.
        QTest::newRow("id as text with a fraction")
            << QByteArray(R"({"type":"pharmacy","id":"12.0"})") << "pharmacy" << qint64(0) << false;
        QTest::newRow("id of letters")
            << QByteArray(R"({"type":"pharmacy","id":"x"})") << "pharmacy" << qint64(0) << false;
        // Only the JSON value true verifies a location. The text "true" and the number 1 in the
        // next row do not, so a loosely typed answer cannot count as verified.
        QTest::newRow("verified as text is not verified")
            << QByteArray(R"({"type":"pharmacy","id":1,"location_verified":"true"})") << "pharmacy"
            << qint64(1) << false;
        QTest::newRow("verified as 1 is not verified")
            << QByteArray(R"({"type":"pharmacy","id":1,"location_verified":1})") << "pharmacy" << qint64(1)
            << false;
        // An empty object is accepted and gives the defaults: empty type, id 0, not verified.
        QTest::newRow("empty organisation") << QByteArray("{}") << "" << qint64(0) << false;
    }

    void identity()
    {
        QFETCH(QByteArray, organization);
        QFETCH(QString, type);
        QFETCH(qint64, id);
        QFETCH(bool, verified);
        const auto status = OrganizationLocationStatus::fromJson(answer(organization));
        QCOMPARE(status.type(), type);
        QCOMPARE(status.id(), id);
        QCOMPARE(status.locationVerified(), verified);
        // A status straight from fromJson is not marked as cached, whatever it holds. The mark
        // comes from asOfflineCache.
        QVERIFY(!status.fromOfflineCache());
    }

    void coordinates_data()
    {
        QTest::addColumn<QByteArray>("value");
        // The column type must be the same std::optional<double> that coordinates() fetches. A
        // default-built optional stands for no value.
        QTest::addColumn<std::optional<double>>("expected");
        QTest::newRow("number") << QByteArray("33.3128") << std::optional<double>(33.3128);
        QTest::newRow("whole number") << QByteArray("44") << std::optional<double>(44);
        // The inner quotes make this a JSON text, and the blanks inside it are ignored, so it
        // reads as 30.5.
        QTest::newRow("text") << QByteArray("\" 30.5 \"") << std::optional<double>(30.5);
        QTest::newRow("letters") << QByteArray("\"north\"") << std::optional<double>();
        // Qt's own conversion from text to double accepts "nan", so a successful conversion is not
        // enough to make a coordinate. The result has to be no value.
        QTest::newRow("nan as text") << QByteArray("\"nan\"") << std::optional<double>();
        QTest::newRow("null") << QByteArray("null") << std::optional<double>();
    }

    void coordinates()
    {
        QFETCH(QByteArray, value);
        QFETCH(std::optional<double>, expected);
        // The row's value is pasted in as raw JSON under all three names, so latitude, longitude
        // and accuracy are held to the same reading rules.
        const auto status =
            OrganizationLocationStatus::fromJson(answer("{\"latitude\":" + value + ",\"longitude\":" + value +
                                                        ",\"location_accuracy_meters\":" + value + "}"));
        QCOMPARE(status.latitude(), expected);
        QCOMPARE(status.longitude(), expected);
        QCOMPARE(status.locationAccuracyMeters(), expected);
    }

    void times()
    {
        const auto status = OrganizationLocationStatus::fromJson(
            answer(R"({"location_captured_at":"2026-02-01T10:00:00+03:00","location_verified_at":"soon"})"));
        // 10:00 at +03:00 is 07:00 UTC, so the offset has to be applied and not dropped.
        QCOMPARE(status.locationCapturedAt(),
                 std::optional<QDateTime>(QDateTime(QDate(2026, 2, 1), QTime(7, 0), Qt::UTC)));
        // An unreadable time is no value and does not make the whole answer fail.
        QVERIFY(!status.locationVerifiedAt());
    }

    void organizationThatIsNotAnObjectFails()
    {
        // A list in place of the object raises FormatError, unlike a bad single field, which only
        // loses its own value.
        QVERIFY_THROWS_EXCEPTION(korvi::json::FormatError,
                                 OrganizationLocationStatus::fromJson(answer("[1]")));
        // Absent reads as empty.
        QCOMPARE(OrganizationLocationStatus::fromJson(QJsonObject{}).id(), qint64(0));
    }

    void cachedFormReadsBackTheSame()
    {
        // The longitude is given as text and the capture time with an offset, so the round trip
        // also shows both being brought to one form.
        const auto status = OrganizationLocationStatus::fromJson(answer(
            R"({"type":"pharmacy","id":7,"name_ar":"صيدلية النور","location_verified":true,"latitude":30.5,)"
            R"("longitude":"47.78","location_captured_at":"2026-02-01T10:00:00+03:00"})"));
        const QJsonObject cached = status.toCacheJson();
        const QJsonObject organization = cached.value(QStringLiteral("organization")).toObject();
        // Times are cached in UTC with milliseconds, so 10:00 at +03:00 is stored as
        // 07:00:00.000Z.
        QCOMPARE(organization.value(QStringLiteral("location_captured_at")).toString(),
                 QStringLiteral("2026-02-01T07:00:00.000Z"));
        // isNull is false for a missing key, so these two lines ask for the keys to be written
        // with an explicit null.
        QVERIFY(organization.value(QStringLiteral("location_verified_at")).isNull());
        QVERIFY(organization.value(QStringLiteral("location_accuracy_meters")).isNull());

        // The cached form keeps the organization wrapper, which is why fromJson can read it like a
        // server answer. The cache mark is not taken from the JSON but set by asOfflineCache.
        const auto back = OrganizationLocationStatus::fromJson(cached).asOfflineCache();
        QVERIFY(back.fromOfflineCache());
        QCOMPARE(back.type(), status.type());
        QCOMPARE(back.id(), status.id());
        QCOMPARE(back.nameAr(), status.nameAr());
        QCOMPARE(back.locationVerified(), true);
        QCOMPARE(back.latitude(), status.latitude());
        // The text "47.78" from the answer comes back as the number.
        QCOMPARE(back.longitude(), std::optional<double>(47.78));
        QCOMPARE(back.locationAccuracyMeters(), std::nullopt);
        QCOMPARE(back.locationCapturedAt(), status.locationCapturedAt());
        QCOMPARE(back.locationVerifiedAt(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestOrganizationLocationStatus)
#include "tst_organization_location_status.moc"
