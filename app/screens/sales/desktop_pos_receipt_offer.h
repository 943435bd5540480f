#pragma once

#include "app/models/auth_session.h"
#include "app/pos/desktop_pos_cart.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace korvi::platform {
class PreferencesStore;
}
namespace korvi::services {
class PharmacyManagementApi;
}

// The offer to print the receipt of a sale the point of sale recorded: for
// a session that may print, when the print settings of the active scope ask
// for it, the cashier is asked; on yes the receipt goes out on the route of
// the settings (the default thermal printer or the system print dialog).
class DesktopPosReceiptOffer final
{
public:
    DesktopPosReceiptOffer() = delete;

    static QString title() { return QStringLiteral("طباعة فاتورة البيع"); }
    static QString question() { return QStringLiteral("هل تريد طباعة الفاتورة الآن؟"); }

    // The sale with what it lacks ("sold_at" as `now`, payment method,
    // discount, subtotal, total, paid, customer name) taken from the cart,
    // and "items" always rebuilt from the cart's lines.
    static QJsonObject receiptData(QJsonObject sale, const DesktopPosCart &cart, const QDateTime &now);

    // Ends when the offer has ended. A failed print throws
    // KorviPrintException with the dispatcher's sentence for it; the sale
    // stays recorded.
    static QCoro::Task<> offer(QPointer<QWidget> page, std::optional<AuthSession> session,
                               korvi::platform::PreferencesStore *store,
                               std::shared_ptr<korvi::services::PharmacyManagementApi> api, QJsonObject sale,
                               DesktopPosCart cart);
};
