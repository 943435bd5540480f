#pragma once

#include "app/offline/fake_active_scope_access.h"
#include "app/services/transport/api_request_pipeline.h"
#include "platform/memory_secure_store.h"
#include "tests/support/devserver_fixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace korvi::test {

// One device of the first demo pharmacy against the devserver: a scope that
// names the pharmacy, the token of the user with `phone`, and a client of
// type `Client` on both.
template<typename Client> struct OrderingDevice
{
    static constexpr qint64 pharmacyId = 1;

    OrderingDevice(DevServer &server, const QString &phone = QStringLiteral("07700000001"))
        : client(scope, store)
    {
        scope.setPharmacy(pharmacyId);
        store.write(QString::fromLatin1(services::ApiRequestPipeline::tokenKey), server.mintToken(phone));
        client.setApiBase(QUrl(server.apiUrl()));
    }

    offline::FakeActiveScopeAccess scope;
    platform::MemorySecureStore store;
    Client client;
};

// The journal entries of requests under /api/v1, oldest first.
inline QList<QJsonObject> apiRequests(DevServer &server)
{
    QList<QJsonObject> list;
    for (const QJsonValue &entry : server.journal()) {
        if (entry[QStringLiteral("path")].toString().startsWith(u"/api/v1/"))
            list.append(entry.toObject());
    }
    return list;
}

} // namespace korvi::test
