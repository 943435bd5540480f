/*
 * Asks the cashier whether to print the receipt of a recorded sale and, on yes, sends it through
 * the print dispatcher. The offer first passes its conditions on session, store and settings, and
 * any that fails ends it without a word. The receipt's data is built only after the yes, by
 * completing the sale record from the cart. The page is checked again after the waits that come
 * before its use, since it may be closed meanwhile.
 */
#include "desktop_pos_receipt_offer.h"

#include "app/offline/offline_runtime.h"
#include "app/screens/sales/desktop_pos_dialogs.h"
#include "app/services/korvi_print_dispatcher.h"
#include "app/services/korvi_print_exception.h"
#include "app/services/korvi_print_settings_repository.h"
#include "app/services/pharmacy_management_api.h"
#include "app/services/thermal/korvi_esc_pos_printer_service.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_module_print_route.h"
#include "app/ui/korvi_question_dialog.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"

#include <QJsonArray>
#include <QPushButton>

namespace {

// A key that is present but null counts as missing, so a record that sends null still gets the
// cart's value.
bool lacks(const QJsonObject &sale, const QString &key)
{
    return !sale.contains(key) || sale.value(key).isNull() || sale.value(key).isUndefined();
}

} // namespace

QJsonObject DesktopPosReceiptOffer::receiptData(QJsonObject sale, const DesktopPosCart &cart,
                                                const QDateTime &now)
{
    const qint64 subtotal = cart.subtotalIqd();
    const qint64 discount = cart.normalizedDiscountIqd();
    // Writes only where the record has nothing, so what the sale already says wins over the cart.
    // `sale` is this function's own copy; the caller's object stays as it was.
    const auto fill = [&sale](const QString &key, const QJsonValue &value) {
        if (lacks(sale, key))
            sale.insert(key, value);
    };
    fill(QStringLiteral("sold_at"), now.toString(Qt::ISODateWithMs));
    fill(QStringLiteral("payment_method"), cart.paymentMethod());
    fill(QStringLiteral("discount_iqd"), discount);
    fill(QStringLiteral("subtotal_iqd"), subtotal);
    // The fallback total comes from the cart's figures: a subtotal of 12000 with a discount of
    // 2000 gives 10000.
    fill(QStringLiteral("total_iqd"), subtotal - discount);
    // A cart without a paid amount writes null here and not 0, which would read as nothing paid.
    fill(QStringLiteral("paid_iqd"), cart.paidIqd() ? QJsonValue(*cart.paidIqd()) : QJsonValue());
    fill(QStringLiteral("customer_name"), cart.customerName());
    QJsonArray items;
    for (const DesktopPosLine &line : cart.lines()) {
        items.append(QJsonObject{{QStringLiteral("product_name_snapshot"), line.productName()},
                                 {QStringLiteral("quantity"), line.quantity()},
                                 {QStringLiteral("base_quantity"), line.baseQuantity()},
                                 {QStringLiteral("unit_name_snapshot"), line.unit().nameAr()},
                                 {QStringLiteral("factor_to_base_snapshot"), line.unit().factorToBase()},
                                 {QStringLiteral("unit_price_iqd"), line.unit().unitPriceIqd()},
                                 {QStringLiteral("line_total_iqd"), line.lineTotalIqd()}});
    }
    sale.insert(QStringLiteral("items"), items);
    return sale;
}

// Session, sale and cart come by value because the coroutine outlives the call that started it;
// references could dangle after the first wait.
QCoro::Task<> DesktopPosReceiptOffer::offer(QPointer<QWidget> page, std::optional<AuthSession> session,
                                            korvi::platform::PreferencesStore *store,
                                            std::shared_ptr<korvi::services::PharmacyManagementApi> api,
                                            QJsonObject sale, DesktopPosCart cart)
{
    if (!session || !session->canPrintDocuments() || store == nullptr ||
        !korvi::offline::OfflineRuntime::hasInstance())
        co_return;
    const KorviPrintSettingsRepository repository = KorviPrintSettingsRepository::activeScope(*store);
    auto loading = repository.load();
    const KorviPrintSettings settings = co_await std::move(loading);
    // The settings were read asynchronously, so the page may have been closed or hidden by now,
    // and no question is opened over it then.
    if (!settings.autoPromptAfterSale() || !page || !page->isVisible())
        co_return;

    auto *dialog =
        new KorviQuestionDialog(title(), question(), QStringLiteral("لاحقاً"), QStringLiteral("طباعة"), page);
    dialog->yesButton()->setIcon(korvi::design::KorviIcons::icon(u"print", Qt::white, 20));
    auto asking = korvi::ui::openAndWait(dialog);
    const int answer = co_await std::move(asking);
    if (answer != QDialog::Accepted || !page)
        co_return;

    // Declared outside the try so the handler can tell the message builder which route was in use.
    // It stays false when the failure came before the route was known, for example while reading
    // the profile.
    bool direct = false;
    try {
        QJsonObject profile;
        // Without an api the settings are resolved with an empty profile, and printing goes on.
        if (api) {
            auto reading = api->profile();
            profile = co_await std::move(reading);
        }
        const KorviPrintSettings resolved = settings.resolveWithProfile(profile);
        direct = KorviPrintDispatcher::usesDirectRoute(resolved);
        KorviPrintDispatcher dispatcher(KorviEscPosPrinterService::shared(),
                                        korvi::ui::modulePdfPrintRoute());
        auto printing = dispatcher.printSaleReceipt(
            QPointer<QObject>(page.data()), receiptData(sale, cart, QDateTime::currentDateTime()), resolved);
        co_await std::move(printing);
        auto disposing = dispatcher.dispose();
        co_await std::move(disposing);
    } catch (...) {
        // Whatever was thrown leaves as one exception type with a readable message, so callers
        // have a single kind to catch.
        throw KorviPrintException(
            KorviPrintDispatcher::friendlyErrorMessage(std::current_exception(), direct));
    }
}
