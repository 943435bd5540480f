#pragma once

#include "app/pos/desktop_pos_draft.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace korvi::platform {
class PreferencesStore;
}

// The held invoices of one offline scope, kept on this device in the
// preferences store as one JSON array under a key that ends with the scope's
// hash: at most 20, newest first.
//
// Every operation reads the whole list and writes the whole list back. An
// entry that cannot be read is skipped on its own, so one damaged entry
// never makes the others read as absent (the next write would then wipe
// them); it is dropped by the next write.
class DesktopPosDraftRepository final
{
public:
    static constexpr int maxDrafts = 20;

    static QString baseKey();
    // "korvi_desktop_pos_drafts_v1", with ":" and the first 24 hex digits of
    // the SHA-256 of the trimmed scope key unless that key is blank.
    static QString effectiveStorageKey(const QString &scopeKey);
    // The message of a write the store did not take.
    static QString saveFailedText();

    // The store must outlive the repository.
    DesktopPosDraftRepository(korvi::platform::PreferencesStore &store, const QString &scopeKey);

    QString storageKey() const { return m_key; }

    // Never fails for bad stored data.
    QCoro::Task<QList<DesktopPosDraft>> load() const;
    // Stores the held invoice first, replacing one with the same id.
    QCoro::Task<> upsert(DesktopPosDraft draft);
    QCoro::Task<> remove(QString id);

    // The synchronous bodies of the operations above. save throws
    // std::runtime_error (saveFailedText) when the store cannot write.
    QList<DesktopPosDraft> loadNow() const;
    void upsertNow(const DesktopPosDraft &draft);
    void removeNow(const QString &id);
    void save(const QList<DesktopPosDraft> &drafts);

private:
    korvi::platform::PreferencesStore &m_store;
    QString m_key;
};
