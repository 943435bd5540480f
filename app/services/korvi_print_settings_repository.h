#pragma once

#include "app/services/korvi_print_settings.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace korvi::offline {
class ActiveScopeAccess;
}
namespace korvi::platform {
class PreferencesStore;
}

// The print settings of one offline scope, kept on this device in the
// preferences store as one JSON text, so each pharmacy and user of a shared
// computer keeps their own. Cheap to create; make one per use.
class KorviPrintSettingsRepository final
{
public:
    static QString baseKey();
    // "korvi_management_print_settings_v1", with ":" and the scope's short
    // hash unless the scope key is blank (the rule of every per-scope key).
    static QString effectiveStorageKey(const QString &scopeKey);
    // Device-wide, in no scope: the system queues ever linked as direct
    // printers on this device, as a JSON list of their names.
    static QString linkedThermalQueuesKey();
    // The message of a write the store did not take.
    static QString saveFailedText();

    // The store must outlive the repository.
    KorviPrintSettingsRepository(korvi::platform::PreferencesStore &store, QString scopeKey);

    // A repository of the scope active at the moment of the call: that of
    // the process's offline runtime, or of `scopes`.
    static KorviPrintSettingsRepository activeScope(korvi::platform::PreferencesStore &store);
    static KorviPrintSettingsRepository activeScope(korvi::platform::PreferencesStore &store,
                                                    const korvi::offline::ActiveScopeAccess &scopes);

    const QString &scopeKey() const { return m_scopeKey; }
    QString storageKey() const { return effectiveStorageKey(m_scopeKey); }

    // The defaults when nothing readable is stored; never fails for bad
    // stored data, which stays untouched. The linked thermal queues of the
    // device come with them. Saving settings whose default printer is a
    // system queue adds that queue to them for good.
    QCoro::Task<KorviPrintSettings> load() const;
    // Throw KorviPrintException (saveFailedText) when the store cannot write.
    QCoro::Task<> save(KorviPrintSettings settings);
    // Removes the stored value: the next load gives the defaults.
    QCoro::Task<> reset();

    // The synchronous bodies of the operations above.
    KorviPrintSettings loadNow() const;
    void saveNow(const KorviPrintSettings &settings);
    void resetNow();

private:
    korvi::platform::PreferencesStore &m_store;
    QString m_scopeKey;
};
