#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace korvi {

// A failure of our own that carries the sentence for the user: an API,
// location, offline-sync or scope-switch failure, a checked-arithmetic
// overflow, a print or direct-print failure. Each such exception derives
// from it beside std::exception, so this layer reads the sentence without
// knowing the layers that throw.
class UserFacingFailure
{
public:
    virtual ~UserFacingFailure() = default;
    virtual const QString &message() const noexcept = 0;
};

// The sentence for the user that a failure of our own carries (a
// UserFacingFailure's message). None for any other failure (internal texts, SQLite's among them, are not for
// the screen) and for an empty message.
std::optional<QString> userMessageOf(const std::exception_ptr &failure);

// Whether a text from elsewhere (a server's message) is written in Arabic:
// it holds at least one Arabic letter. A text that is not is never shown as
// it is; the screen says what happened in its own sentence instead.
bool readsAsArabic(const QString &text);

// A standard exception's what(), for logs; none for anything else.
std::optional<QString> whatOf(const std::exception_ptr &failure);

} // namespace korvi
