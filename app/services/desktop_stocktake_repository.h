#pragma once

#include "app/services/desktop_stocktake_draft.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

// A write or removal the preferences store did not take; its message is
// the sentence shown to the user.
class DesktopStocktakeStoreError final : public std::runtime_error
{
public:
    explicit DesktopStocktakeStoreError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

namespace korvi::platform {
class Clock;
class PreferencesStore;
} // namespace korvi::platform

// The stocktake draft of one pharmacy and offline scope, kept on this
// device in the preferences store as one JSON text. There is at most one
// draft per pharmacy and scope; another user of the device does not see it.
//
// A stored text that cannot be read counts as no draft (and is left as it
// is until the next save overwrites it). Writes the store does not take
// throw DesktopStocktakeStoreError (saveFailedText, clearFailedText).
class DesktopStocktakeRepository final
{
public:
    static QString baseKey();
    static QString saveFailedText();
    static QString clearFailedText();

    // The store and the clock must outlive the repository. The clock gives
    // a stored draft without an id or times the moment it was read.
    DesktopStocktakeRepository(korvi::platform::PreferencesStore &store, QString scopeKey,
                               const korvi::platform::Clock &clock);

    const QString &scopeKey() const { return m_scopeKey; }
    // baseKey, ":" and the pharmacy id, then ":" and the scope's short hash
    // unless the scope key is blank.
    QString key(qint64 pharmacyId) const;

    QCoro::Task<std::optional<DesktopStocktakeDraft>> load(qint64 pharmacyId) const;
    QCoro::Task<> save(qint64 pharmacyId, DesktopStocktakeDraft draft);
    QCoro::Task<> clear(qint64 pharmacyId);

    // The synchronous bodies of the operations above.
    std::optional<DesktopStocktakeDraft> loadNow(qint64 pharmacyId) const;
    void saveNow(qint64 pharmacyId, const DesktopStocktakeDraft &draft);
    void clearNow(qint64 pharmacyId);
    // Saves only while the stored draft is this one (the same id), so work
    // that ends after the draft was deleted does not bring it back; false
    // when nothing was written.
    bool saveIfStoredNow(qint64 pharmacyId, const DesktopStocktakeDraft &draft);

private:
    korvi::platform::PreferencesStore &m_store;
    QString m_scopeKey;
    const korvi::platform::Clock &m_clock;
};
