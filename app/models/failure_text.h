#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace korvi {

// The sentence for the user that a failure of our own carries: the message
// of an API, location, offline-sync or scope-switch failure, of a
// checked-arithmetic overflow, or of a print or direct-print failure. None
// for any other failure (internal texts, SQLite's among them, are not for
// the screen) and for an empty message.
std::optional<QString> userMessageOf(const std::exception_ptr &failure);

// A standard exception's what(), for logs; none for anything else.
std::optional<QString> whatOf(const std::exception_ptr &failure);

} // namespace korvi
