#pragma once

#include "app/desktop/korvi_desktop_module_catalog.h"
#include "app/desktop/korvi_desktop_workspace.h"
#include "app/desktop/korvi_header_button.h"
#include "app/desktop/korvi_hover_group_menu.h"
#include "app/desktop/korvi_hover_menu_item.h"
#include "app/desktop/korvi_hover_menu_panel.h"
#include "app/desktop/korvi_top_grouped_navigation.h"
#include "app/desktop/korvi_unified_top_header.h"
#include "app/models/auth_session.h"
#include "app/screens/shell/korvi_access_denied_page.h"
#include "app/screens/shell/korvi_module_page_registry.h"
#include "app/screens/shell/korvi_unavailable_page.h"
#include "app/screens/shell/management_desktop_shell.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"
#include "platform/memory_preferences_store.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QEnterEvent>
#include <QHash>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>

// What the desktop shell tests share: sessions, a stand-in module page that
// records what the router handed it, and a shell on its own workspace and
// page registry.
namespace korvi::test::shell {

inline QJsonObject approvedPharmacy(qint64 id, const QString &name)
{
    return QJsonObject{{"type", "pharmacy"}, {"status", "approved"}, {"id", id}, {"name", name}};
}

inline AuthSession session(const QString &name, const QStringList &roles, const QStringList &permissions = {},
                           bool authoritative = false,
                           const QList<QJsonObject> &organizations = {
                               approvedPharmacy(7, QStringLiteral("صيدلية الشفاء"))})
{
    AuthSession::Fields fields;
    fields.token = QStringLiteral("test-token");
    fields.userId = 41;
    fields.name = name;
    fields.status = QStringLiteral("active");
    fields.organizations = organizations;
    fields.roles = roles;
    fields.permissions = permissions;
    fields.permissionsAuthoritative = authoritative;
    return AuthSession(fields);
}

inline AuthSession owner()
{
    return session(QStringLiteral("أحمد كريم العبيدي"), {QStringLiteral("pharmacy_admin")});
}

inline AuthSession staff()
{
    return session(QStringLiteral("زينب علي حسن"), {QStringLiteral("pharmacy_staff")});
}

// Counts a call of the application's action and ends after ms.
inline QCoro::Task<> countCall(int *count, int ms, int *done)
{
    ++*count;
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    auto waiting = qCoro(&timer, &QTimer::timeout);
    co_await std::move(waiting);
    ++*done;
}

// A stand-in for a module's real page: a title, and what the router passed.
class ProbePage final : public QWidget
{
public:
    explicit ProbePage(const KorviModulePageContext &context)
        : moduleId(context.moduleId)
        , pharmacyId(context.approvedPharmacyId)
        , scopeKey(context.activeScopeKey)
        , compact(context.compact)
        , embedded(context.embedded)
        , openModule(context.openModule)
        , ordersCreated(context.ordersCreated)
    {
        setObjectName(QStringLiteral("probe-") + moduleId);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(28, 24, 28, 24);
        auto *title = new korvi::design::KorviLabel(KorviDesktopModuleCatalog::byId(moduleId).label);
        title->setFont(korvi::design::KorviTypography::font(800, 22));
        column->addWidget(title);
        auto *line = new korvi::design::KorviLabel(KorviDesktopModuleCatalog::byId(moduleId).description);
        column->addWidget(line);
        column->addStretch(1);
    }

    QString moduleId;
    std::optional<qint64> pharmacyId;
    QString scopeKey;
    bool compact;
    bool embedded;
    std::function<void(const QString &)> openModule;
    std::function<void()> ordersCreated;
};

// A shell on its own workspace (over a preferences store that outlives it,
// as the device's settings do) with a stand-in page for every module but
// those left unbuilt, counting how often each page was built.
struct Desk
{
    std::shared_ptr<korvi::platform::MemoryPreferencesStore> store;
    std::unique_ptr<KorviDesktopWorkspace> workspace;
    KorviModulePageRegistry pages;
    std::shared_ptr<QHash<QString, int>> builds = std::make_shared<QHash<QString, int>>();
    int signOuts = 0;
    int switches = 0;
    // How long the application's sign-out and switch take.
    int actionMs = 0;
    int actionsDone = 0;
    std::unique_ptr<ManagementDesktopShell> shell;

    explicit Desk(const AuthSession &session, QSize size = {1440, 900},
                  std::shared_ptr<korvi::platform::MemoryPreferencesStore> preferences = {},
                  const QStringList &unbuilt = {QStringLiteral("reports")},
                  ManagementDesktopShell::Environment environment = {},
                  std::function<void(const KorviModulePageContext &)> onBuild = {})
        : store(preferences ? std::move(preferences)
                            : std::make_shared<korvi::platform::MemoryPreferencesStore>())
        , workspace(std::make_unique<KorviDesktopWorkspace>())
    {
        for (const QString &id : KorviDesktopModuleCatalog::ids()) {
            if (unbuilt.contains(id))
                continue;
            pages.add(id, [counts = builds, onBuild](const KorviModulePageContext &context) {
                ++(*counts)[context.moduleId];
                if (onBuild)
                    onBuild(context);
                return new ProbePage(context);
            });
        }
        environment.preferences = store.get();
        environment.workspace = workspace.get();
        environment.pages = &pages;
        shell = std::make_unique<ManagementDesktopShell>(
            session, [this] { return countCall(&signOuts, actionMs, &actionsDone); },
            [this] { return countCall(&switches, actionMs, &actionsDone); }, environment);
        shell->resize(size);
    }

    ~Desk()
    {
        // The application's sign-out and switch outlive the shell and count
        // into this desk: wait for them here, so none ends in the next
        // test's desk.
        if (!QTest::qWaitFor([this] { return actionsDone == signOuts + switches; }, 10000))
            qWarning("An application action of the desk did not end");
        shell.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool show()
    {
        shell->show();
        // Window shortcuts answer only in the active window.
        shell->activateWindow();
        return QTest::qWaitForWindowExposed(shell.get()) && QTest::qWaitForWindowActive(shell.get());
    }

    QWidget *activePage() const { return shell->pageOf(workspace->activeId()); }
    int built(const QString &id) const { return builds->value(id); }

    QString snackText() const
    {
        KorviSnackBar *bar = KorviSnackBar::current(shell.get());
        return bar != nullptr && bar->isVisible() ? bar->text() : QString();
    }

    KorviHoverGroupMenu *groupHolding(const QString &moduleId) const
    {
        for (KorviHoverGroupMenu *menu : shell->header()->navigation()->groupMenus()) {
            for (const KorviDesktopModule &module : menu->modules()) {
                if (module.id == moduleId)
                    return menu;
            }
        }
        return nullptr;
    }

    // Hovers the group button that holds the module and clicks its entry,
    // as a person does. False when the menu or the entry did not appear.
    bool chooseFromHeader(const QString &moduleId) const
    {
        KorviHoverGroupMenu *menu = groupHolding(moduleId);
        if (menu == nullptr)
            return false;
        QWidget *button = menu->button();
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), button->mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(button, &enter);
        if (menu->panel() == nullptr || !menu->panel()->isVisible())
            return false;
        for (KorviHoverMenuItem *item : menu->panel()->items()) {
            if (item->module().id == moduleId) {
                QTest::mouseClick(item, Qt::LeftButton);
                return true;
            }
        }
        return false;
    }
};

} // namespace korvi::test::shell
