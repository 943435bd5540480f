#pragma once

#include <QObject>
#include <QStringList>

namespace korvi::platform {
class PreferencesStore;
}

// The desktop's working set across runs: the open module tabs in their
// order, the active one, recent and favourite modules, the tab closed last
// and two display flags. It belongs to the device, not to a user or a
// pharmacy: the next user finds the same tabs, reduced by retainAllowed to
// what that user may open.
//
// Every operation that changes something emits changed() once and then
// writes the new state to the preferences. The preferences store is
// synchronous, so operations are complete when they return.
class KorviDesktopWorkspace final : public QObject
{
    Q_OBJECT

public:
    static constexpr int recentLimit = 8;

    // A workspace with the defaults, not initialised. The program uses the
    // one of instance(); tests make their own, and a second one given the
    // same store stands for the next start of the program.
    explicit KorviDesktopWorkspace(QObject *parent = nullptr);

    // The process-wide workspace, created on first use.
    static KorviDesktopWorkspace &instance();
    // Destroys the process-wide workspace so the next instance() starts with
    // the defaults. For tests that run several shells in one process.
    static void resetInstance();

    // Loads the stored state on the first call and keeps the store for the
    // writes of later operations; later calls do nothing. Without a store
    // (it could not be opened) the defaults stay and nothing is written, so
    // the desktop still opens. The store must outlive the workspace.
    void initialize(korvi::platform::PreferencesStore *preferences);
    bool isInitialized() const { return m_initialized; }

    // Drops every id the session may not open; "overview" always stays.
    void retainAllowed(const QStringList &allowedIds);
    // Opens a catalogue module's tab (at the end) or activates it. The
    // workspace checks no permission: the shell does.
    void open(const QString &id);
    void close(const QString &id);
    // Keeps the overview tab and id.
    void closeOthers(const QString &id);
    // Keeps the overview tab only.
    void closeAll();
    void reopenLastClosed();
    void setCollapsed(bool value);
    void setCompact(bool value);

    QStringList openIds() const { return m_openIds; }
    QStringList favoriteIds() const { return m_favoriteIds; }
    // Newest first.
    QStringList recentIds() const { return m_recentIds; }
    QString activeId() const { return m_activeId; }
    // Empty when there is none.
    QString lastClosedId() const { return m_lastClosedId; }
    bool sidebarCollapsed() const { return m_sidebarCollapsed; }
    bool compactDensity() const { return m_compactDensity; }

Q_SIGNALS:
    void changed();

private:
    void load();
    void rememberRecent(const QString &id);
    void persistWorkspace();

    korvi::platform::PreferencesStore *m_preferences = nullptr;
    bool m_initialized = false;
    bool m_sidebarCollapsed = false;
    bool m_compactDensity = false;
    QStringList m_openIds;
    QStringList m_favoriteIds;
    QStringList m_recentIds;
    QString m_activeId;
    QString m_lastClosedId;
};
