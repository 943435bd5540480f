#include "app/offline/offline_database_internal.h"

#include "app/offline/inventory_text_key.h"
#include "app/offline/offline_database_exception.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <sqlite3.h>

#include <utility>

namespace korvi::offline {

namespace {

// ---- schema ------------------------------------------------------------

const QString kCreateMeta =
    QStringLiteral("CREATE TABLE IF NOT EXISTS offline_meta ("
                   "key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL)");

QString createCacheTable(const QString &table)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ("
                          "local_key TEXT PRIMARY KEY, scope_key TEXT NOT NULL, display_id INTEGER NOT NULL, "
                          "server_id INTEGER, payload_json TEXT NOT NULL, "
                          "sync_state TEXT NOT NULL DEFAULT 'synced', updated_at TEXT NOT NULL)")
        .arg(table);
}

const QString kInventoryTable = QStringLiteral("cached_inventory");
const QString kSalesTable = QStringLiteral("cached_sales");

// The sales' index holds only the ids the server gave (above 0). A sale
// made here carries its temporary negative id as its server id, but its
// row is keyed by that same number ("local:" + id), so its key already
// keeps it unique, and no statement looks a sale up by its server id: an
// entry for it cost every queued sale's fsynced commit a page of this index
// (1.2 on average with its splits), and the push that settles it another.
// It stays in falling order, as before. The inventory's index keeps every
// id: its statements find items by server id, and items made here are few.
const QString kSalesServerIndexTail = QStringLiteral("server_id DESC) WHERE server_id > 0");

QString createCacheIndex(const QString &table)
{
    return QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1_scope_server_unique ON %1(scope_key, %2")
        .arg(table, table == kSalesTable ? kSalesServerIndexTail
                                         : QStringLiteral("server_id) WHERE server_id IS NOT NULL"));
}

const QString kCreateOutbox = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS sync_outbox ("
    "client_operation_id TEXT PRIMARY KEY, scope_key TEXT NOT NULL, category TEXT NOT NULL, "
    "operation_type TEXT NOT NULL, payload_json TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'pending', "
    "attempt_count INTEGER NOT NULL DEFAULT 0, last_error TEXT, next_retry_at TEXT, last_http_status "
    "INTEGER, "
    "sending_started_at TEXT, resolution_note TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, "
    "commit_seq INTEGER, last_error_fields TEXT)");

// One index leads with (scope, status): every status change of a push
// rewrites a leaf of each such index for the settled operation and for the
// next one, in the commit that must reach the disk before the next push.
const QString kCreateOutboxIndexes =
    QStringLiteral("CREATE INDEX IF NOT EXISTS sync_outbox_retry_idx ON sync_outbox(scope_key, status, "
                   "next_retry_at, created_at)");
// Files of older builds carry a second (scope, status, category) index that
// no query needs beyond what the one above gives.
const QString kDropOutboxStatusIndex = QStringLiteral("DROP INDEX IF EXISTS sync_outbox_status_idx");

// The outbox's counts by scope and status, kept by triggers in the
// transaction of every write, so that the status shown after a write never
// counts the whole queue again. A row may fall to 0 and stay.
//
// The same small table keeps the last commit sequence given (under the
// empty scope, which no scope key is), so that a new operation is numbered
// without an index on the sequence: the insert's trigger raises it on the
// leaf page that the count it raises is on anyway, where an index of its
// own cost the queued write's fsynced commit one more page.
const QString kCreateOutboxCounts = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS sync_outbox_counts (scope_key TEXT NOT NULL, status TEXT NOT NULL, "
    "count INTEGER NOT NULL, PRIMARY KEY (scope_key, status)) WITHOUT ROWID;"
    "CREATE TRIGGER IF NOT EXISTS sync_outbox_counts_delete AFTER DELETE ON sync_outbox BEGIN "
    "UPDATE sync_outbox_counts SET count = count - 1 WHERE scope_key = OLD.scope_key AND status = "
    "OLD.status; "
    "END;"
    "CREATE TRIGGER IF NOT EXISTS sync_outbox_counts_update AFTER UPDATE OF scope_key, status ON sync_outbox "
    "WHEN OLD.scope_key IS NOT NEW.scope_key OR OLD.status IS NOT NEW.status BEGIN "
    "UPDATE sync_outbox_counts SET count = count - 1 WHERE scope_key = OLD.scope_key AND status = "
    "OLD.status; "
    "INSERT INTO sync_outbox_counts (scope_key, status, count) VALUES (NEW.scope_key, NEW.status, 1) "
    "ON CONFLICT (scope_key, status) DO UPDATE SET count = count + 1; END");
// The insert's trigger: the count of the new row's status, and the
// sequence, never lowered (a row written by hand may carry any number).
const QString kCreateOutboxInsertTrigger = QStringLiteral(
    "CREATE TRIGGER IF NOT EXISTS sync_outbox_counts_insert AFTER INSERT ON sync_outbox BEGIN "
    "INSERT INTO sync_outbox_counts (scope_key, status, count) VALUES (NEW.scope_key, NEW.status, 1) "
    "ON CONFLICT (scope_key, status) DO UPDATE SET count = count + 1; "
    "INSERT INTO sync_outbox_counts (scope_key, status, count) SELECT '', 'last_commit_seq', "
    "NEW.commit_seq WHERE NEW.commit_seq IS NOT NULL "
    "ON CONFLICT (scope_key, status) DO UPDATE SET count = max(count, excluded.count); END");
// The sequence row as the rows stand, for a file that lacks it (or whose
// counts were just taken anew).
const QString kSeedOutboxSequence =
    QStringLiteral("INSERT INTO sync_outbox_counts (scope_key, status, count) "
                   "SELECT '', 'last_commit_seq', COALESCE(MAX(commit_seq), 0) FROM sync_outbox WHERE true "
                   "ON CONFLICT (scope_key, status) DO UPDATE SET count = max(count, excluded.count)");

// The local key an operation's payload names ("_local_key", a text), in a
// column of its own that SQLite derives from the payload when it is read.
// It is not indexed: the one reader (the clean-up of local rows after a
// refresh) reads the scope's operations once per synchronisation, while an
// index cost every queued write a page of its commit.
const QString kAddOutboxLocalKey =
    QStringLiteral("ALTER TABLE sync_outbox ADD COLUMN local_key TEXT GENERATED ALWAYS AS (CASE WHEN "
                   "json_valid(payload_json) AND json_type(payload_json, '$._local_key') = 'text' THEN "
                   "json_extract(payload_json, '$._local_key') END) VIRTUAL");

// Indexes of older builds that every queued write rewrote a leaf of: the
// commit sequence's (for the next number, now kept with the counts) and
// the local key's.
const QString kDropPerWriteOutboxIndexes = QStringLiteral(
    "DROP INDEX IF EXISTS sync_outbox_commit_idx; DROP INDEX IF EXISTS sync_outbox_local_key_idx");

// Rows without a commit sequence (written by a build from before it); a
// numbered row, which is every row this build writes, has no entry here.
const QString kCreateUnnumberedIndex =
    QStringLiteral("CREATE INDEX IF NOT EXISTS sync_outbox_unnumbered_idx ON sync_outbox(created_at) "
                   "WHERE commit_seq IS NULL");

// Outbox columns an older revision may lack, in the order they are added.
const std::pair<const char *, const char *> kAddedOutboxColumns[] = {
    {"next_retry_at", "TEXT"},
    {"last_http_status", "INTEGER"},
    {"sending_started_at", "TEXT"},
    {"resolution_note", "TEXT"},
};

// The side table of unit barcodes: one entry per barcode of a unit of a
// cached item, keyed by the barcode and the item row's rowid (a row keeps
// its rowid when its scope or key changes; a write of the whole row gives
// it a new one, and puts its barcodes anew). Its entries hold neither the
// scope nor the row's key: a scan reads the barcode's few rows and keeps
// those of its scope. The item row's trigger drops its barcodes with it.
// A VACUUM may number the item rows anew (their table has no INTEGER
// PRIMARY KEY): the file is never vacuumed, and a tool that vacuums it must
// drop this table, which the next open fills again from the payloads.
const QString kCreateUnitBarcodes = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS cached_inventory_unit_barcodes (barcode TEXT NOT NULL, "
    "item INTEGER NOT NULL, PRIMARY KEY (barcode, item)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS cached_inventory_unit_barcodes_idx ON cached_inventory_unit_barcodes(item);"
    "CREATE TRIGGER IF NOT EXISTS cached_inventory_unit_barcodes_drop AFTER DELETE ON cached_inventory "
    "BEGIN DELETE FROM cached_inventory_unit_barcodes WHERE item = OLD.rowid; END");

// The trigram index of the folded searched texts: one entry per item row
// whose text is known, holding that text as the typed search compares it
// (lower-cased here, so SQLite folds nothing itself). The index walks its
// matches in the order of its keys, and a typed search wants only the first
// page in display order (display id descending, then row order), so each
// entry's key is made from its row's display id: the key's high bits are a
// group that falls as the display id rises, the low bits a free slot in
// that group. Walking the keys upwards then meets the rows group by group
// in display order; only the few rows of one group are sorted, and the walk
// stops at the page's last row instead of sorting every match.
//
// The row keeps its entry's key in text_key; deleting the row drops the
// entry. A row without a key (its text not known, or no slot left in its
// group) is always a candidate and is found through the partial index.
const QString kCreateTextIndex = QStringLiteral(
    "CREATE VIRTUAL TABLE IF NOT EXISTS cached_inventory_text USING fts5(folded, "
    "tokenize = 'trigram case_sensitive 1', detail = none, columnsize = 0);"
    "CREATE INDEX IF NOT EXISTS cached_inventory_text_key_idx ON cached_inventory(text_key DESC);"
    "CREATE INDEX IF NOT EXISTS cached_inventory_unkeyed_text_idx ON cached_inventory(scope_key) "
    "WHERE text_key IS NULL;"
    "CREATE TRIGGER IF NOT EXISTS cached_inventory_text_key_drop AFTER DELETE ON cached_inventory "
    "BEGIN DELETE FROM cached_inventory_text WHERE rowid = OLD.text_key; END");

// The parts a build before ordered keys made (its entries keyed by the item
// row's rowid); they go when the index is rebuilt.
const QString kDropUnorderedTextIndex =
    QStringLiteral("DROP TRIGGER IF EXISTS cached_inventory_text_drop;"
                   "DROP INDEX IF EXISTS cached_inventory_unknown_text_idx;"
                   "DROP TABLE IF EXISTS cached_inventory_text");

// ---- opening -----------------------------------------------------------

bool tableExists(DatabaseConnection &db, const QString &name)
{
    return db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = :name")
        .bind(":name", name)
        .step();
}

QSet<QString> columnNames(DatabaseConnection &db, const QString &table)
{
    QSet<QString> names;
    DatabaseStatement info = db.prepareOnce(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (info.step())
        names.insert(info.text(1));
    return names;
}

qint64 userVersion(DatabaseConnection &db)
{
    DatabaseStatement statement = db.prepareOnce(QStringLiteral("PRAGMA user_version"));
    return statement.step() ? statement.integer(0) : 0;
}

void writeRevision(const Job &job)
{
    writeMeta(job, QString::fromLatin1(OfflineDatabase::revisionKey),
              QByteArray::number(OfflineDatabase::currentRevision));
}

void createSchema(const Job &job)
{
    job.db.exec(kCreateMeta);
    for (const QString &table : {kInventoryTable, kSalesTable}) {
        job.db.exec(createCacheTable(table));
        job.db.exec(createCacheIndex(table));
    }
    job.db.exec(kCreateOutbox);
    job.db.exec(kCreateOutboxIndexes);
    writeRevision(job);
}

int storedRevision(DatabaseConnection &db)
{
    if (!tableExists(db, QStringLiteral("offline_meta")))
        return 1;
    DatabaseStatement statement = db.prepare("SELECT value FROM offline_meta WHERE key = :key LIMIT 1");
    statement.bind(":key", QString::fromLatin1(OfflineDatabase::revisionKey));
    if (!statement.step())
        return 1;
    QString text = statement.text(0).trimmed();
    // Written as JSON; accept the number in quotes too.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2).trimmed();
    bool ok = false;
    const int revision = text.toInt(&ok);
    return ok ? revision : 1;
}

// Rebuilds one cache table with its unique index. The index exists before
// the rows are copied, and the copy runs in row order with INSERT OR REPLACE:
// where an older file holds two rows for one server id, the later one wins
// instead of the index failing on every open.
void rebuildCacheTable(const Job &job, const QString &table)
{
    const QString backup = table + QStringLiteral("_v1_backup");
    const bool existed = tableExists(job.db, table);
    if (existed) {
        job.db.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(table, backup));
        // An index keeps its name when its table is renamed; free the names for
        // the new table's indexes (they would go with the backup otherwise).
        QStringList indexes;
        {
            DatabaseStatement named = job.db.prepareOnce(
                QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = :table "
                               "AND sql IS NOT NULL"));
            named.bind(":table", backup);
            while (named.step())
                indexes.append(named.text(0));
        }
        for (const QString &index : std::as_const(indexes))
            job.db.exec(QStringLiteral("DROP INDEX IF EXISTS \"%1\"").arg(index));
    }
    job.db.exec(createCacheTable(table));
    job.db.exec(createCacheIndex(table));
    if (!existed)
        return;

    const QSet<QString> columns = columnNames(job.db, backup);
    const bool placeable =
        columns.contains(QStringLiteral("local_key")) && columns.contains(QStringLiteral("scope_key")) &&
        columns.contains(QStringLiteral("display_id")) && columns.contains(QStringLiteral("payload_json"));
    // Rows that cannot be placed are only a copy of server data; the next
    // bootstrap brings them back.
    if (placeable) {
        const QString serverId = columns.contains(QStringLiteral("server_id")) ? QStringLiteral("server_id")
                                                                               : QStringLiteral("NULL");
        const QString syncState = columns.contains(QStringLiteral("sync_state"))
                                      ? QStringLiteral("COALESCE(sync_state, 'synced')")
                                      : QStringLiteral("'synced'");
        const QString updatedAt = columns.contains(QStringLiteral("updated_at"))
                                      ? QStringLiteral("COALESCE(updated_at, :now)")
                                      : QStringLiteral(":now");
        job.db
            .prepareOnce(
                QStringLiteral("INSERT OR REPLACE INTO %1 (local_key, scope_key, display_id, server_id, "
                               "payload_json, sync_state, updated_at) SELECT local_key, scope_key, "
                               "display_id, %3, payload_json, %4, %5 FROM %2 WHERE local_key IS NOT NULL "
                               "AND scope_key IS NOT NULL AND display_id IS NOT NULL AND payload_json "
                               "IS NOT NULL ORDER BY rowid")
                    .arg(table, backup, serverId, syncState, updatedAt))
            .bind(":now", job.nowText)
            .run();
    }
    job.db.exec(QStringLiteral("DROP TABLE %1").arg(backup));
}

void migrateToCurrentRevision(const Job &job)
{
    job.db.exec(kCreateMeta);
    rebuildCacheTable(job, kInventoryTable);
    rebuildCacheTable(job, kSalesTable);
    if (tableExists(job.db, QStringLiteral("sync_outbox"))) {
        const QSet<QString> columns = columnNames(job.db, QStringLiteral("sync_outbox"));
        for (const auto &[name, type] : kAddedOutboxColumns) {
            if (!columns.contains(QLatin1String(name)))
                job.db.exec(QStringLiteral("ALTER TABLE sync_outbox ADD COLUMN %1 %2")
                                .arg(QLatin1String(name), QLatin1String(type)));
        }
    } else {
        job.db.exec(kCreateOutbox);
    }
    job.db.exec(kCreateOutboxIndexes);
    writeRevision(job);
}

bool textIndexReady(DatabaseConnection &db);

// Whether the barcode index is an older build's, led by the scope's key.
bool scopedBarcodeIndex(DatabaseConnection &db)
{
    DatabaseStatement older =
        db.prepareOnce(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = "
                                      "'cached_inventory_barcode_idx' AND sql LIKE '%scope_key%'"));
    return older.step();
}

// The lookup columns of cached_inventory and their indexes, on every open:
// added to a file that lacks them, and filled for rows that have none (rows
// copied by a migration, or written by a build that did not keep them).
void ensureInventoryLookup(const Job &job)
{
    const QSet<QString> columns = columnNames(job.db, kInventoryTable);
    for (const char *column : {"search_barcode", "search_text"}) {
        if (!columns.contains(QLatin1String(column)))
            job.db.exec(
                QStringLiteral("ALTER TABLE cached_inventory ADD COLUMN %1 TEXT").arg(QLatin1String(column)));
    }
    // Equality on the barcode text. Its entries hold no scope: a barcode
    // names a row or two, whose scope is read from the row (an index led by
    // the scope's key held its 77 bytes in every entry). An older build's
    // index led by the scope goes.
    if (scopedBarcodeIndex(job.db))
        job.db.exec(QStringLiteral("DROP INDEX cached_inventory_barcode_idx"));
    job.db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS cached_inventory_barcode_idx "
                               "ON cached_inventory(search_barcode)"));
    // Covers the typed search: the scope's searched texts without the payloads.
    job.db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS cached_inventory_search_idx "
                               "ON cached_inventory(scope_key, display_id, search_text)"));

    struct Filled
    {
        qint64 rowid;
        qint64 displayId;
        QString localKey;
        QString scope;
        std::optional<InventoryLookup> lookup;
    };
    QList<Filled> filled;
    // Where the text index is not there yet (or is of an older build), its
    // building fills it whole.
    const bool textIndexed = textIndexReady(job.db);
    {
        DatabaseStatement missing = job.db.prepareOnce(QStringLiteral(
            "SELECT rowid, payload_json, local_key, scope_key, display_id FROM cached_inventory "
            "WHERE search_barcode IS NULL OR search_text IS NULL"));
        while (missing.step()) {
            if (std::optional<InventoryLookup> lookup = storedInventoryLookup(missing.bytes(1)))
                filled.append({missing.integer(0), missing.integer(4), missing.text(2), missing.text(3),
                               std::move(lookup)});
        }
    }
    for (const auto &[rowid, displayId, localKey, scope, lookup] : std::as_const(filled)) {
        // A row that was unknown so far was a candidate of every scan; from
        // now on its unit barcodes must be found through the side table.
        writeUnitBarcodes(job.db, rowid, lookup);
        const std::optional<QString> text = lookupText(lookup);
        job.db
            .prepare(
                "UPDATE cached_inventory SET search_barcode = :search_barcode, search_text = :search_text "
                "WHERE rowid = :rowid")
            .bind(":search_barcode", lookupBarcode(lookup))
            .bind(":search_text", text)
            .bind(":rowid", rowid)
            .run();
        if (textIndexed) {
            // The row's entry (one whose barcode was the missing part has
            // one) is written anew with its text.
            job.db
                .prepare("DELETE FROM cached_inventory_text WHERE rowid IN "
                         "(SELECT text_key FROM cached_inventory WHERE rowid = :rowid)")
                .bind(":rowid", rowid)
                .run();
            const std::optional<qint64> key = text ? freeTextKey(job.db, displayId, localKey) : std::nullopt;
            job.db.prepare("UPDATE cached_inventory SET text_key = :key WHERE rowid = :rowid")
                .bind(":key", key)
                .bind(":rowid", rowid)
                .run();
            writeTextIndex(job.db, key, text);
        }
    }
}

// The outbox's commit sequence, on every open: added to a file that lacks
// it, and given to rows that have none (written before it existed, or by
// an older build) in the order the queue had before: by time, then id,
// after every numbered row.
void ensureCommitSequence(const Job &job)
{
    if (!columnNames(job.db, QStringLiteral("sync_outbox")).contains(QStringLiteral("commit_seq")))
        job.db.exec(QStringLiteral("ALTER TABLE sync_outbox ADD COLUMN commit_seq INTEGER"));
    job.db.exec(kCreateUnnumberedIndex);
    QStringList unnumbered;
    {
        DatabaseStatement rows = job.db.prepareOnce(
            QStringLiteral("SELECT client_operation_id FROM sync_outbox WHERE commit_seq IS NULL "
                           "ORDER BY created_at ASC, client_operation_id ASC"));
        while (rows.step())
            unnumbered.append(rows.text(0));
    }
    qint64 last = 0;
    {
        DatabaseStatement max =
            job.db.prepareOnce(QStringLiteral("SELECT COALESCE(MAX(commit_seq), 0) FROM sync_outbox"));
        if (max.step())
            last = max.integer(0);
    }
    for (const QString &id : std::as_const(unnumbered)) {
        job.db.prepare("UPDATE sync_outbox SET commit_seq = :seq WHERE client_operation_id = :id")
            .bind(":seq", ++last)
            .bind(":id", id)
            .run();
    }
    // Operations queued from now on are numbered after these.
    if (!unnumbered.isEmpty() && tableExists(job.db, QStringLiteral("sync_outbox_counts")))
        job.db.exec(kSeedOutboxSequence);
}

// The unit barcodes' side table with its index and trigger, filled for
// every row in the transaction that creates it; from then on every write of
// an item row keeps it. A file of an older build keyed each barcode by its
// row's scope and key: those entries are carried over to the rows they name
// (but for a row's own barcode, which the barcode index finds).
void ensureUnitBarcodes(const Job &job)
{
    const bool older = tableExists(job.db, QStringLiteral("cached_inventory_unit_barcodes")) &&
                       columnNames(job.db, QStringLiteral("cached_inventory_unit_barcodes"))
                           .contains(QStringLiteral("local_key"));
    if (older) {
        job.db.exec(QStringLiteral(
            "DROP TRIGGER IF EXISTS cached_inventory_unit_barcodes_drop;"
            "DROP TRIGGER IF EXISTS cached_inventory_unit_barcodes_move;"
            "DROP INDEX IF EXISTS cached_inventory_unit_barcodes_idx;"
            "ALTER TABLE cached_inventory_unit_barcodes RENAME TO cached_inventory_unit_barcodes_by_key"));
    }
    job.db.exec(kCreateUnitBarcodes);
    if (older) {
        job.db.exec(QStringLiteral(
            "INSERT OR IGNORE INTO cached_inventory_unit_barcodes (barcode, item) "
            "SELECT unit.barcode, item.rowid FROM cached_inventory_unit_barcodes_by_key AS unit "
            "JOIN cached_inventory AS item ON item.local_key = unit.local_key "
            "WHERE unit.barcode IS NOT item.search_barcode;"
            "DROP TABLE cached_inventory_unit_barcodes_by_key"));
        return;
    }
    // Entries left without their trigger (the item table was rebuilt, its
    // rows numbered anew) name no row for sure: all are put anew.
    job.db.exec(QStringLiteral("DELETE FROM cached_inventory_unit_barcodes"));
    QList<std::pair<qint64, std::optional<InventoryLookup>>> rows;
    {
        DatabaseStatement all =
            job.db.prepareOnce(QStringLiteral("SELECT rowid, payload_json FROM cached_inventory"));
        while (all.step()) {
            std::optional<InventoryLookup> lookup = storedInventoryLookup(all.bytes(1));
            if (lookup && !lookup->unitBarcodes.isEmpty())
                rows.append({all.integer(0), std::move(lookup)});
        }
    }
    for (const auto &[item, lookup] : std::as_const(rows))
        writeUnitBarcodes(job.db, item, lookup);
}

// The text index with its key column, indexes and trigger, built from every
// known text in the transaction that creates it: for a file from an older
// build (without the index, or with entries keyed by rowid, which walk in no
// useful order), or one whose item table a migration rebuilt, which takes
// the column, indexes and trigger with the old table. Rows are keyed in
// display order, so each group's slots are counted here without a lookup.
void ensureTextIndex(const Job &job)
{
    job.db.exec(kDropUnorderedTextIndex);
    job.db.exec(QStringLiteral("DROP INDEX IF EXISTS cached_inventory_text_key_idx"));
    if (!columnNames(job.db, kInventoryTable).contains(QStringLiteral("text_key")))
        job.db.exec(QStringLiteral("ALTER TABLE cached_inventory ADD COLUMN text_key INTEGER"));
    job.db.exec(QStringLiteral("UPDATE cached_inventory SET text_key = NULL WHERE text_key IS NOT NULL"));
    job.db.exec(kCreateTextIndex);
    struct Known
    {
        qint64 rowid;
        qint64 displayId;
        QString text;
    };
    QList<Known> known;
    {
        DatabaseStatement rows = job.db.prepareOnce(
            QStringLiteral("SELECT rowid, display_id, search_text FROM cached_inventory "
                           "WHERE search_text IS NOT NULL ORDER BY display_id DESC, rowid ASC"));
        while (rows.step())
            known.append({rows.integer(0), rows.integer(1), rows.text(2)});
    }
    std::optional<qint64> lastKey;
    for (const auto &[rowid, displayId, text] : std::as_const(known)) {
        const qint64 first = text_key::firstKey(displayId);
        const qint64 key = lastKey && *lastKey >= first ? *lastKey + 1 : first;
        // A full group leaves the rest of its rows without a key.
        if (key > text_key::lastKey(displayId))
            continue;
        lastKey = key;
        job.db.prepare("UPDATE cached_inventory SET text_key = :key WHERE rowid = :rowid")
            .bind(":key", key)
            .bind(":rowid", rowid)
            .run();
        writeTextIndex(job.db, key, text);
    }
}

// The source digest column of cached_inventory, added to a file that lacks
// it; rows start without a digest and learn it at the next refresh that
// finds them unchanged. Only a synced row keyed by its server id, with its
// search text, ever gets one, so a refresh reads the digests of a piece from
// their own index alone. A change of a row by anything but a write of the
// whole row forgets its digest, which would no longer say what the row
// holds.
void ensureSourceDigest(const Job &job)
{
    if (!columnNames(job.db, kInventoryTable).contains(QStringLiteral("source_digest")))
        job.db.exec(QStringLiteral("ALTER TABLE cached_inventory ADD COLUMN source_digest BLOB"));
    job.db.exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS cached_inventory_source_digest_idx ON cached_inventory(scope_key, "
        "server_id, source_digest) WHERE source_digest IS NOT NULL;"
        "CREATE TRIGGER IF NOT EXISTS cached_inventory_source_digest_forget AFTER UPDATE OF local_key, "
        "scope_key, display_id, server_id, payload_json, sync_state, search_text ON cached_inventory "
        "WHEN NEW.source_digest IS NOT NULL "
        "BEGIN UPDATE cached_inventory SET source_digest = NULL WHERE rowid = NEW.rowid; END"));
}

bool sourceDigestReady(DatabaseConnection &db)
{
    if (!tableExists(db, kInventoryTable))
        return true;
    if (!columnNames(db, kInventoryTable).contains(QStringLiteral("source_digest")))
        return false;
    DatabaseStatement parts = db.prepareOnce(
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN "
                       "('cached_inventory_source_digest_idx', 'cached_inventory_source_digest_forget')"));
    return parts.step() && parts.integer(0) == 2;
}

bool textIndexReady(DatabaseConnection &db)
{
    if (!tableExists(db, kInventoryTable))
        return true;
    if (!columnNames(db, kInventoryTable).contains(QStringLiteral("text_key")))
        return false;
    DatabaseStatement parts = db.prepareOnce(
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN ('cached_inventory_text', "
                       "'cached_inventory_text_key_idx', 'cached_inventory_unkeyed_text_idx', "
                       "'cached_inventory_text_key_drop')"));
    // An index of an older build: keyed by rowid, or keeping each trigram's
    // positions and each text's length, which no lookup reads, or its key
    // index in rising order (a first copy writes keys falling, and each
    // entry going before all the others left its pages half full).
    DatabaseStatement older = db.prepareOnce(
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN ('cached_inventory_text_drop', "
                       "'cached_inventory_unknown_text_idx') OR (name = 'cached_inventory_text' "
                       "AND sql NOT LIKE '%detail = none, columnsize = 0%') OR "
                       "(name = 'cached_inventory_text_key_idx' AND sql NOT LIKE '%text_key DESC%')"));
    return parts.step() && parts.integer(0) == 4 && older.step() && older.integer(0) == 0;
}

// The outbox's counts, its sequence row and its local key column, made for
// a file that lacks them (or has an older build's insert trigger, which
// kept no sequence); the counts are taken once here and kept by the
// triggers after.
void ensureOutboxBookkeeping(const Job &job)
{
    job.db.exec(kCreateOutboxCounts);
    job.db.exec(QStringLiteral("DROP TRIGGER IF EXISTS sync_outbox_counts_insert"));
    job.db.exec(kCreateOutboxInsertTrigger);
    job.db.exec(
        QStringLiteral("DELETE FROM sync_outbox_counts;"
                       "INSERT INTO sync_outbox_counts (scope_key, status, count) "
                       "SELECT scope_key, status, count(*) FROM sync_outbox GROUP BY scope_key, status"));
    job.db.exec(kSeedOutboxSequence);
    DatabaseStatement column = job.db.prepareOnce(
        QStringLiteral("SELECT 1 FROM pragma_table_xinfo('sync_outbox') WHERE name = 'local_key'"));
    const bool hasColumn = column.step();
    column.reset();
    if (!hasColumn)
        job.db.exec(kAddOutboxLocalKey);
}

bool outboxBookkeepingReady(DatabaseConnection &db)
{
    if (!tableExists(db, QStringLiteral("sync_outbox")))
        return true;
    DatabaseStatement parts = db.prepareOnce(QStringLiteral(
        "SELECT (SELECT count(*) FROM sqlite_master WHERE name IN ('sync_outbox_counts', "
        "'sync_outbox_counts_delete', 'sync_outbox_counts_update') OR (name = 'sync_outbox_counts_insert' "
        "AND sql LIKE '%last_commit_seq%')) = 4 "
        "AND EXISTS (SELECT 1 FROM pragma_table_xinfo('sync_outbox') WHERE name = 'local_key')"));
    if (!parts.step() || parts.integer(0) != 1)
        return false;
    DatabaseStatement sequence =
        db.prepareOnce(QStringLiteral("SELECT 1 FROM sync_outbox_counts WHERE " KORVI_SEQUENCE_ROW));
    return sequence.step();
}

// The outbox keeps one index beside its key: sync_outbox_retry_idx, led by
// (scope, status). Older builds' others go.
bool outboxIndexesReady(DatabaseConnection &db)
{
    DatabaseStatement older = db.prepareOnce(
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'index' AND name IN "
                       "('sync_outbox_status_idx', 'sync_outbox_commit_idx', 'sync_outbox_local_key_idx'))"));
    return older.step() && older.integer(0) == 0;
}

void dropOlderOutboxIndexes(const Job &job)
{
    job.db.exec(kDropOutboxStatusIndex);
    job.db.exec(kDropPerWriteOutboxIndexes);
}

bool unitBarcodesReady(DatabaseConnection &db)
{
    if (!tableExists(db, kInventoryTable))
        return true;
    DatabaseStatement parts = db.prepareOnce(
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN ('cached_inventory_unit_barcodes', "
                       "'cached_inventory_unit_barcodes_idx', 'cached_inventory_unit_barcodes_drop')"));
    return parts.step() && parts.integer(0) == 3 &&
           columnNames(db, QStringLiteral("cached_inventory_unit_barcodes")).contains(QStringLiteral("item"));
}

// The sales' index of the server's ids (see createCacheIndex); an older
// build's held every sale's id, in rising or falling order.
bool salesServerIndexReady(DatabaseConnection &db)
{
    if (!tableExists(db, kSalesTable))
        return true;
    DatabaseStatement index =
        db.prepareOnce(QStringLiteral("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'index' AND "
                                      "name = '%1_scope_server_unique' AND sql LIKE '%' || :tail)")
                           .arg(kSalesTable));
    index.bind(":tail", kSalesServerIndexTail);
    return index.step() && index.integer(0) == 1;
}

void reorderSalesServerIndex(const Job &job)
{
    job.db.exec(QStringLiteral("DROP INDEX IF EXISTS %1_scope_server_unique").arg(kSalesTable));
    job.db.exec(createCacheIndex(kSalesTable));
}

// The fields the server named when it refused an operation, beside its
// sentence: a file of an older build lacks the column.
bool refusedFieldsReady(DatabaseConnection &db)
{
    return !tableExists(db, QStringLiteral("sync_outbox")) ||
           columnNames(db, QStringLiteral("sync_outbox")).contains(QStringLiteral("last_error_fields"));
}

void ensureRefusedFields(const Job &job)
{
    job.db.exec(QStringLiteral("ALTER TABLE sync_outbox ADD COLUMN last_error_fields TEXT"));
}

bool commitSequenceReady(DatabaseConnection &db)
{
    if (!tableExists(db, QStringLiteral("sync_outbox")))
        return true;
    if (!columnNames(db, QStringLiteral("sync_outbox")).contains(QStringLiteral("commit_seq")))
        return false;
    // Found through the partial index: no row this build writes is in it.
    DatabaseStatement ready =
        db.prepareOnce(QStringLiteral("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'index' AND "
                                      "name = 'sync_outbox_unnumbered_idx') "
                                      "AND NOT EXISTS (SELECT 1 FROM sync_outbox WHERE commit_seq IS NULL)"));
    return ready.step() && ready.integer(0) == 1;
}

// Whether the lookup columns, their indexes and every decodable row's
// values are in place, so that an open needs no write.
bool inventoryLookupReady(DatabaseConnection &db)
{
    if (!tableExists(db, kInventoryTable))
        return true;
    const QSet<QString> columns = columnNames(db, kInventoryTable);
    if (!columns.contains(QStringLiteral("search_barcode")) ||
        !columns.contains(QStringLiteral("search_text")))
        return false;
    DatabaseStatement indexes =
        db.prepareOnce(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                                      "('cached_inventory_barcode_idx', 'cached_inventory_search_idx')"));
    if (!indexes.step() || indexes.integer(0) != 2 || scopedBarcodeIndex(db))
        return false;
    // A row stays NULL where its payload does not decode or a text cannot be
    // stored; such rows are looked at again on every open.
    DatabaseStatement missing = db.prepareOnce(QStringLiteral(
        "SELECT payload_json, search_barcode IS NULL, search_text IS NULL FROM cached_inventory "
        "WHERE search_barcode IS NULL OR search_text IS NULL"));
    while (missing.step()) {
        const std::optional<InventoryLookup> lookup = storedInventoryLookup(missing.bytes(0));
        if ((missing.integer(1) != 0 && lookupBarcode(lookup)) ||
            (missing.integer(2) != 0 && lookupText(lookup)))
            return false;
    }
    return true;
}

} // namespace

DatabaseConnection &OfflineDatabase::connection(const QDateTime &now)
{
    Q_ASSERT(m_worker.isWorkerThread());
    if (m_connection)
        return *m_connection;
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        throw OfflineStorageException(OfflineStorageException::cannotOpenText(),
                                      QStringLiteral("cannot create the folder of %1").arg(m_path), 0);
    // Kept only once everything succeeded: a failed open is tried again by the
    // next operation.
    std::unique_ptr<DatabaseConnection> db = DatabaseConnection::open(m_path);
    if (m_connectionSetUp)
        m_connectionSetUp(db->handle());
    const Job job{*db, QString(), now, korvi::time::formatUtcMillis(now)};
    // The parts added to the file since its first layout, each made where it
    // is missing.
    struct Upgrade
    {
        bool (*ready)(DatabaseConnection &);
        void (*make)(const Job &);
    };
    static constexpr Upgrade upgrades[] = {
        {unitBarcodesReady, ensureUnitBarcodes},
        {inventoryLookupReady, ensureInventoryLookup},
        {textIndexReady, ensureTextIndex},
        {sourceDigestReady, ensureSourceDigest},
        {commitSequenceReady, ensureCommitSequence},
        {refusedFieldsReady, ensureRefusedFields},
        {outboxBookkeepingReady, ensureOutboxBookkeeping},
        {outboxIndexesReady, dropOlderOutboxIndexes},
        {salesServerIndexReady, reorderSalesServerIndex},
    };
    if (userVersion(*db) == 0) {
        // A new file is laid out whole in one transaction: one durable
        // commit instead of one per part, on a start the sign-in page waits for.
        db->transaction([&] {
            createSchema(job);
            for (const Upgrade &upgrade : upgrades) {
                if (!upgrade.ready(*db))
                    upgrade.make(job);
            }
            db->exec(QStringLiteral("PRAGMA user_version = %1").arg(fileVersion));
        });
    }
    if (storedRevision(*db) < currentRevision)
        db->transaction([&] { migrateToCurrentRevision(job); });
    // An older file: each part in a transaction of its own, so one that
    // fails leaves the others made.
    for (const Upgrade &upgrade : upgrades) {
        if (!upgrade.ready(*db))
            db->transaction([&] { upgrade.make(job); });
    }
    addSearchTextFolding(*db);
    m_connection = std::move(db);
    sqlite3_wal_hook(m_connection->handle(), &OfflineDatabase::walCommitted, this);
    m_checkpointer.writeLogAhead();
    return *m_connection;
}

} // namespace korvi::offline
