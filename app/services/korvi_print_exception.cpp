#include "korvi_print_exception.h"

KorviPrintException::KorviPrintException(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{}
