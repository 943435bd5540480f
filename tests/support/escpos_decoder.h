/*
 * Reads a byte stream once from the front, matching each command by its leading bytes, then paints
 * the raster bands it collected into one greyscale image. The walk stops at the first bytes it
 * cannot place or at a band that is cut short, so counters, bands and image describe only what
 * came before. Check wellFormed before relying on them, as a failed parse can still return an
 * image.
 */
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

#include <optional>

namespace korvi::test {

// What a printer would make of a stream of this program's ESC/POS bytes:
// the raster bands stacked into one image (a set bit black), the
// commands around them in order, and where the stream did not parse.
struct EscPosStream
{
    QImage image;
    QList<int> bandRows;
    int bytesPerRow = 0;
    int centreCommands = 0;
    // Index of each band whose raster command came right after ESC a 1.
    QList<int> centredBands;
    int cuts = 0;
    // Counts bare 0x0A bytes; an ESC d feed is skipped without being counted.
    int lineFeeds = 0;
    bool wellFormed = true;
};

inline EscPosStream decodeEscPos(const QByteArray &bytes)
{
    EscPosStream stream;
    QList<QByteArray> bands;
    qsizetype i = 0;
    bool centredNext = false;
    const auto at = [&](qsizetype k) { return uchar(bytes.at(k)); };
    while (i < bytes.size()) {
        const qsizetype left = bytes.size() - i;
        if (left >= 3 && bytes.mid(i, 3) == QByteArray("\x1B\x61\x31", 3)) {
            ++stream.centreCommands;
            centredNext = true;
            i += 3;
        } else if (left >= 2 && bytes.mid(i, 2) == QByteArray("\x1C\x2E", 2)) {
            i += 2;
        } else if (left >= 8 && bytes.mid(i, 4) == QByteArray("\x1D\x76\x30\x00", 4)) {
            // Width and height are little-endian: 48 00 C8 00 gives 72 bytes by 200 rows, so 14400
            // data bytes follow the 8-byte header.
            const int x = at(i + 4) + 256 * at(i + 5);
            const int y = at(i + 6) + 256 * at(i + 7);
            // Widened before multiplying, since the product of two 16-bit sizes can exceed an int.
            const qsizetype size = qsizetype(x) * y;
            if (left < 8 + size || (stream.bytesPerRow && stream.bytesPerRow != x)) {
                stream.wellFormed = false;
                break;
            }
            stream.bytesPerRow = x;
            if (centredNext)
                stream.centredBands.append(int(stream.bandRows.size()));
            centredNext = false;
            stream.bandRows.append(y);
            bands.append(bytes.mid(i + 8, size));
            i += 8 + size;
        } else if (left >= 3 && bytes.mid(i, 3) == QByteArray("\x1D\x56\x30", 3)) {
            ++stream.cuts;
            i += 3;
        } else if (left >= 3 && bytes.mid(i, 2) == QByteArray("\x1B\x64", 2)) {
            i += 3;
        } else if (at(i) == 0x0A) {
            ++stream.lineFeeds;
            ++i;
        } else {
            stream.wellFormed = false;
            break;
        }
    }
    int rows = 0;
    for (int r : stream.bandRows)
        rows += r;
    if (rows == 0 || stream.bytesPerRow == 0)
        return stream;
    stream.image = QImage(stream.bytesPerRow * 8, rows, QImage::Format_Grayscale8);
    // White is the base because the loop below paints only the set bits.
    stream.image.fill(255);
    int y = 0;
    for (const QByteArray &band : bands) {
        const int bandRows = int(band.size() / stream.bytesPerRow);
        for (int r = 0; r < bandRows; ++r, ++y) {
            uchar *line = stream.image.scanLine(y);
            for (int x = 0; x < stream.bytesPerRow * 8; ++x) {
                // The highest bit is the leftmost pixel: x = 10 reads byte 1 of the row with mask
                // 0x20.
                if (uchar(band.at(qsizetype(r) * stream.bytesPerRow + x / 8)) & (0x80 >> (x % 8)))
                    line[x] = 0;
            }
        }
    }
    return stream;
}

} // namespace korvi::test
