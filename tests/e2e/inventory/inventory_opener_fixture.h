#pragma once

#include "app/screens/inventory/desktop_inventory_page.h"
#include "app/services/desktop_inventory_export_service.h"
#include "app/widgets/korvi_snack_bar.h"
#include "tests/e2e/management/management_client_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace korvi::test {

// The inventory workspace of a device signed in to the first demo pharmacy,
// against the devserver, for the dialogs its buttons open. The page stands
// alone as its own window.
struct InventoryWorkspace
{
    static constexpr int waitMs = 20000;

    ManagementDevice device;
    QTemporaryDir files;
    platform::RootedStandardFolders folders{files.path()};
    DesktopInventoryExportService exports{folders};
    std::shared_ptr<services::PharmacyManagementApi> api;
    std::unique_ptr<DesktopInventoryPage> page;

    explicit InventoryWorkspace(DevServer &server)
        : device(server, services::PharmacyManagementLimits{})
    {}

    ~InventoryWorkspace()
    {
        page.reset();
        api.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Starts the device (the server reachable or known unreachable) and
    // shows the page at `size`, its first load ended.
    bool open(QSize size = {1440, 900}, bool reachable = true)
    {
        if (!device.start(reachable))
            return false;
        api = std::make_shared<services::PharmacyManagementApi>(*device.runtime, device.store, device.limits);
        api->setApiBase(QUrl(device.server.apiUrl()));
        page = std::make_unique<DesktopInventoryPage>(std::nullopt, ManagementDevice::pharmacyId,
                                                      device.runtime->activeScopeKey(), api, exports);
        page->resize(size);
        page->show();
        page->activateWindow();
        return QTest::qWaitForWindowExposed(page.get()) && settled();
    }

    bool settled()
    {
        return QTest::qWaitFor([&] { return page->isIdle(); }, waitMs);
    }

    QPushButton *button(const QString &objectName) const
    {
        return page->findChild<QPushButton *>(objectName);
    }

    QString snack() const
    {
        KorviSnackBar *bar = KorviSnackBar::current(page.get());
        return bar != nullptr && bar->isVisible() ? bar->text() : QString();
    }

    // The dialog of this type that is shown now; null when none is.
    template<typename Dialog> Dialog *shown() const
    {
        for (Dialog *dialog : page->findChildren<Dialog *>()) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    template<typename Dialog> Dialog *waitShown() const
    {
        Dialog *dialog = nullptr;
        return QTest::qWaitFor([&] { return (dialog = shown<Dialog>()) != nullptr; }, waitMs) ? dialog
                                                                                              : nullptr;
    }

    // What a scanner does: fast key clicks of the code and Enter, into the
    // field that has the keyboard focus.
    static bool scan(const QString &code)
    {
        QWidget *focused = QApplication::focusWidget();
        if (focused == nullptr)
            return false;
        QTest::keyClicks(focused, code);
        QTest::keyClick(focused, Qt::Key_Return);
        return true;
    }
};

// The requests the server saw to `path` with this method, oldest first.
inline QList<QJsonObject> requestsTo(DevServer &server, const QString &method, const QString &path)
{
    QList<QJsonObject> rows;
    for (const QJsonValue &entry : server.journal()) {
        const QJsonObject row = entry.toObject();
        if (row.value(QLatin1String("method")).toString() == method &&
            row.value(QLatin1String("path")).toString() == path)
            rows.append(row);
    }
    return rows;
}

// The JSON body of a journal row.
inline QJsonObject bodyOf(const QJsonObject &row)
{
    return QJsonDocument::fromJson(row.value(QLatin1String("body")).toString().toUtf8()).object();
}

} // namespace korvi::test
