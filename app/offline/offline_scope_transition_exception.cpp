/*
 * Stores the sentence with a UTF-8 copy, which keeps what()'s pointer valid.
 */
#include "app/offline/offline_scope_transition_exception.h"

namespace korvi::offline {

OfflineScopeTransitionException::OfflineScopeTransitionException(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{}

} // namespace korvi::offline
