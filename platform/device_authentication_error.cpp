/*
 * Converts the description to UTF-8 once, after m_description is initialised, so what() can return
 * a pointer that stays valid.
 */
#include "device_authentication_error.h"

namespace korvi::platform {

DeviceAuthenticationError::DeviceAuthenticationError(Kind kind, QString description)
    : m_kind(kind)
    , m_description(std::move(description))
    , m_utf8(m_description.toUtf8())
{}

} // namespace korvi::platform
