#pragma once

#include <QtGlobal>

namespace korvi::services {

// Checks bytes, fed in chunks, against strict UTF-8: no overlong forms, no
// surrogates, nothing above U+10FFFF, and no sequence cut off at the end. A
// chunk may end inside a sequence; the next one continues it.
class StrictUtf8Validator
{
public:
    // False from the first invalid byte on.
    bool feed(const char *data, qsizetype size);
    // The bytes fed so far are complete, valid UTF-8.
    bool finish() const { return !m_failed && m_pending == 0; }

private:
    int m_pending = 0;
    unsigned char m_lower = 0x80;
    unsigned char m_upper = 0xBF;
    bool m_failed = false;
};

} // namespace korvi::services
