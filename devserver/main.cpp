/*
 * Starts the development server: it parses the options, installs signal handling, opens and
 * optionally seeds the database, then listens and runs the Qt event loop. A step that fails ends
 * the process with a nonzero code before the next one begins. The API uses the store and the
 * server calls the API, so their order of creation matters: they are destroyed in reverse.
 */
#include "devserver/demo_seeder.h"
#include "devserver/dev_api.h"
#include "devserver/dev_store.h"
#include "devserver/devserver_options.h"
#include "devserver/http_server.h"
#include "devserver/signal_watcher.h"

#include <QCoreApplication>
#include <QDate>

#include <cstdio>
#include <exception>
#include <memory>

using namespace korvi::devserver;

namespace {

void printError(const QString &text)
{
    std::fputs(qPrintable(QStringLiteral("korvi-devserver: ") + text + u'\n'), stderr);
    std::fflush(stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvi-devserver"));

    const auto parsed = DevServerOptions::parse(QCoreApplication::arguments());
    if (const QString *error = std::get_if<QString>(&parsed)) {
        // Help and errors arrive as the same text alternative; the usage prefix tells them apart,
        // giving exit code 0 on stdout or 2 on stderr.
        const bool help = error->startsWith(u"usage:");
        std::fputs(qPrintable(*error), help ? stdout : stderr);
        return help ? 0 : 2;
    }
    const DevServerOptions &options = std::get<DevServerOptions>(parsed);

    SignalWatcher signals;
    if (!signals.isValid()) {
        printError(QStringLiteral("cannot install the signal handlers"));
        return 1;
    }
    QObject::connect(&signals, &SignalWatcher::terminationRequested, &app, &QCoreApplication::quit);

    // Declared outside the try block because the API below goes on using the database after
    // seeding.
    std::unique_ptr<DevStore> store;
    try {
        store = std::make_unique<DevStore>(options.database);
        if (options.demo) {
            DemoSeeder::seed(*store, options.demoPassword, QDate::currentDate());
            if (options.demoItems > 0)
                DemoSeeder::seedBulkItems(*store, DemoSeeder::firstPharmacyId, options.demoItems,
                                          QDate::currentDate());
        }
    } catch (const std::exception &error) {
        printError(QString::fromUtf8(error.what()));
        return 1;
    }

    DevApi api(*store, options.testControl, options.leaseTtlSeconds);
    HttpServer server([&api](const HttpRequest &request) { return api.handle(request); });
    if (!server.listen(options.port)) {
        printError(
            QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(options.port).arg(server.errorString()));
        return 1;
    }

    // The one line tests and scripts wait for; nothing else goes to stdout.
    std::printf("KORVI_DEVSERVER_LISTENING http://127.0.0.1:%u\n", unsigned(server.port()));
    // Output to a pipe is buffered, so without the flush a waiting script might not see the line
    // while the server runs.
    std::fflush(stdout);

    return app.exec();
}
