/*
 * Keeps the held invoices as one JSON array, stored as text under a single scoped key of the
 * preferences store. Each change reads the whole list, edits it in memory and writes all of it
 * back. The coroutines only wrap these synchronous steps: they never suspend, and a failure
 * reaches the caller when the task is awaited.
 */
#include "desktop_pos_draft_repository.h"

#include "app/offline/offline_scope_key.h"
#include "platform/preferences_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <stdexcept>

QString DesktopPosDraftRepository::baseKey()
{
    return QStringLiteral("korvi_desktop_pos_drafts_v1");
}

QString DesktopPosDraftRepository::effectiveStorageKey(const QString &scopeKey)
{
    return korvi::offline::OfflineScopeKey::scopedStorageKey(baseKey(), scopeKey);
}

QString DesktopPosDraftRepository::saveFailedText()
{
    return QStringLiteral("تعذر حفظ الفواتير المعلقة على هذا الجهاز.");
}

DesktopPosDraftRepository::DesktopPosDraftRepository(korvi::platform::PreferencesStore &store,
                                                     const QString &scopeKey)
    : m_store(store)
    , m_key(effectiveStorageKey(scopeKey))
{}

QList<DesktopPosDraft> DesktopPosDraftRepository::loadNow() const
{
    QList<DesktopPosDraft> drafts;
    const QString text = m_store.value(m_key).toString();
    if (text.trimmed().isEmpty())
        return drafts;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Text that is not a JSON array counts as no held invoices, like an absent key.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return drafts;
    for (const QJsonValue &value : document.array()) {
        if (!value.isObject())
            continue;
        try {
            DesktopPosDraft draft = DesktopPosDraft::fromJson(value.toObject());
            if (!draft.cart().isEmpty())
                drafts.append(std::move(draft));
        } catch (const std::exception &) {
            // This entry alone is unreadable; the others stay.
        }
    }
    // Newest first, and before the cut below, so that the cut drops the oldest. Equal times keep
    // their stored order.
    std::stable_sort(drafts.begin(), drafts.end(), [](const DesktopPosDraft &a, const DesktopPosDraft &b) {
        return a.savedAt() > b.savedAt();
    });
    if (drafts.size() > maxDrafts)
        drafts = drafts.mid(0, maxDrafts);
    return drafts;
}

void DesktopPosDraftRepository::save(const QList<DesktopPosDraft> &drafts)
{
    QJsonArray array;
    for (const DesktopPosDraft &draft : drafts)
        array.append(draft.toJson());
    m_store.setValue(m_key, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
    // A write counts only once sync() succeeds; otherwise the cashier's message is thrown.
    if (!m_store.sync())
        throw std::runtime_error(saveFailedText().toStdString());
}

void DesktopPosDraftRepository::upsertNow(const DesktopPosDraft &draft)
{
    QList<DesktopPosDraft> drafts = loadNow();
    // Removing the same id first makes this a replacement, not a duplicate. A new id on a full
    // list makes maxDrafts + 1 entries, and the cut drops the last one.
    drafts.removeIf([&draft](const DesktopPosDraft &held) { return held.id() == draft.id(); });
    drafts.prepend(draft);
    if (drafts.size() > maxDrafts)
        drafts = drafts.mid(0, maxDrafts);
    save(drafts);
}

void DesktopPosDraftRepository::removeNow(const QString &id)
{
    QList<DesktopPosDraft> drafts = loadNow();
    // An unknown id removes nothing and is no error, but the list is still written, so this can
    // throw too.
    drafts.removeIf([&id](const DesktopPosDraft &held) { return held.id() == id; });
    save(drafts);
}

QCoro::Task<QList<DesktopPosDraft>> DesktopPosDraftRepository::load() const
{
    co_return loadNow();
}

QCoro::Task<> DesktopPosDraftRepository::upsert(DesktopPosDraft draft)
{
    upsertNow(draft);
    co_return;
}

QCoro::Task<> DesktopPosDraftRepository::remove(QString id)
{
    removeNow(id);
    co_return;
}
