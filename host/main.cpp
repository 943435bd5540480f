#include "entry_arguments.h"
#include "host_start.h"
#include "host_window.h"
#include "module_loader.h"
#include "win32_host.h"

#include <QApplication>

int main(int argc, char *argv[])
{
#ifdef Q_OS_WIN
    // A GUI program has no console of its own: join the one it was started
    // from, so that its diagnostics reach it, before anything writes.
    korvi::host::attachConsole();
#endif
    // Before the application object: it removes the options it knows from argv.
    const QByteArrayList arguments = collectEntryArguments(argc, argv);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvi_pharma_management"));
    QApplication::setOrganizationName(QStringLiteral("com.korvi.pharma"));

    HostWindow window;
    ModuleLoader loader(ModuleLoader::defaultModulePath());
    if (startHost(window, loader, arguments) != 0)
        return 1;
    return QApplication::exec();
}
