/*
 * Rewrites digits in a copy taken by value, leaving the caller's string untouched; phoneDigits
 * then drops white space from that result.
 */
#include "typed_digits.h"

namespace korvi::ui {

QString latinDigits(QString text)
{
    for (QChar &c : text) {
        const char16_t code = c.unicode();
        // U+0663 lies 3 past U+0660, so it becomes "3".
        if (code >= 0x0660 && code <= 0x0669)
            c = QChar(u'0' + (code - 0x0660));
        else if (code >= 0x06F0 && code <= 0x06F9)
            c = QChar(u'0' + (code - 0x06F0));
    }
    return text;
}

QString phoneDigits(const QString &text)
{
    QString digits = latinDigits(text);
    digits.removeIf([](QChar c) { return c.isSpace(); });
    return digits;
}

} // namespace korvi::ui
