/*
 * Builds the exception; m_utf8 reads m_message, so m_message must be initialised first.
 */
#include "korvi_print_exception.h"

KorviPrintException::KorviPrintException(QString message, KorviPrinterFailureKind kind)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
    , m_kind(kind)
{}
