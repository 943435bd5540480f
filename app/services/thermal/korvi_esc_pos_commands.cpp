/*
 * Builds the bytes for receipt printers: an image becomes a one-bit raster, the raster is split
 * into commands of limited height, and imageJob joins them and places the cut. The drawer pulse
 * and the feed with cut are short command strings that need no image. The functions keep no state
 * and return their bytes, leaving the sending to the caller.
 */
#include "korvi_esc_pos_commands.h"

#include <QPainter>

#include <algorithm>

namespace korvi::escpos {

QByteArray cashDrawer(KorviCashDrawerPin pin)
{
    const char connector = pin == KorviCashDrawerPin::pin5 ? '\x31' : '\x30';
    return QByteArray("\x1B\x70", 2) + connector + QByteArray("\x33\x30", 2);
}

QByteArray cutAfterPrint()
{
    return QByteArray(5, '\x0A') + QByteArray("\x1D\x56\x30", 3);
}

QByteArray feedAndCut()
{
    return QByteArray("\x1B\x64\x03", 3) + cutAfterPrint();
}

MonoRaster toMonoRaster(const QImage &image)
{
    MonoRaster raster;
    if (image.isNull())
        return raster;
    // Transparent pixels count as the paper they lie on.
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter(&opaque).drawImage(0, 0, image);
    }
    const QImage grey = opaque.convertToFormat(QImage::Format_Grayscale8);
    // Rounds up to whole bytes: 384 dots take 48 bytes, 385 take 49.
    raster.bytesPerRow = (grey.width() + 7) / 8;
    raster.rows = grey.height();
    raster.bits = QByteArray(qsizetype(raster.bytesPerRow) * raster.rows, '\0');
    auto *out = reinterpret_cast<uchar *>(raster.bits.data());
    const int width = grey.width();
    for (int y = 0; y < raster.rows; ++y) {
        const uchar *line = grey.constScanLine(y);
        uchar *row = out + qsizetype(y) * raster.bytesPerRow;
        for (int x = 0; x < width; ++x) {
            // Dot 10 is bit 0x20 of byte 1. Grey 127 prints, 128 stays white.
            if (line[x] < 128)
                row[x >> 3] |= uchar(0x80u >> (x & 7));
        }
    }
    return raster;
}

// The caller keeps the rows inside the raster, as they are copied by pointer without a check, and
// rowCount within 16 bits.
QByteArray rasterCommand(const MonoRaster &raster, int firstRow, int rowCount, bool first)
{
    QByteArray bytes;
    const qsizetype data = qsizetype(raster.bytesPerRow) * rowCount;
    bytes.reserve(data + 13);
    if (first)
        bytes.append("\x1B\x61\x31", 3);
    bytes.append("\x1C\x2E", 2);
    // The explicit length keeps the final zero byte, which would otherwise end the string.
    bytes.append("\x1D\x76\x30\x00", 4);
    // Width in bytes, then height in rows, low byte first: 72 by 1024 gives hex 48 00 00 04.
    bytes.append(char(raster.bytesPerRow & 0xFF));
    bytes.append(char((raster.bytesPerRow >> 8) & 0xFF));
    bytes.append(char(rowCount & 0xFF));
    bytes.append(char((rowCount >> 8) & 0xFF));
    bytes.append(raster.bits.constData() + qsizetype(firstRow) * raster.bytesPerRow, data);
    return bytes;
}

QList<QByteArray> imageJob(const QImage &image, KorviPrinterTransport transport, bool cut)
{
    const MonoRaster raster = toMonoRaster(image);
    const int band = transport == KorviPrinterTransport::usb ? usbBandRows : bleStripRows;
    QByteArray job;
    // Over USB, 2500 rows become bands of 1024, 1024 and 452. An empty raster adds no command.
    for (int row = 0; row < raster.rows; row += band)
        job.append(rasterCommand(raster, row, std::min(band, raster.rows - row), row == 0));
    if (transport == KorviPrinterTransport::usb) {
        if (cut)
            job.append(cutAfterPrint());
        return {job};
    }
    QList<QByteArray> sends{job};
    if (cut)
        sends.append(cutAfterPrint());
    return sends;
}

} // namespace korvi::escpos
