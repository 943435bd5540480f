#pragma once

// A till's local copy of a pharmacy's inventory at a chosen size, for the
// benchmarks that measure the point of sale and the offline runtime at
// 20,000 and 200,000 items, and the plain SQLite floor beside it.

#include "app/offline/offline_runtime.h"
#include "app/services/pharmacy_management_api.h"
#include "platform/clock.h"
#include "platform/connectivity_source.h"
#include "platform/memory_secure_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace korvi::bench {

// The barcode of the generated item `index` (1-based): "629" and ten digits.
QString inventoryBarcode(int index);

// The generated item `index`: "Paracetamol N" for every seventh, else
// "Amoxicillin N", 500 in stock at 250 a piece, sold by the piece and, with
// `twoUnits`, also by the strip of ten.
QJsonObject inventoryItem(int index, bool twoUnits);

// Whether an item is sold in two units: given per index by the caller.
using UnitsOf = std::function<bool(int index)>;

// Every item in two units, as the search benchmarks use them.
bool alwaysTwoUnits(int index);

// Items in chunks of 10,000 (the memory of one chunk at a time), each
// handed to `chunk` with the index of its first item.
void forEachChunk(int count, const UnitsOf &units, const std::function<void(const QJsonArray &, int)> &chunk);

// Writes a bootstrap answer whose inventory is the `count` items as the
// chunks give them (every item in two units), with no sales and empty
// summaries, to `path`; false when it could not be written.
bool writeBootstrapAnswer(const QString &path, int count);

// One till's device: the real runtime and management client signed in to
// the first pharmacy, its files under `folder` when one is given (kept, so
// a later process can open them), else in a temporary folder of its own.
// With an `apiUrl` it talks to that server; `reachable` is what every
// reachability check finds.
struct TillDevice
{
    explicit TillDevice(const QString &folder = {}, const QString &apiUrl = {},
                        const QString &token = QStringLiteral("bench-token"), bool reachable = false);
    ~TillDevice();
    TillDevice(const TillDevice &) = delete;
    TillDevice &operator=(const TillDevice &) = delete;

    QTemporaryDir dir;
    platform::RootedStandardFolders folders;
    platform::SystemClock clock;
    platform::FakeClock schedulerClock;
    platform::FakeScheduler scheduler{schedulerClock};
    platform::MemorySecureStore store;
    platform::FakeConnectivitySource connectivity;
    bool reachable = false;
    std::unique_ptr<offline::OfflineRuntime> runtime;
    std::shared_ptr<services::PharmacyManagementApi> api;
};

// A device with a local copy of `count` items, the server known to be
// unreachable, so every read of the management client answers from that
// copy.
struct OfflineCounter : TillDevice
{
    OfflineCounter(int count, const UnitsOf &units, const QString &folder = {});
};

// The floor under a lookup: the same records in a plain table, with the
// barcode and the folded searched text in columns of their own, the
// barcode indexed and the text in a trigram index.
class InventoryFloor
{
public:
    InventoryFloor(const QString &path, int count, const UnitsOf &units);
    ~InventoryFloor();
    InventoryFloor(const InventoryFloor &) = delete;
    InventoryFloor &operator=(const InventoryFloor &) = delete;

    // The payload of the item with this barcode, parsed; empty when none.
    QJsonObject byBarcode(const QByteArray &barcode);
    // The first 50 payloads (newest id first) whose text holds `query`,
    // parsed: through the trigram index, or for fewer than three letters a
    // walk of the id index filtered by LIKE. False when fewer than 50 came.
    bool page(const QByteArray &query);

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_byBarcode = nullptr;
    sqlite3_stmt *m_byText = nullptr;
    sqlite3_stmt *m_byLetter = nullptr;
};

} // namespace korvi::bench
