#include "app/offline/offline_database_internal.h"

#include "app/offline/cached_list_source.h"
#include "app/offline/offline_local_effects.h"
#include "app/offline/record_digest.h"

#include <QJsonDocument>
#include <QPromise>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korvi::offline {

namespace {

// Runs `body(index)` for every index below `count`, on this thread and on
// up to three free threads of the global pool, and returns once every one
// is done. A list of a refresh is decoded and encoded this way: Qt's JSON
// reader and writer are most of a first copy's time, and each record is
// its own. The first exception thrown is thrown here, once all have ended.
template<typename Body> void forEachInParallel(qsizetype count, const Body &body)
{
    constexpr qsizetype slice = 32;
    // Shared with the helpers, which may still be leaving it after this
    // call has seen the last of them done.
    struct Shared
    {
        std::atomic<qsizetype> next{0};
        std::mutex guard;
        std::condition_variable idle;
        int running = 0;
        std::exception_ptr failure;
    };
    const auto shared = std::make_shared<Shared>();
    const auto work = [count, &body](Shared &state) {
        for (qsizetype from = state.next.fetch_add(slice); from < count; from = state.next.fetch_add(slice)) {
            try {
                for (qsizetype index = from; index < std::min(count, from + slice); ++index)
                    body(index);
            } catch (...) {
                const std::lock_guard lock(state.guard);
                if (!state.failure)
                    state.failure = std::current_exception();
                state.next = count;
            }
        }
    };
    const int helpers = count > slice ? std::clamp(QThread::idealThreadCount() - 1, 0, 3) : 0;
    for (int helper = 0; helper < helpers; ++helper) {
        {
            const std::lock_guard lock(shared->guard);
            ++shared->running;
        }
        // A pool whose threads are all busy lends none: this thread does the rest.
        const bool started = QThreadPool::globalInstance()->tryStart([shared, work] {
            work(*shared);
            const std::lock_guard lock(shared->guard);
            --shared->running;
            shared->idle.notify_all();
        });
        if (!started) {
            const std::lock_guard lock(shared->guard);
            --shared->running;
            break;
        }
    }
    work(*shared);
    std::unique_lock lock(shared->guard);
    shared->idle.wait(lock, [&] { return shared->running == 0; });
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

// A server record as the replace operations store it: keyed by its id,
// payload unchanged. None when the record has no readable id.
std::optional<CachedRow> serverRow(const QString &scope, const QJsonValue &value)
{
    const QJsonObject record = value.toObject();
    const std::optional<qint64> id = json::recordInteger(record.value(QLatin1String("id")));
    if (!id)
        return std::nullopt;
    return CachedRow{scopedKey(scope, QStringLiteral("server:") + QString::number(*id)),
                     *id,
                     id,
                     encodeDatabaseJson(record),
                     kSynced,
                     record,
                     QByteArray()};
}

// Writes the server's copies of items. The copy does not know the
// operations still waiting in the outbox (a sale sold offline, an
// adjustment, an edit): their effects go on top of it again, in commit
// order and in the caller's transaction, so that stock already sold here is
// never offered again and a refresh never undoes a queued change.
// How a list of server items meets the rows already cached.
enum class ServerItemsWrite {
    // Each item written over its row; rows the list does not name stay.
    Merge,
    // The list is the whole synced copy: an item whose row already holds
    // exactly what would be written is left alone, so refreshing an
    // unchanged inventory writes nothing, and the id of every item written
    // or left alone is noted for the caller's clean-up.
    Replace,
    // A piece of a first copy still arriving (see ArrivingCopy): each item
    // written over its row, as Merge; an item with no row yet gets its text
    // index entry with the piece's others, in the order of their keys.
    Arriving,
};

// Whether a row of the item is there: under its key, or of its server id
// in the scope.
bool itemRowExists(const Job &job, const CachedRow &row)
{
    DatabaseStatement found =
        job.db.prepare("SELECT EXISTS (SELECT 1 FROM cached_inventory WHERE local_key = :local_key) "
                       "OR EXISTS (SELECT 1 FROM cached_inventory WHERE scope_key = :scope_key "
                       "AND server_id = :server_id)");
    found.bind(":local_key", row.localKey).bind(":scope_key", job.scope).bind(":server_id", row.serverId);
    return found.step() && found.integer(0) != 0;
}

// When the item's row already holds exactly what writing it would put there
// (its search columns included, which a row of an older build may lack),
// the source digest it keeps (empty when none); none when it must be
// written.
std::optional<QByteArray> unchangedRowDigest(const Job &job, const CachedRow &row)
{
    DatabaseStatement same = job.db.prepare(
        "SELECT source_digest FROM cached_inventory WHERE local_key = :local_key AND scope_key = :scope_key "
        "AND display_id = :display_id AND server_id IS :server_id AND sync_state = :sync_state "
        "AND payload_json = :payload_json AND search_text IS NOT NULL");
    same.bind(":local_key", row.localKey)
        .bind(":scope_key", job.scope)
        .bind(":display_id", row.displayId)
        .bind(":server_id", row.serverId)
        .bind(":sync_state", row.syncState)
        .bind(":payload_json", row.payloadJson);
    if (!same.step())
        return std::nullopt;
    return same.isNull(0) ? QByteArray() : same.bytes(0);
}

// An operation still waiting in the outbox, as the copy's refresh applies it.
struct QueuedEffect
{
    QString operationType;
    QJsonObject payload;
};

// The scope's operations still to be sent, in commit order, but those the
// server was found to hold already (a repeat of a write whose answer was
// lost): the server's copy has their effect.
QList<QueuedEffect> effectsToSend(const Job &job)
{
    QList<QueuedEffect> effects;
    const QSet<QString> held = operationsHeldByServer(job);
    DatabaseStatement toSend =
        job.db.prepare("SELECT operation_type, payload_json, client_operation_id FROM sync_outbox "
                       "WHERE " KORVI_TO_SEND_WHERE " ORDER BY " KORVI_COMMIT_ORDER);
    toSend.bind(":scope_key", job.scope);
    while (toSend.step()) {
        if (!held.contains(toSend.text(2)))
            effects.append({toSend.text(0), decodeDatabaseJson(toSend.bytes(1)).toObject()});
    }
    return effects;
}

// The rows of server records, built on this thread and free threads of the
// pool; none where a record has no readable id.
std::vector<std::optional<CachedRow>> serverRows(const QString &scope, const QJsonArray &records)
{
    std::vector<std::optional<CachedRow>> built(std::size_t(records.size()));
    forEachInParallel(records.size(), [&](qsizetype index) {
        built[std::size_t(index)] = serverRow(scope, records.at(index));
    });
    return built;
}

// Writes the rows `built` of a list of server items, in list order (none
// where a record has no readable id). A row already given its lookup
// columns keeps them unless a queued operation changes it. `effects` gives
// the operations still to be sent when asked, read once however many
// pieces of a list it serves. `kept` (Replace only) collects the ids of the
// items written or left alone. `firstCopy` (Replace only): the list is the
// scope's first copy (see SyncedCopyWriter).
// Returns the rows, so that the caller may free them where it likes.
QList<CachedRow> writeServerRows(const Job &job, std::vector<std::optional<CachedRow>> built,
                                 ServerItemsWrite mode,
                                 const std::function<const QList<QueuedEffect> &()> &effects,
                                 QSet<qint64> *kept = nullptr, bool firstCopy = false)
{
    QList<CachedRow> rows;
    QHash<qint64, qsizetype> latest;
    for (std::optional<CachedRow> &row : built) {
        if (row) {
            // A list naming one id twice keeps its later copy.
            latest.insert(*row->serverId, rows.size());
            rows.append(std::move(*row));
        }
    }
    built = {};
    QHash<qint64, QJsonObject *> items;
    for (auto it = latest.constBegin(); it != latest.constEnd(); ++it)
        items.insert(it.key(), &rows[it.value()].record);
    QSet<qint64> changed;
    if (!items.isEmpty()) {
        for (const QueuedEffect &effect : effects()) {
            for (const qint64 id : local_effects::applyOperation(effect.operationType, effect.payload, items))
                changed.insert(id);
        }
    }
    // The rows to write, with the queued operations on top, and their
    // lookup columns worked out on several threads.
    forEachInParallel(rows.size(), [&](qsizetype index) {
        CachedRow &row = rows[index];
        if (std::as_const(latest).value(*row.serverId) != index)
            return;
        const bool queuedOnTop = std::as_const(changed).contains(*row.serverId);
        if (queuedOnTop) {
            row.syncState = QStringLiteral("pending");
            row.payloadJson = encodeDatabaseJson(row.record);
            // No longer what the server's text alone makes.
            row.sourceDigest.clear();
        }
        if (queuedOnTop || !row.lookup)
            row.lookup = inventoryLookup(row.record, row.payloadJson);
    });
    QList<TextIndexEntry> deferredTexts;
    for (qsizetype index = 0; index < rows.size(); ++index) {
        CachedRow &row = rows[index];
        if (latest.value(*row.serverId) != index)
            continue;
        if (mode == ServerItemsWrite::Arriving) {
            // Other writes may have come between the pieces: a row found
            // there is written over as any refresh writes it.
            const bool fresh = !itemRowExists(job, row);
            if (std::optional<TextIndexEntry> entry =
                    writeCachedRow(job, CachedTable::Inventory, row, fresh, fresh))
                deferredTexts.append(std::move(*entry));
            continue;
        }
        // A first copy's first copy of the item: its row is not there.
        const bool freshRow = firstCopy && !kept->contains(*row.serverId);
        if (mode == ServerItemsWrite::Replace) {
            kept->insert(*row.serverId);
            // A first copy holds no row of the scope but those of this list.
            if (const std::optional<QByteArray> stored =
                    firstCopy ? std::nullopt : unchangedRowDigest(job, row)) {
                // The row stays; it learns the digest of the text that
                // makes it, so that the next refresh of the same text
                // needs no decoding.
                if (!row.sourceDigest.isEmpty() && *stored != row.sourceDigest)
                    job.db
                        .prepare("UPDATE cached_inventory SET source_digest = :digest "
                                 "WHERE local_key = :local_key")
                        .bindBlob(":digest", row.sourceDigest)
                        .bind(":local_key", row.localKey)
                        .run();
                continue;
            }
        }
        writeCachedRow(job, CachedTable::Inventory, row, firstCopy, freshRow);
    }
    writeTextIndexEntries(job.db, std::move(deferredTexts));
    return rows;
}

void writeServerInventory(const Job &job, const QJsonArray &records, ServerItemsWrite mode)
{
    std::optional<QList<QueuedEffect>> effects;
    writeServerRows(job, serverRows(job.scope, records), mode, [&]() -> const QList<QueuedEffect> & {
        if (!effects)
            effects = effectsToSend(job);
        return *effects;
    });
}

// A source digest an item row of the scope keeps: the row is synced and
// holds what its server text alone makes.
struct StoredDigest
{
    qint64 serverId = 0;
    std::array<char, 16> digest{};
    // False once the list being written has decoded the item again (the
    // row may have been written since).
    bool current = true;
};

// The scope's stored digests in server id order, read in one walk of
// their own index: 20,000 ids looked up one by one cost several times more.
std::vector<StoredDigest> storedSourceDigests(const Job &job)
{
    std::vector<StoredDigest> digests;
    DatabaseStatement stored =
        job.db.prepare("SELECT server_id, source_digest FROM cached_inventory WHERE scope_key = :scope_key "
                       "AND source_digest IS NOT NULL ORDER BY server_id");
    stored.bind(":scope_key", job.scope);
    while (stored.step()) {
        const QByteArray bytes = stored.bytes(1);
        StoredDigest entry;
        if (bytes.size() != qsizetype(entry.digest.size()))
            continue;
        entry.serverId = stored.integer(0);
        std::copy(bytes.begin(), bytes.end(), entry.digest.begin());
        digests.push_back(entry);
    }
    return digests;
}

// Whether the scope holds no item row at all: its refresh is its first copy.
bool noItemsYet(const Job &job)
{
    DatabaseStatement any =
        job.db.prepare("SELECT EXISTS (SELECT 1 FROM cached_inventory WHERE scope_key = :scope_key)");
    any.bind(":scope_key", job.scope);
    return any.step() && any.integer(0) == 0;
}

// Replaces the scope's synced rows by the server's lists as they are read,
// a piece at a time, inside the caller's transaction.
class SyncedCopyWriter final : public CachedListSink
{
public:
    explicit SyncedCopyWriter(const Job &job)
        : m_job(job)
    {}

    void beginList(CachedTable table) override
    {
        if (table == CachedTable::Sales) {
            // Sales are few, and their list order is their write order:
            // written anew.
            m_job.db.prepare(cacheSql(table).deleteSynced).bind(":scope_key", m_job.scope).run();
            return;
        }
        // The inventory is the large copy: its unchanged rows (and their
        // search index entries) stay where they are, and only the synced
        // rows the new copy no longer names go. Their order does not move:
        // the inventory is read in display order.
        m_kept.clear();
        m_stored.clear();
        // A synced row kept under another key than its server id's (a local
        // row the server settled) goes first, through its delete triggers;
        // written over, it would leave its index entries behind.
        m_job.db
            .prepare("DELETE FROM cached_inventory WHERE scope_key = :scope_key AND sync_state = 'synced' "
                     "AND (server_id IS NULL OR local_key IS NOT scope_key || '|server:' || server_id)")
            .bind(":scope_key", m_job.scope)
            .run();
        m_stored = storedSourceDigests(m_job);
        // A first copy of the scope (no row of it at all): nothing is
        // compared, and its text index entries are written at the list's
        // end in the order of their keys. Written as the rows come (keys
        // falling as the ids rise), each entry went before all the others
        // and left the index's pages half full.
        m_first = noItemsYet(m_job);
    }

    void addRecords(CachedTable table, const QJsonArray &records) override { addDecoded(table, records, {}); }

    // An item whose row was last written from (or found to hold) the same
    // text, with no queued operation naming it, is left alone undecoded:
    // the same text makes the same row. Every other record is decoded and
    // written as addRecords does.
    void addRecordTexts(CachedTable table, const QList<RecordText> &texts) override
    {
        if (table == CachedTable::Sales) {
            addRecords(table, decodedRecords(texts));
            return;
        }
        QList<QByteArray> digests;
        digests.reserve(texts.size());
        QHash<qint64, qsizetype> latest;
        for (qsizetype index = 0; index < texts.size(); ++index) {
            digests.append(recordDigest(texts.at(index).text));
            if (const std::optional<qint64> id = texts.at(index).id)
                latest.insert(*id, index);
        }
        const QSet<qint64> &named = namedByQueue();

        // The records to decode: all but those left alone by their text. A
        // later copy of an item in this list is never left alone once an
        // earlier one is decoded: it is compared with the row as that one
        // leaves it, not with the digest read at the start.
        QList<qint64> held;
        QList<qsizetype> toDecode;
        for (qsizetype index = 0; index < texts.size(); ++index) {
            const std::optional<qint64> id = texts.at(index).id;
            StoredDigest *stored = id ? storedDigest(*id) : nullptr;
            if (stored && stored->current && latest.value(*id) == index && !named.contains(*id) &&
                std::equal(stored->digest.begin(), stored->digest.end(), digests.at(index).begin(),
                           digests.at(index).end())) {
                held.append(*id);
                continue;
            }
            if (stored)
                stored->current = false;
            toDecode.append(index);
        }
        // Decoded on several threads: Qt's reader is most of a first copy's time.
        QList<QJsonObject> records(toDecode.size());
        forEachInParallel(toDecode.size(), [&](qsizetype at) {
            records[at] = decodedRecords({texts.at(toDecode.at(at))}).first().toObject();
        });

        QJsonArray decoded;
        QList<QByteArray> decodedDigests;
        bool idsAgree = true;
        for (qsizetype at = 0; at < toDecode.size(); ++at) {
            const qsizetype index = toDecode.at(at);
            const std::optional<qint64> id = texts.at(index).id;
            const QJsonObject &record = records.at(at);
            const std::optional<qint64> decodedId = json::recordInteger(record.value(QLatin1String("id")));
            for (const std::optional<qint64> &written : {id, decodedId}) {
                if (StoredDigest *entry = written ? storedDigest(*written) : nullptr)
                    entry->current = false;
            }
            // The id read from the text is the one its decoding gives (a
            // stored digest was only ever given to a row of that id); were
            // they ever to differ, the piece is written whole as decoded.
            if (!id || decodedId != id)
                idsAgree = false;
            decoded.append(record);
            decodedDigests.append(digests.at(index));
        }
        if (!idsAgree) {
            for (const qint64 id : std::as_const(held)) {
                if (StoredDigest *entry = storedDigest(id))
                    entry->current = false;
            }
            addDecoded(table, decodedRecords(texts), digests);
            return;
        }
        for (const qint64 id : std::as_const(held))
            m_kept.insert(id);
        addDecoded(table, decoded, decodedDigests);
    }

    void endList(CachedTable table) override
    {
        if (table == CachedTable::Sales)
            return;
        // Every synced row left is keyed by its server id (beginList saw
        // to that): the ids come from the scope's index of server ids, and
        // only the rows the list did not name are read again, to go.
        QList<qint64> gone;
        {
            DatabaseStatement named = m_job.db.prepare("SELECT server_id FROM cached_inventory WHERE "
                                                       "scope_key = :scope_key AND server_id IS NOT NULL");
            named.bind(":scope_key", m_job.scope);
            while (named.step()) {
                if (!m_kept.contains(named.integer(0)))
                    gone.append(named.integer(0));
            }
        }
        for (const qint64 id : std::as_const(gone)) {
            m_job.db
                .prepare(
                    "DELETE FROM cached_inventory WHERE scope_key = :scope_key AND server_id = :server_id "
                    "AND sync_state = 'synced'")
                .bind(":scope_key", m_job.scope)
                .bind(":server_id", id)
                .run();
        }
        if (m_first)
            indexScopeTexts(m_job);
        m_kept = QSet<qint64>();
        m_stored = std::vector<StoredDigest>();
    }

    // A first copy's piece of items whose rows the reading's side built
    // already, one per text (see ReadAheadSink). Where a text's id is not
    // the one its row has, the piece goes the general way. Returns the rows
    // written (none the general way).
    QList<CachedRow> addBuiltRows(const QList<RecordText> &texts, std::vector<std::optional<CachedRow>> rows)
    {
        bool idsAgree = m_first && rows.size() == std::size_t(texts.size());
        for (qsizetype index = 0; idsAgree && index < texts.size(); ++index) {
            const std::optional<CachedRow> &row = rows[std::size_t(index)];
            idsAgree = texts.at(index).id && row && row->serverId == texts.at(index).id;
        }
        if (!idsAgree) {
            addRecordTexts(CachedTable::Inventory, texts);
            return {};
        }
        return writeServerRows(
            m_job, std::move(rows), ServerItemsWrite::Replace,
            [this]() -> const QList<QueuedEffect> & { return effects(); }, &m_kept, true);
    }

private:
    void addDecoded(CachedTable table, const QJsonArray &records, const QList<QByteArray> &digests)
    {
        if (table == CachedTable::Sales) {
            for (const QJsonValue &value : records) {
                if (const std::optional<CachedRow> row = serverRow(m_job.scope, value))
                    writeCachedRow(m_job, table, *row);
            }
            return;
        }
        std::vector<std::optional<CachedRow>> rows = serverRows(m_job.scope, records);
        for (qsizetype index = 0; index < std::min(digests.size(), records.size()); ++index) {
            if (std::optional<CachedRow> &row = rows[std::size_t(index)])
                row->sourceDigest = digests.at(index);
        }
        // A later piece naming an id again is written over the earlier one:
        // the later copy stays, as within one piece.
        writeServerRows(
            m_job, std::move(rows), ServerItemsWrite::Replace,
            [this]() -> const QList<QueuedEffect> & { return effects(); }, &m_kept, m_first);
    }

    StoredDigest *storedDigest(qint64 serverId)
    {
        const auto found =
            std::lower_bound(m_stored.begin(), m_stored.end(), serverId,
                             [](const StoredDigest &entry, qint64 id) { return entry.serverId < id; });
        return found != m_stored.end() && found->serverId == serverId ? &*found : nullptr;
    }

    const QList<QueuedEffect> &effects()
    {
        if (!m_effects)
            m_effects = effectsToSend(m_job);
        return *m_effects;
    }

    // The items the operations still to be sent name: their rows are never left
    // alone by their text, since the operations go on top of the server's
    // copy.
    const QSet<qint64> &namedByQueue()
    {
        if (!m_named) {
            m_named.emplace();
            for (const QueuedEffect &effect : effects()) {
                for (const qint64 id : local_effects::itemsNamed(effect.operationType, effect.payload))
                    m_named->insert(id);
            }
        }
        return *m_named;
    }

    const Job &m_job;
    // The outbox operations still to be sent, read at the first piece that needs them.
    std::optional<QList<QueuedEffect>> m_effects;
    std::optional<QSet<qint64>> m_named;
    // The ids of the items the inventory list wrote or left alone so far.
    QSet<qint64> m_kept;
    // The scope's stored digests, read as the inventory list begins.
    std::vector<StoredDigest> m_stored;
    // Whether the list is the scope's first copy: its text index entries
    // are left for the list's end.
    bool m_first = false;
};

// The lists of a refresh as they are read, handed from the reading's
// thread to the writer's: a few pieces at most wait between them.
class ReadAheadQueue final
{
public:
    struct Event
    {
        enum class Kind { Begin, Records, Texts, End } kind;
        CachedTable table;
        QJsonArray records;
        QList<RecordText> texts;
        // A first copy's item rows built from `texts`, one per text, when
        // each text decoded.
        std::vector<std::optional<CachedRow>> rows;
    };

    // The writer gave up: the reading stops at its next piece.
    class Cancelled final : public std::exception
    {
    public:
        const char *what() const noexcept override { return "the refresh's writing stopped"; }
    };

    // On the reading's thread; throws Cancelled once the writer gave up.
    void push(Event event)
    {
        std::unique_lock lock(m_guard);
        m_changed.wait(lock, [this] { return m_cancelled || m_events.size() < kWaitingAtMost; });
        if (m_cancelled)
            throw Cancelled();
        m_events.push_back(std::move(event));
        m_changed.notify_all();
        wakeWaiter();
    }
    // The reading ended, with its failure if any.
    void finish(std::exception_ptr failure)
    {
        const std::lock_guard lock(m_guard);
        m_finished = true;
        m_failure = std::move(failure);
        m_changed.notify_all();
        wakeWaiter();
    }
    // On the writer's thread: the next event, or none once the reading has
    // ended (its failure is thrown here).
    std::optional<Event> pop()
    {
        std::unique_lock lock(m_guard);
        m_changed.wait(lock, [this] { return !m_events.empty() || m_finished; });
        if (m_events.empty()) {
            if (m_failure)
                std::rethrow_exception(m_failure);
            return std::nullopt;
        }
        Event event = std::move(m_events.front());
        m_events.pop_front();
        m_changed.notify_all();
        return event;
    }
    void cancel()
    {
        const std::lock_guard lock(m_guard);
        m_cancelled = true;
        m_changed.notify_all();
    }

    // On the writer's side, without waiting: the next event read, if any.
    // `ended` says whether the reading has ended with no event left after
    // it; a failure of the reading is thrown here.
    std::optional<Event> takeNext(bool &ended)
    {
        const std::lock_guard lock(m_guard);
        if (m_finished && m_failure)
            std::rethrow_exception(m_failure);
        std::optional<Event> event;
        if (!m_events.empty()) {
            event = std::move(m_events.front());
            m_events.pop_front();
            m_changed.notify_all();
        }
        ended = m_finished && m_events.empty();
        return event;
    }
    // Ready once an event waits or the reading has ended: a writer that
    // does not wait on a thread of its own awaits this before it takes
    // them.
    QFuture<void> whenMore()
    {
        const std::lock_guard lock(m_guard);
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> future = promise->future();
        promise->start();
        if (!m_events.empty() || m_finished)
            promise->finish();
        else
            m_waiter = std::move(promise);
        return future;
    }

private:
    // Under the guard, once an event was added or the reading ended.
    void wakeWaiter()
    {
        if (m_waiter) {
            m_waiter->finish();
            m_waiter.reset();
        }
    }

    static constexpr std::size_t kWaitingAtMost = 4;
    std::mutex m_guard;
    std::condition_variable m_changed;
    std::deque<Event> m_events;
    bool m_finished = false;
    bool m_cancelled = false;
    std::exception_ptr m_failure;
    std::shared_ptr<QPromise<void>> m_waiter;
};

// The reading's side: every call becomes an event for the writer. For a
// first copy of the scope `firstCopyScope`, the inventory's records are
// decoded here too and their rows built (payload, lookup columns, source
// digest), on this thread and free threads of the pool, while the writer
// writes the pieces before: a first copy decodes and builds every row, and
// that was a third of the writer's time.
class ReadAheadSink final : public CachedListSink
{
public:
    ReadAheadSink(ReadAheadQueue &queue, std::optional<QString> firstCopyScope)
        : m_queue(queue)
        , m_firstCopyScope(std::move(firstCopyScope))
    {}

    void beginList(CachedTable table) override
    {
        m_queue.push({ReadAheadQueue::Event::Kind::Begin, table, {}, {}, {}});
    }
    void addRecords(CachedTable table, const QJsonArray &records) override
    {
        m_queue.push({ReadAheadQueue::Event::Kind::Records, table, records, {}, {}});
    }
    void addRecordTexts(CachedTable table, const QList<RecordText> &records) override
    {
        QList<RecordText> texts = records;
        std::vector<std::optional<CachedRow>> rows;
        if (m_firstCopyScope && table == CachedTable::Inventory) {
            // A record that does not read is left to the writer, whose
            // decoding says so.
            rows.resize(std::size_t(texts.size()));
            std::atomic<bool> allDecoded{true};
            // Detached here, once: each thread writes its own records.
            RecordText *const each = texts.data();
            forEachInParallel(texts.size(), [&, each](qsizetype index) {
                RecordText &record = each[index];
                QJsonParseError error{};
                const QJsonDocument document = QJsonDocument::fromJson(record.text, &error);
                if (error.error != QJsonParseError::NoError || !document.isObject()) {
                    allDecoded = false;
                    return;
                }
                record.decoded = document.object();
                std::optional<CachedRow> &row = rows[std::size_t(index)];
                row = serverRow(*m_firstCopyScope, *record.decoded);
                if (row) {
                    row->sourceDigest = recordDigest(record.text);
                    row->lookup = inventoryLookup(row->record, row->payloadJson);
                }
            });
            if (!allDecoded)
                rows.clear();
        }
        m_queue.push({ReadAheadQueue::Event::Kind::Texts, table, {}, std::move(texts), std::move(rows)});
    }
    void endList(CachedTable table) override
    {
        m_queue.push({ReadAheadQueue::Event::Kind::End, table, {}, {}, {}});
    }

private:
    ReadAheadQueue &m_queue;
    std::optional<QString> m_firstCopyScope;
};

// Frees, on a thread of its own, what the writer is done with: the pieces
// of a first copy (their texts, decoded records and rows) took the
// database's thread about a tenth of the copy's writing to free. A few
// pieces at most wait; the writer waits beyond that, so that memory stays
// bounded on a busy machine. Whatever waits is freed before the
// destructor returns.
class Disposal final
{
public:
    Disposal()
        : m_thread([this] { run(); })
    {}
    ~Disposal()
    {
        {
            const std::lock_guard lock(m_guard);
            m_finished = true;
            m_changed.notify_all();
        }
        m_thread.join();
    }
    Disposal(const Disposal &) = delete;
    Disposal &operator=(const Disposal &) = delete;

    template<typename T> void later(T garbage)
    {
        std::shared_ptr<void> held = std::make_shared<T>(std::move(garbage));
        std::unique_lock lock(m_guard);
        m_changed.wait(lock, [this] { return m_waiting.size() < kWaitingAtMost; });
        m_waiting.push_back(std::move(held));
        m_changed.notify_all();
    }

private:
    void run()
    {
        std::unique_lock lock(m_guard);
        while (true) {
            m_changed.wait(lock, [this] { return !m_waiting.empty() || m_finished; });
            if (m_waiting.empty())
                return;
            std::shared_ptr<void> garbage = std::move(m_waiting.front());
            m_waiting.pop_front();
            m_changed.notify_all();
            lock.unlock();
            garbage.reset();
            lock.lock();
        }
    }

    static constexpr std::size_t kWaitingAtMost = 8;
    std::mutex m_guard;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<void>> m_waiting;
    bool m_finished = false;
    // Last: started once the rest is made.
    std::thread m_thread;
};

// Hands the lists `lists` reads to `writer`, the reading running on a
// thread of its own a few pieces ahead of the writer, which is called on
// this thread. A failure of either side ends both and is thrown here.
void readAhead(const CachedListSource &lists, SyncedCopyWriter &writer, std::optional<QString> firstCopyScope)
{
    Disposal disposal;
    ReadAheadQueue queue;
    std::thread reading([&queue, &lists, firstCopyScope] {
        try {
            ReadAheadSink ahead(queue, firstCopyScope);
            lists(ahead);
            queue.finish(nullptr);
        } catch (const ReadAheadQueue::Cancelled &) {
            queue.finish(nullptr);
        } catch (...) {
            queue.finish(std::current_exception());
        }
    });
    try {
        while (std::optional<ReadAheadQueue::Event> event = queue.pop()) {
            switch (event->kind) {
            case ReadAheadQueue::Event::Kind::Begin:
                writer.beginList(event->table);
                break;
            case ReadAheadQueue::Event::Kind::Records:
                writer.addRecords(event->table, event->records);
                break;
            case ReadAheadQueue::Event::Kind::Texts:
                if (event->rows.empty())
                    writer.addRecordTexts(event->table, event->texts);
                else
                    disposal.later(writer.addBuiltRows(event->texts, std::move(event->rows)));
                break;
            case ReadAheadQueue::Event::Kind::End:
                writer.endList(event->table);
                break;
            }
            disposal.later(std::move(*event));
        }
    } catch (...) {
        queue.cancel();
        reading.join();
        throw;
    }
    reading.join();
}

void replaceSynced(const Job &job, CachedTable table, const QJsonArray &records)
{
    SyncedCopyWriter writer(job);
    writer.beginList(table);
    writer.addRecords(table, records);
    writer.endList(table);
}

} // namespace

// A first copy read from an answer still arriving: the reading runs on a
// thread of its own, a few pieces ahead, building the items' rows as a
// first copy's reading does; the pieces wait here until a job on the
// database's worker writes them. The worker is never held waiting for the
// answer: a job writes only what was read when it ran.
// How long one job of an arriving copy goes on writing the pieces read
// meanwhile before the jobs behind it run.
constexpr std::chrono::milliseconds kArrivingJobTime{250};

class OfflineDatabase::ArrivingCopy final
{
public:
    ArrivingCopy(QString scopeKey, CachedListSource lists)
        : scope(std::move(scopeKey))
    {
        m_readingEnded.start();
        readingEnded = m_readingEnded.future();
        m_reading = std::thread([this, lists = std::move(lists)] {
            try {
                ReadAheadSink ahead(queue, scope);
                lists(ahead);
                queue.finish(nullptr);
            } catch (...) {
                // Stopped by the writer (Cancelled) or failed: not whole.
                queue.finish(std::current_exception());
            }
            m_readingEnded.finish();
        });
    }
    // Waits for the reading, which stops at its next piece (or once the
    // answer ends, when it waits for bytes): callers await readingEnded
    // first.
    ~ArrivingCopy()
    {
        queue.cancel();
        m_reading.join();
    }
    ArrivingCopy(const ArrivingCopy &) = delete;
    ArrivingCopy &operator=(const ArrivingCopy &) = delete;

    // On the worker: an event of the sales list is kept for the answer's
    // refresh, as long as the list is short.
    void keepSales(const ReadAheadQueue::Event &event)
    {
        if (event.table != CachedTable::Sales || !salesKept)
            return;
        m_salesRecords += event.records.size() + event.texts.size();
        if (m_salesRecords > kKeptSalesAtMost) {
            salesKept = false;
            sales.clear();
            return;
        }
        sales.push_back({event.kind, event.table, event.records, event.texts, {}});
    }

    const QString scope;
    ReadAheadQueue queue;
    QFuture<void> readingEnded;
    // The sales list as read (while salesKept), for the answer's refresh.
    std::vector<ReadAheadQueue::Event> sales;
    bool salesKept = true;

private:
    // A pharmacy's sales list is a few days of sales; one far longer is
    // read again from the answer instead of held.
    static constexpr qsizetype kKeptSalesAtMost = 20'000;
    qsizetype m_salesRecords = 0;
    QPromise<void> m_readingEnded;
    // Last: started once the rest is made.
    std::thread m_reading;
};

std::shared_ptr<OfflineDatabase::ArrivingCopy> OfflineDatabase::readArrivingCopy(CachedListSource lists)
{
    return std::make_shared<ArrivingCopy>(m_scopeKey, std::move(lists));
}

QFuture<void> OfflineDatabase::whenArrived(ArrivingCopy &copy)
{
    return copy.queue.whenMore();
}

QFuture<void> OfflineDatabase::stopReading(ArrivingCopy &copy)
{
    copy.queue.cancel();
    return copy.readingEnded;
}

QFuture<bool> OfflineDatabase::writeArrived(std::shared_ptr<ArrivingCopy> copy)
{
    return submit(
        [copy](const Job &job) {
            const Job scoped{job.db, copy->scope, job.now, job.nowText};
            bool ended = false;
            // The next piece of items read; the sales list's pieces are kept
            // for the answer's refresh on the way.
            const auto nextItems = [&]() -> std::optional<ReadAheadQueue::Event> {
                while (std::optional<ReadAheadQueue::Event> event = copy->queue.takeNext(ended)) {
                    copy->keepSales(*event);
                    if (event->table == CachedTable::Inventory &&
                        (event->kind == ReadAheadQueue::Event::Kind::Texts ||
                         event->kind == ReadAheadQueue::Event::Kind::Records))
                        return event;
                }
                return std::nullopt;
            };
            std::optional<ReadAheadQueue::Event> event = nextItems();
            if (!event)
                return ended;
            // The operations still to be sent go on top, as they stand when
            // this job runs (one queued since wrote its own effect on the
            // rows already there).
            std::optional<QList<QueuedEffect>> effects;
            const auto toSend = [&]() -> const QList<QueuedEffect> & {
                if (!effects)
                    effects = effectsToSend(scoped);
                return *effects;
            };
            // Each commit writes again every page of the item indexes its
            // rows touched, and the rows of one piece touch most of the
            // pages of an index in barcode or name order: the job goes on
            // with the pieces read meanwhile, for a while, in one
            // transaction, then lets the jobs waiting behind it run. It
            // never waits for the answer.
            const auto until = std::chrono::steady_clock::now() + kArrivingJobTime;
            job.db.transaction([&] {
                do {
                    if (event->kind == ReadAheadQueue::Event::Kind::Records) {
                        writeServerRows(scoped, serverRows(scoped.scope, event->records),
                                        ServerItemsWrite::Arriving, toSend);
                    } else {
                        // A record the reading could not decode: the
                        // answer's own refresh says what is wrong with it.
                        if (event->rows.empty() && !event->texts.isEmpty())
                            throw OfflineDatabaseException(QStringLiteral("an arriving item does not read"));
                        writeServerRows(scoped, std::move(event->rows), ServerItemsWrite::Arriving, toSend);
                    }
                    event.reset();
                    if (ended || std::chrono::steady_clock::now() >= until)
                        break;
                    event = nextItems();
                } while (event);
            });
            return ended;
        },
        "writeArrived");
}

std::optional<CachedListSource> OfflineDatabase::arrivedSales(std::shared_ptr<ArrivingCopy> copy)
{
    if (!copy->salesKept)
        return std::nullopt;
    return [copy](CachedListSink &sink) {
        for (const ReadAheadQueue::Event &event : copy->sales) {
            switch (event.kind) {
            case ReadAheadQueue::Event::Kind::Begin:
                sink.beginList(event.table);
                break;
            case ReadAheadQueue::Event::Kind::Records:
                sink.addRecords(event.table, event.records);
                break;
            case ReadAheadQueue::Event::Kind::Texts:
                sink.addRecordTexts(event.table, event.texts);
                break;
            case ReadAheadQueue::Event::Kind::End:
                sink.endList(event.table);
                break;
            }
        }
    };
}

QFuture<bool> OfflineDatabase::holdsNoServerItems()
{
    return submit([](const Job &job) {
        DatabaseStatement any = job.db.prepare("SELECT EXISTS (SELECT 1 FROM cached_inventory "
                                               "WHERE scope_key = :scope_key AND server_id IS NOT NULL)");
        any.bind(":scope_key", job.scope);
        return any.step() && any.integer(0) == 0;
    });
}

QFuture<int> OfflineDatabase::dropArrivedItems(std::shared_ptr<ArrivingCopy> copy)
{
    return submit([scope = copy->scope](const Job &job) {
        int dropped = 0;
        job.db.transaction([&] {
            dropped = job.db
                          .prepare("DELETE FROM cached_inventory WHERE scope_key = :scope_key "
                                   "AND server_id IS NOT NULL")
                          .bind(":scope_key", scope)
                          .run();
        });
        return dropped;
    });
}

QFuture<void> OfflineDatabase::replaceSales(const QJsonArray &records)
{
    return submit([records](const Job &job) {
        job.db.transaction([&] { replaceSynced(job, CachedTable::Sales, records); });
    });
}

QFuture<void> OfflineDatabase::replaceInventory(const QJsonArray &records)
{
    return submit([records](const Job &job) {
        job.db.transaction([&] { replaceSynced(job, CachedTable::Inventory, records); });
    });
}

QFuture<void> OfflineDatabase::mergeInventory(const QJsonArray &records)
{
    return submit([records](const Job &job) {
        job.db.transaction([&] { writeServerInventory(job, records, ServerItemsWrite::Merge); });
    });
}

QFuture<void> OfflineDatabase::replaceCachedCopy(const QList<MetaWrite> &meta,
                                                 const std::optional<QJsonArray> &inventory,
                                                 const std::optional<QJsonArray> &sales)
{
    return replaceCachedCopy(meta, cachedListsOf(inventory, sales));
}

QFuture<void> OfflineDatabase::replaceCachedCopy(const QList<MetaWrite> &meta, CachedListSource lists)
{
    return submit([meta, lists = std::move(lists)](const Job &job) {
        job.db.transaction([&] {
            for (const MetaWrite &write : meta)
                writeMeta(job, scopedKey(job.scope, write.name), encodeDatabaseJson(write.value));
            SyncedCopyWriter writer(job);
            readAhead(lists, writer, noItemsYet(job) ? std::optional<QString>(job.scope) : std::nullopt);
        });
    });
}

} // namespace korvi::offline
