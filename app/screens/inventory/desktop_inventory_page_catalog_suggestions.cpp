// The inventory page's openers of the catalogue suggestions: the form that
// sends one, the pharmacy's status list and the central review desk.

#include "app/models/failure_text.h"
#include "app/screens/inventory/catalog_admin_review_dialog.h"
#include "app/screens/inventory/catalog_suggestion_dialog.h"
#include "app/screens/inventory/catalog_suggestion_parts.h"
#include "app/screens/inventory/catalog_suggestions_status_dialog.h"
#include "app/screens/inventory/desktop_inventory_page.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/korvi_busy_press.h"
#include "app/ui/korvi_dialog_wait.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QPointer>
#include <QPushButton>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::services::CatalogSuggestionRequest;
using korvi::services::PharmacyManagementApi;

namespace {

// Only builds and styles the button; the caller connects it and puts it in a layout.
QPushButton *openerButton(const QString &text, const QString &icon, const QString &name, QWidget *parent)
{
    auto *button =
        new QPushButton(KorviIcons::icon(icon, QColor::fromRgba(KorviTheme::primary), 20), text, parent);
    button->setObjectName(name);
    KorviTheme::setRole(button, KorviTheme::Role::OutlinedButton);
    return button;
}

// Gives the null-client case the same form as a caught exception, without throwing, so one
// `failure` check after the request covers both.
std::exception_ptr missingClient()
{
    return std::make_exception_ptr(std::runtime_error("no pharmacy-management client"));
}

} // namespace

// `row` should already be installed in a widget: until then `parentWidget()` is null and the
// buttons would start without a parent.
void DesktopInventoryPage::addCatalogSuggestionOpeners(QBoxLayout *row)
{
    QWidget *parent = row->parentWidget();
    QPushButton *suggest = openerButton(QStringLiteral("اقتراح مادة"), QStringLiteral("add_box"),
                                        QStringLiteral("inventory-suggest"), parent);
    // Each opener is busy until its dialog closes and its request answers.
    connect(suggest, &QPushButton::clicked, this,
            [this, suggest] { korvi::ui::runBusy({suggest}, [this] { return showCatalogSuggestion(); }); });
    row->addWidget(suggest);
    QPushButton *status = openerButton(QStringLiteral("حالة الاقتراحات"), QStringLiteral("fact_check"),
                                       QStringLiteral("inventory-suggestions-status"), parent);
    // The inner lambda hands the coroutine to `runBusy`, and only the pressed button is in the
    // list, so this press does not mark the other two openers as busy.
    connect(status, &QPushButton::clicked, this, [this, status] {
        korvi::ui::runBusy({status}, [this] { return showCatalogSuggestionsStatus(); });
    });
    row->addWidget(status);
    // Shown to every user of the page: the server decides who may review.
    QPushButton *review = openerButton(QStringLiteral("مراجعة الاقتراحات"), QStringLiteral("rate_review"),
                                       QStringLiteral("inventory-suggestions-review"), parent);
    connect(review, &QPushButton::clicked, this,
            [this, review] { korvi::ui::runBusy({review}, [this] { return showCatalogAdminReview(); }); });
    row->addWidget(review);
}

// The form comes first and the request after it, the reverse of the two methods below, which read
// their list before they open a dialog.
QCoro::Task<> DesktopInventoryPage::showCatalogSuggestion()
{
    const QPointer<DesktopInventoryPage> self(this);
    auto asking = CatalogSuggestionDialog::ask(this);
    const std::optional<CatalogSuggestionRequest> request = co_await std::move(asking);
    // A form closed without a request ends here, with no message and nothing sent.
    if (!self || !request)
        co_return;
    // Read only after the check above, since `m_api` belongs to the page. From here the copy keeps
    // the client alive, even if the page goes during the request.
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    QJsonObject answer;
    std::exception_ptr failure;
    if (!api) {
        failure = missingClient();
    } else {
        try {
            auto sending = api->submitCatalogSuggestion(*request);
            answer = co_await std::move(sending);
        } catch (...) {
            // Kept for later instead of being reported here, because `showMessage` may be called
            // only after `self` has been checked.
            failure = std::current_exception();
        }
    }
    if (!self)
        co_return;
    if (failure) {
        showMessage(catalog_suggestions::failureSentence(
                        failure, QStringLiteral("تعذر إرسال اقتراح المادة. العملية تتطلب اتصالاً بالإنترنت.")),
                    true);
        co_return;
    }
    const QString message = catalog_suggestions::textOf(answer, "message");
    // The server's own words only when they are Arabic.
    showMessage(korvi::readsAsArabic(message)
                    ? message
                    : QStringLiteral("تم إرسال اقتراح المادة إلى الكتالوج المركزي."));
}

// Reads the list before the dialog is built, so a failed read ends in a message and no dialog
// opens. An empty list is not a failure: the dialog still opens with it.
QCoro::Task<> DesktopInventoryPage::showCatalogSuggestionsStatus()
{
    const QPointer<DesktopInventoryPage> self(this);
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    QList<QJsonObject> suggestions;
    std::exception_ptr failure;
    if (!api) {
        failure = missingClient();
    } else {
        try {
            auto reading = api->listCatalogSuggestions();
            suggestions = co_await std::move(reading);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self)
        co_return;
    if (failure) {
        showMessage(
            catalog_suggestions::failureSentence(
                failure, QStringLiteral("تعذر تحميل حالة الاقتراحات. العملية تتطلب اتصالاً بالإنترنت.")),
            true);
        co_return;
    }
    // The user may have left the page while the list was being read; the dialog must not open over
    // whatever is shown instead.
    if (!isVisible())
        co_return;
    auto showing = korvi::ui::openAndWait(new CatalogSuggestionsStatusDialog(suggestions, this));
    co_await std::move(showing);
}

// Loads the review queue, opens the dialog on it and reloads the stock list afterwards. A refusal
// by the server arrives as an exception from the read and is shown as a message.
QCoro::Task<> DesktopInventoryPage::showCatalogAdminReview()
{
    const QPointer<DesktopInventoryPage> self(this);
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    QList<QJsonObject> pending;
    std::exception_ptr failure;
    if (!api) {
        failure = missingClient();
    } else {
        try {
            // Asks for the `pending` state only, so the dialog starts from that queue.
            auto reading = api->listCatalogReviewQueue(QStringLiteral("pending"));
            pending = co_await std::move(reading);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Comes before the failure check, as both the message and the dialog need the page.
    if (!self)
        co_return;
    if (failure) {
        showMessage(catalog_suggestions::failureSentence(
                        failure, QStringLiteral("تعذر تحميل مراجعة اقتراحات الكتالوج.")),
                    true);
        co_return;
    }
    if (!isVisible())
        co_return;
    // `api` cannot be null here: that case has set `failure` and returned above. The dialog shares
    // the client that read the queue, and the list is moved because it is not used again.
    auto reviewing = korvi::ui::openAndWait(new CatalogAdminReviewDialog(api, std::move(pending), this));
    co_await std::move(reviewing);
    // Decisions may have changed the catalogue the stock is read against.
    if (self) {
        // The dialog's result is not looked at, so the reload runs however the dialog was closed.
        auto reloading = self->load();
        co_await std::move(reloading);
    }
}
