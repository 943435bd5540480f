#pragma once

#include "packages/korvi_mobile_documents/page_layout.h"

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

// Where a built document leaves the program: the system print dialog and the
// save dialog. The desktop shows Qt's dialogs (KorviSystemDocumentOutput);
// tests answer from a fake (tests/support/fake_document_output.h).
class KorviDocumentOutput
{
public:
    virtual ~KorviDocumentOutput() = default;

    // Shows the print dialog for a job named `jobName`; when the user
    // accepts, paints `pages` on the chosen printer with its page layout
    // forced to the pages' size. True once the job went to the printer;
    // false when the dialog was cancelled or there is no printer.
    virtual QFuture<bool> print(std::shared_ptr<const korvi::documents::PagedLayout> pages,
                                QString jobName) = 0;

    // Asks where to save a PDF file, proposing `fileName` in the Downloads
    // folder; the chosen path, none when the user cancelled.
    virtual QFuture<std::optional<QString>> chooseSavePath(QString fileName) = 0;
};
