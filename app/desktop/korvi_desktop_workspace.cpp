/*
 * Keeps the tab state of the desktop in memory and mirrors it to a preferences store. State enters
 * through initialize(), which loads and filters what was stored; after that each operation edits
 * the lists, emits changed() and then writes. Two rules hold throughout: the overview id is the
 * first open tab, and the active id is one of the open tabs. Ids are checked against the module
 * catalogue on the way in, so a stored id that no longer exists is dropped. Without a store the
 * same operations work in memory only.
 */
#include "korvi_desktop_workspace.h"

#include "app/desktop/korvi_desktop_module_catalog.h"
#include "platform/preferences_store.h"

#include <QLoggingCategory>
#include <QPointer>
#include <exception>

namespace {

Q_LOGGING_CATEGORY(lcWorkspace, "korvi.desktop.workspace")

// The keys carry no user, pharmacy or scope: the workspace is the device's.
const QString kSidebarCollapsedKey = QStringLiteral("desktop_v2_sidebar_collapsed");
const QString kCompactDensityKey = QStringLiteral("desktop_v2_compact_density");
// The key texts are the storage format: a renamed key no longer finds the value saved under the
// old one, and the next start falls back to the default.
const QString kOpenModulesKey = QStringLiteral("desktop_v2_open_modules");
const QString kActiveModuleKey = QStringLiteral("desktop_v2_active_module");
const QString kRecentModulesKey = QStringLiteral("desktop_v3_recent_modules");
const QString kLastClosedModuleKey = QStringLiteral("desktop_v3_last_closed_module");
// Read only: favourites are set up on the device, never by the program.
const QString kFavoriteModulesKey = QStringLiteral("desktop_v3_favorite_modules");

// Read through a function instead of a copy at namespace scope, since the initialisation order of
// globals in different source files is not specified.
const QString &overview()
{
    return KorviDesktopModuleCatalog::overviewId;
}

// The constructor takes these as they are, without validUnique(), so each has to be a catalogue
// id.
QStringList defaultFavorites()
{
    return {QStringLiteral("sales"), QStringLiteral("inventory"), QStringLiteral("orders")};
}

// Catalogue ids of the list, each at its first occurrence.
QStringList validUnique(const QStringList &ids)
{
    QStringList result;
    for (const QString &id : ids) {
        // For example "sales", "x", "sales", "cart" becomes "sales", "cart": the unknown id and
        // the repeat are skipped and the order is kept.
        if (KorviDesktopModuleCatalog::contains(id) && !result.contains(id))
            result.append(id);
    }
    return result;
}

// QPointer turns null by itself when the object is deleted, so instance() can tell that a new
// workspace is needed after resetInstance().
QPointer<KorviDesktopWorkspace> &sharedInstance()
{
    static QPointer<KorviDesktopWorkspace> workspace;
    return workspace;
}

} // namespace

KorviDesktopWorkspace::KorviDesktopWorkspace(QObject *parent)
    : QObject(parent)
    , m_openIds{overview()}
    , m_favoriteIds(defaultFavorites())
    , m_activeId(overview())
{}

KorviDesktopWorkspace &KorviDesktopWorkspace::instance()
{
    QPointer<KorviDesktopWorkspace> &workspace = sharedInstance();
    if (workspace.isNull())
        workspace = new KorviDesktopWorkspace();
    return *workspace;
}

// References obtained from instance() earlier dangle after this call. Deleting when no workspace
// exists does nothing.
void KorviDesktopWorkspace::resetInstance()
{
    delete sharedInstance().data();
}

void KorviDesktopWorkspace::initialize(korvi::platform::PreferencesStore *preferences)
{
    if (m_initialized)
        return;
    m_preferences = preferences;
    if (m_preferences != nullptr) {
        try {
            load();
        } catch (const std::exception &error) {
            // A store that cannot be read must not keep the desktop from
            // opening: start from the defaults and write nothing over it.
            qCWarning(lcWorkspace) << "reading the stored workspace failed:" << error.what();
            // load() assigns members one after another, so an exception can leave some of them
            // loaded and others not. Each member it may have touched is therefore put back, and
            // the null store turns later writes off.
            m_preferences = nullptr;
            m_sidebarCollapsed = false;
            m_compactDensity = false;
            m_openIds = QStringList{overview()};
            m_favoriteIds = defaultFavorites();
            m_recentIds.clear();
            m_activeId = overview();
            m_lastClosedId.clear();
        }
    }
    // Puts the active module at the head of the recent list whether or not loading worked. The
    // result is not written here; the next operation that persists the workspace saves it.
    rememberRecent(m_activeId);
    // Set before the signal, so a slot that asks isInitialized() gets true.
    m_initialized = true;
    Q_EMIT changed();
}

// Needs a non-null m_preferences; initialize() checks that and catches what is thrown here.
void KorviDesktopWorkspace::load()
{
    const auto &store = *m_preferences;
    m_sidebarCollapsed = store.value(kSidebarCollapsedKey, false).toBool();
    m_compactDensity = store.value(kCompactDensityKey, false).toBool();

    // Seeding with the overview keeps it first wherever it was stored: "sales", "overview", "cart"
    // loads as "overview", "sales", "cart".
    m_openIds = QStringList{overview()};
    for (const QString &id : store.value(kOpenModulesKey).toStringList()) {
        if (KorviDesktopModuleCatalog::contains(id) && !m_openIds.contains(id))
            m_openIds.append(id);
    }
    const QString storedActive = store.value(kActiveModuleKey).toString();
    // If the stored active tab is missing or was filtered out, the last open tab takes its place,
    // which is the overview when nothing else is open.
    m_activeId = m_openIds.contains(storedActive) ? storedActive : m_openIds.last();

    // A stored list replaces the defaults even when it is empty.
    if (store.contains(kFavoriteModulesKey))
        m_favoriteIds = validUnique(store.value(kFavoriteModulesKey).toStringList());

    // Filtered before it is cut, so unknown ids do not use up any of the eight places.
    m_recentIds = validUnique(store.value(kRecentModulesKey).toStringList()).mid(0, recentLimit);

    const QString lastClosed = store.value(kLastClosedModuleKey).toString();
    // The overview cannot be closed, so it is not accepted as the last closed tab either.
    m_lastClosedId = (KorviDesktopModuleCatalog::contains(lastClosed) && lastClosed != overview())
                         ? lastClosed
                         : QString();
}

void KorviDesktopWorkspace::rememberRecent(const QString &id)
{
    if (!KorviDesktopModuleCatalog::contains(id))
        return;
    // Removing before prepending moves a known id to the front instead of listing it twice: "cart"
    // added to "sales", "cart" gives "cart", "sales". A ninth id pushes out the oldest.
    m_recentIds.removeAll(id);
    m_recentIds.prepend(id);
    if (m_recentIds.size() > recentLimit)
        m_recentIds.resize(recentLimit);
}

// Writes the four tab-related values together. The two display flags are written by their own
// setters, and an empty last-closed id is stored as an absent key.
void KorviDesktopWorkspace::persistWorkspace()
{
    if (m_preferences == nullptr)
        return;
    m_preferences->setValue(kOpenModulesKey, m_openIds);
    m_preferences->setValue(kActiveModuleKey, m_activeId);
    m_preferences->setValue(kRecentModulesKey, m_recentIds);
    if (m_lastClosedId.isEmpty())
        m_preferences->remove(kLastClosedModuleKey);
    else
        m_preferences->setValue(kLastClosedModuleKey, m_lastClosedId);
}

void KorviDesktopWorkspace::retainAllowed(const QStringList &allowedIds)
{
    const auto allowed = [&allowedIds](const QString &id) {
        return id == overview() || (allowedIds.contains(id) && KorviDesktopModuleCatalog::contains(id));
    };
    const auto notAllowed = [&allowed](const QString &id) { return !allowed(id); };
    // The open list is reduced before the active id is checked against it, so an active tab that
    // was just dropped is noticed below and the first tab, the overview, takes over.
    m_openIds.removeIf(notAllowed);
    if (!m_openIds.contains(overview()))
        m_openIds.prepend(overview());
    m_favoriteIds.removeIf(notAllowed);
    m_recentIds.removeIf(notAllowed);
    if (!m_lastClosedId.isEmpty() && !allowed(m_lastClosedId))
        m_lastClosedId.clear();
    if (!m_openIds.contains(m_activeId))
        m_activeId = m_openIds.first();
    Q_EMIT changed();
    persistWorkspace();
}

// An already open tab keeps its position and just becomes active; signal and write follow in that
// case too.
void KorviDesktopWorkspace::open(const QString &id)
{
    if (!KorviDesktopModuleCatalog::contains(id))
        return;
    if (!m_openIds.contains(id))
        m_openIds.append(id);
    m_activeId = id;
    rememberRecent(id);
    Q_EMIT changed();
    persistWorkspace();
}

void KorviDesktopWorkspace::close(const QString &id)
{
    const qsizetype position = m_openIds.indexOf(id);
    if (id == overview() || position < 0)
        return;
    m_openIds.removeAt(position);
    m_lastClosedId = id;
    // With "overview", "sales", "cart" open, closing the active "cart" (position 2) activates
    // index 1, "sales"; closing the active "sales" (position 1) activates index 0, the overview.
    // Closing an inactive tab leaves the active one alone.
    if (m_activeId == id) {
        // The neighbour towards the overview tab takes over.
        m_activeId = m_openIds.at(qBound<qsizetype>(0, position - 1, m_openIds.size() - 1));
        rememberRecent(m_activeId);
    }
    Q_EMIT changed();
    persistWorkspace();
}

void KorviDesktopWorkspace::closeOthers(const QString &id)
{
    if (!m_openIds.contains(id))
        return;
    QStringList closable = m_openIds;
    closable.removeAll(overview());
    closable.removeAll(id);
    if (closable.isEmpty())
        return;
    // The rightmost closed tab is the one that can be reopened: keeping "sales" out of "overview",
    // "sales", "cart", "team" remembers "team".
    m_lastClosedId = closable.last();
    m_openIds = QStringList{overview()};
    if (id != overview())
        m_openIds.append(id);
    m_activeId = id;
    rememberRecent(id);
    Q_EMIT changed();
    persistWorkspace();
}

void KorviDesktopWorkspace::closeAll()
{
    // The overview is always open, so a size of one means there is nothing to close.
    if (m_openIds.size() <= 1)
        return;
    m_lastClosedId = m_openIds.last();
    m_openIds = QStringList{overview()};
    m_activeId = overview();
    rememberRecent(m_activeId);
    Q_EMIT changed();
    persistWorkspace();
}

void KorviDesktopWorkspace::reopenLastClosed()
{
    if (m_lastClosedId.isEmpty() || !KorviDesktopModuleCatalog::contains(m_lastClosedId))
        return;
    // A copy is needed because open() takes a reference, and the member it would refer to is
    // cleared next. One step is remembered, so a second call does nothing until another tab is
    // closed.
    const QString id = m_lastClosedId;
    // Cleared first, so open() writes the cleared value with the rest.
    m_lastClosedId.clear();
    open(id);
}

void KorviDesktopWorkspace::setCollapsed(bool value)
{
    // An unchanged value causes no signal and no write, so a control bound to changed() can set
    // the same value back without starting a loop.
    if (m_sidebarCollapsed == value)
        return;
    m_sidebarCollapsed = value;
    Q_EMIT changed();
    if (m_preferences != nullptr)
        m_preferences->setValue(kSidebarCollapsedKey, value);
}

void KorviDesktopWorkspace::setCompact(bool value)
{
    if (m_compactDensity == value)
        return;
    m_compactDensity = value;
    Q_EMIT changed();
    if (m_preferences != nullptr)
        m_preferences->setValue(kCompactDensityKey, value);
}
