/*
 * Chooses the sentence a user sees for a failure and the text a log gets. Exceptions are rethrown
 * and caught by type to pull out their message, while server answers go from status to kind to
 * sentence. A server's own text is preferred when it reads as Arabic.
 */
#include "failure_text.h"

#include <utility>

namespace korvi {

namespace {

std::optional<QString> nonEmpty(const QString &message)
{
    if (message.isEmpty())
        return std::nullopt;
    return message;
}

} // namespace

std::optional<QString> userMessageOf(const std::exception_ptr &failure)
{
    // Rethrowing a null exception pointer is undefined, so it is answered before the try.
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const UserFacingFailure &e) {
        // An empty message becomes none, so a caller never receives a blank sentence to show.
        return nonEmpty(e.message());
    } catch (...) {
        return std::nullopt;
    }
}

// One Arabic letter is enough, so a mixed text passes; digits and punctuation alone do not.
bool readsAsArabic(const QString &text)
{
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Arabic && c.isLetter())
            return true;
    }
    return false;
}

FailureKind failureKindOfStatus(int status)
{
    // Statuses with a kind of their own come first, and the ranges below take the rest: 418 is
    // Refused, 503 ServerFailed and 302 Other.
    switch (status) {
    case 401:
        return FailureKind::SignedOut;
    case 403:
        return FailureKind::Forbidden;
    case 404:
    case 410:
        return FailureKind::NotFound;
    case 409:
        return FailureKind::Conflict;
    case 400:
    case 422:
        return FailureKind::Invalid;
    case 429:
        return FailureKind::TooMany;
    default:
        break;
    }
    if (status >= 500 && status <= 599)
        return FailureKind::ServerFailed;
    if (status >= 400 && status <= 499)
        return FailureKind::Refused;
    return FailureKind::Other;
}

// The reference points into this object and must not outlive it. failureSentence returns a copy,
// so its default `sentences` may be a temporary.
const QString &FailureSentences::of(FailureKind kind) const
{
    switch (kind) {
    case FailureKind::SignedOut:
        return signedOut;
    case FailureKind::Forbidden:
        return forbidden;
    case FailureKind::NotFound:
        return notFound;
    case FailureKind::Conflict:
        return conflict;
    case FailureKind::Invalid:
        return invalid;
    case FailureKind::TooMany:
        return tooMany;
    case FailureKind::Refused:
        return refused;
    case FailureKind::ServerFailed:
        return serverFailed;
    case FailureKind::Network:
        return network;
    case FailureKind::TimedOut:
        return timedOut;
    case FailureKind::Certificate:
        return certificate;
    case FailureKind::Malformed:
        return malformed;
    case FailureKind::Other:
        break;
    }
    return other;
}

QString failureSentence(const QString &serverText, FailureKind kind, const FailureSentences &sentences)
{
    const QString trimmed = serverText.trimmed();
    // An empty or blank server text holds no letter, so it falls through to the kind's sentence.
    if (readsAsArabic(trimmed))
        return trimmed;
    return sentences.of(kind);
}

QString fieldFailureSentence(const QString &field, const QString &otherwise)
{
    // The fields the program's forms send, by the name the server gives them.
    static const std::pair<const char *, const char16_t *> names[] = {
        {"phone", u"رقم الهاتف"},
        {"password", u"كلمة المرور"},
        {"password_confirmation", u"تأكيد كلمة المرور"},
        {"current_password", u"كلمة المرور الحالية"},
        {"name", u"الاسم"},
        {"full_name", u"الاسم"},
        {"email", u"البريد الإلكتروني"},
        {"barcode", u"الباركود"},
        {"quantity", u"الكمية"},
        {"price_iqd", u"السعر"},
        {"sale_price_iqd", u"سعر البيع"},
        {"purchase_price_iqd", u"سعر الشراء"},
        {"paid_iqd", u"المبلغ المدفوع"},
        {"amount_iqd", u"المبلغ"},
        {"expiry_date", u"تاريخ الانتهاء"},
        {"notes", u"الملاحظات"},
        {"reason", u"السبب"},
        {"role", u"الدور"},
    };
    // The whole name must match, case included. "quantity" with spaces around it is found, but
    // "items.0.quantity" gives `otherwise`.
    const QString key = field.trimmed();
    for (const auto &[name, label] : names) {
        if (key == QLatin1String(name))
            return QStringLiteral("قيمة «") + QString::fromUtf16(label) +
                   QStringLiteral("» غير مقبولة. راجعها ثم أعد المحاولة.");
    }
    return otherwise;
}

std::optional<QString> whatOf(const std::exception_ptr &failure)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        // Read as UTF-8 to match toStdString, with which KorviNumericOverflow stores its Arabic
        // text.
        return QString::fromUtf8(e.what());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace korvi
