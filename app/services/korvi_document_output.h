#pragma once

#include "packages/korvi_mobile_documents/page_layout.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Where a built document leaves the program: the system print dialog and the
// save dialog. The desktop shows Qt's dialogs (KorviSystemDocumentOutput);
// tests answer from a fake (tests/support/fake_document_output.h).
class KorviDocumentOutput
{
public:
    virtual ~KorviDocumentOutput() = default;

    enum class Printed {
        yes,
        // The dialog was cancelled or the system has no printer.
        no,
        // The chosen printer is one of the raw thermal queues: it takes
        // ESC/POS only, and a PDF would print as metres of garbage.
        refusedThermalQueue,
    };

    // Shows the print dialog for a job named `jobName`; when the user
    // accepts, paints `pages` on the chosen printer with its page layout
    // forced to the pages' size. `thermalQueues` names the system queues
    // the program prints raw ESC/POS on: the dialog does not preselect one,
    // and choosing one prints nothing.
    virtual QFuture<Printed> print(std::shared_ptr<const korvi::documents::PagedLayout> pages,
                                   QString jobName, QStringList thermalQueues) = 0;

    // Asks where to save a PDF file, proposing `fileName` in the Downloads
    // folder; the chosen path, none when the user cancelled.
    virtual QFuture<std::optional<QString>> chooseSavePath(QString fileName) = 0;
};
