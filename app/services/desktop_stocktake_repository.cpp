/*
 * Keeps a stocktake draft as JSON text in the preferences store, under a key built from the
 * pharmacy id and the scope key. The synchronous methods do the work and the coroutines wrap them.
 * Reading turns unusable text into no draft, while a write or removal counts as done only once the
 * store's sync succeeds.
 */
#include "desktop_stocktake_repository.h"

#include "app/offline/offline_scope_key.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"

#include <QJsonDocument>
#include <QJsonParseError>

// The text is held as UTF-8, which message() decodes again, so the Arabic sentences come back
// intact.
DesktopStocktakeStoreError::DesktopStocktakeStoreError(const QString &message)
    : std::runtime_error(message.toStdString())
{}

QString DesktopStocktakeRepository::baseKey()
{
    // Part of every stored key: with another value, drafts already saved would no longer be found.
    return QStringLiteral("korvi_management_desktop_v3_stocktake_draft_v1");
}

QString DesktopStocktakeRepository::saveFailedText()
{
    return QStringLiteral("تعذر حفظ مسودة الجرد على هذا الجهاز.");
}

QString DesktopStocktakeRepository::clearFailedText()
{
    return QStringLiteral("تعذر حذف مسودة الجرد من هذا الجهاز.");
}

DesktopStocktakeRepository::DesktopStocktakeRepository(korvi::platform::PreferencesStore &store,
                                                       QString scopeKey, const korvi::platform::Clock &clock)
    : m_store(store)
    , m_scopeKey(std::move(scopeKey))
    , m_clock(clock)
{}

QString DesktopStocktakeRepository::key(qint64 pharmacyId) const
{
    return korvi::offline::OfflineScopeKey::scopedStorageKey(baseKey() + u':' + QString::number(pharmacyId),
                                                             m_scopeKey);
}

std::optional<DesktopStocktakeDraft> DesktopStocktakeRepository::loadNow(qint64 pharmacyId) const
{
    const QString text = m_store.value(key(pharmacyId)).toString();
    if (text.trimmed().isEmpty())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON whose top level is an array is refused here too, since a draft is read from an
    // object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    try {
        return DesktopStocktakeDraft::fromJson(document.object(), m_clock.now());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void DesktopStocktakeRepository::saveNow(qint64 pharmacyId, const DesktopStocktakeDraft &draft)
{
    m_store.setValue(key(pharmacyId), draft.toJsonText());
    // A normal return therefore means that sync reported success; callers must handle the
    // exception before treating the draft as saved.
    if (!m_store.sync())
        throw DesktopStocktakeStoreError(saveFailedText());
}

bool DesktopStocktakeRepository::saveIfStoredNow(qint64 pharmacyId, const DesktopStocktakeDraft &draft)
{
    // Only the ids are compared, so newer edits of the same draft are still written. Unreadable
    // stored text loads as none and gives false. Nothing suspends between this check and the
    // write, so no other coroutine on this thread can clear the draft in between.
    const std::optional<DesktopStocktakeDraft> stored = loadNow(pharmacyId);
    if (!stored || stored->id != draft.id)
        return false;
    saveNow(pharmacyId, draft);
    return true;
}

void DesktopStocktakeRepository::clearNow(qint64 pharmacyId)
{
    m_store.remove(key(pharmacyId));
    if (!m_store.sync())
        throw DesktopStocktakeStoreError(clearFailedText());
}

QCoro::Task<std::optional<DesktopStocktakeDraft>> DesktopStocktakeRepository::load(qint64 pharmacyId) const
{
    co_return loadNow(pharmacyId);
}

QCoro::Task<> DesktopStocktakeRepository::save(qint64 pharmacyId, DesktopStocktakeDraft draft)
{
    // The draft is a by-value parameter, so the coroutine owns its copy; a failed save reaches the
    // caller when the task is awaited.
    saveNow(pharmacyId, draft);
    co_return;
}

QCoro::Task<> DesktopStocktakeRepository::clear(qint64 pharmacyId)
{
    clearNow(pharmacyId);
    co_return;
}
