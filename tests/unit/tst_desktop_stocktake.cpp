/*
 * Checks a stocktake draft from its making out of inventory rows, through counting, applying and
 * storing, to the list that shows it and the report printed from it. Drafts are values: each
 * change returns a new draft with a later updatedAt, and the repository stores it as JSON text
 * under a key made from the pharmacy and the user scope. A fake clock and a memory store keep
 * times and storage under the test's control. Throughout, a missing count means not counted yet,
 * which is kept apart from a count of 0.
 */
#include "app/screens/inventory/desktop_stocktake_list_model.h"
#include "app/services/desktop_stocktake_draft.h"
#include "app/services/desktop_stocktake_print_service.h"
#include "app/services/desktop_stocktake_repository.h"
#include "app/services/korvi_print_service.h"
#include "platform/clock.h"
#include "platform/memory_preferences_store.h"
#include "tests/support/pdf_probe.h"
#include "tests/unit/failing_preferences_store.h"
#include "tests/unit/task_outcome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using korvi::platform::FakeClock;
using korvi::platform::MemoryPreferencesStore;
using korvi::test::outcomeOf;
using Count = std::optional<qint64>;
using Counts = QList<Count>;

// Lets the optional count be used as a column type in the test tables.
Q_DECLARE_METATYPE(Count)

namespace {

// Must agree with the number that ends the prefix below, since the expected keys are built from
// both.
constexpr qint64 pharmacy = 17;
const QString prefix = QStringLiteral("korvi_management_desktop_v3_stocktake_draft_v1:17");

// Makes a local time, as stored times carry no offset and are read back as local. The expected
// values then hold in whatever zone the test runs.
QDateTime localAt(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms));
}

// The name is made from the id, so item 4 is "مادة 4", which the report test looks for. Without a
// count the line is uncounted, and no line starts with a pending operation.
DesktopStocktakeLine lineOf(qint64 itemId, qint64 expected, Count counted = std::nullopt,
                            const QString &barcode = QStringLiteral("629100"))
{
    DesktopStocktakeLine line;
    line.itemId = itemId;
    line.productName = QStringLiteral("مادة ") + QString::number(itemId);
    line.barcode = barcode;
    line.expectedQuantity = expected;
    line.countedQuantity = counted;
    return line;
}

// Fixed id and times, so stored text and printed output can be compared literally. The
// milliseconds 123 and 7 show whether the fraction is padded to three digits.
DesktopStocktakeDraft draftOf(QList<DesktopStocktakeLine> lines)
{
    DesktopStocktakeDraft draft;
    draft.id = QStringLiteral("stocktake-1718000102123000");
    draft.createdAt = localAt(2024, 6, 10, 9, 15, 2, 123);
    draft.updatedAt = localAt(2024, 6, 10, 9, 40, 0, 7);
    draft.lines = std::move(lines);
    return draft;
}

// Keeps the uncounted lines as empty entries, so the positions still match those of the draft.
Counts countsOf(const DesktopStocktakeDraft &draft)
{
    Counts counts;
    for (const DesktopStocktakeLine &line : draft.lines)
        counts.append(line.countedQuantity);
    return counts;
}

QList<qint64> expectedOf(const DesktopStocktakeDraft &draft)
{
    QList<qint64> expected;
    for (const DesktopStocktakeLine &line : draft.lines)
        expected.append(line.expectedQuantity);
    return expected;
}

// Rethrowing is the way to reach the message inside an exception_ptr. No failure gives an empty
// text, and an exception that is not a std::exception passes on to the caller.
QString failureText(const std::exception_ptr &failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Reads from the first section, with the row before the column; column 0 is the product name. Both
// must be in range.
QString cell(const KorviPrintDocument &document, int row, int column)
{
    return document.sections.first().rows.at(row).at(column);
}

QString meta(const KorviPrintDocument &document, const QString &label)
{
    for (const auto &[name, value] : document.metadata) {
        if (name == label)
            return value;
    }
    // A visible mark, so a label that is missing cannot be mistaken for one with an empty value.
    return QStringLiteral("<absent>");
}

// Does for the totals under the first section what meta does for the head of the document.
QString summary(const KorviPrintDocument &document, const QString &label)
{
    for (const auto &[name, value] : document.sections.first().summary) {
        if (name == label)
            return value;
    }
    return QStringLiteral("<absent>");
}

} // namespace

// The device-local stocktake: its draft, its stored form and key, and the
// count report made from it.
class TestDesktopStocktake final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected keys are written out in full because drafts are found again by them: a change
    // in how a key is made would leave stored drafts out of reach.
    void storageKey_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("key");
        QTest::newRow("signed-out") << QStringLiteral("signed-out")
                                    << prefix + QStringLiteral(":9a2c08d0e8cee584d301ebfe");
        QTest::newRow("unscoped") << QStringLiteral("unscoped")
                                  << prefix + QStringLiteral(":ce10ec59566142dc24f9e386");
        // The scope is trimmed first, so this gives the same key as "signed-out" without the
        // padding.
        QTest::newRow("padded") << QStringLiteral("  signed-out\n")
                                << prefix + QStringLiteral(":9a2c08d0e8cee584d301ebfe");
        // An empty or blank scope adds nothing, and the key is the bare prefix.
        QTest::newRow("empty") << QString() << prefix;
        QTest::newRow("blank") << QStringLiteral("   ") << prefix;
    }

    void storageKey()
    {
        QFETCH(QString, scope);
        QFETCH(QString, key);
        FakeClock clock;
        MemoryPreferencesStore store;
        QCOMPARE(DesktopStocktakeRepository(store, scope, clock).key(pharmacy), key);
    }

    void scopesAndPharmaciesKeepTheirOwnDraft()
    {
        FakeClock clock;
        MemoryPreferencesStore store;
        // The two scopes differ only in the user part, which must be enough to keep the drafts
        // apart.
        DesktopStocktakeRepository first(store, QStringLiteral("pharmacy:17|user:a|permissions:b"), clock);
        DesktopStocktakeRepository second(store, QStringLiteral("pharmacy:17|user:c|permissions:b"), clock);
        QVERIFY(first.key(pharmacy) != second.key(pharmacy));
        first.saveNow(pharmacy, draftOf({lineOf(1, 5)}));
        QVERIFY(first.loadNow(pharmacy).has_value());
        QVERIFY(!second.loadNow(pharmacy).has_value());
        // The same scope with another pharmacy id also finds nothing.
        QVERIFY(!first.loadNow(18).has_value());
    }

    // What is saved reads back the same, and the stored text keeps the
    // fixed key order and writes times without microseconds.
    void roundTrip()
    {
        FakeClock clock;
        MemoryPreferencesStore store;
        DesktopStocktakeRepository repository(store, QStringLiteral("signed-out"), clock);
        // The four lines are a surplus, a count of 0 with an empty barcode, a negative expected
        // quantity without a count, and a match.
        const DesktopStocktakeDraft draft =
            draftOf({lineOf(4, 12, 15), lineOf(9, 0, 0, QString()), lineOf(2, -3), lineOf(7, 8, 8)});
        // Saves and loads through the task forms here; other tests use the direct saveNow and
        // loadNow.
        outcomeOf(repository.save(pharmacy, draft));
        const QString text = store.value(repository.key(pharmacy)).toString();
        // Compared as text because the order of keys matters here: a QJsonObject sorts its keys
        // and would put created_at before id.
        QVERIFY2(
            text.startsWith(QStringLiteral(
                "{\"id\":\"stocktake-1718000102123000\",\"created_at\":\"2024-06-10T09:15:02.123\","
                "\"updated_at\":\"2024-06-10T09:40:00.007\",\"lines\":[{\"item_id\":4,\"product_name\":")),
            qPrintable(text));
        // A count of 0 is written as 0, while the uncounted line checked next is written as null.
        // Mixing them up would turn uncounted goods into missing ones.
        QVERIFY2(
            text.contains(QStringLiteral("\"barcode\":\"\",\"expected_quantity\":0,\"counted_quantity\":0}")),
            qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\"expected_quantity\":-3,\"counted_quantity\":null}")),
                 qPrintable(text));

        const auto loaded = outcomeOf(repository.load(pharmacy));
        // The outer optional says that the task gave a result, the inner one that a draft was
        // stored.
        QVERIFY(loaded.value && loaded.value->has_value());
        QCOMPARE(**loaded.value, draft);
        QCOMPARE(countsOf(**loaded.value), (Counts{15, 0, std::nullopt, 8}));
    }

    // Stored texts as another version or a damaged file may leave them.
    void readsStoredText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QList<qint64>>("itemIds");
        QTest::addColumn<Counts>("counts");
        // The placeholder takes the stored count as raw JSON, so a row can put in null, a quoted
        // text or a number.
        const QString line =
            QStringLiteral("{\"item_id\":3,\"expected_quantity\":4,\"counted_quantity\":%1}");
        // A null text stands for a key that was never written, unlike the blank text in the next
        // row, which is stored.
        QTest::newRow("nothing") << QString() << false << QList<qint64>{} << Counts{};
        QTest::newRow("blank") << QStringLiteral("  \n") << false << QList<qint64>{} << Counts{};
        QTest::newRow("not json") << QStringLiteral("{\"id\":") << false << QList<qint64>{} << Counts{};
        QTest::newRow("array") << QStringLiteral("[]") << false << QList<qint64>{} << Counts{};
        // When lines is present but not an array the whole draft is refused. When it is absent, as
        // two rows further on, the draft is read with no lines.
        QTest::newRow("lines object") << QStringLiteral("{\"id\":\"x\",\"lines\":{\"item_id\":3}}") << false
                                      << QList<qint64>{} << Counts{};
        QTest::newRow("lines string")
            << QStringLiteral("{\"lines\":\"[]\"}") << false << QList<qint64>{} << Counts{};
        QTest::newRow("lines absent")
            << QStringLiteral("{\"id\":\"x\"}") << true << QList<qint64>{} << Counts{};
        QTest::newRow("count null")
            << QStringLiteral("{\"lines\":[%1]}").arg(line.arg(QStringLiteral("null"))) << true
            << QList<qint64>{3} << Counts{std::nullopt};
        // A text that is no number reads as a count of 0, not as uncounted; only null or a missing
        // key means uncounted.
        QTest::newRow("count abc")
            << QStringLiteral("{\"lines\":[%1]}").arg(line.arg(QStringLiteral("\"abc\""))) << true
            << QList<qint64>{3} << Counts{0};
        // A number given as text is accepted with spaces around it.
        QTest::newRow("count text")
            << QStringLiteral("{\"lines\":[%1]}").arg(line.arg(QStringLiteral("\" 14 \""))) << true
            << QList<qint64>{3} << Counts{14};
        QTest::newRow("count absent") << QStringLiteral("{\"lines\":[{\"item_id\":3}]}") << true
                                      << QList<qint64>{3} << Counts{std::nullopt};
        // The entries 5, null and [1] are not objects, and the ids 0, -2 and "x" are not positive
        // numbers, so those lines go. The text "8" is read as 8 and 6.9 is cut to 6, and the good
        // lines keep their order.
        QTest::newRow("bad lines dropped")
            << QStringLiteral("{\"lines\":[5,null,{\"item_id\":0},{\"item_id\":-2},{\"item_id\":\"8\"},[1],"
                              "{\"item_id\":\"x\"},{\"item_id\":6.9,\"counted_quantity\":2}]}")
            << true << QList<qint64>{8, 6} << Counts{std::nullopt, 2};
    }

    void readsStoredText()
    {
        QFETCH(QString, text);
        QFETCH(bool, found);
        QFETCH(QList<qint64>, itemIds);
        QFETCH(Counts, counts);
        FakeClock clock;
        MemoryPreferencesStore store;
        DesktopStocktakeRepository repository(store, QStringLiteral("unscoped"), clock);
        // Asks for null rather than empty, so that the blank row is really stored.
        if (!text.isNull())
            store.setValue(repository.key(pharmacy), text);
        const std::optional<DesktopStocktakeDraft> draft = repository.loadNow(pharmacy);
        QCOMPARE(draft.has_value(), found);
        // Reading never rewrites what is stored.
        QCOMPARE(store.value(repository.key(pharmacy)).toString(), text);
        // For a refused text the checks end here, as there are no lines to compare.
        if (!draft)
            return;
        QList<qint64> ids;
        for (const DesktopStocktakeLine &line : draft->lines)
            ids.append(line.itemId);
        QCOMPARE(ids, itemIds);
        QCOMPARE(countsOf(*draft), counts);
    }

    // Without an id or times a stored draft takes the moment of reading;
    // a time with microseconds reads to the millisecond.
    void storedIdAndTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QDateTime>("createdAt");
        QTest::addColumn<QDateTime>("updatedAt");
        // Must be the same moment that the test below sets on the fake clock.
        const QDateTime reading = localAt(2026, 1, 5, 10, 30, 0, 250);
        // A new id is the time in microseconds, taken from a millisecond clock, hence the factor
        // of 1000 and the three zeros at the end.
        const QString readingId =
            QStringLiteral("stocktake-") + QString::number(reading.toMSecsSinceEpoch() * 1000);
        QTest::newRow("empty object") << QStringLiteral("{}") << readingId << reading << reading;
        // A blank id counts as missing, and neither a word nor a number is accepted as a time, so
        // all three values come from the clock.
        QTest::newRow("blank id, bad times")
            << QStringLiteral("{\"id\":\"  \",\"created_at\":\"yesterday\",\"updated_at\":5}") << readingId
            << reading << reading;
        // The id is trimmed, the fraction .123456 is cut to 123 ms, and a time without a fraction
        // has 0 ms.
        QTest::newRow("microseconds")
            << QStringLiteral("{\"id\":\" stocktake-9 \",\"created_at\":\"2024-06-10T09:15:02.123456\","
                              "\"updated_at\":\"2024-06-10T09:15:03\"}")
            << QStringLiteral("stocktake-9") << localAt(2024, 6, 10, 9, 15, 2, 123)
            << localAt(2024, 6, 10, 9, 15, 3);
    }

    void storedIdAndTimes()
    {
        QFETCH(QString, text);
        QFETCH(QString, id);
        QFETCH(QDateTime, createdAt);
        QFETCH(QDateTime, updatedAt);
        FakeClock clock;
        // The clock has to be set before the draft is loaded, since loading takes the fallback
        // time from it.
        clock.setNow(localAt(2026, 1, 5, 10, 30, 0, 250));
        MemoryPreferencesStore store;
        DesktopStocktakeRepository repository(store, QStringLiteral("unscoped"), clock);
        // Written straight to the store, because the repository's own save would not produce such
        // texts.
        store.setValue(repository.key(pharmacy), text);
        const std::optional<DesktopStocktakeDraft> draft = repository.loadNow(pharmacy);
        QVERIFY(draft.has_value());
        QCOMPARE(draft->id, id);
        QCOMPARE(draft->createdAt, createdAt);
        QCOMPARE(draft->updatedAt, updatedAt);
    }

    void fromInventory()
    {
        const QDateTime now = localAt(2026, 3, 1, 8, 0, 0, 42);
        // The first four rows have no positive id and are dropped. Item 9 has a null product_name
        // and falls back to name_ar. Item 11 has an empty one, which counts as present, so it gets
        // the placeholder and its name_ar is ignored. The stock of 3.9 is cut to 3.
        const QList<QJsonObject> rows = {
            {{"id", 0}, {"product_name", "صفر"}},
            {{"id", -4}, {"product_name", "سالب"}},
            {{"product_name", "بلا معرف"}},
            {{"id", "abc"}, {"product_name", "نص"}},
            {{"id", 7}, {"product_name", " بنادول "}, {"barcode", " 629 "}, {"stock_quantity", "12"}},
            {{"id", "9"}, {"product_name", QJsonValue()}, {"name_ar", "أموكسيل"}},
            {{"id", 11}, {"product_name", ""}, {"name_ar", "مهمل"}, {"stock_quantity", 3.9}},
        };
        const DesktopStocktakeDraft draft = DesktopStocktakeDraft::fromInventory(rows, now);
        QCOMPARE(draft.id, QStringLiteral("stocktake-") + QString::number(now.toMSecsSinceEpoch() * 1000));
        QCOMPARE(draft.createdAt, now);
        QCOMPARE(draft.updatedAt, now);
        QCOMPARE(draft.lines.size(), 3);
        // The values are id, name, barcode, expected quantity and count. The name and barcode are
        // trimmed, "12" is read as a number, and the count starts out empty.
        QCOMPARE(draft.lines.at(0),
                 (DesktopStocktakeLine{7, QStringLiteral("بنادول"), QStringLiteral("629"), 12, {}}));
        QCOMPARE(draft.lines.at(1), (DesktopStocktakeLine{9, QStringLiteral("أموكسيل"), QString(), 0, {}}));
        QCOMPARE(draft.lines.at(2), (DesktopStocktakeLine{11, QStringLiteral("مادة"), QString(), 3, {}}));
        QCOMPARE(draft.countedCount(), 0);

        const DesktopStocktakeDraft empty = DesktopStocktakeDraft::fromInventory({}, now);
        QVERIFY(empty.lines.isEmpty());
        QCOMPARE(empty.countedCount(), 0);
        QCOMPARE(empty.differenceCount(), 0);
        // With no lines the ratio is 0 rather than a division by zero.
        QCOMPARE(empty.completionRatio(), 0.0);
    }

    // Each change is a copy with a new updatedAt; the lines of other items
    // stay as they were.
    void changes_data()
    {
        // Chooses the method under test: "set" calls setCount, and "apply" calls markApplied,
        // which takes no count, so that column is left empty for it.
        QTest::addColumn<QString>("change");
        QTest::addColumn<qint64>("itemId");
        QTest::addColumn<Count>("count");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::addColumn<Counts>("counts");
        QTest::addColumn<int>("differences");
        // The draft: item 1 expected 10 counted 7; item 2 expected 12
        // uncounted; item 3 expected 5 counted 5.
        QTest::newRow("count an uncounted line")
            << "set" << qint64(2) << Count(15) << QList<qint64>{10, 12, 5} << Counts{7, 15, 5} << 2;
        QTest::newRow("count equal to expected")
            << "set" << qint64(2) << Count(12) << QList<qint64>{10, 12, 5} << Counts{7, 12, 5} << 1;
        // 0 is a real count, so the line now differs from its expected 12.
        QTest::newRow("count 0") << "set" << qint64(2) << Count(0) << QList<qint64>{10, 12, 5}
                                 << Counts{7, 0, 5} << 2;
        QTest::newRow("recount") << "set" << qint64(1) << Count(10) << QList<qint64>{10, 12, 5}
                                 << Counts{10, std::nullopt, 5} << 0;
        // Item 1 was the only line with a difference. Without its count it is uncounted, and an
        // uncounted line is not a difference.
        QTest::newRow("no count removes a count") << "set" << qint64(1) << Count() << QList<qint64>{10, 12, 5}
                                                  << Counts{std::nullopt, std::nullopt, 5} << 0;
        QTest::newRow("no count on an uncounted line")
            << "set" << qint64(2) << Count() << QList<qint64>{10, 12, 5} << Counts{7, std::nullopt, 5} << 1;
        // No line matches, so none changes, yet updatedAt still moves on.
        QTest::newRow("unknown item")
            << "set" << qint64(99) << Count(4) << QList<qint64>{10, 12, 5} << Counts{7, std::nullopt, 5} << 1;
        // Applying makes the counted 7 the new expected quantity and removes the count, so the
        // line can be counted afresh.
        QTest::newRow("apply 7 of 10") << "apply" << qint64(1) << Count() << QList<qint64>{7, 12, 5}
                                       << Counts{std::nullopt, std::nullopt, 5} << 0;
        // Without a count there is nothing to apply, and the expected 12 stays.
        QTest::newRow("apply uncounted")
            << "apply" << qint64(2) << Count() << QList<qint64>{10, 12, 5} << Counts{7, std::nullopt, 5} << 1;
        // The expected quantity was right already, so only the count goes. The one difference left
        // is item 1's.
        QTest::newRow("apply a match") << "apply" << qint64(3) << Count() << QList<qint64>{10, 12, 5}
                                       << Counts{7, std::nullopt, std::nullopt} << 1;
    }

    void changes()
    {
        QFETCH(QString, change);
        QFETCH(qint64, itemId);
        QFETCH(Count, count);
        QFETCH(QList<qint64>, expected);
        QFETCH(Counts, counts);
        QFETCH(int, differences);
        const DesktopStocktakeDraft draft = draftOf({lineOf(1, 10, 7), lineOf(2, 12), lineOf(3, 5, 5)});
        QCOMPARE(draft.countedCount(), 2);
        // Two of the three lines have a count; whether the count matches makes no difference to
        // the ratio.
        QCOMPARE(draft.completionRatio(), 2.0 / 3.0);
        const QDateTime later = localAt(2024, 6, 11, 8, 0);
        const DesktopStocktakeDraft changed =
            change == u"set" ? draft.setCount(itemId, count, later) : draft.markApplied(itemId, later);
        QCOMPARE(expectedOf(changed), expected);
        QCOMPARE(countsOf(changed), counts);
        QCOMPARE(changed.differenceCount(), differences);
        // The id and the creation time must survive every change, since saveIfStoredNow tells one
        // draft from another by its id.
        QCOMPARE(changed.id, draft.id);
        QCOMPARE(changed.createdAt, draft.createdAt);
        QCOMPARE(changed.updatedAt, later);
        // The draft changed from stays as it was.
        QCOMPARE(countsOf(draft), (Counts{7, std::nullopt, 5}));
    }

    void differenceBeyondTheRange()
    {
        const qint64 max = std::numeric_limits<qint64>::max();
        // The count minus the expected quantity is five above the largest qint64. The line still
        // has a difference, but the amount cannot be given.
        const DesktopStocktakeLine line = lineOf(1, -5, max);
        QVERIFY(line.hasDifference());
        QVERIFY(!line.difference().has_value());
        // The difference is counted minus expected, so a surplus is positive.
        QCOMPARE(lineOf(1, 5, 8).difference(), Count(3));
        QCOMPARE(lineOf(1, 5, 5).difference(), Count(0));
        // An uncounted line gives no amount either, so an empty difference alone does not tell
        // which of the two cases it is.
        QVERIFY(!lineOf(1, 5).difference().has_value());
    }

    // A difference sent without a known outcome keeps its id and the
    // difference it carried, stored with the draft; once it is known to be
    // applied the line takes that difference (a count typed since stays,
    // as a difference still to apply), and a refusal frees the line.
    void pendingDifference_data()
    {
        // The expected quantity ends at 7 in each row because the pending -3 is applied to 10,
        // whatever was typed since. Only the count left over varies.
        QTest::addColumn<Count>("countAfter");
        QTest::addColumn<qint64>("expectedAfter");
        QTest::addColumn<Count>("leftCount");
        QTest::newRow("count unchanged") << Count(7) << qint64(7) << Count();
        // The later count of 6 is not the 7 that was sent, so it stays and leaves a difference of
        // -1 to apply.
        QTest::newRow("recounted meanwhile") << Count(6) << qint64(7) << Count(6);
        QTest::newRow("count cleared meanwhile") << Count() << qint64(7) << Count();
    }

    void pendingDifference()
    {
        QFETCH(Count, countAfter);
        QFETCH(qint64, expectedAfter);
        QFETCH(Count, leftCount);
        const QDateTime now = localAt(2024, 6, 10, 10, 0);
        DesktopStocktakeDraft draft = draftOf({lineOf(1, 10, 7), lineOf(2, 4, 4)});
        // Records the operation id with the difference it carried, 7 - 10 = -3, before the outcome
        // is known.
        draft = draft.withPending(1, QStringLiteral("op-1"), -3, now);
        // Goes through the stored text, and the check after the next one through the JSON object
        // directly; both forms must give back the pending fields.
        const QJsonObject stored = QJsonDocument::fromJson(draft.toJsonText().toUtf8()).object();
        QCOMPARE(DesktopStocktakeDraft::fromJson(stored, now), std::optional(draft));
        QCOMPARE(DesktopStocktakeDraft::fromJson(draft.toJson(), now), std::optional(draft));
        QVERIFY(draft.toJsonText().contains(
            QStringLiteral("\"pending_operation_id\":\"op-1\",\"pending_delta\":-3}")));
        // A line with nothing pending leaves the two keys out instead of writing empty values.
        QVERIFY(!draft.lines.at(1).toJsonText().contains(QStringLiteral("pending")));

        draft = draft.setCount(1, countAfter, now);
        // A new count must not drop the pending id, or there would be no way left to settle the
        // operation already sent.
        QCOMPARE(draft.lines.at(0).pendingOperationId, QStringLiteral("op-1"));
        // Works from the stored -3, not from the current count. With a recount of 6 the expected
        // quantity becomes 7, as only that change was carried out.
        const DesktopStocktakeDraft applied = draft.markApplied(1, now);
        QCOMPARE(applied.lines.at(0).expectedQuantity, expectedAfter);
        QCOMPARE(applied.lines.at(0).countedQuantity, leftCount);
        QVERIFY(applied.lines.at(0).pendingOperationId.isEmpty());
        // Starts from the same pending draft as the line above. A refusal changes neither the
        // expected quantity nor the count and only removes the pending operation.
        const DesktopStocktakeDraft refused = draft.clearPending(1, now);
        QVERIFY(refused.lines.at(0).pendingOperationId.isEmpty());
        QCOMPARE(refused.lines.at(0).expectedQuantity, qint64(10));
        QCOMPARE(refused.lines.at(0).countedQuantity, countAfter);
    }

    void storeFailuresReachTheCaller()
    {
        FakeClock clock;
        // Its writes and removals fail, and the failure has to arrive in the task's error with the
        // repository's own sentence.
        korvi::test::FailingPreferencesStore store;
        DesktopStocktakeRepository repository(store, QStringLiteral("unscoped"), clock);
        const auto saved = outcomeOf(repository.save(pharmacy, draftOf({})));
        QCOMPARE(failureText(saved.error), DesktopStocktakeRepository::saveFailedText());
        const auto cleared = outcomeOf(repository.clear(pharmacy));
        QCOMPARE(failureText(cleared.error), DesktopStocktakeRepository::clearFailedText());
    }

    void clearAndSaveIfStored()
    {
        FakeClock clock;
        MemoryPreferencesStore store;
        DesktopStocktakeRepository repository(store, QStringLiteral("unscoped"), clock);
        DesktopStocktakeDraft draft = draftOf({lineOf(1, 10, 7)});
        // Nothing stored: a late save writes nothing.
        QVERIFY(!repository.saveIfStoredNow(pharmacy, draft));
        QVERIFY(!store.contains(repository.key(pharmacy)));
        repository.saveNow(pharmacy, draft);
        // Applying keeps the id, so this draft counts as the stored one and may replace it.
        draft = draft.markApplied(1, localAt(2024, 6, 10, 10, 0));
        QVERIFY(repository.saveIfStoredNow(pharmacy, draft));
        QCOMPARE(repository.loadNow(pharmacy), std::optional(draft));
        outcomeOf(repository.clear(pharmacy));
        QVERIFY(!store.contains(repository.key(pharmacy)));
        // A save that arrives after the draft was cleared must not bring it back.
        QVERIFY(!repository.saveIfStoredNow(pharmacy, draft));
        // Another draft stored meanwhile is not overwritten by the old one.
        DesktopStocktakeDraft fresh = draftOf({});
        // draftOf gives every draft the same id, so a different one is set to make this another
        // draft.
        fresh.id = QStringLiteral("stocktake-2");
        repository.saveNow(pharmacy, fresh);
        QVERIFY(!repository.saveIfStoredNow(pharmacy, draft));
        QCOMPARE(repository.loadNow(pharmacy)->id, QStringLiteral("stocktake-2"));
    }

    // --- the dialog's list ---------------------------------------------------------

    void searchAndState_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QList<qint64>>("shown");
        QTest::newRow("empty") << QStringLiteral("  ") << QList<qint64>{1, 2, 3};
        QTest::newRow("capitals") << QStringLiteral(" PANADOL ") << QList<qint64>{1};
        // Part of a barcode is enough, and case does not matter: "ab-7" finds AB-77.
        QTest::newRow("barcode letters") << QStringLiteral("ab-7") << QList<qint64>{2};
        QTest::newRow("arabic name") << QStringLiteral("شراب") << QList<qint64>{2, 3};
        // The name and the barcode are searched together: the first word is in the name of item 2,
        // the second in its barcode.
        QTest::newRow("name and barcode") << QStringLiteral("سعال ab") << QList<qint64>{2};
        QTest::newRow("none") << QStringLiteral("zzz") << QList<qint64>{};
    }

    // The search keeps the draft's order and the rows change in place when
    // only counts change.
    void searchAndState()
    {
        QFETCH(QString, search);
        QFETCH(QList<qint64>, shown);
        // One line for each state: a surplus of 2, a match, and a line not counted yet. The names
        // and barcodes mix Arabic and Latin letters for the search.
        DesktopStocktakeLine panadol = lineOf(1, 10, 12, QStringLiteral("629001"));
        panadol.productName = QStringLiteral("Panadol Extra");
        DesktopStocktakeLine syrup = lineOf(2, 4, 4, QStringLiteral("AB-77"));
        syrup.productName = QStringLiteral("شراب سعال");
        DesktopStocktakeLine drops = lineOf(3, 6, std::nullopt, QString());
        drops.productName = QStringLiteral("شراب أطفال");
        const DesktopStocktakeDraft draft = draftOf({panadol, syrup, drops});
        DesktopStocktakeListModel model;
        model.setDraft(draft);
        model.setSearch(search);
        QList<qint64> ids;
        for (int row = 0; row < model.rowCount(); ++row)
            ids.append(model.lineAt(row).itemId);
        QCOMPARE(ids, shown);

        // Shows all three lines again, so that row 2 is item 3 whichever search row is running.
        model.setSearch(QString());
        // The spies start after the search is cleared, so they see only what the next setDraft
        // causes.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        // Only item 3 gets a new count. The model must report that row alone, since a reset would
        // make an attached view drop its selection and scroll position.
        model.setDraft(draft.setCount(3, 2, localAt(2024, 6, 11, 8, 0)));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 2);
        // Asks the model anew on each call, so the same helper reads the state before and after a
        // change.
        const auto state = [&model](int row) {
            return model.index(row).data(DesktopStocktakeListModel::StateRole).toString();
        };
        QCOMPARE(state(0), QStringLiteral("الفرق +2"));
        QCOMPARE(state(1), QStringLiteral("مطابق"));
        // 2 - 6 = -4, with the sign shown as it is for the surplus in row 0.
        QCOMPARE(state(2), QStringLiteral("الفرق -4"));
        QCOMPARE(model.index(2).data(DesktopStocktakeListModel::CountTextRole).toString(),
                 QStringLiteral("2"));
        // Going back to the draft without the count must empty the count text and bring back the
        // word for uncounted.
        model.setDraft(draft);
        QCOMPARE(state(2), QStringLiteral("لم يُعد"));
        QCOMPARE(model.index(2).data(DesktopStocktakeListModel::CountTextRole).toString(), QString());
    }

    // --- the count report ------------------------------------------------------

    void reportRows_data()
    {
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<Count>("counted");
        QTest::addColumn<QString>("barcode");
        // Holds the cells after the name: barcode, expected, counted, difference and state.
        QTest::addColumn<QStringList>("cells");
        // A count of 0 is printed as a number with a shortage of 5, not as uncounted.
        QTest::newRow("count 0") << qint64(5) << Count(0) << QStringLiteral("629")
                                 << QStringList{"629", "5", "0", "-5", "يوجد فرق"};
        QTest::newRow("count 5") << qint64(5) << Count(5) << QStringLiteral("629")
                                 << QStringList{"629", "5", "5", "0", "مطابق"};
        QTest::newRow("count 8") << qint64(5) << Count(8) << QStringLiteral("629")
                                 << QStringList{"629", "5", "8", "+3", "يوجد فرق"};
        // Without a count there is a word in place of the number, a dash for the difference, and a
        // state that says the count is awaited.
        QTest::newRow("no count") << qint64(5) << Count() << QStringLiteral("629")
                                  << QStringList{"629", "5", "لم يُعد", "-", "بانتظار العد"};
        QTest::newRow("blank barcode")
            << qint64(5) << Count(5) << QStringLiteral("  ") << QStringList{"-", "5", "5", "0", "مطابق"};
        // The largest qint64 plus 2 no longer fits in a qint64, yet the report prints the full
        // figure, where the line's own difference() gives no value.
        QTest::newRow("difference beyond the range")
            << qint64(-2) << Count(std::numeric_limits<qint64>::max()) << QStringLiteral("629")
            << QStringList{"629", "-2", "9223372036854775807", "+9223372036854775809", "يوجد فرق"};
    }

    void reportRows()
    {
        QFETCH(qint64, expected);
        QFETCH(Count, counted);
        QFETCH(QString, barcode);
        QFETCH(QStringList, cells);
        const KorviPrintDocument document =
            DesktopStocktakePrintService::build(draftOf({lineOf(4, expected, counted, barcode)}));
        QCOMPARE(document.sections.size(), 1);
        QCOMPARE(document.sections.first().rows.size(), 1);
        QCOMPARE(cell(document, 0, 0), QStringLiteral("مادة 4"));
        // Leaves out the name in column 0, which is checked on the line before.
        QCOMPARE(document.sections.first().rows.first().mid(1), cells);
    }

    void reportDocument()
    {
        // Each line expects 5, and three are counted as 0, 5 and 8. That gives 20 recorded units,
        // 13 counted ones, 3 of 4 lines counted and 2 differences.
        const DesktopStocktakeDraft draft =
            draftOf({lineOf(1, 5, 0), lineOf(2, 5, 5), lineOf(3, 5, 8), lineOf(4, 5)});
        const KorviPrintDocument document = DesktopStocktakePrintService::build(draft);
        QCOMPARE(document.title, QStringLiteral("محضر جرد المخزون"));
        QCOMPARE(document.subtitle,
                 std::optional(QStringLiteral("مسودة جرد قابلة للمراجعة قبل تطبيق فروقات المخزون")));
        QVERIFY(!document.isReceipt);
        QVERIFY(!document.barcodeData.has_value());
        // Compared as a whole, so the order of the pairs matters too. The id is printed in groups
        // of eight and the times without seconds.
        const KorviPrintPairs metadata = {
            {QStringLiteral("رقم الجرد"), QStringLiteral("stocktak e-171800 01021230 00")},
            {QStringLiteral("تاريخ البدء"), QStringLiteral("2024-06-10 09:15")},
            {QStringLiteral("آخر تحديث"), QStringLiteral("2024-06-10 09:40")},
            {QStringLiteral("حالة العد"), QStringLiteral("3 من 4")},
            {QStringLiteral("عدد الفروقات"), QStringLiteral("2")},
        };
        QCOMPARE(document.metadata, metadata);
        const KorviPrintSection &section = document.sections.first();
        QCOMPARE(section.title, QStringLiteral("مواد الجرد"));
        QCOMPARE(section.layout, KorviPrintSectionLayout::table);
        QCOMPARE(section.headers,
                 (QStringList{"المادة", "الباركود", "المسجل", "العد الفعلي", "الفرق", "الحالة"}));
        QCOMPARE(section.rows.size(), 4);
        const KorviPrintPairs sums = {
            {QStringLiteral("الوحدات المسجلة"), QStringLiteral("20")},
            {QStringLiteral("الوحدات المعدودة"), QStringLiteral("13")},
            {QStringLiteral("مواد بفروقات"), QStringLiteral("2")},
        };
        QCOMPARE(section.summary, sums);
        // The message for an empty table is set even when there are rows.
        QCOMPARE(section.emptyMessage, QStringLiteral("لا تحتوي مسودة الجرد على مواد."));
    }

    void reportOfAnEmptyDraftAndHugeSums()
    {
        const KorviPrintDocument empty = DesktopStocktakePrintService::build(draftOf({}));
        QCOMPARE(meta(empty, QStringLiteral("حالة العد")), QStringLiteral("0 من 0"));
        QCOMPARE(meta(empty, QStringLiteral("عدد الفروقات")), QStringLiteral("0"));
        QVERIFY(empty.sections.first().rows.isEmpty());
        QCOMPARE(summary(empty, QStringLiteral("الوحدات المسجلة")), QStringLiteral("0"));
        QCOMPARE(summary(empty, QStringLiteral("الوحدات المعدودة")), QStringLiteral("0"));

        // Sums stop at the ends of the range instead of wrapping.
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        // The sum is held to the range at each step: max + 10 stays max, adding min gives -1, and
        // adding min again stops at min. An exact total held only at the end would be min + 9. The
        // two uncounted lines add nothing to the counted sum.
        const KorviPrintDocument huge = DesktopStocktakePrintService::build(
            draftOf({lineOf(1, max, max), lineOf(2, 10, 10), lineOf(3, min), lineOf(4, min)}));
        QCOMPARE(summary(huge, QStringLiteral("الوحدات المسجلة")), QString::number(min));
        QCOMPARE(summary(huge, QStringLiteral("الوحدات المعدودة")), QString::number(max));
    }

    void breakIdentifier_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("printed");
        // Up to 16 characters stay whole; from 17 on the text is cut into groups of eight, the
        // last one holding what is left.
        QTest::newRow("16") << QStringLiteral("abcdefgh12345678") << QStringLiteral("abcdefgh12345678");
        QTest::newRow("17") << QStringLiteral("abcdefgh12345678x") << QStringLiteral("abcdefgh 12345678 x");
        QTest::newRow("26 draft id") << QStringLiteral("stocktake-1718000102123000")
                                     << QStringLiteral("stocktak e-171800 01021230 00");
        // A text that already has a space can wrap there, so it is left alone although it is long
        // enough to be cut.
        QTest::newRow("with a space")
            << QStringLiteral("stocktake 1718000102123000") << QStringLiteral("stocktake 1718000102123000");
        // The two direction marks are removed before the length is measured: 17 characters with
        // them, 15 without, so nothing is cut.
        QTest::newRow("RLM") << QStringLiteral("\u200Fstocktake-17180\u200F")
                             << QStringLiteral("stocktake-17180");
        // The zero-width space is removed and does not count as a space. That leaves 17
        // characters, which are cut.
        QTest::newRow("ZWSP 17") << QStringLiteral("abcdefgh\u200B12345678x")
                                 << QStringLiteral("abcdefgh 12345678 x");
        // Control characters and direction embeddings are removed inside the text as well as at
        // its ends.
        QTest::newRow("controls and embeddings")
            << QStringLiteral(" \u202Babc\u0007\u009Fdef\u202C\t") << QStringLiteral("abcdef");
        QTest::newRow("empty") << QString() << QString();
    }

    void breakIdentifier()
    {
        QFETCH(QString, text);
        QFETCH(QString, printed);
        QCOMPARE(DesktopStocktakePrintService::_breakIdentifier(text), printed);
    }

    void date_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("printed");
        // Seconds are dropped, not rounded up: 09:05:59.999 is still 09:05.
        QTest::newRow("morning") << localAt(2025, 2, 3, 9, 5, 59, 999) << QStringLiteral("2025-02-03 09:05");
        QTest::newRow("evening") << localAt(2024, 12, 31, 23, 0) << QStringLiteral("2024-12-31 23:00");
        // Made from a local time, so the expected text holds in any time zone.
        QTest::newRow("utc to local")
            << localAt(2025, 2, 3, 9, 5).toUTC() << QStringLiteral("2025-02-03 09:05");
    }

    void date()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, printed);
        QCOMPARE(DesktopStocktakePrintService::_date(time), printed);
    }

    // The report as the PDF route prints it, read back from the PDF.
    void reportPdfText()
    {
        const DesktopStocktakeDraft draft =
            draftOf({lineOf(1, 5, 0), lineOf(2, 5, 5, QString()), lineOf(3, 5, 8), lineOf(4, 5)});
        const KorviPrintDocument document = DesktopStocktakePrintService::build(draft);
        KorviPrintSettings::Fields fields;
        fields.paperSize = KorviPaperSize::a4;
        fields.showLogo = false;
        const KorviPrintSettings settings(fields);
        // Passes the parts of the built document one by one, together with the A4 page format and
        // settings that match it.
        const QByteArray pdf = KorviPrintService::buildDocument(
            document.barcodeData, document.metadata, KorviPrintService::pageFormatFor(KorviPaperSize::a4),
            document.sections, settings, document.subtitle, document.title);
        const QString text = korvi::test::pdfText(pdf);
        // Pieces of text to find anywhere in the PDF. The id is looked for by its groups, since
        // the report prints it with spaces between them.
        const QStringList shown = {
            "محضر جرد المخزون",
            "مواد الجرد",
            "رقم الجرد",
            "stocktak",
            "e-171800",
            "01021230",
            "2024-06-10 09:15",
            "2024-06-10 09:40",
            "من 4",
            "العد الفعلي",
            "بانتظار العد",
            "يوجد فرق",
            "مطابق",
            "+3",
            "-5",
            "الوحدات المسجلة",
            "20",
            "13",
        };
        // Gathers every missing piece, so a failure names them all at once instead of stopping at
        // the first.
        QStringList missing;
        for (const QString &token : shown) {
            if (!text.contains(token))
                missing.append(token);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(" | "))));
        // Four lines have to fit on a single page.
        QCOMPARE(korvi::test::pdfInfo(pdf).pageSizes.size(), 1);
    }
};

// Starts a GUI application, which Qt needs for the fonts and text drawing behind the PDF.
QTEST_MAIN(TestDesktopStocktake)
#include "tst_desktop_stocktake.moc"
