/*
 * Keeps print settings in the preferences store under two keys: one per scope for the settings,
 * and one for the whole device listing the linked thermal queues. Loading reads both and joins
 * them into one value. Saving first extends the queue list if needed, then writes the settings,
 * and a single sync covers both. Resetting removes only the scope's settings. The coroutine
 * methods wrap the synchronous bodies, so the store is accessed on the calling thread and a
 * failure reaches whoever awaits the task.
 */
#include "korvi_print_settings_repository.h"

#include "app/offline/offline_runtime.h"
#include "app/offline/offline_scope_key.h"
#include "app/services/korvi_print_exception.h"
#include "app/services/transport/active_scope_access.h"
#include "platform/preferences_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

// Part of the stored format: with another text here, settings already saved on a device would no
// longer be found.
QString KorviPrintSettingsRepository::baseKey()
{
    return QStringLiteral("korvi_management_print_settings_v1");
}

QString KorviPrintSettingsRepository::effectiveStorageKey(const QString &scopeKey)
{
    return korvi::offline::OfflineScopeKey::scopedStorageKey(baseKey(), scopeKey);
}

QString KorviPrintSettingsRepository::linkedThermalQueuesKey()
{
    return QStringLiteral("korvi_linked_thermal_queues_v1");
}

namespace {

QStringList linkedQueuesIn(const korvi::platform::PreferencesStore &store)
{
    // A missing, malformed or non-list text gives a document whose array is empty, so it reads as
    // no linked queues rather than as an error.
    const QJsonDocument document = QJsonDocument::fromJson(
        store.value(KorviPrintSettingsRepository::linkedThermalQueuesKey()).toString().toUtf8());
    QStringList queues;
    for (const QJsonValue &queue : document.array()) {
        if (queue.isString() && !queue.toString().trimmed().isEmpty())
            queues.append(queue.toString().trimmed());
    }
    return queues;
}

// Settings cannot be changed in place, so the queues are put into a copy of the fields and a new
// object is built from it.
KorviPrintSettings withLinkedQueues(const KorviPrintSettings &settings, QStringList queues)
{
    KorviPrintSettings::Fields fields = settings.fields();
    fields.linkedThermalQueues = std::move(queues);
    return KorviPrintSettings(std::move(fields));
}

} // namespace

QString KorviPrintSettingsRepository::saveFailedText()
{
    return QStringLiteral("تعذر حفظ إعدادات الطباعة على هذا الجهاز.");
}

KorviPrintSettingsRepository::KorviPrintSettingsRepository(korvi::platform::PreferencesStore &store,
                                                           QString scopeKey)
    : m_store(store)
    , m_scopeKey(std::move(scopeKey))
{}

KorviPrintSettingsRepository
KorviPrintSettingsRepository::activeScope(korvi::platform::PreferencesStore &store)
{
    return activeScope(store, korvi::offline::OfflineRuntime::instance());
}

KorviPrintSettingsRepository
KorviPrintSettingsRepository::activeScope(korvi::platform::PreferencesStore &store,
                                          const korvi::offline::ActiveScopeAccess &scopes)
{
    // The scope key is copied now. A repository kept across a change of scope goes on using the
    // old scope's settings.
    return KorviPrintSettingsRepository(store, scopes.activeScopeKey());
}

KorviPrintSettings KorviPrintSettingsRepository::loadNow() const
{
    // Read before the settings so that each return below can attach the queues: a scope with
    // nothing stored must still know which queues take no PDF.
    const QStringList linked = linkedQueuesIn(m_store);
    const QString text = m_store.value(storageKey()).toString();
    if (text.trimmed().isEmpty())
        return withLinkedQueues(KorviPrintSettings(), linked);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // A text such as "[]" parses without an error but is no object, so both tests are needed.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return withLinkedQueues(KorviPrintSettings(), linked);
    return withLinkedQueues(KorviPrintSettings::fromJson(document.object()), linked);
}

void KorviPrintSettingsRepository::saveNow(const KorviPrintSettings &settings)
{
    if (settings.defaultPrinter()) {
        // The list is read from the store, not from `settings`, so a value holding an old or empty
        // list cannot shrink it.
        QStringList linked = linkedQueuesIn(m_store);
        const std::optional<QString> queue = KorviPrintSettings::systemQueueOf(*settings.defaultPrinter());
        // There is no queue for a Bluetooth printer. The comparison ignores case, as in
        // thermalQueues, so one queue is not listed under two spellings.
        if (queue && !linked.contains(*queue, Qt::CaseInsensitive)) {
            linked.append(*queue);
            m_store.setValue(
                linkedThermalQueuesKey(),
                QString::fromUtf8(
                    QJsonDocument(QJsonArray::fromStringList(linked)).toJson(QJsonDocument::Compact)));
        }
    }
    // Replaces the whole stored text. A caller whose copy may be old merges it with
    // KorviPrintSettings::rebased first, or it overwrites what another page stored.
    m_store.setValue(storageKey(),
                     QString::fromUtf8(QJsonDocument(settings.toJson()).toJson(QJsonDocument::Compact)));
    if (!m_store.sync())
        throw KorviPrintException(saveFailedText());
}

// The linked queues stay, since they belong to the device and not to this scope.
void KorviPrintSettingsRepository::resetNow()
{
    m_store.remove(storageKey());
    if (!m_store.sync())
        throw KorviPrintException(saveFailedText());
}

QCoro::Task<KorviPrintSettings> KorviPrintSettingsRepository::load() const
{
    co_return loadNow();
}

// Taken by value, so the coroutine owns its copy and does not depend on the caller's object
// staying alive.
QCoro::Task<> KorviPrintSettingsRepository::save(KorviPrintSettings settings)
{
    saveNow(settings);
    co_return;
}

QCoro::Task<> KorviPrintSettingsRepository::reset()
{
    resetNow();
    co_return;
}
