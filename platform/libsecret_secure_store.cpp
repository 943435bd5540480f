#include "libsecret_secure_store.h"

#include <QByteArray>
#include <QtGlobal>

#include <libsecret/secret.h>

namespace korvi::platform {

namespace {

const SecretSchema *schema()
{
    static const SecretSchema kSchema = {
        "com.korvi.pharma.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &kSchema;
}

} // namespace

bool LibsecretSecureStore::isAvailable()
{
    // Without a session bus libsecret would try to autolaunch one; don't.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error != nullptr) {
        g_error_free(error);
        return false;
    }
    if (service == nullptr)
        return false;
    g_object_unref(service);
    return true;
}

std::optional<QString> LibsecretSecureStore::read(const QString &key)
{
    const QByteArray k = key.toUtf8();
    GError *error = nullptr;
    gchar *value = secret_password_lookup_sync(schema(), nullptr, &error, "key", k.constData(), nullptr);
    if (error != nullptr) {
        g_error_free(error);
        return std::nullopt;
    }
    if (value == nullptr)
        return std::nullopt;
    QString result = QString::fromUtf8(value);
    secret_password_free(value);
    return result;
}

bool LibsecretSecureStore::write(const QString &key, const QString &value)
{
    const QByteArray k = key.toUtf8();
    const QByteArray v = value.toUtf8();
    const QByteArray label = "Korvi Pharma: " + k;
    GError *error = nullptr;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                   v.constData(), nullptr, &error, "key", k.constData(), nullptr);
    if (error != nullptr) {
        g_error_free(error);
        return false;
    }
    return ok;
}

bool LibsecretSecureStore::remove(const QString &key)
{
    const QByteArray k = key.toUtf8();
    GError *error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "key", k.constData(), nullptr);
    if (error != nullptr) {
        g_error_free(error);
        return false;
    }
    return true;
}

} // namespace korvi::platform
