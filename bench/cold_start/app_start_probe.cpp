// The subject of the start-up benchmark: the program's own start (the host
// window, the module, the theme, the platform services, the offline
// database and the boot of the application) up to the first frame of the
// sign-in page, on a device with no stored sign-in.
#include "first_frame_watch.h"

#include "host/entry_arguments.h"
#include "host/host_start.h"
#include "host/host_window.h"
#include "host/module_loader.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // As the program does: before the application object takes its options out.
    const QByteArrayList arguments = collectEntryArguments(argc, argv);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvi_pharma_management"));
    QApplication::setOrganizationName(QStringLiteral("com.korvi.pharma"));
    FirstFrameWatch watch("LoginPage");
    application.installEventFilter(&watch);

    HostWindow window;
    ModuleLoader loader(ModuleLoader::defaultModulePath());
    if (startHost(window, loader, arguments) != 0)
        return 1;
    return QApplication::exec();
}
