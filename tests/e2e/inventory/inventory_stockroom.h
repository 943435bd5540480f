/*
 * Opens the inventory page in its own window on a started test device, with its files going to a
 * temporary folder, and reads back what the page shows and writes. A test builds a Stockroom on a
 * DevServer, calls open(), then waits with settled() before reading, because open() returns once
 * the window is exposed and does not wait for the first load. A test that starts the device itself
 * calls openPage() instead. The page, its print settings and the readers all share the one
 * Stockroom, which has to outlive the page.
 */
#pragma once

// The inventory page on a device signed in to the first demo pharmacy of
// the local backend, shared by the page's end-to-end tests.

#include "app/screens/inventory/desktop_inventory_page.h"
#include "app/services/desktop_inventory_export_service.h"
#include "app/services/pharmacy_management_api.h"
#include "app/widgets/korvi_snack_bar.h"
#include "platform/memory_preferences_store.h"
#include "tests/e2e/management/management_client_fixture.h"

#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace korvi::test::inventory {

using korvi::services::PharmacyManagementApi;
using korvi::services::PharmacyManagementLimits;

inline constexpr int waitMs = 20000;
inline const QString inventoryPath = QStringLiteral("/api/v1/pharmacy/management/inventory");

// The permissions are the part that varies, so a test can show the page to a user with or without
// a given right; the user id is the device's own.
inline AuthSession sessionWith(const QStringList &permissions)
{
    AuthSession::Fields fields;
    fields.token = QStringLiteral("token");
    fields.userId = ManagementDevice::userId;
    fields.name = QStringLiteral("مالك الصيدلية");
    fields.status = QStringLiteral("active");
    fields.permissions = permissions;
    fields.permissionsAuthoritative = true;
    return AuthSession(fields);
}

// Types the text as key presses into the widget; QTest::keyClicks takes
// Latin-1 letters only.
inline void type(QWidget *widget, const QString &text)
{
    // Each letter goes as Key_unknown with the letter as the event's text, so a widget that looks
    // at key codes instead of text would not react.
    for (const QChar letter : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(letter), Qt::NoModifier);
}

// A device signed in to the first demo pharmacy with the page on it.
struct Stockroom
{
    // Members are built in this order: folders needs the path of files, and exports needs folders.
    ManagementDevice device;
    QTemporaryDir files;
    korvi::platform::RootedStandardFolders folders{files.path()};
    DesktopInventoryExportService exports{folders};
    // Where the page reads its print settings.
    korvi::platform::MemoryPreferencesStore preferences;
    std::shared_ptr<PharmacyManagementApi> api;
    std::unique_ptr<DesktopInventoryPage> page;

    explicit Stockroom(DevServer &server)
        : device(server, PharmacyManagementLimits{})
    {
        // exported() lists this same folder.
        QDir(files.path()).mkpath(QStringLiteral("Downloads"));
    }

    ~Stockroom()
    {
        // The page goes first, while the preferences, exports and device it was given still exist.
        // Objects that its end left to deleteLater() are then deleted here, without waiting for an
        // event loop.
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool open(QSize size = {1440, 900}, const QStringList &permissions = {QStringLiteral("reports.export"),
                                                                          QStringLiteral("documents.print")})
    {
        if (!device.start(true))
            return false;
        return openPage(size, permissions);
    }

    // The page on a device already started (reachable or not).
    bool openPage(QSize size = {1440, 900},
                  const QStringList &permissions = {QStringLiteral("reports.export"),
                                                    QStringLiteral("documents.print")})
    {
        // The device must have been started, since its runtime is dereferenced here.
        api = std::make_shared<PharmacyManagementApi>(*device.runtime, device.store, device.limits);
        api->setApiBase(QUrl(device.server.apiUrl()));
        page = std::make_unique<DesktopInventoryPage>(sessionWith(permissions), ManagementDevice::pharmacyId,
                                                      device.runtime->activeScopeKey(), api, exports);
        // The page gets a pointer to the preferences before it is shown.
        page->setPreferences(&preferences);
        page->resize(size);
        page->show();
        page->activateWindow();
        return QTest::qWaitForWindowExposed(page.get());
    }

    // Waits until no search is pending and the newest load has ended.
    bool settled()
    {
        return QTest::qWaitFor([&] { return page->isIdle(); }, waitMs);
    }

    QString kpi(const QString &label) const
    {
        for (const auto &[name, value] : page->kpiTexts()) {
            if (name == label)
                return value;
        }
        // An unknown label and a figure with no text both give an empty string.
        return {};
    }

    QString snack() const
    {
        KorviSnackBar *bar = KorviSnackBar::current(page.get());
        return bar != nullptr && bar->isVisible() ? bar->text() : QString();
    }

    QStringList exported() const
    {
        return QDir(files.path() + QStringLiteral("/Downloads")).entryList(QDir::Files, QDir::Name);
    }

    QPushButton *chip(const QString &label) const
    {
        for (QPushButton *chip : page->quickFilters()) {
            // Drops the last word of the chip's text, so "Low stock 12" matches the label "Low
            // stock". A text without a space gives an empty string.
            if (chip->text().section(QLatin1Char(' '), 0, -2) == label)
                return chip;
        }
        return nullptr;
    }

    void chooseMenu(QMenu *menu, const QString &text)
    {
        // Triggers the action without popping up the menu. When no text matches, nothing happens
        // and nothing is reported, so the caller has to check the effect.
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                action->trigger();
        }
    }
};

} // namespace korvi::test::inventory
