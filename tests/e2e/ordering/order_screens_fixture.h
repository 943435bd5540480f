#pragma once

#include "app/offline/fake_active_scope_access.h"
#include "app/services/transport/api_request_pipeline.h"
#include "app/services/pharmacy_api.h"
#include "app/widgets/korvi_snack_bar.h"
#include "platform/memory_secure_store.h"
#include "tests/support/devserver_fixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QListView>
#include <QTest>
#include <QUrl>

#include <memory>

namespace korvi::test {

constexpr int screenWaitMs = 20000;

// The ordering client of the first demo pharmacy's owner, shared as the
// shell shares it, against the devserver.
struct OrderScreensDevice
{
    static constexpr qint64 pharmacyId = 1;

    explicit OrderScreensDevice(DevServer &server)
    {
        scope.setPharmacy(pharmacyId);
        store.write(QString::fromLatin1(services::ApiRequestPipeline::tokenKey),
                    server.mintToken(QStringLiteral("07700000001")));
        api = std::make_shared<services::PharmacyApi>(scope, store);
        api->setApiBase(QUrl(server.apiUrl()));
    }

    offline::FakeActiveScopeAccess scope;
    platform::MemorySecureStore store;
    std::shared_ptr<services::PharmacyApi> api;
};

// The journal's requests with this method whose path starts with `path`
// ("/api/v1/..."), oldest first.
inline QList<QJsonObject> requestsTo(DevServer &server, const QString &method, const QString &path)
{
    QList<QJsonObject> list;
    for (const QJsonValue &entry : server.journal()) {
        const QJsonObject request = entry.toObject();
        if (request[QStringLiteral("method")].toString() == method &&
            request[QStringLiteral("path")].toString().startsWith(path))
            list.append(request);
    }
    return list;
}

// The one visible dialog of type T under `root`, once it shows; null after
// the wait.
template<typename T> T *waitForShown(QWidget *root)
{
    T *found = nullptr;
    // The caller checks the result: null when nothing showed.
    [[maybe_unused]] const bool shown = QTest::qWaitFor(
        [&] {
            for (T *candidate : root->findChildren<T *>()) {
                if (candidate->isVisible()) {
                    found = candidate;
                    return true;
                }
            }
            return false;
        },
        screenWaitMs);
    return found;
}

// The snack bar's text in the window of `widget` once it shows `text`.
inline bool snackShows(QWidget *widget, const QString &text)
{
    return QTest::qWaitFor(
        [&] {
            KorviSnackBar *bar = KorviSnackBar::current(widget);
            return bar != nullptr && bar->isVisible() && bar->text() == text;
        },
        screenWaitMs);
}

// Clicks the card in `row` of a card list.
inline void clickCard(QListView *list, int row)
{
    // The view lays its items out late; click where they are now.
    list->doItemsLayout();
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

inline QString uncertainWriteText()
{
    return QStringLiteral("لم يصل تأكيد الخادم. قد تكون العملية نُفذت؛ لن يعيد التطبيق إرسالها تلقائياً. "
                          "راجع أحدث البيانات قبل إعادة المحاولة.");
}

} // namespace korvi::test
