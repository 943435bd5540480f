#pragma once

#include <QString>

namespace korvi::services {

// The Arabic Windows code page 1256, which spreadsheet programs on Arabic
// Windows still use for CSV files. Every byte maps to one character, so a
// chunk decodes on its own; the table is ours, so decoding does not depend on
// which code pages the platform's converter happens to carry.
class Windows1256Decoder
{
public:
    // Appends the characters of `size` bytes to `out`.
    static void appendDecoded(const char *data, qsizetype size, QString &out);
};

} // namespace korvi::services
