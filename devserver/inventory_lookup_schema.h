#pragma once

namespace korvi::devserver {

// What lets the inventory list answer a scan or a typed search without
// reading every item card, migrated by DevStore after the catalogue tables.
//
// - `search_folded` is the one definition of the text a typed search looks
//   in: the searched fields joined with a space, lower-cased by SQLite (ASCII
//   only, which is all the folding Arabic text needs).
// - `inventory_search` holds that text in a trigram index (substrings of
//   three characters or more), under the item's id as rowid.
// - `inventory_unit_barcodes` holds each barcode written in an item's units
//   (text values of "barcode" in the objects of the units' JSON), once per
//   item, under the item's pharmacy. The item's own barcode needs no entry:
//   the (organization_id, barcode) constraint indexes it already.
// - `inventory_low_stock` lists the items at or below their minimum in name
//   order, so the low-stock filter reads only those.
//
// Triggers keep both tables right whoever writes an item. They read the
// units of NEW themselves by the rule of inventory_unit_barcode_sources (the
// view fills an older file): reading the row back through the view costs a
// seeding of 200,000 items twice as much. An insert first
// drops what an earlier row of the same id left, since a REPLACE deletes
// without firing the delete trigger; whatever is left behind then names an
// id no item has, and the lookups join every entry to its item.
inline constexpr const char *inventoryLookupSchema = R"sql(
ALTER TABLE inventory_items ADD COLUMN search_folded TEXT GENERATED ALWAYS AS (lower(name_ar || ' ' ||
    coalesce(name_en, '') || ' ' || coalesce(scientific_name, '') || ' ' || coalesce(barcode, '') || ' ' ||
    coalesce(shelf_location, ''))) VIRTUAL;
CREATE VIRTUAL TABLE inventory_search USING fts5(search_folded, tokenize = 'trigram case_sensitive 1');
CREATE TABLE inventory_unit_barcodes (
    organization_id INTEGER NOT NULL,
    barcode TEXT NOT NULL,
    item_id INTEGER NOT NULL,
    PRIMARY KEY (organization_id, barcode, item_id)
) WITHOUT ROWID;
CREATE INDEX inventory_unit_barcodes_by_item ON inventory_unit_barcodes(item_id);
CREATE VIEW inventory_unit_barcode_sources AS
SELECT DISTINCT organization_id, code AS barcode, id AS item_id FROM (
    SELECT i.organization_id, i.id, CASE WHEN e.type = 'object' THEN
        CASE WHEN json_type(e.value, '$.barcode') = 'text' THEN json_extract(e.value, '$.barcode') END END AS code
    FROM inventory_items i, json_each(CASE WHEN json_valid(i.units) THEN i.units ELSE '[]' END) e)
WHERE code IS NOT NULL;
CREATE INDEX inventory_low_stock ON inventory_items(organization_id, name_ar, id)
    WHERE minimum_stock_quantity >= 1 AND stock_quantity <= minimum_stock_quantity;

CREATE TRIGGER inventory_lookup_insert AFTER INSERT ON inventory_items BEGIN
    DELETE FROM inventory_search WHERE rowid = NEW.id;
    INSERT INTO inventory_search (rowid, search_folded) VALUES (NEW.id, NEW.search_folded);
    DELETE FROM inventory_unit_barcodes WHERE item_id = NEW.id;
    INSERT OR IGNORE INTO inventory_unit_barcodes (organization_id, barcode, item_id)
        SELECT NEW.organization_id, code, NEW.id FROM (SELECT CASE WHEN type = 'object' THEN
            CASE WHEN json_type(value, '$.barcode') = 'text' THEN json_extract(value, '$.barcode') END END AS code
        FROM json_each(CASE WHEN json_valid(NEW.units) THEN NEW.units ELSE '[]' END)) WHERE code IS NOT NULL;
END;
CREATE TRIGGER inventory_lookup_text_update
AFTER UPDATE OF id, name_ar, name_en, scientific_name, barcode, shelf_location ON inventory_items BEGIN
    DELETE FROM inventory_search WHERE rowid IN (OLD.id, NEW.id);
    INSERT INTO inventory_search (rowid, search_folded) VALUES (NEW.id, NEW.search_folded);
END;
CREATE TRIGGER inventory_lookup_units_update AFTER UPDATE OF id, organization_id, units ON inventory_items BEGIN
    DELETE FROM inventory_unit_barcodes WHERE item_id IN (OLD.id, NEW.id);
    INSERT OR IGNORE INTO inventory_unit_barcodes (organization_id, barcode, item_id)
        SELECT NEW.organization_id, code, NEW.id FROM (SELECT CASE WHEN type = 'object' THEN
            CASE WHEN json_type(value, '$.barcode') = 'text' THEN json_extract(value, '$.barcode') END END AS code
        FROM json_each(CASE WHEN json_valid(NEW.units) THEN NEW.units ELSE '[]' END)) WHERE code IS NOT NULL;
END;
CREATE TRIGGER inventory_lookup_delete AFTER DELETE ON inventory_items BEGIN
    DELETE FROM inventory_search WHERE rowid = OLD.id;
    DELETE FROM inventory_unit_barcodes WHERE item_id = OLD.id;
END;

INSERT INTO inventory_search (rowid, search_folded) SELECT id, search_folded FROM inventory_items;
INSERT INTO inventory_unit_barcodes (organization_id, barcode, item_id)
    SELECT organization_id, barcode, item_id FROM inventory_unit_barcode_sources;
)sql";

} // namespace korvi::devserver
