#pragma once

#include "app/services/korvi_print_enums.h"

#include <QByteArray>
#include <QImage>
#include <QList>

// The bytes this program sends to ESC/POS printers. Text never goes out as
// characters: documents are raster images, and the only other commands are
// the drawer pulse, the feed and the cut.
namespace korvi::escpos {

// ESC p m 51 48: a pulse of 102 ms on, 96 ms off on the drawer connector.
QByteArray cashDrawer(KorviCashDrawerPin pin);
// ESC d 3, five line feeds, GS V 0 (11 bytes).
QByteArray feedAndCut();
// Five line feeds and GS V 0, after a printed image.
QByteArray cutAfterPrint();

// An image as printer dots: one bit a pixel, set where its grey level is
// below 128, most significant bit first, rows of `bytesPerRow` bytes. A
// width that is not a multiple of 8 is padded with white.
struct MonoRaster
{
    int bytesPerRow = 0;
    int rows = 0;
    QByteArray bits;
};
MonoRaster toMonoRaster(const QImage &image);

// [ESC a 1 when `first`] FS . GS v 0 0 xL xH yL yH and the rows
// [firstRow, firstRow + rowCount) of the raster.
QByteArray rasterCommand(const MonoRaster &raster, int firstRow, int rowCount, bool first);

// Rows in one raster command over USB: yL/yH stop at 65,535 and printers
// buffer a band, so a long strip goes out in bands of this many rows.
constexpr int usbBandRows = 1024;
// Rows in one raster command over Bluetooth LE.
constexpr int bleStripRows = 30;

// The sends of one printed image on a printer of that transport: over USB
// one send of bands with the cut (when asked) at its end; over Bluetooth LE
// one send of 30-row strips, then the cut alone in a second send.
QList<QByteArray> imageJob(const QImage &image, KorviPrinterTransport transport, bool cut);

} // namespace korvi::escpos
