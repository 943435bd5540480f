#pragma once

#include "app/models/auth_session.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class KorviShellEvents;
namespace korvi::models {
struct WarehouseSummary;
}
namespace korvi::platform {
class PreferencesStore;
class SecureStore;
} // namespace korvi::platform
namespace korvi::services {
class PharmacyApi;
class TeamApi;
} // namespace korvi::services

// What the desktop shell hands a module page when it builds it. The page
// keeps what it needs by value; the session and the events live as long as
// the shell, which outlives its pages.
struct KorviModulePageContext final
{
    QString moduleId;
    const AuthSession &session;
    // The session's approved pharmacy; absent when it has none.
    std::optional<qint64> approvedPharmacyId;
    std::optional<QString> approvedPharmacyName;
    // The offline runtime's active scope key when the page was built.
    QString activeScopeKey;
    // The workspace's compact density when the page was built.
    bool compact = false;
    // Shown inside the shell's stage: pages then show no title bar of their own.
    bool embedded = true;

    // Opens a module through the shell's access check.
    std::function<void(const QString &moduleId)> openModule;
    // After every change of the order cart: the shell reloads its cart badge
    // and asks the cart page to reload (KorviShellEvents::cartReloadRequested).
    std::function<void()> cartChanged;
    // After a checkout of the cart: the cart reloads and the orders tab
    // opens; a session that may not see orders gets the access-denied page.
    std::function<void()> ordersCreated;
    // A warehouse chosen in the warehouses browser: the catalogue opens
    // (the router guards it) and then shows that warehouse's offers
    // (KorviShellEvents::catalogWarehouseFilterRequested).
    std::function<void(const korvi::models::WarehouseSummary &warehouse)> openCatalogForWarehouse;
    std::function<void()> signOut;
    std::function<void()> switchPharmacy;

    // What the shell announces to its pages.
    KorviShellEvents &events;

    // The device's preferences (held invoices and other device-local data);
    // null when the shell keeps none.
    korvi::platform::PreferencesStore *preferences = nullptr;
    // The device's secure store (tokens the page keeps itself); null when
    // the shell has none.
    korvi::platform::SecureStore *secureStore = nullptr;

    // The shell's one ordering client and one team client, shared by the
    // pages it builds and created when a page first asks; null when the
    // shell runs without the offline runtime or is gone.
    std::function<std::shared_ptr<korvi::services::PharmacyApi>()> pharmacyApi;
    std::function<std::shared_ptr<korvi::services::TeamApi>()> teamApi;
};
