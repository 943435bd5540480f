#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace korvi::documents {

// A Code 128 symbol as dark runs over a row of equal modules, without quiet
// zones and without human-readable text.
struct Code128Symbol
{
    struct Run
    {
        int start = 0;
        int width = 0;
    };
    int modules = 0;
    QList<Run> bars;
};

// Encodes printable ASCII as Code 128 (the encoder picks the code sets);
// none when the text is empty or cannot be encoded. Both the PDF pages and
// the thermal raster draw their bars from this.
std::optional<Code128Symbol> encodeCode128(const QByteArray &text);

} // namespace korvi::documents
