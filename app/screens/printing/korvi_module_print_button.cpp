/*
 * Runs a module print from the click to the end of the chosen action and keeps the button's icon
 * and access in step. press is the main path: it checks the right, marks the button busy, builds
 * the document, prepares the settings, asks for a choice in the sheet and hands that to runChoice.
 * The button can be deleted while the coroutine waits, so press works on its own copies and looks
 * at a QPointer before it touches the widget again. Failures of the build, the settings or the
 * action meet at the end of press, where they are shown.
 */
#include "korvi_module_print_button.h"

#include "app/offline/offline_runtime.h"
#include "app/screens/ordering/ordering_page_parts.h"
#include "app/screens/ordering/ordering_widgets.h"
#include "app/screens/printing/print_settings_page.h"
#include "app/services/korvi_print_dispatcher.h"
#include "app/services/korvi_print_exception.h"
#include "app/services/korvi_print_settings_repository.h"
#include "app/services/pharmacy_management_api.h"
#include "app/services/thermal/korvi_esc_pos_printer_service.h"
#include "app/ui/korvi_auth_scope.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_module_print_route.h"
#include "app/ui/korvi_module_share_route.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;

namespace {

// Shared by all buttons and not owned here, so the store must outlive their use of it. While it is
// null, printing uses default settings and the settings action fails.
korvi::platform::PreferencesStore *printPreferences = nullptr;

const QString printRight = QStringLiteral("documents.print");

bool mayPrint(const std::optional<AuthSession> &session)
{
    // No session counts as no right.
    return session && session->hasPermission(printRight);
}

// The clients of a print read through the process's offline runtime.
void requireRuntime()
{
    // Thrown inside the try of press, so the user sees the module's general failure text.
    if (!korvi::offline::OfflineRuntime::hasInstance())
        throw std::runtime_error("printing a module needs the offline runtime");
}

} // namespace

KorviModulePrintButton::KorviModulePrintButton(KorviPrintModule module, bool compact, Arguments arguments,
                                               QWidget *parent)
    : QWidget(parent)
    , m_module(module)
    , m_compact(compact)
    , m_arguments(std::move(arguments))
{
    setObjectName(QStringLiteral("korvi-module-print-button"));
    // As wide as its control, wherever it is placed: a stretched outlined
    // button would draw its icon far from its text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // text() reads m_module, which the initialiser list has already set.
    m_control = compact ? korvi::ordering::iconButton(QStringLiteral("print"), text(), this)
                        : korvi::ordering::labelledButton(text(), QStringLiteral("print"), false, this);
    layout->addWidget(m_control);
    connect(m_control, &QPushButton::clicked, this,
            [this] { korvi::ordering::launch(this, press(), "module print"); });
    // Twelve steps of 30 degrees at 60 ms each make one turn in 720 ms.
    m_spin.setInterval(60);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        drawIcon();
    });
    updateAccess();
}

void KorviModulePrintButton::usePreferences(korvi::platform::PreferencesStore *preferences)
{
    printPreferences = preferences;
}

QString KorviModulePrintButton::moduleLabel(KorviPrintModule module)
{
    switch (module) {
    case KorviPrintModule::managementOverview:
        return QStringLiteral("تقرير الإدارة");
    case KorviPrintModule::inventory:
        return QStringLiteral("كشف المخزون");
    case KorviPrintModule::sales:
        return QStringLiteral("كشف المبيعات");
    case KorviPrintModule::movements:
        return QStringLiteral("حركات المخزون");
    case KorviPrintModule::orders:
        return QStringLiteral("كشف الطلبات");
    case KorviPrintModule::orderDetail:
        return QStringLiteral("تفاصيل الطلب");
    case KorviPrintModule::returns:
        return QStringLiteral("كشف المرتجعات");
    case KorviPrintModule::statement:
        return QStringLiteral("كشف الحساب");
    case KorviPrintModule::credit:
        return QStringLiteral("حالة الائتمان");
    case KorviPrintModule::replenishment:
        return QStringLiteral("التزويد الذكي");
    case KorviPrintModule::policies:
        return QStringLiteral("سياسات التزويد");
    case KorviPrintModule::warehouses:
        return QStringLiteral("المذاخر المعتمدة");
    case KorviPrintModule::team:
        return QStringLiteral("فريق الصيدلية");
    case KorviPrintModule::profile:
        return QStringLiteral("بيانات الصيدلية");
    }
    // Reached only for a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new module has no label.
    return {};
}

QString KorviModulePrintButton::refusalText()
{
    return QStringLiteral("لا يملك حسابك صلاحية طباعة المستندات.");
}

QString KorviModulePrintButton::failureText(KorviPrintModule module)
{
    return QStringLiteral("تعذر تجهيز ") + moduleLabel(module) +
           QStringLiteral(". أعد المحاولة وتحقق من البيانات وإعدادات PDF.");
}

QString KorviModulePrintButton::text() const
{
    return QStringLiteral("طباعة ") + moduleLabel(m_module);
}

// The null test covers events that arrive before the constructor has made the control.
bool KorviModulePrintButton::event(QEvent *event)
{
    // The session is found through the parents: look again once they change.
    if (m_control != nullptr && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        updateAccess();
    return QWidget::event(event);
}

void KorviModulePrintButton::updateAccess()
{
    // Only the control is hidden, not this widget: the Show and ParentChange events that bring the
    // next check go to the widget itself.
    m_control->setVisible(mayPrint(KorviAuthScope::maybeOf(this)));
}

void KorviModulePrintButton::setBusy(bool busy)
{
    // Set before drawIcon, which picks the spinner or the print icon by it.
    m_busy = busy;
    // Disabling stops further clicks; a direct call of press is stopped by its own test of m_busy.
    m_control->setEnabled(!busy);
    if (busy)
        m_spin.start();
    else
        m_spin.stop();
    drawIcon();
}

// Called at each timer step while busy and once at each change of the busy state. The spinner is
// drawn 4 pixels smaller than the print icon: 18 against 22 when compact, 16 against 20 otherwise.
void KorviModulePrintButton::drawIcon()
{
    const int size = m_compact ? 18 : 16;
    const QColor tint = QColor::fromRgba(KorviTheme::primary);
    if (m_busy) {
        m_control->setIcon(
            QIcon(korvi::design::KorviSpinner::pixmap(size, tint, m_angle, devicePixelRatioF())));
        m_control->setIconSize(QSize(size, size));
    } else {
        const int iconSize = m_compact ? 22 : 20;
        m_control->setIcon(KorviIcons::icon(u"print", tint, iconSize));
        m_control->setIconSize(QSize(iconSize, iconSize));
    }
}

QCoro::Task<> KorviModulePrintButton::press()
{
    // This return and the refusal below come before setBusy(true), so neither has a busy state to
    // undo and neither emits pressFinished.
    if (m_busy)
        co_return;
    // Looked up again: a right withdrawn while the button was shown counts.
    const std::optional<AuthSession> session = KorviAuthScope::maybeOf(this);
    if (!mayPrint(session)) {
        KorviSnackBar::showError(this, refusalText());
        co_return;
    }
    setBusy(true);
    // Everything needed after a wait is held in the coroutine's own frame: the members go with the
    // button, and setArguments may replace m_arguments while a document is being built.
    const QPointer<KorviModulePrintButton> self(this);
    const KorviPrintModule module = m_module;
    const Arguments arguments = m_arguments;
    // Both handlers below only note the text; it is shown after the try, once the button is known
    // to exist.
    std::optional<QString> failure;
    try {
        requireRuntime();
        const KorviModulePrintService service;
        auto building =
            service.build(module, arguments.pharmacyId, arguments.pharmacyName, arguments.order, session);
        const KorviPrintDocument document = co_await std::move(building);

        KorviPrintSettings settings;
        // Without a store the default-constructed settings go on to the profile step.
        if (printPreferences != nullptr) {
            const KorviPrintSettingsRepository repository =
                KorviPrintSettingsRepository::activeScope(*printPreferences);
            auto loading = repository.load();
            settings = co_await std::move(loading);
        }
        // The header is completed from the profile when it can be read; the
        // stored settings print as they are otherwise.
        try {
            auto api = std::make_shared<korvi::services::PharmacyManagementApi>();
            auto reading = api->profile();
            const QJsonObject profile = co_await std::move(reading);
            // Assigned only after the profile has been read, so a failed read leaves the loaded
            // settings as they were.
            settings = settings.resolveWithProfile(profile);
        } catch (...) {
        }
        // The sheet needs the button as its parent, and the button may have gone during the waits
        // above.
        if (!self)
            co_return;

        auto choosing = KorviModulePrintSheet::choose(self, document, settings);
        const std::optional<KorviModulePrintChoice> choice = co_await std::move(choosing);
        // A dismissed sheet gives no choice; that is no failure, and the press just runs on to its
        // end.
        if (choice && self) {
            auto acting = runChoice(QPointer<QWidget>(self.data()), *choice, document, settings);
            co_await std::move(acting);
        }
    } catch (const KorviPrintException &error) {
        // These errors carry their own text for the user; any other exception gets the module's
        // general one.
        failure = error.message();
    } catch (...) {
        failure = failureText(module);
    }
    if (!self)
        co_return;
    if (failure)
        KorviSnackBar::showError(self, *failure);
    // The button is freed before the signal, so a slot finds it idle and may start another press.
    // Nothing touches the button after the emission, so a slot may also delete it.
    self->setBusy(false);
    Q_EMIT self->pressFinished();
}

// Static, with its parameters by value: the frame keeps them through the waits, and the action
// does not depend on the button's members. What it throws is shown by press.
QCoro::Task<> KorviModulePrintButton::runChoice(QPointer<QWidget> screen, KorviModulePrintChoice choice,
                                                KorviPrintDocument document, KorviPrintSettings settings)
{
    // The paper chosen in the sheet overrides the one in the settings: with A4 in the settings and
    // the 80 mm roll chosen, the roll is used.
    const KorviPrintSettings onPaper = settings.copyWith({.paperSize = choice.paper});
    switch (choice.action) {
    case KorviModulePrintAction::settings: {
        // Tested before the dialog is made, so a failure leaves no dialog behind.
        if (printPreferences == nullptr)
            throw std::runtime_error("the print settings need the device's preferences");
        auto *host = new QDialog(screen);
        host->setObjectName(QStringLiteral("korvi-module-print-settings"));
        host->setWindowTitle(QStringLiteral("إعدادات الطباعة"));
        host->resize(1080, 680);
        auto *layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        PrintSettingsPage::Services services;
        // The lambda captures nothing, and api lives in the coroutine's frame until the reading
        // has ended.
        services.readProfile = []() -> QCoro::Task<QJsonObject> {
            auto api = std::make_shared<korvi::services::PharmacyManagementApi>();
            auto reading = api->profile();
            co_return co_await std::move(reading);
        };
        layout->addWidget(new PrintSettingsPage(KorviPrintSettingsRepository::activeScope(*printPreferences),
                                                std::move(services), false, host));
        auto showing = korvi::ui::openAndWait(host);
        co_await std::move(showing);
        co_return;
    }
    // Both ways share the dispatcher and its release; only the flag differs.
    case KorviModulePrintAction::direct:
    case KorviModulePrintAction::print: {
        const bool direct = choice.action == KorviModulePrintAction::direct;
        KorviPrintDispatcher dispatcher(KorviEscPosPrinterService::shared(),
                                        korvi::ui::modulePdfPrintRoute());
        // A handler cannot contain co_await, so the error is carried out of it, the dispatcher is
        // disposed of, and only then is the error thrown on.
        std::exception_ptr failure;
        try {
            auto printing = dispatcher.printPreparedDocument(QPointer<QObject>(screen.data()), direct,
                                                             std::move(document), choice.paper, onPaper);
            co_await std::move(printing);
        } catch (...) {
            failure = std::current_exception();
        }
        // Released whether the print went through or not.
        auto disposing = dispatcher.dispose();
        co_await std::move(disposing);
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    // Sharing goes through its own route and needs no dispatcher.
    case KorviModulePrintAction::share: {
        auto sharing =
            korvi::ui::moduleShareRoute().sharePreparedDocument(std::move(document), choice.paper, onPaper);
        co_await std::move(sharing);
        co_return;
    }
    }
}
