#pragma once

#include "app/offline/http_reachability_probe.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_sync_engine.h"
#include "app/pos/desktop_pos_checkout.h"
#include "app/screens/sales/desktop_pos_dialogs.h"
#include "app/screens/sales/desktop_pos_entrance.h"
#include "app/screens/sales/desktop_pos_page.h"
#include "app/services/api_request_pipeline.h"
#include "app/services/pharmacy_management_api.h"
#include "app/widgets/korvi_snack_bar.h"
#include "platform/clock.h"
#include "platform/connectivity_source.h"
#include "platform/memory_preferences_store.h"
#include "platform/memory_secure_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"
#include "tests/support/devserver_fixture.h"
#include "tests/unit/task_outcome.h"

#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace korvi::test::pos {

// The real runtime and management client of one device, signed in as the
// demo owner in the first demo pharmacy against the devserver, and a
// point-of-sale page over them in a window of its own.
struct Till
{
    static constexpr qint64 pharmacyId = 1;

    QTemporaryDir dir;
    platform::RootedStandardFolders folders{dir.path()};
    platform::FakeClock clock{QDateTime::currentDateTimeUtc()};
    platform::FakeScheduler scheduler{clock};
    platform::MemorySecureStore store;
    platform::FakeConnectivitySource connectivity;
    std::shared_ptr<platform::MemoryPreferencesStore> preferences;
    std::unique_ptr<offline::OfflineRuntime> runtime;
    std::shared_ptr<services::PharmacyManagementApi> api;
    std::unique_ptr<QWidget> window;
    DesktopPosPage *page = nullptr;

    explicit Till(DevServer &server, std::shared_ptr<platform::MemoryPreferencesStore> prefs = {})
        : preferences(prefs ? std::move(prefs) : std::make_shared<platform::MemoryPreferencesStore>())
    {
        runtime = std::make_unique<offline::OfflineRuntime>(
            folders, store, clock, connectivity, scheduler,
            std::make_unique<offline::HttpReachabilityProbe>(QUrl(server.apiUrl()), clock, scheduler));
        runtime->syncEngine().setApiBase(QUrl(server.apiUrl()));
        runtime->installSyncEngine();
        const QString token = server.mintToken(QStringLiteral("07700000001"));
        store.write(QString::fromLatin1(services::ApiRequestPipeline::tokenKey), token);
        runtime->selectPharmacyScope(pharmacyId, {QStringLiteral("pharmacy.sales")}, token, 1);
        runtime->setTokenReader([token] { return std::optional<QString>(token); });
        api = std::make_shared<services::PharmacyManagementApi>(*runtime, store);
        api->setApiBase(QUrl(server.apiUrl()));
    }

    ~Till()
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A search the page started may still be on the wire: its request
        // keeps the client alive and resumes inside the runtime when the
        // answer comes, so the runtime must outlive it.
        (void)QTest::qWaitFor(
            [this] { return !runtime->syncRunning() && runtime->activeScopedWork() == 0; }, 15000);
        settle();
    }

    bool start()
    {
        if (outcomeOf(runtime->initialize()).error)
            return false;
        outcomeOf(runtime->waitForInitialReachability());
        return runtime->status().value().online();
    }

    // Builds the page (which starts its first search) in a window not yet shown.
    void build(QSize size = {1450, 900})
    {
        window = std::make_unique<QWidget>();
        window->setLayoutDirection(Qt::RightToLeft);
        window->resize(size);
        page = new DesktopPosPage(api, runtime->activeScopeKey(), preferences.get(), window.get());
        page->setGeometry(QRect(QPoint(0, 0), size));
    }

    // Builds the page and shows it.
    bool open(QSize size = {1450, 900})
    {
        build(size);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return false;
        return QTest::qWaitFor([this] { return !page->isSearching() && !page->results().isEmpty(); }, 10000);
    }

    void resize(QSize size)
    {
        window->resize(size);
        page->setGeometry(QRect(QPoint(0, 0), size));
        QCoreApplication::processEvents();
    }

    void settle()
    {
        for (int round = 0; round < 5; ++round) {
            runtime->database().database().waitForFinished();
            QCoreApplication::processEvents();
        }
    }

    QString snack() const
    {
        KorviSnackBar *bar = KorviSnackBar::current(window.get());
        return bar != nullptr && bar->isVisible() ? bar->text() : QString();
    }

    // True once every entrance of the page (panels, rows) has played:
    // a screenshot then shows the final state.
    bool entrancesDone(int ms = 5000)
    {
        return QTest::qWaitFor([this] { return window->findChildren<DesktopPosEntrance *>().isEmpty(); }, ms);
    }

    bool searchSettled(int ms = 10000)
    {
        return QTest::qWaitFor([this] { return !page->isSearching(); }, ms);
    }
};

// The topmost dialog of a class, once it is shown.
template<typename T> T *waitForDialog(int ms = 5000)
{
    T *found = nullptr;
    (void)QTest::qWaitFor(
        [&found] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<T *>(widget); dialog != nullptr && dialog->isVisible())
                    found = dialog;
            }
            return found != nullptr;
        },
        ms);
    return found;
}

// Types text as a scanner or a person does: one key event per character.
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(widget, c.toLatin1() != 0 ? c.toLatin1() : char(0));
}

} // namespace korvi::test::pos
