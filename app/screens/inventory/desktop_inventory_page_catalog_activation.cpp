// The workspace's opener of the central catalogue activation.

#include "app/models/failure_text.h"
#include "app/models/json_readers.h"
#include "app/screens/inventory/catalog_activation_dialog.h"
#include "app/screens/inventory/desktop_inventory_page.h"

#include <QPointer>

#include <stdexcept>

// Asks for a request, sends it and reports the outcome, each step depending on the one before. The
// page can be destroyed while the coroutine is suspended, so `self` is checked before a member is
// used again.
QCoro::Task<> DesktopInventoryPage::showCatalogActivation()
{
    const QPointer<DesktopInventoryPage> self(this);
    // The copy in the coroutine keeps the client alive through the request, even when the page
    // goes first.
    const std::shared_ptr<korvi::services::PharmacyManagementApi> api = m_api;
    auto asking = CatalogActivationDialog::ask(this, api);
    const std::optional<korvi::services::CatalogActivationRequest> request = co_await std::move(asking);
    if (!self || !request)
        co_return;

    QJsonObject answer;
    std::exception_ptr failure;
    try {
        // Thrown inside the `try` so that a null client is reported through the same path as a
        // failed request.
        if (!api)
            throw std::runtime_error("no pharmacy-management client");
        auto activating = api->activateCentralCatalogProduct(*request);
        answer = co_await std::move(activating);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Never sent again by itself: the user sees what happened and decides.
    if (failure) {
        showMessage(korvi::userMessageOf(failure).value_or(QStringLiteral("تعذر تفعيل المادة من الكتالوج.")),
                    true);
        co_return;
    }
    // Only an exact `already_active`, after trimming, selects the first sentence; another status
    // reads as a new addition.
    const QString status = korvi::json::recordText(answer.value(QLatin1String("status"))).trimmed();
    showMessage(status == u"already_active" ? QStringLiteral("المادة مضافة إلى مخزون الصيدلية مسبقاً.")
                                            : QStringLiteral("تمت إضافة المادة من الكتالوج إلى المخزون."));
    auto reloading = load();
    co_await std::move(reloading);
}
