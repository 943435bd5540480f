/*
 * Stores each secret as a Secret Service item found by its "key" attribute. Every operation gets
 * the function table from libsecret(), which loads the library on first use, and gives up when
 * that returns null. The calls are synchronous and block the calling thread until the service
 * answers. They report failure through a GError that this code must free.
 */
#include "libsecret_secure_store.h"

#include "on_demand_library.h"

#include <QByteArray>
#include <QtGlobal>

#include <libsecret/secret.h>

namespace korvi::platform {

namespace {

// libsecret and GIO under it load only when a session bus is there to ask,
// and then on the first look-up, not with the program.
struct Libsecret
{
    // The types come from the headers alone, so calls through these pointers do not link the
    // program to libsecret.
    decltype(&::secret_service_get_sync) serviceGetSync = nullptr;
    decltype(&::secret_password_lookup_sync) lookupSync = nullptr;
    decltype(&::secret_password_store_sync) storeSync = nullptr;
    decltype(&::secret_password_clear_sync) clearSync = nullptr;
    decltype(&::secret_password_free) passwordFree = nullptr;
    // GLib's, found through libsecret, which depends on them.
    decltype(&::g_error_free) errorFree = nullptr;
    decltype(&::g_object_unref) objectUnref = nullptr;
    bool ready = false;
};

// Null when libsecret cannot be loaded: then there is no Secret Service.
const Libsecret *libsecret()
{
    // Runs once, and a failed load is remembered too: later calls return null without another
    // attempt.
    static const Libsecret api = [] {
        // Static so that the library outlives this lambda; the pointers in the table lead into it.
        static OnDemandLibrary library(QStringLiteral(KORVI_LIBSECRET_LIBRARY_NAME));
        Libsecret a;
        library.bind("secret_service_get_sync", a.serviceGetSync);
        library.bind("secret_password_lookup_sync", a.lookupSync);
        library.bind("secret_password_store_sync", a.storeSync);
        library.bind("secret_password_clear_sync", a.clearSync);
        library.bind("secret_password_free", a.passwordFree);
        library.bind("g_error_free", a.errorFree);
        library.bind("g_object_unref", a.objectUnref);
        // One missing function makes the whole table unusable, so callers need to check only for
        // null.
        a.ready = library.complete();
        return a;
    }();
    return api.ready ? &api : nullptr;
}

const SecretSchema *schema()
{
    // The schema name takes part in matching because no flag turns that off, so changing it would
    // hide the items already stored. The null entry ends the attribute list.
    static const SecretSchema kSchema = {
        "com.korvi.pharma.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &kSchema;
}

} // namespace

bool LibsecretSecureStore::isAvailable()
{
    // Without a session bus libsecret would try to autolaunch one; don't.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    const Libsecret *api = libsecret();
    if (api == nullptr)
        return false;
    GError *error = nullptr;
    // Opening a session makes the service actually respond, which a loaded library alone does not
    // prove.
    SecretService *service = api->serviceGetSync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error != nullptr) {
        api->errorFree(error);
        return false;
    }
    if (service == nullptr)
        return false;
    // The call returned a reference of our own, which is released since only the answer matters.
    api->objectUnref(service);
    return true;
}

std::optional<QString> LibsecretSecureStore::read(const QString &key)
{
    const Libsecret *api = libsecret();
    if (api == nullptr)
        return std::nullopt;
    const QByteArray k = key.toUtf8();
    GError *error = nullptr;
    // The attributes are passed as name and value pairs ended by a null; without that end the call
    // would read past its arguments.
    gchar *value = api->lookupSync(schema(), nullptr, &error, "key", k.constData(), nullptr);
    if (error != nullptr) {
        api->errorFree(error);
        return std::nullopt;
    }
    // Null without an error means that no item has this key.
    if (value == nullptr)
        return std::nullopt;
    // Copied first, because passwordFree wipes and releases the buffer.
    QString result = QString::fromUtf8(value);
    api->passwordFree(value);
    return result;
}

bool LibsecretSecureStore::write(const QString &key, const QString &value)
{
    const Libsecret *api = libsecret();
    if (api == nullptr)
        return false;
    const QByteArray k = key.toUtf8();
    const QByteArray v = value.toUtf8();
    // The label is only what keyring programs display; look-ups go by the attribute.
    const QByteArray label = "Korvi Pharma: " + k;
    GError *error = nullptr;
    // An item with the same key is replaced, not duplicated.
    const gboolean ok = api->storeSync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), v.constData(),
                                       nullptr, &error, "key", k.constData(), nullptr);
    if (error != nullptr) {
        api->errorFree(error);
        return false;
    }
    return ok;
}

bool LibsecretSecureStore::remove(const QString &key)
{
    const Libsecret *api = libsecret();
    if (api == nullptr)
        return false;
    const QByteArray k = key.toUtf8();
    GError *error = nullptr;
    // The returned flag is ignored because it is also false when nothing matched; removing a
    // missing key thus succeeds.
    api->clearSync(schema(), nullptr, &error, "key", k.constData(), nullptr);
    if (error != nullptr) {
        api->errorFree(error);
        return false;
    }
    return true;
}

} // namespace korvi::platform
