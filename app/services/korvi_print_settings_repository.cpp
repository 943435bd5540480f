#include "korvi_print_settings_repository.h"

#include "app/services/transport/active_scope_access.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_scope_key.h"
#include "app/services/korvi_print_exception.h"
#include "platform/preferences_store.h"

#include <QJsonDocument>
#include <QJsonParseError>

QString KorviPrintSettingsRepository::baseKey()
{
    return QStringLiteral("korvi_management_print_settings_v1");
}

QString KorviPrintSettingsRepository::effectiveStorageKey(const QString &scopeKey)
{
    return korvi::offline::OfflineScopeKey::scopedStorageKey(baseKey(), scopeKey);
}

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
    return KorviPrintSettingsRepository(store, scopes.activeScopeKey());
}

KorviPrintSettings KorviPrintSettingsRepository::loadNow() const
{
    const QString text = m_store.value(storageKey()).toString();
    if (text.trimmed().isEmpty())
        return KorviPrintSettings();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return KorviPrintSettings();
    return KorviPrintSettings::fromJson(document.object());
}

void KorviPrintSettingsRepository::saveNow(const KorviPrintSettings &settings)
{
    m_store.setValue(storageKey(),
                     QString::fromUtf8(QJsonDocument(settings.toJson()).toJson(QJsonDocument::Compact)));
    if (!m_store.sync())
        throw KorviPrintException(saveFailedText());
}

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
