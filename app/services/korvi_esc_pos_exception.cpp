/*
 * Keeps a failure's message beside its UTF-8 copy for what().
 */
#include "korvi_esc_pos_exception.h"

KorviEscPosException::KorviEscPosException(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{}
