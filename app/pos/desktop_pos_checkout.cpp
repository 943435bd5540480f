#include "desktop_pos_checkout.h"

#include "app/models/checked_arithmetic.h"
#include "app/models/failure_text.h"
#include "app/models/json_readers.h"
#include "app/offline/offline_sale_check.h"
#include "app/services/pharmacy_management_api.h"
#include "app/services/transport/api_exception.h"

#include <QHash>
#include <QJsonArray>
#include <QPointer>
#include <QUuid>

#include <exception>
#include <stdexcept>

using korvi::services::ApiException;
using korvi::services::PharmacyManagementApi;

namespace {

// A failure's own Arabic message where it has one, else its text form.
QString messageOf(const std::exception_ptr &failure)
{
    return korvi::userMessageOf(failure).value_or(korvi::whatOf(failure).value_or(QString()));
}

bool isApiException(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &) {
        return true;
    } catch (...) {
    }
    return false;
}

// True when the server could never store the sale: a subtotal, a line's base
// quantity or an item's total need past the ceiling it keeps figures under.
// Offline the sale would be queued and fail on return for good; online the
// server would answer about the amount paid, which the cash panel filled
// with the same out-of-range net. Throws KorviNumericOverflow.
bool passesServerRange(const DesktopPosCart &cart, const DesktopPosTotals &totals)
{
    constexpr qint64 ceiling = korvi::offline::OfflineSaleCheck::quantityCeiling;
    if (totals.subtotalIqd > ceiling)
        return true;
    QHash<qint64, qint64> needs;
    for (const DesktopPosLine &line : cart.lines()) {
        qint64 &need = needs[line.inventoryId()];
        need = checkedAdd(need, line.baseQuantity());
        if (need > ceiling)
            return true;
    }
    return false;
}

// "prefix: message", or the fixed sentence alone when the failure has no text.
QString joined(const QString &sentence, const QString &message)
{
    if (message.trimmed().isEmpty())
        return sentence + u'.';
    return sentence + QStringLiteral(": ") + message;
}

// Everything of a cart that the sale request carries, sale time aside.
QJsonObject requestOf(const DesktopPosCart &cart)
{
    QJsonArray items;
    for (const QJsonObject &line : cart.toSaleItems())
        items.append(line);
    QJsonObject request{
        {QStringLiteral("items"), items},
        {QStringLiteral("payment_method"), cart.paymentMethod()},
        {QStringLiteral("discount_iqd"), cart.normalizedDiscountIqd()},
        {QStringLiteral("customer_name"), cart.customerName()},
        {QStringLiteral("customer_phone"), cart.customerPhone()},
        {QStringLiteral("notes"), cart.notes()},
    };
    if (cart.paidIqd())
        request.insert(QStringLiteral("paid_iqd"), *cart.paidIqd());
    return request;
}

} // namespace

QString DesktopPosCheckout::emptyInvoiceText()
{
    return QStringLiteral("أضف مادة واحدة على الأقل إلى الفاتورة.");
}

QString DesktopPosCheckout::invalidPriceText()
{
    return QStringLiteral("يوجد سعر بيع غير صالح داخل الفاتورة.");
}

QString DesktopPosCheckout::creditNameRequiredText()
{
    return QStringLiteral("اسم الزبون مطلوب عند البيع الآجل.");
}

QString DesktopPosCheckout::failurePrefix()
{
    return QStringLiteral("تعذر تسجيل البيع: ");
}

QString DesktopPosCheckout::savedButPrefix()
{
    return QStringLiteral("تم حفظ البيع، لكن ");
}

QString DesktopPosCheckout::recordedText(const QJsonObject &sale)
{
    const QString number = korvi::json::recordText(sale.value(QLatin1String("sale_number"))).trimmed();
    if (number.isEmpty())
        return QStringLiteral("تم تسجيل فاتورة البيع.");
    return QStringLiteral("تم تسجيل الفاتورة ") + number + u'.';
}

DesktopPosCheckout::DesktopPosCheckout(std::shared_ptr<PharmacyManagementApi> api, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
{
    m_fields[int(Field::Discount)] = QStringLiteral("0");
}

DesktopPosCheckout::~DesktopPosCheckout() = default;

QString DesktopPosCheckout::fieldText(Field field) const
{
    return m_fields[int(field)];
}

qint64 DesktopPosCheckout::parseAmount(const QString &text)
{
    QString digits = text;
    digits.remove(u',');
    return korvi::json::parseIntegerText(digits.trimmed()).value_or(0);
}

void DesktopPosCheckout::replaceCart(DesktopPosCart cart)
{
    m_cart = std::move(cart);
    Q_EMIT cartChanged();
}

void DesktopPosCheckout::setFieldText(Field field, const QString &text)
{
    m_fields[int(field)] = text;
    Q_EMIT fieldTextChanged(field, text);
}

void DesktopPosCheckout::setSubmitting(bool submitting)
{
    if (m_submitting == submitting)
        return;
    const bool wasBusy = busy();
    m_submitting = submitting;
    Q_EMIT submittingChanged(submitting);
    if (wasBusy != busy())
        Q_EMIT busyChanged(busy());
}

void DesktopPosCheckout::setConfirming(bool confirming)
{
    if (m_confirming == confirming)
        return;
    const bool wasBusy = busy();
    m_confirming = confirming;
    if (wasBusy != busy())
        Q_EMIT busyChanged(busy());
}

qint64 DesktopPosCheckout::netOrZero() const
{
    const std::optional<DesktopPosTotals> totals = m_cart.tryTotals();
    return totals ? totals->totalIqd : 0;
}

void DesktopPosCheckout::setCart(const DesktopPosCart &cart)
{
    m_cart = cart;
    if (m_cart.paymentMethod() == DesktopPosCart::cashMethod())
        syncCashPaid();
    else
        Q_EMIT cartChanged();
}

bool DesktopPosCheckout::restoreCart(const DesktopPosCart &cart, const QString &draftId)
{
    if (busy())
        return false;
    m_activeDraftId = draftId;
    m_operationId.reset();
    setFieldText(Field::Discount, QString::number(cart.discountIqd()));
    setFieldText(Field::Paid, cart.paidIqd() ? QString::number(*cart.paidIqd()) : QString());
    setFieldText(Field::CustomerName, cart.customerName());
    setFieldText(Field::CustomerPhone, cart.customerPhone());
    setFieldText(Field::Notes, cart.notes());
    replaceCart(cart);
    return true;
}

bool DesktopPosCheckout::resetCart()
{
    if (busy())
        return false;
    resetNow();
    return true;
}

void DesktopPosCheckout::resetNow()
{
    m_activeDraftId.reset();
    m_operationId.reset();
    setFieldText(Field::Discount, QStringLiteral("0"));
    setFieldText(Field::Paid, QString());
    setFieldText(Field::CustomerName, QString());
    setFieldText(Field::CustomerPhone, QString());
    setFieldText(Field::Notes, QString());
    replaceCart(DesktopPosCart());
    Q_EMIT cartReset();
}

void DesktopPosCheckout::setPaymentMethod(const QString &method)
{
    if (method == DesktopPosCart::cashMethod()) {
        const qint64 net = netOrZero();
        setFieldText(Field::Paid, QString::number(net));
        replaceCart(m_cart.copyWith({.paymentMethod = method, .paidIqd = net}));
        return;
    }
    setFieldText(Field::Paid, QString());
    replaceCart(m_cart.copyWith({.paymentMethod = method, .clearPaid = true}));
}

void DesktopPosCheckout::onDiscountChanged(const QString &text)
{
    m_fields[int(Field::Discount)] = text;
    m_cart = m_cart.copyWith({.discountIqd = parseAmount(text)});
    if (m_cart.paymentMethod() == DesktopPosCart::cashMethod())
        syncCashPaid();
    else
        Q_EMIT cartChanged();
}

void DesktopPosCheckout::onPaidChanged(const QString &text)
{
    m_fields[int(Field::Paid)] = text;
    replaceCart(m_cart.copyWith({.paidIqd = parseAmount(text)}));
}

void DesktopPosCheckout::applyQuickDiscount(qint64 amount)
{
    setFieldText(Field::Discount, QString::number(amount));
    m_cart = m_cart.copyWith({.discountIqd = amount});
    if (m_cart.paymentMethod() == DesktopPosCart::cashMethod())
        syncCashPaid();
    else
        Q_EMIT cartChanged();
}

void DesktopPosCheckout::markPaidInFull()
{
    const qint64 net = netOrZero();
    setFieldText(Field::Paid, QString::number(net));
    replaceCart(m_cart.copyWith({.paymentMethod = DesktopPosCart::cashMethod(), .paidIqd = net}));
}

void DesktopPosCheckout::clearPaymentFields()
{
    setFieldText(Field::Discount, QStringLiteral("0"));
    setFieldText(Field::Paid, QString());
    m_cart = m_cart.copyWith({.discountIqd = 0, .clearPaid = true});
    if (m_cart.paymentMethod() == DesktopPosCart::cashMethod())
        syncCashPaid();
    else
        Q_EMIT cartChanged();
}

void DesktopPosCheckout::onCustomerNameChanged(const QString &text)
{
    m_fields[int(Field::CustomerName)] = text;
    m_cart = m_cart.copyWith({.customerName = text});
}

void DesktopPosCheckout::onCustomerPhoneChanged(const QString &text)
{
    m_fields[int(Field::CustomerPhone)] = text;
    m_cart = m_cart.copyWith({.customerPhone = text});
}

void DesktopPosCheckout::onNotesChanged(const QString &text)
{
    m_fields[int(Field::Notes)] = text;
    m_cart = m_cart.copyWith({.notes = text});
}

void DesktopPosCheckout::syncCashPaid()
{
    if (m_cart.paymentMethod() != DesktopPosCart::cashMethod()) {
        Q_EMIT cartChanged();
        return;
    }
    const qint64 net = netOrZero();
    setFieldText(Field::Paid, QString::number(net));
    replaceCart(m_cart.copyWith({.paidIqd = net}));
}

std::optional<DesktopPosCheckout::Refusal> DesktopPosCheckout::refusal(DesktopPosCart &toPost) const
{
    if (m_cart.isEmpty())
        return emptyInvoiceText();
    for (const DesktopPosLine &line : m_cart.lines()) {
        if (line.unit().unitPriceIqd() < 1)
            return invalidPriceText();
    }
    const bool credit = m_cart.paymentMethod() == DesktopPosCart::creditMethod();
    const QString customerName = fieldText(Field::CustomerName).trimmed();
    if (credit && customerName.isEmpty())
        return Refusal(creditNameRequiredText(), Field::CustomerName);

    std::optional<DesktopPosTotals> totals = m_cart.tryTotals();
    if (!totals)
        return KorviNumericOverflow::text();
    try {
        if (passesServerRange(m_cart, *totals))
            return korvi::offline::OfflineSaleCheck::overflowText();
    } catch (const KorviNumericOverflow &) {
        return KorviNumericOverflow::text();
    }
    std::optional<qint64> paid = m_cart.paidIqd();
    const QString paidText = fieldText(Field::Paid).trimmed();
    if (!paidText.isEmpty())
        paid = parseAmount(paidText);
    else if (m_cart.paymentMethod() == DesktopPosCart::cashMethod())
        paid = totals->totalIqd;

    toPost = m_cart.copyWith({
        .paidIqd = paid,
        .customerName = customerName,
        .customerPhone = fieldText(Field::CustomerPhone).trimmed(),
        .notes = fieldText(Field::Notes).trimmed(),
        .clearPaid = !paid.has_value(),
    });
    // Every figure the request carries must be a safe 64-bit value.
    try {
        (void)toPost.toSaleItems();
    } catch (const KorviNumericOverflow &) {
        return KorviNumericOverflow::text();
    }
    return std::nullopt;
}

QString DesktopPosCheckout::operationIdFor(const DesktopPosCart &toPost)
{
    const QJsonObject request = requestOf(toPost);
    if (!m_operationId || request != m_operationRequest) {
        m_operationId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_operationRequest = request;
    }
    return *m_operationId;
}

void DesktopPosCheckout::requestCheckout()
{
    QCoro::connect(checkout(), this, [](const Result &) {});
}

QCoro::Task<DesktopPosCheckout::Result> DesktopPosCheckout::checkout()
{
    Result result;
    if (busy())
        co_return result;
    const QPointer<DesktopPosCheckout> self(this);

    DesktopPosCart toPost;
    if (const std::optional<Refusal> refused = refusal(toPost)) {
        result.outcome = Outcome::Refused;
        result.message = refused->text;
        Q_EMIT notice(refused->text, true);
        if (refused->field)
            Q_EMIT fieldRequired(*refused->field);
        if (m_cart.isEmpty())
            Q_EMIT searchFocusRequested();
        co_return result;
    }

    setConfirming(true);
    bool confirmed = true;
    if (m_confirmation) {
        // A copy: the hook may be replaced while the dialog is open.
        const Confirmation confirmation = m_confirmation;
        try {
            auto asked = confirmation(toPost);
            confirmed = co_await std::move(asked);
        } catch (...) {
            confirmed = false;
        }
    }
    if (!self) {
        result.outcome = Outcome::Cancelled;
        co_return result;
    }
    if (!confirmed) {
        setConfirming(false);
        result.outcome = Outcome::Cancelled;
        co_return result;
    }

    // The held invoice is the one the confirmed cart came from, whatever
    // happens to the screen's invoice while the sale is posted.
    const std::optional<QString> draftId = m_activeDraftId;
    const DraftRemoval removal = m_draftRemoval;
    const QString operationId = operationIdFor(toPost);
    // Posting before the confirmation ends: busy() never drops in between,
    // or the page would hand out scans it holds for the next invoice to
    // this one, which is about to be reset.
    setSubmitting(true);
    setConfirming(false);
    // Held by the task: the client must outlive its request even when the
    // screen closes meanwhile.
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    std::optional<QJsonObject> sale;
    std::exception_ptr failure;
    try {
        // Without a client the sale fails with the fixed sentence alone.
        if (!api)
            throw std::logic_error(std::string());
        PharmacyManagementApi::SaleOptions options;
        options.notes = toPost.notes();
        options.paidIqd = toPost.paidIqd();
        options.paymentMethod = toPost.paymentMethod();
        options.clientOperationId = operationId;
        auto posting = api->createSale(toPost.customerName(), toPost.customerPhone(),
                                       toPost.normalizedDiscountIqd(), toPost.toSaleItems(), options);
        sale = co_await std::move(posting);
    } catch (...) {
        failure = std::current_exception();
    }
    // Recorded by the server though this device could not keep it: a
    // recorded sale, with the disk's problem said beside it.
    QString notStoredMessage;
    if (const std::optional<QJsonObject> accepted = korvi::services::acceptedRecordOf(failure)) {
        sale = *accepted;
        notStoredMessage = u' ' + messageOf(failure);
    }
    // The held invoice goes with a recorded or queued sale whatever became
    // of the screen meanwhile, or it could be restored and sold again.
    bool removalFailed = false;
    QString removalMessage;
    if (sale && draftId && removal) {
        try {
            auto removing = removal(*draftId);
            co_await std::move(removing);
        } catch (...) {
            removalFailed = true;
            removalMessage = u' ' + joined(QStringLiteral("تعذر حذف الفاتورة المعلقة من هذا الجهاز"),
                                           messageOf(std::current_exception()));
        }
    }
    if (!self) {
        result.outcome = sale ? Outcome::Recorded : Outcome::Failed;
        if (sale)
            result.sale = *sale;
        co_return result;
    }
    if (!sale) {
        // The invoice, the payment fields and the held invoice stay for the
        // cashier to check; an answer that never came is never re-sent here.
        const QString message = messageOf(failure);
        result.outcome = Outcome::Failed;
        result.message =
            isApiException(failure) ? message : joined(QStringLiteral("تعذر تسجيل البيع"), message);
        Q_EMIT notice(result.message, true);
        setSubmitting(false);
        co_return result;
    }

    // From here the sale is recorded: whatever fails next is reported as
    // such, and the invoice is still reset so it is not sold twice.
    result.outcome = Outcome::Recorded;
    result.sale = *sale;
    result.message = recordedText(*sale) + removalMessage + notStoredMessage;
    const bool error = removalFailed || !notStoredMessage.isEmpty();
    Q_EMIT notice(result.message, error);

    if (m_receiptOffer) {
        const ReceiptOffer offer = m_receiptOffer;
        try {
            auto offering = offer(*sale, toPost);
            co_await std::move(offering);
        } catch (...) {
            const QString message = messageOf(std::current_exception());
            if (self)
                Q_EMIT notice(savedButPrefix() +
                                  (message.isEmpty() ? QStringLiteral("تعذرت الطباعة.") : message),
                              true);
        }
        if (!self)
            co_return result;
    }

    resetNow();
    Q_EMIT saleCompleted(*sale);
    setSubmitting(false);
    co_return result;
}
