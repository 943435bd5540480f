/*
 * Checks how held point-of-sale invoices are saved as a JSON list in a preferences store, under a
 * key derived from a scope. A test makes a store, puts a DesktopPosDraftRepository over it and
 * runs load, upsert and remove through outcomeOf, whose result carries a value or an error.
 * Results are read back through load() where the parsed drafts matter, and as raw JSON under
 * storageKey() where the stored text matters. Drafts outlive the repository that wrote them, so
 * what a later one finds depends on its store and scope.
 */
#include "app/offline/offline_scope_key.h"
#include "app/pos/desktop_pos_draft_repository.h"
#include "platform/memory_preferences_store.h"
#include "tests/unit/failing_preferences_store.h"
#include "tests/unit/task_outcome.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using korvi::platform::MemoryPreferencesStore;
using korvi::test::outcomeOf;

namespace {

// Builds a cart of one line, because a stored cart without lines is dropped on loading. The unit
// id is derived from the inventory id, so 15 gives 151.
DesktopPosCart cartWith(qint64 inventoryId, qint64 quantity = 1)
{
    KorviProductUnit::Fields unit;
    unit.id = inventoryId * 10 + 1;
    unit.unitPriceIqd = 250;
    DesktopPosCart::Fields fields;
    fields.lines = {DesktopPosLine({.inventoryId = inventoryId,
                                    .productName = QStringLiteral("Panadol 500"),
                                    .barcode = QStringLiteral("6291000000011"),
                                    .stockQuantity = 100,
                                    .quantity = quantity,
                                    .unit = KorviProductUnit(unit),
                                    .saleUnits = {}})};
    return DesktopPosCart(fields);
}

// A larger minutesAgo makes an older draft. The clock is read again at each call, so callers that
// test the order keep whole minutes between drafts.
DesktopPosDraft draftAt(const QString &id, int minutesAgo, qint64 inventoryId = 15)
{
    return DesktopPosDraft(id, QStringLiteral("فاتورة ") + id,
                           QDateTime::currentDateTime().addSecs(-60 * qint64(minutesAgo)), cartWith(inventoryId));
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
QStringList idsOf(const QList<DesktopPosDraft> &drafts)
{
    QStringList ids;
    for (const DesktopPosDraft &draft : drafts)
        ids.append(draft.id());
    return ids;
}

// The two scopes differ in the pharmacy number alone; user and permissions are equal, so that
// number must be enough to separate the drafts.
const QString scopeA = QStringLiteral("pharmacy:1|user:aaaaaaaaaaaaaaaaaaaaaaaa|permissions:bbbbbbbbbbbbbbbbbbbbbbbb");
const QString scopeB = QStringLiteral("pharmacy:2|user:aaaaaaaaaaaaaaaaaaaaaaaa|permissions:bbbbbbbbbbbbbbbbbbbbbbbb");

} // namespace

// The held invoices of the point of sale in the preferences store.
class TestPosDraftRepository final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this slot first and then calls storageKey() once for each row.
    void storageKey_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("expected");
        // The key ends in the first 24 hexadecimal digits of the SHA-256 of the scope, that is 12
        // of its 32 bytes. Changing the length or the prefix would leave drafts already stored
        // under the old key unfound.
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(scopeA.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
        QTest::newRow("pharmacy scope") << scopeA << QStringLiteral("korvi_desktop_pos_drafts_v1:") + digest;
        // The expected digest is that of the bare scope, so trimming has to come before hashing.
        QTest::newRow("trimmed first") << (QStringLiteral("  ") + scopeA + u'\n')
                                       << QStringLiteral("korvi_desktop_pos_drafts_v1:") + digest;
        // With nothing left after trimming there is no digest and no colon, just the bare prefix.
        QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("korvi_desktop_pos_drafts_v1");
        QTest::newRow("empty") << QString() << QStringLiteral("korvi_desktop_pos_drafts_v1");
        QTest::newRow("signed out")
            << QStringLiteral("signed-out")
            << QStringLiteral("korvi_desktop_pos_drafts_v1:") +
                   QString::fromLatin1(QCryptographicHash::hash("signed-out", QCryptographicHash::Sha256).toHex().left(24));
    }

    void storageKey()
    {
        QFETCH(QString, scope);
        QFETCH(QString, expected);
        QCOMPARE(DesktopPosDraftRepository::effectiveStorageKey(scope), expected);
        MemoryPreferencesStore store;
        // The instance must use the same key as the static function, since other tests write to
        // the store through storageKey().
        QCOMPARE(DesktopPosDraftRepository(store, scope).storageKey(), expected);
    }

    // The rows fail at successive depths: no text, text that does not parse, JSON that is no list,
    // a list without objects, and an object whose cart has no lines.
    void unreadableStoredText_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("blank") << QStringLiteral("  ");
        QTest::newRow("not json") << QStringLiteral("{{oops");
        QTest::newRow("an object") << QStringLiteral("{\"id\":\"pos-1\"}");
        QTest::newRow("numbers") << QStringLiteral("[1, 2, 3]");
        QTest::newRow("carts without lines") << QStringLiteral("[{\"id\":\"pos-1\",\"cart\":{\"lines\":[]}}]");
    }

    void unreadableStoredText()
    {
        QFETCH(QString, stored);
        MemoryPreferencesStore store;
        DesktopPosDraftRepository repository(store, scopeA);
        store.setValue(repository.storageKey(), stored);
        // Unreadable text counts as no drafts and not as a failed load: the value is present and
        // empty.
        QVERIFY(outcomeOf(repository.load()).value->isEmpty());
        // Loading leaves the stored text alone.
        QCOMPARE(store.value(repository.storageKey()).toString(), stored);
        // The next hold replaces it with a clean list of one.
        outcomeOf(repository.upsert(draftAt(QStringLiteral("pos-9"), 0)));
        // Reads the raw text, because load() skips damaged entries and would hide any left behind.
        const QJsonArray written =
            QJsonDocument::fromJson(store.value(repository.storageKey()).toString().toUtf8()).array();
        QCOMPARE(written.size(), 1);
        QCOMPARE(written.first().toObject().value(QStringLiteral("id")).toString(), QStringLiteral("pos-9"));
    }

    void aDamagedEntryLosesOnlyItself()
    {
        MemoryPreferencesStore store;
        DesktopPosDraftRepository repository(store, scopeA);
        outcomeOf(repository.upsert(draftAt(QStringLiteral("pos-1"), 5)));
        outcomeOf(repository.upsert(draftAt(QStringLiteral("pos-2"), 1)));
        // Starts from two good entries written by the repository itself, so the three added below
        // are the sole damage.
        QJsonArray stored = QJsonDocument::fromJson(store.value(repository.storageKey()).toString().toUtf8()).array();
        // A cart that is no map, a line whose unit is no map, and a stray number.
        stored.append(QJsonObject{{"id", "pos-bad"}, {"title", "x"}, {"cart", "broken"}});
        stored.append(QJsonObject{{"id", "pos-bad-unit"},
                                  {"cart", QJsonObject{{"lines", QJsonArray{QJsonObject{
                                                                     {"inventory_item_id", 4},
                                                                     {"product_unit", "not a map"}}}}}}});
        stored.append(7);
        store.setValue(repository.storageKey(), QString::fromUtf8(QJsonDocument(stored).toJson()));

        QCOMPARE(idsOf(*outcomeOf(repository.load()).value), (QStringList{"pos-2", "pos-1"}));
        // The next write keeps the readable ones and drops the damaged ones.
        outcomeOf(repository.remove(QStringLiteral("pos-none")));
        // Five entries were stored. Removing an id that is not there still rewrites the list,
        // which leaves the two readable ones.
        QCOMPARE(QJsonDocument::fromJson(store.value(repository.storageKey()).toString().toUtf8()).array().size(), 2);
    }

    void newestFirstAndAtMostTwenty()
    {
        MemoryPreferencesStore store;
        DesktopPosDraftRepository repository(store, scopeA);
        // Draft 1 is 99 minutes old and draft 21 is 79, so each one added is newer than those
        // before it and pos-1 is the one to fall off.
        for (int index = 1; index <= 21; ++index)
            outcomeOf(repository.upsert(draftAt(QStringLiteral("pos-%1").arg(index), 100 - index)));
        const QList<DesktopPosDraft> drafts = *outcomeOf(repository.load()).value;
        QCOMPARE(drafts.size(), DesktopPosDraftRepository::maxDrafts);
        QCOMPARE(drafts.first().id(), QStringLiteral("pos-21"));
        // From pos-21 down to pos-2 makes twenty, which ties maxDrafts to the number in the test's
        // name.
        QCOMPARE(drafts.last().id(), QStringLiteral("pos-2"));
        QVERIFY(!idsOf(drafts).contains(QStringLiteral("pos-1")));
    }

    void upsertReplacesAndMovesToTheTop()
    {
        MemoryPreferencesStore store;
        DesktopPosDraftRepository repository(store, scopeA);
        outcomeOf(repository.upsert(draftAt(QStringLiteral("pos-1"), 10)));
        outcomeOf(repository.upsert(draftAt(QStringLiteral("pos-2"), 5)));
        outcomeOf(repository.upsert(DesktopPosDraft(QStringLiteral("pos-1"), QStringLiteral("فاتورة علي"),
                                                    QDateTime::currentDateTime(), cartWith(15, 4))));
        const QList<DesktopPosDraft> drafts = *outcomeOf(repository.load()).value;
        // Two ids and not three: the same id replaces the older draft, and its new time puts it
        // ahead of pos-2.
        QCOMPARE(idsOf(drafts), (QStringList{"pos-1", "pos-2"}));
        QCOMPARE(drafts.first().title(), QStringLiteral("فاتورة علي"));
        QCOMPARE(drafts.first().cart().lines().first().quantity(), qint64(4));

        outcomeOf(repository.remove(QStringLiteral("pos-1")));
        QCOMPARE(idsOf(*outcomeOf(repository.load()).value), QStringList{"pos-2"});
    }

    void scopesStayApartAndSurviveARestart()
    {
        // Declared outside the inner block so that it outlives both repositories.
        MemoryPreferencesStore store;
        {
            DesktopPosDraftRepository a(store, scopeA);
            DesktopPosDraftRepository b(store, scopeB);
            outcomeOf(a.upsert(draftAt(QStringLiteral("pos-a"), 1)));
            outcomeOf(b.upsert(draftAt(QStringLiteral("pos-b"), 1)));
            outcomeOf(b.remove(QStringLiteral("pos-a")));
        }
        // A new repository over the same store stands for the next start.
        QCOMPARE(idsOf(*outcomeOf(DesktopPosDraftRepository(store, scopeA).load()).value), QStringList{"pos-a"});
        QCOMPARE(idsOf(*outcomeOf(DesktopPosDraftRepository(store, scopeB).load()).value), QStringList{"pos-b"});
        // An empty scope uses the key without a digest, so it sees neither pharmacy's drafts.
        QVERIFY(outcomeOf(DesktopPosDraftRepository(store, QString()).load()).value->isEmpty());
    }

    void aWriteTheStoreRefusesFails()
    {
        korvi::test::FailingPreferencesStore store;
        DesktopPosDraftRepository repository(store, scopeA);
        const auto outcome = outcomeOf(repository.upsert(draftAt(QStringLiteral("pos-1"), 0)));
        QVERIFY(outcome.error);
        try {
            // The error is held as an exception pointer; rethrowing it is the way to reach its
            // type and its text.
            std::rethrow_exception(outcome.error);
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromStdString(e.what()), DesktopPosDraftRepository::saveFailedText());
        }
    }
};

// Runs the slots without a GUI application. The moc output is included below because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPosDraftRepository)
#include "tst_pos_draft_repository.moc"
