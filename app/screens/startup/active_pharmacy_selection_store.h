#pragma once

#include "app/models/auth_session.h"

#include <QString>
#include <optional>

namespace korvi::platform {
class SecureStore;
}

// The pharmacy the user chose last, kept across restarts. A choice only
// applies to the sign-in it was made in: the same user with the same
// effective permissions and the same approved pharmacies (the fingerprint).
// Anything else found under the key is removed, so a stale or damaged
// choice is never applied and never lingers.
class ActivePharmacySelectionStore final
{
public:
    static constexpr auto storageKey = "pharmacy_management_active_pharmacy_v1";

    explicit ActivePharmacySelectionStore(korvi::platform::SecureStore &secureStore);

    // The session with the stored choice applied, or without a selection.
    // A store that cannot be read counts as holding nothing.
    AuthSession restore(const AuthSession &session);
    // Stores the session's current choice, or removes the stored one when
    // there is nothing to remember.
    void save(const AuthSession &session);
    void clear();

    // Lower-case hex SHA-256 of the user, permissions and memberships;
    // none for a session without a user id or token.
    static std::optional<QString> contextFingerprint(const AuthSession &session);

private:
    korvi::platform::SecureStore &m_secureStore;
};
