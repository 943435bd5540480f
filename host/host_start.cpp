/*
 * Runs the module's entry before showing the window, so a failed start prints the loader's reason
 * and returns with nothing shown.
 */
#include "host_start.h"

#include "module_loader.h"

#include <QWidget>
#include <cstdio>

int startHost(QWidget &window, ModuleLoader &loader, const QByteArrayList &arguments)
{
    if (loader.run(&window, arguments) != 0) {
        std::fprintf(stderr, "korvi_pharma_management: cannot start the application module: %s\n",
                     qPrintable(loader.errorString()));
        return 1;
    }
    window.show();
    return 0;
}
