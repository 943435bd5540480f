#pragma once

// The statements of the local inventory lookups, in one place so that a test
// can ask SQLite how it runs the very statements the database prepares.
// Each is a string literal: the connection caches prepared statements by
// the literal's address.
namespace korvi::offline::inventory_lookup_sql {

// A scanned barcode: the scope's rows whose barcode text equals it, the
// rows whose lookup columns are not known yet, each branch on the barcode
// index (which holds no scope: the row tells it, and the index is named, as
// with no statistics SQLite may as well take an index led by the scope),
// and the rows with a unit (box, strip ...) of that barcode, through the
// side table. Neither an OR nor an ORDER BY here: with either, SQLite
// prefers to walk the whole scope on the search index in display order.
// The caller drops a row met twice and orders the few rows itself.
inline constexpr char byBarcode[] =
    "SELECT display_id, payload_json, sync_state, rowid FROM cached_inventory "
    "INDEXED BY cached_inventory_barcode_idx WHERE search_barcode = :barcode AND scope_key = :scope_key "
    "UNION ALL "
    "SELECT display_id, payload_json, sync_state, rowid FROM cached_inventory "
    "INDEXED BY cached_inventory_barcode_idx WHERE search_barcode IS NULL AND scope_key = :scope_key "
    "UNION ALL "
    "SELECT item.display_id, item.payload_json, item.sync_state, item.rowid "
    "FROM cached_inventory_unit_barcodes AS unit JOIN cached_inventory AS item "
    "ON item.rowid = unit.item "
    "WHERE unit.barcode = :barcode AND item.scope_key = :scope_key";

// A scan in display order: the scope's searched texts, read from the
// covering index without touching the payloads; the caller orders the rows
// of one display id by rowid and stops once it has enough.
inline constexpr char searchTexts[] = "SELECT display_id, rowid, search_text FROM cached_inventory "
                                      "WHERE scope_key = :scope_key ORDER BY display_id DESC";

// A typed search of three characters or more: the scope's rows whose folded
// text holds every trigram of the query (anywhere: the index keeps no
// positions), from the trigram index, walked upwards by key, which is
// display order one key group at a time (the group is the key's high
// bits). The caller sorts the few rows of one group and stops reading once
// its page is full; the walk is never sorted whole. CROSS JOIN keeps the
// index as the outer loop, so its own order is the order given.
// The caller still checks each text: the index only narrows.
inline constexpr char byText[] =
    "SELECT found.rowid, item.display_id, item.rowid, item.search_text FROM cached_inventory_text AS found "
    "CROSS JOIN cached_inventory AS item ON item.text_key = found.rowid "
    "WHERE found.cached_inventory_text MATCH :terms AND item.scope_key = :scope_key ORDER BY found.rowid";

// The rows a typed search cannot find through the trigram index, because
// they have no entry in it (their text is not known yet, or their key group
// is full), in display order: always candidates, merged with the walk.
inline constexpr char unkeyedTexts[] =
    "SELECT display_id, rowid, search_text FROM cached_inventory INDEXED BY "
    "cached_inventory_unkeyed_text_idx WHERE scope_key = :scope_key AND text_key IS NULL "
    "ORDER BY display_id DESC, rowid ASC";

// One candidate of a typed search.
inline constexpr char byRowid[] = "SELECT display_id, payload_json, sync_state FROM cached_inventory "
                                  "WHERE rowid = :rowid AND scope_key = :scope_key";

// Every row of the scope, for the filters that need the whole record.
inline constexpr char allRows[] = "SELECT display_id, payload_json, sync_state FROM cached_inventory "
                                  "WHERE scope_key = :scope_key ORDER BY display_id DESC, rowid ASC";

// Every row of the scope in the table's own order, for the local summaries:
// its display order and the members of LocalInventoryTally::figureMembers(),
// in that order, read by SQLite from the payload as one JSON array (an
// absent member as null), so the payloads are never decoded whole. The
// table is walked as it is stored rather than through the search index in
// display order, which would look up each row apart; the caller sorts the
// few rows its lists may take.
inline constexpr char figureRows[] =
    "SELECT display_id, rowid, json_extract(payload_json, '$.is_active', '$.stock_quantity', "
    "'$.minimum_stock_quantity', '$.purchase_price_iqd', '$.sale_price_iqd', '$.expiry_date') "
    "FROM cached_inventory NOT INDEXED WHERE scope_key = :scope_key";

} // namespace korvi::offline::inventory_lookup_sql
