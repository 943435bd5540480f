#include "host_start.h"

#include "module_loader.h"

#include <QFontDatabase>
#include <QThread>
#include <QWidget>
#include <cstdio>
#include <memory>

int startHost(QWidget &window, ModuleLoader &loader, const QByteArrayList &arguments)
{
    // The module's first text needs the system's font list, and reading it
    // (the font configuration and its caches) is one of the longest steps
    // before the first frame. It is read on a thread while the module loads.
    // The font database is locked while the list is read, so the module's
    // first use waits for it instead of reading it a second time.
    const std::unique_ptr<QThread> fontList(QThread::create([] { QFontDatabase::families(); }));
    fontList->start();
    const int result = loader.run(&window, arguments);
    fontList->wait();
    if (result != 0) {
        std::fprintf(stderr, "korvi_pharma_management: cannot start the application module: %s\n",
                     qPrintable(loader.errorString()));
        return 1;
    }
    window.show();
    return 0;
}
