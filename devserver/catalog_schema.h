#pragma once

namespace korvi::devserver {

// The tables of the central catalogue, its suggestions, catalogue imports
// and supplier delivery documents, migrated by DevStore after the ordering
// tables. The catalogue and the suggestions' review are shared by every
// pharmacy; imports and documents belong to one. Values the server only
// stores and gives back (an import row's payloads and flags, a document
// line's batches, a document's first apply answer) are kept as JSON text.
inline constexpr const char *catalogSchema = R"sql(
ALTER TABLE inventory_items ADD COLUMN central_product_id INTEGER;
ALTER TABLE inventory_items ADD COLUMN requires_setup INTEGER NOT NULL DEFAULT 0;
ALTER TABLE inventory_items ADD COLUMN setup_status TEXT;
ALTER TABLE inventory_items ADD COLUMN receipt_managed INTEGER NOT NULL DEFAULT 0;
CREATE TABLE central_products (
    id INTEGER PRIMARY KEY,
    trade_name_ar TEXT NOT NULL,
    trade_name_en TEXT,
    scientific_name_ar TEXT,
    scientific_name_en TEXT,
    strength TEXT,
    dosage_form TEXT,
    pack_size TEXT,
    barcode TEXT UNIQUE,
    created_at TEXT NOT NULL
);
CREATE TABLE catalog_suggestions (
    id INTEGER PRIMARY KEY,
    organization_id INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
    suggested_name TEXT NOT NULL,
    suggested_barcode TEXT,
    scientific_name TEXT,
    dosage_form TEXT,
    pack_size TEXT,
    purchase_price_iqd INTEGER NOT NULL DEFAULT 0,
    sale_price_iqd INTEGER NOT NULL DEFAULT 0,
    notes TEXT,
    status TEXT NOT NULL DEFAULT 'pending',
    review_notes TEXT,
    product_id INTEGER REFERENCES central_products(id),
    import_row_id INTEGER,
    created_by INTEGER,
    reviewed_by INTEGER,
    created_at TEXT NOT NULL,
    reviewed_at TEXT
);
CREATE TABLE catalog_import_jobs (
    id INTEGER PRIMARY KEY,
    organization_id INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
    status TEXT NOT NULL,
    source_name TEXT NOT NULL,
    file_name TEXT,
    mapping TEXT NOT NULL,
    total_rows INTEGER NOT NULL,
    valid_rows INTEGER NOT NULL,
    invalid_rows INTEGER NOT NULL,
    duplicate_rows INTEGER NOT NULL,
    cancel_reason TEXT,
    created_by INTEGER,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE catalog_import_rows (
    id INTEGER PRIMARY KEY,
    job_id INTEGER NOT NULL REFERENCES catalog_import_jobs(id) ON DELETE CASCADE,
    row_number INTEGER NOT NULL,
    raw_payload TEXT NOT NULL,
    normalized_payload TEXT NOT NULL,
    validation_status TEXT NOT NULL,
    validation_errors TEXT NOT NULL,
    duplicate_flags TEXT NOT NULL,
    decision_action TEXT,
    product_id INTEGER,
    decision_payload TEXT,
    apply_status TEXT,
    inventory_item_id INTEGER
);
CREATE TABLE stock_receipts (
    id INTEGER PRIMARY KEY,
    organization_id INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
    code TEXT NOT NULL UNIQUE,
    order_number TEXT,
    warehouse_id INTEGER REFERENCES warehouses(id),
    status TEXT NOT NULL DEFAULT 'issued',
    client_operation_id TEXT,
    apply_answer TEXT,
    applied_by INTEGER,
    applied_at TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE stock_receipt_lines (
    id INTEGER PRIMARY KEY,
    receipt_id INTEGER NOT NULL REFERENCES stock_receipts(id) ON DELETE CASCADE,
    line_key TEXT NOT NULL,
    central_product_id INTEGER REFERENCES central_products(id),
    product_name TEXT NOT NULL,
    barcode TEXT,
    received_base_quantity INTEGER NOT NULL,
    purchase_price_iqd INTEGER NOT NULL,
    batches TEXT NOT NULL DEFAULT '[]',
    UNIQUE (receipt_id, line_key)
);
CREATE TABLE inventory_batches (
    id INTEGER PRIMARY KEY,
    organization_id INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
    inventory_item_id INTEGER NOT NULL REFERENCES inventory_items(id) ON DELETE CASCADE,
    batch_number TEXT,
    quantity INTEGER NOT NULL,
    expiry_date TEXT,
    receipt_id INTEGER REFERENCES stock_receipts(id),
    created_at TEXT NOT NULL
);
)sql";

} // namespace korvi::devserver
