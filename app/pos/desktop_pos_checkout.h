#pragma once

#include "app/pos/desktop_pos_cart.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace korvi::services {
class PharmacyManagementApi;
}

// The invoice of the point of sale and its payment: the current cart, the
// texts of the five payment fields, the held invoice the cart came from, and
// the checkout that posts the sale through the management client (which
// queues it while the server is known to be unreachable).
//
// The payment panel shows this state and calls its handlers; the page
// replaces the cart after each line edit (setCart). Messages for the cashier
// go out through `notice`; nothing here throws.
class DesktopPosCheckout final : public QObject
{
    Q_OBJECT

public:
    // The payment fields whose texts this state keeps.
    enum class Field {
        Discount,
        Paid,
        CustomerName,
        CustomerPhone,
        Notes,
    };
    Q_ENUM(Field)

    // How a checkout ended.
    enum class Outcome {
        // Another checkout was running or awaiting its confirmation.
        Ignored,
        // A check failed before anything was sent.
        Refused,
        // The cashier did not confirm, or the screen went away.
        Cancelled,
        // The server recorded the sale, or it was queued offline.
        Recorded,
        // Posting failed; the invoice stays as it was.
        Failed,
    };
    Q_ENUM(Outcome)

    struct Result
    {
        Outcome outcome = Outcome::Ignored;
        // What the cashier was told (empty when nothing was said).
        QString message;
        QJsonObject sale;
    };

    // Asked with the cart to post; true to post it.
    using Confirmation = std::function<QCoro::Task<bool>(DesktopPosCart)>;
    // Removes the held invoice with that id and reloads the held invoices.
    // It belongs to the sale, not to the screen: it runs once the sale is
    // recorded or queued even when the screen is gone by then, so it must
    // not need the screen.
    using DraftRemoval = std::function<QCoro::Task<>(QString)>;
    // Offers the receipt of a recorded sale; ends when the offer has ended.
    using ReceiptOffer = std::function<QCoro::Task<>(QJsonObject, DesktopPosCart)>;

    static constexpr int amountMaxDigits = 12;
    static constexpr std::array<qint64, 4> quickDiscounts = {0, 1000, 2500, 5000};

    static QString emptyInvoiceText();
    static QString invalidPriceText();
    static QString creditNameRequiredText();
    static QString failurePrefix();
    static QString savedButPrefix();
    // "تم تسجيل الفاتورة " + number + "." or, without a number, "تم تسجيل فاتورة البيع.".
    static QString recordedText(const QJsonObject &sale);

    // The client is shared so that a sale still being posted keeps it alive
    // when the screen closes.
    explicit DesktopPosCheckout(std::shared_ptr<korvi::services::PharmacyManagementApi> api,
                                QObject *parent = nullptr);
    ~DesktopPosCheckout() override;

    const DesktopPosCart &cart() const { return m_cart; }
    // The cart after a line edit; re-synchronises the amount paid.
    void setCart(const DesktopPosCart &cart);
    // Takes up a held invoice: its cart, its id and the payment fields
    // filled from it. Refused (false) while a sale is being posted.
    bool restoreCart(const DesktopPosCart &cart, const QString &draftId);
    // A new empty invoice. Refused (false) while a sale is being posted.
    bool resetCart();
    // The held invoice the cart was restored from; forgotten by the reset.
    std::optional<QString> activeDraftId() const { return m_activeDraftId; }
    // The operation id of the invoice's last confirmed checkout: the server
    // answers a repeat of it with the sale it already recorded. A retry of
    // the same invoice sends it again; another invoice, or this one changed,
    // gets a new one.
    std::optional<QString> operationId() const { return m_operationId; }

    QString fieldText(Field field) const;
    bool submitting() const { return m_submitting; }
    // True from the confirmation's opening until the checkout has ended.
    bool busy() const { return m_confirming || m_submitting; }

    // The panel's handlers; each is one change of the state.
    void setPaymentMethod(const QString &method);
    void onDiscountChanged(const QString &text);
    void onPaidChanged(const QString &text);
    void applyQuickDiscount(qint64 amount);
    void markPaidInFull();
    void clearPaymentFields();
    void onCustomerNameChanged(const QString &text);
    void onCustomerPhoneChanged(const QString &text);
    void onNotesChanged(const QString &text);
    // While the method is cash, the amount paid and its field follow the net.
    void syncCashPaid();

    // Without "," characters, trimmed, read as an integer; else 0.
    static qint64 parseAmount(const QString &text);

    void setConfirmation(Confirmation confirmation) { m_confirmation = std::move(confirmation); }
    const Confirmation &confirmation() const { return m_confirmation; }
    void setDraftRemoval(DraftRemoval removal) { m_draftRemoval = std::move(removal); }
    void setReceiptOffer(ReceiptOffer offer) { m_receiptOffer = std::move(offer); }

    // Checks, confirms and posts the invoice. Never throws.
    QCoro::Task<Result> checkout();

public Q_SLOTS:
    // Starts checkout() without waiting for it.
    void requestCheckout();

Q_SIGNALS:
    void cartChanged();
    // A field's text set by the state itself (not echoed for the user's own edits).
    void fieldTextChanged(DesktopPosCheckout::Field field, const QString &text);
    void submittingChanged(bool submitting);
    void busyChanged(bool busy);
    // A message for the cashier; errors are shown as errors.
    void notice(const QString &text, bool error);
    // The search field should take the focus (an empty invoice at checkout).
    void searchFocusRequested();
    // The checkout was refused for want of this field (a credit sale's
    // customer name): the page puts the cursor there.
    void fieldRequired(DesktopPosCheckout::Field field);
    // The invoice was emptied: the page clears its selection and its search
    // field, which takes the focus.
    void cartReset();
    // A sale was recorded and the invoice reset: the page refreshes the stock shown.
    void saleCompleted(const QJsonObject &sale);

private:
    void replaceCart(DesktopPosCart cart);
    void setFieldText(Field field, const QString &text);
    void setSubmitting(bool submitting);
    void setConfirming(bool confirming);
    void resetNow();
    qint64 netOrZero() const;
    // The cart to post, or the message that refuses it.
    // Why the invoice cannot be posted, and the field to fill when it is
    // one missing field.
    struct Refusal
    {
        Refusal(QString text, std::optional<Field> field = std::nullopt)
            : text(std::move(text))
            , field(field)
        {}
        QString text;
        std::optional<Field> field;
    };
    std::optional<Refusal> refusal(DesktopPosCart &toPost) const;
    // The operation id for posting `toPost`: the last one while the invoice
    // posted is the same, else a new one.
    QString operationIdFor(const DesktopPosCart &toPost);

    std::shared_ptr<korvi::services::PharmacyManagementApi> m_api;
    DesktopPosCart m_cart;
    std::array<QString, 5> m_fields;
    std::optional<QString> m_activeDraftId;
    std::optional<QString> m_operationId;
    // What m_operationId was given for, as it is posted.
    QJsonObject m_operationRequest;
    bool m_submitting = false;
    bool m_confirming = false;
    Confirmation m_confirmation;
    DraftRemoval m_draftRemoval;
    ReceiptOffer m_receiptOffer;
};
