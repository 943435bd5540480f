#pragma once

#include "devserver/http_response.h"
#include "devserver/json_util.h"
#include "devserver/management_store.h"
#include "devserver/sqlite_database.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace korvi::devserver {

// What one write of the pharmacy's operations came to. Online routes answer
// with it directly; the sync push turns it into a per-operation result.
struct LedgerOutcome
{
    enum class Kind {
        Applied,
        // The request is sound but the server's state refuses it (stock,
        // an item that is gone, a barcode in use).
        Conflict,
        // The request itself is wrong; sending it again cannot help.
        Invalid,
    };

    Kind kind = Kind::Applied;
    int httpStatus = 200;
    QString message;
    FieldErrors errors;
    Json record;
    qint64 recordId = 0;
};

// The rules of the pharmacy's five writes (sale, new item, item edit, stock
// adjustment, profile edit), shared by the online routes and the offline
// push so that a sale made either way lands the same. Each write checks the
// whole request before it writes anything; callers run it inside one
// transaction together with whatever they record beside it.
class PharmacyLedger final
{
public:
    // Who writes, for which pharmacy; the operation id only for pushed sales.
    struct Actor
    {
        qint64 organizationId = 0;
        qint64 userId = 0;
        QString clientOperationId;
    };

    explicit PharmacyLedger(SqliteDatabase &db);

    LedgerOutcome createSale(const Actor &actor, const Json &request);
    LedgerOutcome createItem(const Actor &actor, const Json &item);
    LedgerOutcome updateItem(const Actor &actor, qint64 itemId, const Json &changes);
    LedgerOutcome adjustStock(const Actor &actor, qint64 itemId, const Json &adjustment);
    LedgerOutcome updateProfile(const Actor &actor, const Json &changes);
    // The refusal that card fields (those of createItem) would meet when an
    // item is made of them; none when they pass. Lets a preview refuse a row
    // that the write would refuse later.
    static std::optional<LedgerOutcome> refusalOfItemFields(const Json &fields);

    // Stock and totals stay below this so that every client's 64-bit sums are safe.
    static constexpr qint64 quantityCeiling = qint64(1) << 31;
    // Names (of an item, a customer, a unit) and the longer free texts
    // (notes, addresses) are kept up to these many characters; longer ones
    // are refused, since every later list would carry them.
    static constexpr qsizetype nameCeiling = 255;
    static constexpr qsizetype textCeiling = 2000;

private:
    // An item's sale units as stored, parsed. A sale line naming a unit finds
    // it here instead of parsing the item's units text again: a real server
    // reads the one unit row through its key. Entries hold the text they
    // were parsed from and are used only while the item's text is the same,
    // so an edit made through any route is seen at once.
    struct ParsedUnits
    {
        QByteArray text;
        Json units;
    };
    const Json &unitsOf(const InventoryItemRow &item);

    ManagementStore m_store;
    QHash<qint64, ParsedUnits> m_units;
};

} // namespace korvi::devserver
