#pragma once

#include "devserver/dev_records.h"
#include "devserver/json_util.h"
#include "devserver/sqlite_database.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace korvi::devserver {

// The devserver's data in SQLite: accounts, pharmacies, memberships, sign-in
// tokens (as digests), inventory and the request journal; the schema of the
// pharmacy's operations and of offline sync lives here too, their statements
// in ManagementStore and SyncStore. Every value is
// bound; failures throw std::runtime_error.
class DevStore final
{
public:
    // Opens or creates the database and brings its schema up to date.
    explicit DevStore(const QString &path);

    SqliteDatabase &database() { return m_db; }

    void upsertOrganization(const OrganizationRow &row);
    // Inserts the user when the phone is new; an existing account is left as it is.
    // Returns whether a row was inserted.
    bool insertUserIfMissing(const UserRow &row);
    std::optional<qint64> userIdByPhone(const QString &phone);
    std::optional<PasswordDigest> passwordOf(qint64 userId);
    void upsertMembership(const MembershipRow &row);
    // Keeps an existing item with the same id untouched.
    void insertInventoryItemIfMissing(const InventoryItemRow &row);
    // The same for many rows through one prepared statement; call inside a transaction.
    void insertInventoryItemsIfMissing(const std::vector<InventoryItemRow> &rows);
    qint64 inventoryCount(qint64 organizationId);
    std::optional<InventoryItemRow> inventoryItem(qint64 id);
    // The columns of inventoryItemColumns, in that order, as a row.
    static InventoryItemRow readInventoryItem(const SqliteStatement &statement);
    static constexpr const char *inventoryItemColumns =
        "id, organization_id, name_ar, name_en, barcode, stock_quantity, price_iqd, expiry_date, "
        "minimum_stock_quantity, units, scientific_name, dosage_form, pack_size, shelf_location, "
        "purchase_price_iqd, is_active, notes, central_product_id, requires_setup, setup_status, "
        "receipt_managed";

    // Replaces the password; the demand to change it is cleared or set with it.
    void setPassword(qint64 userId, const PasswordDigest &password, bool mustChangePassword);
    // Whether the user is an approved member of an approved organisation.
    bool isApprovedMember(qint64 userId, qint64 organizationId);
    // Whether the user's approved membership of the pharmacy lists the right.
    bool hasPermission(qint64 userId, qint64 organizationId, const QString &permission);

    // How long a sign-in token is good for.
    static constexpr qint64 tokenLifetimeSeconds = 30 * 24 * 3600;
    // A new random token for the user; only its digest is stored. A token
    // `ageSeconds` old is dated back by that much (test controls).
    QByteArray issueToken(qint64 userId, const QString &deviceName, qint64 ageSeconds = 0);
    struct TokenCheck
    {
        enum class Outcome { Valid, Unknown, Expired, Disabled };
        Outcome outcome = Outcome::Unknown;
        qint64 userId = 0;
        bool mustChangePassword = false;
    };
    // The token's user, and whether the token may still be used: it must be
    // known, younger than its lifetime, and its user active.
    TokenCheck checkToken(const QByteArray &token);
    // The user of a token that passes checkToken.
    std::optional<qint64> userIdForToken(const QByteArray &token);
    // Test controls: the account's status, the demand to change the
    // password, and the rights of every membership it has.
    void setUserStatus(qint64 userId, const QString &status);
    void setMustChangePassword(qint64 userId, bool mustChange);
    void setMembershipPermissions(qint64 userId, const QStringList &permissions);
    // Returns whether the token existed.
    bool revokeToken(const QByteArray &token);
    // Every token of the user except `kept`; returns how many were revoked.
    qint64 revokeOtherTokens(qint64 userId, const QByteArray &kept);

    // The organisation's location, absent for an unknown organisation.
    std::optional<LocationRow> locationOf(qint64 organizationId);
    // With onlyIfUnset, an organisation that already has a state keeps it
    // (reseeding must not undo what a tester set). Returns whether it was written.
    bool setLocation(const LocationRow &row, bool onlyIfUnset = false);

    // The signed-in user as the session check answers it:
    // {"user": {...}, "approval": {"organizations": [...]}}.
    Json sessionAnswer(qint64 userId);

    // The new row's seq.
    qint64 appendJournal(const JournalRow &row);
    // The row's answer is held back; journal() tells what became of it
    // ("delayed_answer": "held", then "sent" or "dropped" when the
    // connection went first; null for answers that were not held back).
    void markJournalAnswerHeld(qint64 seq);
    void markJournalAnswerEnded(qint64 seq, bool sent);
    // Entries oldest first.
    Json journal();
    void clearJournal();

private:
    void migrate();

    SqliteDatabase m_db;
    // The connection of each journal row by its seq: only this process's
    // connections mean anything, so they are not stored with the rows.
    QHash<qint64, quint64> m_journalConnections;
    // What became of each held-back answer, by seq; for this process alone too.
    QHash<qint64, QString> m_journalDelayed;
};

} // namespace korvi::devserver
