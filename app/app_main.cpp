#include "app_main.h"

#include "app/offline/offline_database_exception.h"
#include "app/offline/offline_runtime.h"
#include "app/screens/startup/korvi_pharmacy_app.h"
#include "app/screens/startup/windows_update_dialog.h"
#include "app/services/transport/api_origin.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_module_print_route.h"
#include "app/ui/korvi_qt_translations.h"
#include "app/ui/korvi_system_pdf_print_route.h"
#include "app/ui/korvi_system_pdf_share_route.h"
#include "app/ui/korvi_system_report_print_route.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_security/korvi_app_lock_controller.h"
#include "packages/korvi_mobile_security/local_auth_device_authenticator.h"
#include "platform/pam_device_authentication_service.h"
#include "platform/platform_services.h"
#include "platform/single_instance_lock.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPromise>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <memory>

namespace {

using korvi::offline::OfflineRuntime;

// Asks for the desktop account's password without blocking the event loop;
// a cancelled dialog answers none.
QFuture<std::optional<QString>> askAccountPassword(QWidget *window, const QString &reason)
{
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    auto *dialog = new QInputDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(KorviPharmacyApp::title());
    // The desktop account's password, not the pharmacy's: a pharmacist who
    // types the one used at the sign-in page is refused without knowing why.
    dialog->setLabelText(reason + QStringLiteral("\n") +
                         QStringLiteral("أدخل كلمة مرور حسابك على هذا الحاسوب (التي تفتح بها جلسة الحاسوب)، "
                                        "وليست كلمة مرور حساب الصيدلية."));
    // Wide enough for the whole title, which a window manager would cut.
    dialog->setMinimumWidth(520);
    dialog->setTextEchoMode(QLineEdit::Password);
    dialog->setOkButtonText(QStringLiteral("تأكيد"));
    dialog->setCancelButtonText(QStringLiteral("إلغاء"));
    QObject::connect(dialog, &QInputDialog::finished, dialog, [promise, dialog](int result) {
        if (result == QDialog::Accepted)
            promise->addResult(std::optional<QString>(dialog->textValue()));
        else
            promise->addResult(std::optional<QString>());
        promise->finish();
    });
    dialog->open();
    return promise->future();
}

// Everything the module keeps for the life of the process, torn down in
// order when the application quits: the pages first, then the runtime they
// use, then the platform services under both.
struct ModuleState
{
    korvi::platform::PlatformServices services;
    std::unique_ptr<korvi::platform::SingleInstanceLock> instanceLock;
    std::unique_ptr<korvi::platform::PamDeviceAuthenticationService> deviceService;
    std::unique_ptr<korvi::security::LocalAuthDeviceAuthenticator> authenticator;
    QPointer<KorviPharmacyApp> app;

    ~ModuleState()
    {
        delete app.data();
        OfflineRuntime::tearDownInstance();
    }
};

} // namespace

extern "C" Q_DECL_EXPORT int korvi_app_main(QWidget *window, int argc, const char *const *argv)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (window == nullptr || application == nullptr)
        return 1;
    // The theme goes in before any widget exists, so every widget is
    // polished with the kit's style, palette and fonts from the start.
    if (!korvi::design::KorviTheme::install(*application))
        std::fprintf(stderr, "korvi_app_main: a bundled font failed to load\n");
    QApplication::setApplicationDisplayName(KorviPharmacyApp::title());
    // Qt's file and print dialogs speak Arabic like the rest of the program.
    if (!korvi::ui::installQtArabicTranslations(*application))
        std::fprintf(stderr, "korvi_app_main: Qt's Arabic translations were not found\n");
    korvi::ui::installKeyboardConventions(*application);
    // Module pages print their A4 documents through the system print dialog.
    static KorviSystemPdfPrintRoute systemPdfRoute;
    korvi::ui::setModulePdfPrintRoute(&systemPdfRoute);
    // ...and save or share them as PDF files through the save dialog.
    static KorviSystemPdfShareRoute systemShareRoute;
    korvi::ui::setModuleShareRoute(&systemShareRoute);
    // The reports screen prints and saves each report at its own page.
    static KorviSystemReportPrintRoute systemReportRoute;
    korvi::ui::setReportPrintRoute(&systemReportRoute);

    // An origin given in the environment and refused ends the program before
    // anything could reach a server: the user asked for another one.
    if (const std::optional<QString> refusal = korvi::services::ApiOrigin::environmentRefusal()) {
        std::fprintf(stderr, "korvi_app_main: %s\n", refusal->toUtf8().constData());
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::critical(window, KorviPharmacyApp::title(), *refusal);
        return 1;
    }

    try {
        auto state = std::make_shared<ModuleState>();
        state->services = korvi::platform::PlatformServices::createSystem();
        // A second copy on the same data would share the database and the
        // secure store with the first: it says so and ends.
        state->instanceLock = std::make_unique<korvi::platform::SingleInstanceLock>(
            state->services.folders->applicationSupport());
        if (!state->instanceLock->acquire()) {
            // Only a copy holding the folder is "already open"; a folder
            // that cannot hold the lock is named for what is wrong with it.
            const QString text = korvi::offline::instanceLockRefusalText(*state->instanceLock);
            std::fprintf(stderr, "korvi_app_main: %s\n", text.toUtf8().constData());
            // Without a screen nobody could close the message.
            if (QGuiApplication::platformName() != QLatin1String("offscreen"))
                QMessageBox::critical(window, KorviPharmacyApp::title(), text);
            return 1;
        }
        OfflineRuntime::setUpInstance(OfflineRuntime::createSystem(state->services));
        QPointer<QWidget> owner(window);
        state->deviceService = std::make_unique<korvi::platform::PamDeviceAuthenticationService>(
            [owner](const QString &reason) { return askAccountPassword(owner, reason); });
        state->authenticator =
            std::make_unique<korvi::security::LocalAuthDeviceAuthenticator>(*state->deviceService);

        KorviPharmacyApp::Environment environment{
            .secureStore = *state->services.secureStore,
            .preferences = *state->services.preferences,
            .clock = *state->services.clock,
            .authenticator = *state->authenticator,
            .updateCheck = windowsUpdateCheck(),
            .updateDialog = windowsUpdateDialog(),
        };
        auto *app = new KorviPharmacyApp(environment, window);
        state->app = app;
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(app);
        // The state lives in this connection until the application quits.
        QObject::connect(application, &QCoreApplication::aboutToQuit, application,
                         [state]() mutable { state.reset(); });
    } catch (const std::exception &error) {
        std::fprintf(stderr, "korvi_app_main: start-up failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
