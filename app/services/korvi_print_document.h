#pragma once

#include "app/services/korvi_print_section.h"

#include <QList>
#include <QString>

#include <optional>

// What every print becomes before it takes a route: a title, header lines,
// label/value metadata and sections of formatted cells. Built once and only
// read afterwards; renderers work on cleaned copies of its texts.
struct KorviPrintDocument
{
    // Header, PDF title and the base of the file name.
    QString title;
    // None and empty both print nothing.
    std::optional<QString> subtitle;
    KorviPrintPairs metadata;
    // A document without sections cannot be printed.
    QList<KorviPrintSection> sections;
    // Belongs on a receipt roll: the module print button preselects the
    // 80 mm roll for it. The renderers do not read it.
    bool isReceipt = false;
    // Code 128 text; shown only by a document with a sale receipt section.
    std::optional<QString> barcodeData;
};
