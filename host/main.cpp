#include "entry_arguments.h"
#include "host_window.h"
#include "module_loader.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvi_pharma_management"));
    QApplication::setOrganizationName(QStringLiteral("com.korvi.pharma"));

    HostWindow window;
    ModuleLoader loader(ModuleLoader::defaultModulePath());
    if (loader.run(&window, collectEntryArguments(QApplication::arguments())) != 0) {
        std::fprintf(stderr, "korvi_pharma_management: cannot start the application module: %s\n",
                     qPrintable(loader.errorString()));
        return 1;
    }
    window.show();
    return QApplication::exec();
}
