#pragma once

#include "app/screens/inventory/desktop_inventory_page.h"

#include <memory>

class DesktopStocktakeRepository;
namespace korvi::platform {
class Clock;
class MemoryPreferencesStore;
class PreferencesStore;
} // namespace korvi::platform

// The workspace's stocktake: where its draft is kept and whether one is.
struct DesktopInventoryPage::StocktakeState
{
    // The draft's store until the shell hands the device's own.
    std::shared_ptr<korvi::platform::MemoryPreferencesStore> ownPreferences;
    korvi::platform::PreferencesStore *preferences = nullptr;
    const korvi::platform::Clock *clock = nullptr;
    std::shared_ptr<DesktopStocktakeRepository> repository;
    bool hasDraft = false;
    bool opening = false;
    int statusSequence = 0;
};
