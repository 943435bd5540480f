#pragma once

#include "app/services/korvi_print_document.h"
#include "app/services/korvi_print_enums.h"
#include "app/services/korvi_print_settings.h"
#include "packages/korvi_mobile_documents/page_layout.h"

#include <QImage>
#include <QStringList>

// One document laid out as a single long strip for a thermal roll: black on
// white, right to left, 576 dots wide for 80 mm (and for any other paper)
// and 384 for 58 mm, as high as its content. It is never shown: the direct
// printing service captures it to an image whose pixels are printer dots.
// A document with a sale receipt section lays out as a receipt (compact
// type, logo, boxed metadata, barcode); any other as a document.
class KorviThermalDocumentWidget final
{
public:
    static constexpr int wideWidth = 576;
    static constexpr int narrowWidth = 384;

    // Laid out at once; the logo, when shown, is decoded before.
    KorviThermalDocumentWidget(const KorviPrintDocument &document, const KorviPrintSettings &settings,
                               KorviPaperSize paper);

    int width() const { return m_width; }
    int height() const;
    bool wide() const { return m_wide; }
    bool receiptMode() const { return m_receipt; }
    // Whether the barcode block was laid out (its bars or its text alone).
    bool showsBarcode() const { return m_barcodeShown; }

    // The strip on white at `ratio` dots per logical pixel; the printer's
    // capture uses 1, so each pixel is one dot.
    QImage render(double ratio = 1.0) const;

    // Every text of the strip in reading order.
    QStringList texts() const;
    // 1 when every text has its own size; smaller when a word wider than
    // its column had to be drawn smaller.
    double smallestTextScale() const;

private:
    korvi::documents::BlockPtr m_strip;
    int m_width = wideWidth;
    bool m_wide = true;
    bool m_receipt = false;
    bool m_barcodeShown = false;
};
