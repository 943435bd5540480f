/*
 * Keeps the devserver's state in one SQLite database: users, organisations, memberships, sign-in
 * tokens, inventory items, locations and the request journal. Constructing the store first brings
 * the schema up to date, so the other methods can rely on the newest tables. Plain row structs go
 * in through bound statements and come back either as structs or, for the session and the journal,
 * as ready JSON answers. Sign-in tokens are kept only as digests, so each token method hashes what
 * it is given before it touches the table. The journal is split: its rows are in the database,
 * while the connection numbers and held-answer marks sit in memory under the row's seq and end
 * with the object.
 */
#include "devserver/dev_store.h"

#include "devserver/catalog_schema.h"
#include "devserver/inventory_lookup_schema.h"
#include "devserver/ordering_schema.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <stdexcept>

namespace korvi::devserver {

namespace {

constexpr int schemaVersion = 6;

// Version 1; later versions append their own steps instead of editing this.
constexpr const char *schemaV1 = R"sql(
CREATE TABLE users (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    phone TEXT NOT NULL UNIQUE,
    email TEXT,
    status TEXT NOT NULL DEFAULT 'active',
    password_salt BLOB NOT NULL,
    password_digest BLOB NOT NULL,
    password_iterations INTEGER NOT NULL,
    must_change_password INTEGER NOT NULL DEFAULT 0,
    roles TEXT NOT NULL DEFAULT '[]',
    permissions_authoritative INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL
);
CREATE TABLE organizations (
    id INTEGER PRIMARY KEY,
    type TEXT NOT NULL DEFAULT 'pharmacy',
    name TEXT NOT NULL,
    governorate TEXT NOT NULL,
    address TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'approved'
);
CREATE TABLE memberships (
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    organization_id INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
    status TEXT NOT NULL CHECK (status IN ('approved', 'pending')),
    role TEXT NOT NULL,
    permissions TEXT NOT NULL DEFAULT '[]',
    PRIMARY KEY (user_id, organization_id)
);
CREATE TABLE tokens (
    digest BLOB PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    device_name TEXT,
    created_at TEXT NOT NULL,
    last_used_at TEXT
);
CREATE INDEX tokens_by_user ON tokens(user_id);
CREATE TABLE inventory_items (
    id INTEGER PRIMARY KEY,
    organization_id INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
    name_ar TEXT NOT NULL,
    name_en TEXT,
    barcode TEXT,
    stock_quantity INTEGER NOT NULL DEFAULT 0,
    price_iqd INTEGER NOT NULL DEFAULT 0,
    expiry_date TEXT,
    minimum_stock_quantity INTEGER NOT NULL DEFAULT 0,
    units TEXT NOT NULL DEFAULT '[]',
    UNIQUE (organization_id, barcode)
);
CREATE TABLE request_journal (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    at TEXT NOT NULL,
    method TEXT NOT NULL,
    path TEXT NOT NULL,
    raw_query BLOB NOT NULL,
    authorization_present INTEGER NOT NULL,
    content_type TEXT NOT NULL,
    body_size INTEGER NOT NULL,
    status INTEGER,
    handled INTEGER NOT NULL,
    fault TEXT,
    body BLOB
);
)sql";

// Version 2: the location an organisation recorded and whether it was verified.
// A null location_state means the demo seeder has not set one yet.
constexpr const char *schemaV2 = R"sql(
ALTER TABLE organizations ADD COLUMN location_state TEXT;
ALTER TABLE organizations ADD COLUMN latitude REAL;
ALTER TABLE organizations ADD COLUMN longitude REAL;
ALTER TABLE organizations ADD COLUMN location_accuracy_meters REAL;
ALTER TABLE organizations ADD COLUMN location_captured_at TEXT;
ALTER TABLE organizations ADD COLUMN location_verified_at TEXT;
)sql";

// Version 3: the pharmacy's own operations. Item cards gain what the
// management screens edit; sales keep their lines with frozen snapshots; every
// stock change leaves a movement; pushed outbox operations are remembered by
// (pharmacy, client_operation_id) so a repeat applies nothing; offline leases
// are kept as digests like sign-in tokens.
constexpr const char *schemaV3 = R"sql(
ALTER TABLE inventory_items ADD COLUMN scientific_name TEXT;
ALTER TABLE inventory_items ADD COLUMN dosage_form TEXT;
ALTER TABLE inventory_items ADD COLUMN pack_size TEXT;
ALTER TABLE inventory_items ADD COLUMN shelf_location TEXT;
ALTER TABLE inventory_items ADD COLUMN purchase_price_iqd INTEGER NOT NULL DEFAULT 0;
ALTER TABLE inventory_items ADD COLUMN is_active INTEGER NOT NULL DEFAULT 1;
ALTER TABLE inventory_items ADD COLUMN notes TEXT;
CREATE INDEX inventory_by_name ON inventory_items(organization_id, name_ar, id);
CREATE TABLE pharmacy_profiles (
    organization_id INTEGER PRIMARY KEY REFERENCES organizations(id) ON DELETE CASCADE,
    name_ar TEXT NOT NULL,
    phone TEXT NOT NULL DEFAULT '',
    manager_name TEXT NOT NULL DEFAULT '',
    whatsapp_phone TEXT NOT NULL DEFAULT '',
    address TEXT NOT NULL DEFAULT '',
    license_number TEXT NOT NULL DEFAULT '',
    internal_notes TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL
);
CREATE TABLE sales (
    id INTEGER PRIMARY KEY,
    organization_id INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
    sale_number TEXT NOT NULL,
    client_operation_id TEXT,
    customer_name TEXT,
    customer_phone TEXT,
    subtotal_iqd INTEGER NOT NULL,
    discount_iqd INTEGER NOT NULL,
    total_iqd INTEGER NOT NULL,
    paid_iqd INTEGER NOT NULL,
    payment_method TEXT NOT NULL,
    status TEXT NOT NULL,
    sold_at TEXT NOT NULL,
    notes TEXT,
    created_by INTEGER,
    created_at TEXT NOT NULL
);
CREATE INDEX sales_by_time ON sales(organization_id, sold_at);
CREATE UNIQUE INDEX sales_by_operation ON sales(organization_id, client_operation_id)
    WHERE client_operation_id IS NOT NULL;
CREATE TABLE sale_items (
    sale_id INTEGER NOT NULL REFERENCES sales(id) ON DELETE CASCADE,
    line_no INTEGER NOT NULL,
    inventory_item_id INTEGER NOT NULL,
    product_name_snapshot TEXT NOT NULL,
    product_unit_id INTEGER,
    entered_quantity INTEGER NOT NULL,
    base_quantity INTEGER NOT NULL,
    factor_to_base_snapshot INTEGER NOT NULL,
    unit_code_snapshot TEXT NOT NULL,
    unit_name_snapshot TEXT NOT NULL,
    minimum_order_quantity INTEGER NOT NULL,
    unit_price_iqd INTEGER NOT NULL,
    line_total_iqd INTEGER NOT NULL,
    cost_iqd INTEGER NOT NULL,
    PRIMARY KEY (sale_id, line_no)
);
CREATE TABLE stock_movements (
    id INTEGER PRIMARY KEY,
    organization_id INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
    inventory_item_id INTEGER NOT NULL,
    quantity_delta INTEGER NOT NULL,
    stock_after INTEGER NOT NULL,
    movement_type TEXT NOT NULL,
    notes TEXT,
    sale_id INTEGER,
    created_by INTEGER,
    created_at TEXT NOT NULL
);
CREATE INDEX stock_movements_by_organization ON stock_movements(organization_id, id);
CREATE TABLE sync_operations (
    organization_id INTEGER NOT NULL,
    client_operation_id TEXT NOT NULL,
    operation_type TEXT NOT NULL,
    device_id TEXT NOT NULL,
    user_id INTEGER NOT NULL,
    http_status INTEGER NOT NULL,
    record_id INTEGER,
    applied_at TEXT NOT NULL,
    PRIMARY KEY (organization_id, client_operation_id)
);
CREATE TABLE offline_leases (
    digest BLOB PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    organization_id INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
    device_id TEXT NOT NULL,
    expires_at TEXT NOT NULL,
    revocation_epoch INTEGER NOT NULL,
    created_at TEXT NOT NULL
);
)sql";

// OR IGNORE skips a row whose id, or whose barcode within the organisation, is already taken, and
// leaves the stored row as it was. The column order is a contract with bindItem, and the bulk
// insert reuses the text up to VALUES. The central product, the setup fields and the receipt flag
// are not written here, so those values of an InventoryItemRow are not stored by this statement.
constexpr const char *insertItemSql =
    "INSERT OR IGNORE INTO inventory_items (id, organization_id, name_ar, name_en, barcode, stock_quantity, "
    "price_iqd, expiry_date, minimum_stock_quantity, units, scientific_name, dosage_form, pack_size, "
    "shelf_location, purchase_price_iqd, is_active, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
    "?11, ?12, ?13, ?14, ?15, ?16, ?17)";

// Tells a null QString from an empty one: null is stored as NULL, while an empty but non-null text
// is stored as an empty text. readInventoryItem makes the same distinction on the way back.
void bindOptionalText(SqliteStatement &statement, int index, const QString &text)
{
    if (text.isNull())
        statement.bindNull(index);
    else
        statement.bindText(index, text);
}

// Binds the row to the seventeen placeholders of insertItemSql, numbered from
// `first` on.
void bindItem(SqliteStatement &statement, const InventoryItemRow &row, int first = 1)
{
    // Turns a column number of insertItemSql into a placeholder number of the whole statement. For
    // the second row of a bulk insert `first` is 18, so column 3, the Arabic name, binds to 18 + 3
    // - 1 = 20.
    const auto at = [first](int column) { return first + column - 1; };
    statement.bindInt(at(1), row.id).bindInt(at(2), row.organizationId).bindText(at(3), row.nameAr);
    bindOptionalText(statement, at(4), row.nameEn);
    // An empty barcode is stored as null so that many items may lack one.
    if (row.barcode.isEmpty())
        statement.bindNull(at(5));
    else
        statement.bindText(at(5), row.barcode);
    statement.bindInt(at(6), row.stockQuantity).bindInt(at(7), row.priceIqd);
    // An invalid QDate means the item has no expiry date. It is stored as NULL, and
    // readInventoryItem then leaves the date invalid again.
    if (row.expiryDate.isValid())
        statement.bindText(at(8), row.expiryDate.toString(Qt::ISODate));
    else
        statement.bindNull(at(8));
    statement.bindInt(at(9), row.minimumStockQuantity).bindText(at(10), QString::fromUtf8(row.unitsJson));
    bindOptionalText(statement, at(11), row.scientificName);
    bindOptionalText(statement, at(12), row.dosageForm);
    bindOptionalText(statement, at(13), row.packSize);
    bindOptionalText(statement, at(14), row.shelfLocation);
    statement.bindInt(at(15), row.purchasePriceIqd).bindInt(at(16), row.isActive ? 1 : 0);
    bindOptionalText(statement, at(17), row.notes);
}

// UTC with milliseconds, the form checkToken parses. The fixed width also means that comparing two
// of these texts orders them by time.
QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Produces the text for a list column such as roles or permissions; listFromJson reads it back.
QString listToJson(const QStringList &list)
{
    // Starting from an explicit array makes an empty list come out as an empty JSON array instead
    // of null, which keeps json_each and listFromJson working on it.
    Json array = Json::array();
    for (const QString &item : list)
        array.push_back(toStd(item));
    return QString::fromUtf8(dumpJson(array));
}

// Never fails: text that does not parse, or is not an array, gives an empty list, and elements
// that are not strings are dropped, so ["a", 1, "b"] yields a and b. For permissions this means
// that an unreadable column grants nothing.
QStringList listFromJson(const QString &text)
{
    QStringList list;
    const std::optional<Json> parsed = parseJson(text.toUtf8());
    if (!parsed || !parsed->is_array())
        return list;
    for (const Json &item : *parsed) {
        if (item.is_string())
            list.append(fromStd(item.get<std::string>()));
    }
    return list;
}

// Gives a JSON value to embed in an answer, where listToJson gives text for a column. Putting that
// text into an answer would send the client a quoted string instead of an array.
Json jsonList(const QStringList &list)
{
    Json array = Json::array();
    for (const QString &item : list)
        array.push_back(toStd(item));
    return array;
}

// There is no salt, so the same token gives the same digest each time and can be found through the
// primary key of the tokens table. Changing the hash would orphan every token already stored.
QByteArray tokenDigest(const QByteArray &token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

} // namespace

// Migration runs inside the constructor, so an exception from it means that no store object comes
// into being.
DevStore::DevStore(const QString &path)
    : m_db(path)
{
    migrate();
}

// Walks the database from its recorded version to the newest one. SQLite reports user_version 0
// for a fresh file, which therefore runs every step; a file at version 3 skips the first three and
// runs the ordering, catalogue and lookup steps. The tests are separate ifs in ascending order
// because later steps alter tables that earlier ones create.
void DevStore::migrate()
{
    const int version = m_db.userVersion();
    // A file written by a newer schema is refused before anything is changed, since there is no
    // step that leads back.
    if (version > schemaVersion)
        throw std::runtime_error("database schema is newer than this devserver");
    if (version == schemaVersion)
        return;
    // In SQLite, table changes and user_version both belong to the transaction, so the new tables
    // and the new version number are committed together.
    m_db.transaction([this, version] {
        if (version < 1)
            m_db.exec(schemaV1);
        if (version < 2)
            m_db.exec(schemaV2);
        if (version < 3)
            m_db.exec(schemaV3);
        // Version 4: warehouse ordering, the team and replenishment.
        if (version < 4)
            m_db.exec(orderingSchema);
        // Version 5: the central catalogue, imports and supplier documents.
        if (version < 5)
            m_db.exec(catalogSchema);
        // Version 6: the indexes of the inventory list's lookups.
        if (version < 6)
            m_db.exec(inventoryLookupSchema);
        m_db.exec("PRAGMA user_version = 6");
    });
}

// Updates an existing row in place. Replacing it instead would delete the old row first, and the
// cascading foreign keys could take its memberships and items along. The location columns are not
// named here, so a recorded location survives a repeated upsert.
void DevStore::upsertOrganization(const OrganizationRow &row)
{
    auto statement = m_db.prepare(
        "INSERT INTO organizations (id, type, name, governorate, address, status) VALUES (?1, ?2, ?3, ?4, "
        "?5, ?6) "
        "ON CONFLICT (id) DO UPDATE SET type = excluded.type, name = excluded.name, "
        "governorate = excluded.governorate, address = excluded.address, status = excluded.status");
    statement.bindInt(1, row.id)
        .bindText(2, row.type)
        .bindText(3, row.name)
        .bindText(4, row.governorate)
        .bindText(5, row.address)
        .bindText(6, row.status)
        .run();
}

// Returns true only when a row was really added. If the id or the phone is already taken, the
// existing user stays untouched, including a password changed since, which makes repeated calls
// harmless to stored accounts.
bool DevStore::insertUserIfMissing(const UserRow &row)
{
    auto statement = m_db.prepare(
        "INSERT OR IGNORE INTO users (id, name, phone, status, password_salt, password_digest, "
        "password_iterations, must_change_password, roles, permissions_authoritative, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    // An id of 0 or less asks SQLite to choose one: a NULL in an INTEGER PRIMARY KEY column is
    // replaced by a fresh row id.
    if (row.id > 0)
        statement.bindInt(1, row.id);
    else
        statement.bindNull(1);
    statement.bindText(2, row.name)
        .bindText(3, row.phone)
        .bindText(4, row.status)
        .bindBlob(5, row.password.salt)
        .bindBlob(6, row.password.digest)
        .bindInt(7, row.password.iterations)
        .bindInt(8, row.mustChangePassword ? 1 : 0)
        .bindText(9, listToJson(row.roles))
        .bindInt(10, row.permissionsAuthoritative ? 1 : 0)
        .bindText(11, nowText())
        .run();
    // changes() describes the latest INSERT, UPDATE or DELETE on this connection, so it has to be
    // asked before any other write. An ignored insert counts as 0.
    auto changes = m_db.prepare("SELECT changes()");
    return changes.step() && changes.columnInt(0) > 0;
}

// Compares the phone exactly as stored, so any normalising has to happen before the call. The
// UNIQUE constraint on the column means there is at most one match.
std::optional<qint64> DevStore::userIdByPhone(const QString &phone)
{
    auto statement = m_db.prepare("SELECT id FROM users WHERE phone = ?1");
    statement.bindText(1, phone);
    if (!statement.step())
        return std::nullopt;
    return statement.columnInt(0);
}

// Salt, digest and iteration count travel together because a password can only be checked with the
// values its digest was made with. As the count is stored per user, digests with different counts
// can exist side by side.
std::optional<PasswordDigest> DevStore::passwordOf(qint64 userId)
{
    auto statement =
        m_db.prepare("SELECT password_salt, password_digest, password_iterations FROM users WHERE id = ?1");
    statement.bindInt(1, userId);
    if (!statement.step())
        return std::nullopt;
    return PasswordDigest{statement.columnBlob(0), statement.columnBlob(1), int(statement.columnInt(2))};
}

// One UPDATE replaces all three digest parts and the flag, so no reader can meet a new salt with
// an old digest. Tokens are not touched: existing sign-ins go on until revokeToken or
// revokeOtherTokens removes them. An unknown user id changes nothing and is not reported.
void DevStore::setPassword(qint64 userId, const PasswordDigest &password, bool mustChangePassword)
{
    auto statement = m_db.prepare("UPDATE users SET password_salt = ?1, password_digest = ?2, "
                                  "password_iterations = ?3, must_change_password = ?4 WHERE id = ?5");
    statement.bindBlob(1, password.salt)
        .bindBlob(2, password.digest)
        .bindInt(3, password.iterations)
        .bindInt(4, mustChangePassword ? 1 : 0)
        .bindInt(5, userId)
        .run();
}

// Three conditions must hold at once: the membership is approved, the organisation is approved,
// and the team table has no suspended entry for the pair. A member without a team entry passes,
// because only an existing suspended one blocks.
bool DevStore::isApprovedMember(qint64 userId, qint64 organizationId)
{
    auto statement =
        m_db.prepare("SELECT 1 FROM memberships m JOIN organizations o ON o.id = m.organization_id "
                     "WHERE m.user_id = ?1 AND m.organization_id = ?2 AND m.status = 'approved' AND o.status "
                     "= 'approved' AND NOT EXISTS (SELECT 1 FROM team_memberships t WHERE t.user_id = "
                     "m.user_id AND t.organization_id = m.organization_id AND t.status = 'suspended')");
    statement.bindInt(1, userId).bindInt(2, organizationId);
    return statement.step();
}

// Looks at the membership row alone; the organisation's approval and a team suspension are what
// isApprovedMember answers. json_each spreads the stored array into rows and the comparison is
// with a whole element, so asking for "sales" does not match "sales.view".
bool DevStore::hasPermission(qint64 userId, qint64 organizationId, const QString &permission)
{
    auto statement =
        m_db.prepare("SELECT 1 FROM memberships m WHERE m.user_id = ?1 AND m.organization_id = ?2 AND "
                     "m.status = 'approved' "
                     "AND EXISTS (SELECT 1 FROM json_each(m.permissions) WHERE json_each.value = ?3)");
    statement.bindInt(1, userId).bindInt(2, organizationId).bindText(3, permission);
    return statement.step();
}

// A repeat replaces the status, the role and the whole permission list; permissions are not
// merged. The table's CHECK accepts only "approved" and "pending", since suspension is recorded in
// team_memberships.
void DevStore::upsertMembership(const MembershipRow &row)
{
    auto statement =
        m_db.prepare("INSERT INTO memberships (user_id, organization_id, status, role, permissions) "
                     "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (user_id, organization_id) DO UPDATE SET "
                     "status = excluded.status, role = excluded.role, permissions = excluded.permissions");
    statement.bindInt(1, row.userId)
        .bindInt(2, row.organizationId)
        .bindText(3, row.status)
        .bindText(4, row.role)
        .bindText(5, listToJson(row.permissions))
        .run();
}

// Does not tell the caller whether the row went in. A new id is no guarantee, because a barcode
// the organisation already uses makes the row be skipped as well.
void DevStore::insertInventoryItemIfMissing(const InventoryItemRow &row)
{
    auto statement = m_db.prepare(insertItemSql);
    bindItem(statement, row);
    statement.run();
}

// Adds many items through multi-row INSERTs: 1200 rows become statements of 500, 500 and 200. A
// clash skips only the row concerned, not its batch. No transaction is opened here, so batches are
// committed one by one unless the caller already holds one. An empty vector runs no statement.
void DevStore::insertInventoryItemsIfMissing(const std::vector<InventoryItemRow> &rows)
{
    // Hundreds of rows a statement: tens of thousands of rows must seed in
    // seconds, and the trigram index writes out what it holds at the end of
    // every statement that fires its trigger, so one row a statement would
    // leave it a segment per item to merge.
    constexpr std::size_t rowsPerStatement = 500;
    // Must equal the number of columns in insertItemSql, or the rows after the first would bind to
    // shifted placeholders. With 500 rows it makes 8500 parameters a statement, and SQLite limits
    // that number, by default to 32766 in current builds, so adding columns or rows has to stay
    // below it.
    constexpr int columns = 17;
    const QByteArray insert(insertItemSql);
    // Keeps everything up to and including the word VALUES, whose six letters are the + 6, and
    // cuts off the numbered placeholders meant for a single row.
    const QByteArray head = insert.left(insert.indexOf("VALUES") + 6);
    for (std::size_t start = 0; start < rows.size(); start += rowsPerStatement) {
        // The last batch takes only what is left, so the statement has exactly as many value
        // groups as there are rows to bind.
        const std::size_t count = std::min(rowsPerStatement, rows.size() - start);
        QByteArray sql = head;
        for (std::size_t row = 0; row < count; ++row) {
            sql += row == 0 ? " (" : ", (";
            for (int column = 0; column < columns; ++column) {
                if (column > 0)
                    sql += ", ";
                // Bare placeholders: SQLite looks a numbered one up in a list,
                // which thousands of them make slow to prepare.
                sql += '?';
            }
            sql += ')';
        }
        auto statement = m_db.prepare(sql.constData());
        // SQLite numbers bare placeholders from left to right starting at 1, so row 0 binds 1 to
        // 17, row 1 binds 18 to 34, and row 499 of a full batch ends at 8500.
        for (std::size_t row = 0; row < count; ++row)
            bindItem(statement, rows[start + row], int(row) * columns + 1);
        statement.run();
    }
}

// Counts every item of the organisation, inactive ones included.
qint64 DevStore::inventoryCount(qint64 organizationId)
{
    auto statement = m_db.prepare("SELECT count(*) FROM inventory_items WHERE organization_id = ?1");
    statement.bindInt(1, organizationId);
    return statement.step() ? statement.columnInt(0) : 0;
}

// Finds the item by id alone, whichever organisation owns it, so a caller acting for one pharmacy
// has to compare organizationId itself.
std::optional<InventoryItemRow> DevStore::inventoryItem(qint64 id)
{
    const QByteArray sql =
        QByteArray("SELECT ") + inventoryItemColumns + " FROM inventory_items WHERE id = ?1";
    auto statement = m_db.prepare(sql.constData());
    statement.bindInt(1, id);
    if (!statement.step())
        return std::nullopt;
    return readInventoryItem(statement);
}

// Reads the row the statement currently stands on, so step() must have returned true before. The
// positions 0 to 20 follow the order of inventoryItemColumns; a query that selects anything else,
// or a column inserted in the middle, would put values into the wrong fields.
InventoryItemRow DevStore::readInventoryItem(const SqliteStatement &statement)
{
    // NULL becomes a null QString, which bindOptionalText would store as NULL again.
    const auto optionalText = [&statement](int column) {
        return statement.isNull(column) ? QString() : statement.columnText(column);
    };
    InventoryItemRow row;
    row.id = statement.columnInt(0);
    row.organizationId = statement.columnInt(1);
    row.nameAr = statement.columnText(2);
    row.nameEn = optionalText(3);
    row.barcode = optionalText(4);
    row.stockQuantity = statement.columnInt(5);
    row.priceIqd = statement.columnInt(6);
    if (!statement.isNull(7))
        row.expiryDate = QDate::fromString(statement.columnText(7), Qt::ISODate);
    row.minimumStockQuantity = statement.columnInt(8);
    row.unitsJson = statement.columnText(9).toUtf8();
    row.scientificName = optionalText(10);
    row.dosageForm = optionalText(11);
    row.packSize = optionalText(12);
    row.shelfLocation = optionalText(13);
    row.purchasePriceIqd = statement.columnInt(14);
    row.isActive = statement.columnInt(15) != 0;
    row.notes = optionalText(16);
    // An item without a catalogue product leaves the optional empty, so that it is not mistaken
    // for product 0.
    if (!statement.isNull(17))
        row.centralProductId = statement.columnInt(17);
    row.requiresSetup = statement.columnInt(18) != 0;
    row.setupStatus = optionalText(19);
    row.receiptManaged = statement.columnInt(20) != 0;
    return row;
}

// The returned value is the only copy of the token; the table gets just its digest, so it cannot
// be read back later. ageSeconds moves the creation time into the past: an age equal to
// tokenLifetimeSeconds makes a token that checkToken already reports as expired.
QByteArray DevStore::issueToken(qint64 userId, const QString &deviceName, qint64 ageSeconds)
{
    // The buffer starts uninitialised, so the loop has to fill each of its 32 bytes. bounded(256)
    // gives 0 to 255, drawn from the operating system's generator.
    QByteArray random(32, Qt::Uninitialized);
    for (char &byte : random)
        byte = char(QRandomGenerator::system()->bounded(256));
    // The URL alphabet without padding avoids plus, slash and equals signs, so the token needs no
    // escaping in a header or an address. 32 bytes become 43 characters.
    const QByteArray token = random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    auto statement =
        m_db.prepare("INSERT INTO tokens (digest, user_id, device_name, created_at) VALUES (?1, ?2, ?3, ?4)");
    statement.bindBlob(1, tokenDigest(token))
        .bindInt(2, userId)
        .bindText(3, deviceName)
        .bindText(4, QDateTime::currentDateTimeUtc().addSecs(-ageSeconds).toString(Qt::ISODateWithMs));
    statement.run();
    return token;
}

// Tests in a fixed order: unknown, expired, disabled, valid. An expired token of a disabled user
// is therefore reported as expired. Once the token is found, userId is filled in even when the
// outcome is Expired or Disabled, so callers must decide by the outcome and not by the id.
DevStore::TokenCheck DevStore::checkToken(const QByteArray &token)
{
    TokenCheck check;
    if (token.isEmpty())
        return check;
    auto statement = m_db.prepare("SELECT t.user_id, t.created_at, u.status, u.must_change_password "
                                  "FROM tokens t JOIN users u ON u.id = t.user_id WHERE t.digest = ?1");
    statement.bindBlob(1, tokenDigest(token));
    if (!statement.step())
        return check;
    check.userId = statement.columnInt(0);
    check.mustChangePassword = statement.columnInt(3) != 0;
    const QDateTime created = QDateTime::fromString(statement.columnText(1), Qt::ISODateWithMs);
    // A creation time that cannot be parsed counts as expired, and so does an age of exactly
    // tokenLifetimeSeconds.
    if (!created.isValid() || created.secsTo(QDateTime::currentDateTimeUtc()) >= tokenLifetimeSeconds) {
        check.outcome = TokenCheck::Outcome::Expired;
        return check;
    }
    if (statement.columnText(2) != u"active") {
        check.outcome = TokenCheck::Outcome::Disabled;
        return check;
    }
    check.outcome = TokenCheck::Outcome::Valid;
    // Only a valid use is recorded. It does not prolong the token, because the age is counted from
    // created_at.
    auto touch = m_db.prepare("UPDATE tokens SET last_used_at = ?1 WHERE digest = ?2");
    touch.bindText(1, nowText()).bindBlob(2, tokenDigest(token)).run();
    return check;
}

// Folds every failure into an empty result, for callers that need no reason. It goes through
// checkToken, so a success also updates last_used_at. A pending password change does not stop the
// id from being returned.
std::optional<qint64> DevStore::userIdForToken(const QByteArray &token)
{
    const TokenCheck check = checkToken(token);
    if (check.outcome != TokenCheck::Outcome::Valid)
        return std::nullopt;
    return check.userId;
}

// Works on the next request, since checkToken reads the status afresh each time. The tokens stay
// in the table, so setting the user back to "active" revives those that have not expired.
void DevStore::setUserStatus(qint64 userId, const QString &status)
{
    auto statement = m_db.prepare("UPDATE users SET status = ?1 WHERE id = ?2");
    statement.bindText(1, status).bindInt(2, userId).run();
}

// Changes the flag alone; password and tokens stay. checkToken still calls the token valid and
// reports the flag beside it.
void DevStore::setMustChangePassword(qint64 userId, bool mustChange)
{
    auto statement = m_db.prepare("UPDATE users SET must_change_password = ?1 WHERE id = ?2");
    statement.bindInt(1, mustChange ? 1 : 0).bindInt(2, userId).run();
}

// Applies the same list to every organisation the user belongs to, replacing what each membership
// had.
void DevStore::setMembershipPermissions(qint64 userId, const QStringList &permissions)
{
    auto statement = m_db.prepare("UPDATE memberships SET permissions = ?1 WHERE user_id = ?2");
    statement.bindText(1, listToJson(permissions)).bindInt(2, userId).run();
}

// Returns true only if a token was deleted, so revoking the same one twice gives true and then
// false.
bool DevStore::revokeToken(const QByteArray &token)
{
    if (token.isEmpty())
        return false;
    auto statement = m_db.prepare("DELETE FROM tokens WHERE digest = ?1");
    statement.bindBlob(1, tokenDigest(token)).run();
    auto changes = m_db.prepare("SELECT changes()");
    return changes.step() && changes.columnInt(0) > 0;
}

// Deletes the user's tokens except `kept` and returns how many went. If `kept` is not one of this
// user's tokens, nothing matches the exception and all of them are deleted.
qint64 DevStore::revokeOtherTokens(qint64 userId, const QByteArray &kept)
{
    auto statement = m_db.prepare("DELETE FROM tokens WHERE user_id = ?1 AND digest <> ?2");
    statement.bindInt(1, userId).bindBlob(2, tokenDigest(kept)).run();
    auto changes = m_db.prepare("SELECT changes()");
    return changes.step() ? changes.columnInt(0) : 0;
}

// The result is empty only for an unknown organisation. One whose location_state is still NULL
// returns a row with the default state "missing".
std::optional<LocationRow> DevStore::locationOf(qint64 organizationId)
{
    auto statement =
        m_db.prepare("SELECT id, type, name, location_state, latitude, longitude, location_accuracy_meters, "
                     "location_captured_at, location_verified_at FROM organizations WHERE id = ?1");
    statement.bindInt(1, organizationId);
    if (!statement.step())
        return std::nullopt;
    LocationRow row;
    row.organizationId = statement.columnInt(0);
    row.type = statement.columnText(1);
    row.name = statement.columnText(2);
    if (!statement.isNull(3))
        row.state = statement.columnText(3);
    row.latitude = statement.columnText(4).toDouble();
    row.longitude = statement.columnText(5).toDouble();
    row.accuracyMeters = statement.columnText(6).toDouble();
    if (!statement.isNull(7))
        row.capturedAt = QDateTime::fromString(statement.columnText(7), Qt::ISODateWithMs);
    if (!statement.isNull(8))
        row.verifiedAt = QDateTime::fromString(statement.columnText(8), Qt::ISODateWithMs);
    return row;
}

// With onlyIfUnset the update applies only while location_state is NULL, so a seeder cannot
// overwrite a location recorded since. Both statements use the same placeholder numbers and share
// the bindings below. False means that the organisation is unknown or, with onlyIfUnset, already
// has a state.
bool DevStore::setLocation(const LocationRow &row, bool onlyIfUnset)
{
    auto statement = m_db.prepare(
        onlyIfUnset ? "UPDATE organizations SET location_state = ?2, latitude = ?3, longitude = ?4, "
                      "location_accuracy_meters = ?5, location_captured_at = ?6, location_verified_at = ?7 "
                      "WHERE id = ?1 AND location_state IS NULL"
                    : "UPDATE organizations SET location_state = ?2, latitude = ?3, longitude = ?4, "
                      "location_accuracy_meters = ?5, location_captured_at = ?6, location_verified_at = ?7 "
                      "WHERE id = ?1");
    statement.bindInt(1, row.organizationId).bindText(2, row.state);
    // Coordinates are stored as text so that they come back exactly as written.
    const bool located = row.state != u"missing";
    // For "missing" the coordinates, the accuracy and the capture time are written as NULL
    // whatever the row holds, which also erases an earlier position.
    if (located) {
        statement.bindText(3, QString::number(row.latitude, 'g', 17))
            .bindText(4, QString::number(row.longitude, 'g', 17))
            .bindText(5, QString::number(row.accuracyMeters, 'g', 17));
    } else {
        statement.bindNull(3).bindNull(4).bindNull(5);
    }
    if (located && row.capturedAt.isValid())
        statement.bindText(6, row.capturedAt.toUTC().toString(Qt::ISODate));
    else
        statement.bindNull(6);
    // The verification time is kept only with the state "verified". Recording a new "unverified"
    // position therefore clears the time of the previous confirmation.
    if (row.state == u"verified" && row.verifiedAt.isValid())
        statement.bindText(7, row.verifiedAt.toUTC().toString(Qt::ISODate));
    else
        statement.bindNull(7);
    statement.run();
    auto changes = m_db.prepare("SELECT changes()");
    return changes.step() && changes.columnInt(0) > 0;
}

// Builds the signed-in user's session from two queries: the account, and the memberships ordered
// by organisation id. The permissions under "user" are the union over organisations that are
// approved and not suspended. If one approved pharmacy grants a and b, and a suspended one grants
// b and c, the user gets a and b.
Json DevStore::sessionAnswer(qint64 userId)
{
    auto userStatement = m_db.prepare(
        "SELECT id, name, phone, email, status, must_change_password, roles, permissions_authoritative "
        "FROM users WHERE id = ?1");
    userStatement.bindInt(1, userId);
    // Unlike the lookups that return an empty optional, an unknown user throws here. The statement
    // then stays on its row while the memberships are read, because its columns are used again
    // further down.
    if (!userStatement.step())
        throw std::runtime_error("unknown user");

    auto membershipStatement = m_db.prepare(
        "SELECT o.type, o.id, o.name, o.governorate, o.address, o.status, m.status, m.role, m.permissions, "
        "EXISTS (SELECT 1 FROM team_memberships t WHERE t.user_id = m.user_id AND t.organization_id = "
        "m.organization_id AND t.status = 'suspended') FROM memberships m JOIN organizations o ON o.id = "
        "m.organization_id WHERE m.user_id = ?1 ORDER BY o.id");
    membershipStatement.bindInt(1, userId);
    Json organizations = Json::array();
    QStringList permissions;
    while (membershipStatement.step()) {
        const QString organizationStatus = membershipStatement.columnText(5);
        const QString membershipStatus = membershipStatement.columnText(6);
        const QStringList keys = listFromJson(membershipStatement.columnText(8));
        // The organisation counts as approved for this user only when both the
        // organisation and the membership are; the client tests "status" and
        // "membership_status" separately.
        const bool approved = organizationStatus == u"approved" && membershipStatus == u"approved";
        // A member the pharmacy's manager suspended keeps the membership but
        // may not work in it: the session says so, and brings none of its rights.
        const bool suspended = membershipStatement.columnInt(9) != 0;
        Json organization = Json::object();
        organization["type"] = toStd(membershipStatement.columnText(0));
        organization["id"] = membershipStatement.columnInt(1);
        organization["name"] = toStd(membershipStatement.columnText(2));
        organization["governorate"] = toStd(membershipStatement.columnText(3));
        organization["address"] = toStd(membershipStatement.columnText(4));
        organization["status"] = approved ? "approved" : "pending";
        // Suspension takes precedence over the membership's own status. It does not affect
        // "status", so a suspended member of an approved pharmacy sees "approved" there and
        // "suspended" here.
        organization["membership_status"] = suspended                         ? "suspended"
                                            : membershipStatus == u"approved" ? "active"
                                                                              : "pending";
        organization["role"] = toStd(membershipStatement.columnText(7));
        organization["permissions"] = jsonList(keys);
        organizations.push_back(std::move(organization));
        // This test governs only the merged list; the organisation's entry above carries its own
        // keys in any state. Keys held in several organisations are added once, in the order first
        // met.
        if (approved && !suspended) {
            for (const QString &key : keys) {
                if (!permissions.contains(key))
                    permissions.append(key);
            }
        }
    }

    Json user = Json::object();
    user["id"] = userStatement.columnInt(0);
    user["name"] = toStd(userStatement.columnText(1));
    user["phone"] = toStd(userStatement.columnText(2));
    user["email"] = userStatement.isNull(3) ? Json(nullptr) : Json(toStd(userStatement.columnText(3)));
    user["status"] = toStd(userStatement.columnText(4));
    user["roles"] = jsonList(listFromJson(userStatement.columnText(6)));
    user["permissions"] = jsonList(permissions);
    user["permissions_authoritative"] = userStatement.columnInt(7) != 0;
    user["must_change_password"] = userStatement.columnInt(5) != 0;

    Json answer = Json::object();
    answer["user"] = std::move(user);
    answer["approval"] = Json{{"organizations", std::move(organizations)}};
    return answer;
}

// Stores one request and returns its seq, the key under which a held answer is marked later. The
// column is AUTOINCREMENT, so numbers are not reused even after clearJournal, and a late mark
// cannot land on a newer request.
qint64 DevStore::appendJournal(const JournalRow &row)
{
    auto statement = m_db.prepare(
        "INSERT INTO request_journal (at, method, path, raw_query, authorization_present, content_type, "
        "body_size, status, handled, fault, body) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    statement.bindText(1, row.at.toUTC().toString(Qt::ISODateWithMs))
        .bindText(2, QString::fromLatin1(row.method))
        .bindText(3, row.path)
        .bindBlob(4, row.rawQuery)
        .bindInt(5, row.authorizationPresent ? 1 : 0)
        .bindText(6, QString::fromLatin1(row.contentType))
        .bindInt(7, row.bodySize);
    // NULL keeps "no answer was produced" apart from any real status code, and journal() passes it
    // on as a JSON null.
    if (row.status)
        statement.bindInt(8, *row.status);
    else
        statement.bindNull(8);
    statement.bindInt(9, row.handled ? 1 : 0);
    if (row.fault.isEmpty())
        statement.bindNull(10);
    else
        statement.bindText(10, row.fault);
    if (row.body)
        statement.bindBlob(11, *row.body);
    else
        statement.bindNull(11);
    statement.run();
    // Has to be read before anything else is inserted on this connection, or it would name another
    // row.
    const qint64 seq = m_db.lastInsertRowId();
    // Zero stands for no known connection and is not recorded, so the entry shows null for it.
    if (row.connection != 0)
        m_journalConnections.insert(seq, row.connection);
    return seq;
}

// Starts the life of a held answer: "held" here, then "sent" or "dropped" through
// markJournalAnswerEnded. The mark is kept in memory and does not alter the stored row.
void DevStore::markJournalAnswerHeld(qint64 seq)
{
    m_journalDelayed.insert(seq, QStringLiteral("held"));
}

// Only changes a mark that markJournalAnswerHeld made before; for any other seq it does nothing.
void DevStore::markJournalAnswerEnded(qint64 seq, bool sent)
{
    // A row cleared from the journal meanwhile stays cleared.
    if (const auto found = m_journalDelayed.find(seq); found != m_journalDelayed.end())
        *found = sent ? QStringLiteral("sent") : QStringLiteral("dropped");
}

// Joins each stored row, oldest first, with the two in-memory maps. Rows left from an earlier run
// of the server have no entry in them, so their "connection" and "delayed_answer" are null.
Json DevStore::journal()
{
    auto statement = m_db.prepare(
        "SELECT seq, at, method, path, raw_query, authorization_present, content_type, body_size, status, "
        "handled, fault, body FROM request_journal ORDER BY seq");
    Json entries = Json::array();
    while (statement.step()) {
        Json entry = Json::object();
        entry["seq"] = statement.columnInt(0);
        entry["at"] = toStd(statement.columnText(1));
        entry["method"] = toStd(statement.columnText(2));
        entry["path"] = toStd(statement.columnText(3));
        // The query and the body are stored as raw bytes but shown as text, so bytes that are not
        // valid UTF-8 appear as replacement characters.
        entry["raw_query"] = toStd(QString::fromUtf8(statement.columnBlob(4)));
        entry["authorization_present"] = statement.columnInt(5) != 0;
        entry["content_type"] = toStd(statement.columnText(6));
        entry["body_size"] = statement.columnInt(7);
        entry["status"] = statement.isNull(8) ? Json(nullptr) : Json(statement.columnInt(8));
        entry["handled"] = statement.columnInt(9) != 0;
        entry["fault"] = statement.isNull(10) ? Json(nullptr) : Json(toStd(statement.columnText(10)));
        entry["body"] =
            statement.isNull(11) ? Json(nullptr) : Json(toStd(QString::fromUtf8(statement.columnBlob(11))));
        const auto connection = m_journalConnections.constFind(statement.columnInt(0));
        entry["connection"] =
            connection == m_journalConnections.constEnd() ? Json(nullptr) : Json(*connection);
        const auto delayed = m_journalDelayed.constFind(statement.columnInt(0));
        entry["delayed_answer"] =
            delayed == m_journalDelayed.constEnd() ? Json(nullptr) : Json(toStd(*delayed));
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Rows and marks go together, so no mark outlives its row. An answer still held at this moment
// ends without leaving a trace in the journal.
void DevStore::clearJournal()
{
    m_db.exec("DELETE FROM request_journal");
    m_journalConnections.clear();
    m_journalDelayed.clear();
}

} // namespace korvi::devserver
