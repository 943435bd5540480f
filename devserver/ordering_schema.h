#pragma once

namespace korvi::devserver {

// The tables of warehouse ordering, the team and replenishment, migrated by
// DevStore after its own. Warehouses and their offers are shared by every
// pharmacy; everything else belongs to one pharmacy (organization_id). A
// suggestion keeps its lines as JSON: the server computes them once and they
// are only read back.
inline constexpr const char *orderingSchema = R"sql(
CREATE TABLE warehouses (
    id INTEGER PRIMARY KEY,
    name_ar TEXT NOT NULL,
    governorate_name_ar TEXT,
    address TEXT
);
CREATE TABLE warehouse_products (
    id INTEGER PRIMARY KEY,
    warehouse_id INTEGER NOT NULL REFERENCES warehouses(id) ON DELETE CASCADE,
    name_ar TEXT NOT NULL,
    scientific_name_ar TEXT,
    strength TEXT,
    dosage_form TEXT,
    pack_size TEXT,
    unit_name TEXT NOT NULL,
    unit_price_iqd INTEGER NOT NULL,
    available_quantity INTEGER NOT NULL,
    bonus_quantity INTEGER NOT NULL DEFAULT 0,
    offer_title_ar TEXT
);
CREATE TABLE cart_items (
    id INTEGER PRIMARY KEY,
    organization_id INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
    warehouse_product_id INTEGER NOT NULL REFERENCES warehouse_products(id) ON DELETE CASCADE,
    quantity INTEGER NOT NULL,
    UNIQUE (organization_id, warehouse_product_id)
);
CREATE TABLE purchase_orders (
    id INTEGER PRIMARY KEY,
    organization_id INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
    order_number TEXT NOT NULL,
    warehouse_id INTEGER NOT NULL REFERENCES warehouses(id),
    status TEXT NOT NULL,
    payment_method TEXT NOT NULL,
    total_iqd INTEGER NOT NULL,
    paid_iqd INTEGER NOT NULL DEFAULT 0,
    due_at TEXT,
    delivery_otp TEXT,
    created_by INTEGER,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX purchase_orders_by_organization ON purchase_orders(organization_id, id);
CREATE TABLE purchase_order_items (
    id INTEGER PRIMARY KEY,
    order_id INTEGER NOT NULL REFERENCES purchase_orders(id) ON DELETE CASCADE,
    warehouse_product_id INTEGER,
    product_name_snapshot TEXT NOT NULL,
    quantity INTEGER NOT NULL,
    bonus_quantity INTEGER NOT NULL DEFAULT 0,
    unit_price_iqd INTEGER NOT NULL,
    line_total_iqd INTEGER NOT NULL,
    unit_name_snapshot TEXT NOT NULL,
    factor_to_base_snapshot INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE receipt_confirmations (
    id INTEGER PRIMARY KEY,
    organization_id INTEGER NOT NULL,
    order_id INTEGER NOT NULL REFERENCES purchase_orders(id) ON DELETE CASCADE,
    client_operation_id TEXT NOT NULL,
    status TEXT NOT NULL,
    issue_type TEXT,
    notes TEXT,
    photo_name TEXT,
    photo BLOB,
    created_at TEXT NOT NULL,
    UNIQUE (organization_id, client_operation_id)
);
CREATE TABLE warehouse_returns (
    id INTEGER PRIMARY KEY,
    organization_id INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
    return_number TEXT NOT NULL,
    order_id INTEGER NOT NULL REFERENCES purchase_orders(id),
    status TEXT NOT NULL,
    reason TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE warehouse_return_items (
    id INTEGER PRIMARY KEY,
    return_id INTEGER NOT NULL REFERENCES warehouse_returns(id) ON DELETE CASCADE,
    order_item_id INTEGER NOT NULL REFERENCES purchase_order_items(id),
    quantity INTEGER NOT NULL,
    condition TEXT NOT NULL
);
CREATE TABLE statement_entries (
    id INTEGER PRIMARY KEY,
    organization_id INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL,
    description_ar TEXT NOT NULL,
    entry_type TEXT NOT NULL,
    document_number TEXT,
    debit_iqd INTEGER NOT NULL DEFAULT 0,
    credit_iqd INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE credit_policies (
    organization_id INTEGER PRIMARY KEY REFERENCES organizations(id) ON DELETE CASCADE,
    credit_enabled INTEGER NOT NULL,
    credit_suspended INTEGER NOT NULL,
    credit_limit_iqd INTEGER NOT NULL,
    due_days INTEGER NOT NULL
);
CREATE TABLE team_memberships (
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    organization_id INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
    status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'suspended')),
    job_title TEXT,
    is_owner INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    UNIQUE (user_id, organization_id)
);
CREATE TABLE replenishment_suggestions (
    id INTEGER PRIMARY KEY,
    public_id TEXT NOT NULL UNIQUE,
    organization_id INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
    status TEXT NOT NULL,
    lookback_days INTEGER NOT NULL,
    target_coverage_days INTEGER NOT NULL,
    items TEXT NOT NULL,
    generated_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE replenishment_policies (
    inventory_item_id INTEGER PRIMARY KEY REFERENCES inventory_items(id) ON DELETE CASCADE,
    organization_id INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
    warehouse_product_id INTEGER REFERENCES warehouse_products(id),
    safety_stock_quantity INTEGER NOT NULL DEFAULT 0,
    target_coverage_days INTEGER NOT NULL DEFAULT 30,
    minimum_order_quantity INTEGER NOT NULL DEFAULT 1,
    minimum_expiry_days INTEGER NOT NULL DEFAULT 90,
    is_excluded INTEGER NOT NULL DEFAULT 0,
    updated_at TEXT NOT NULL
);
)sql";

} // namespace korvi::devserver
