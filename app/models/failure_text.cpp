#include "failure_text.h"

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
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const UserFacingFailure &e) {
        return nonEmpty(e.message());
    } catch (...) {
        return std::nullopt;
    }
}

bool readsAsArabic(const QString &text)
{
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Arabic && c.isLetter())
            return true;
    }
    return false;
}

std::optional<QString> whatOf(const std::exception_ptr &failure)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace korvi
