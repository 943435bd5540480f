#pragma once

#include "page_layout.h"

#include <QByteArray>
#include <QString>

class QPagedPaintDevice;

namespace korvi::documents {

// The pages as a PDF file at their own page size, with the information
// entries. Qt's writer stores only the title and the creator itself; the
// author and subject are added by an incremental update of the file (a new
// information dictionary, its cross-reference section and a trailer that
// points back to the writer's own).
QByteArray writePdf(const PagedLayout &pages, const PdfInfo &info);

// Paints every page on a device already set to the pages' size (a PDF
// writer or a printer), one device page per page.
void paintPages(const PagedLayout &pages, QPagedPaintDevice &device);

// The file with an information dictionary replaced by the writer's entries
// plus /Author and /Subject, appended as an incremental update; the file
// unchanged when its trailer cannot be read.
QByteArray addInfoEntries(const QByteArray &pdf, const QString &author, const QString &subject);

} // namespace korvi::documents
