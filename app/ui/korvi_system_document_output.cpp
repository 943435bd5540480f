/*
 * Runs the desktop's print and save dialogs and reports their outcome through futures, so callers
 * are not blocked. Printing hands the extras module a page layout, one callback that paints to a
 * device, one that writes a PDF file, and one that receives the answer. Choosing a path only picks
 * a name; it writes nothing.
 */
#include "korvi_system_document_output.h"

#include "app/extras/korvi_extras.h"
#include "app/ui/file_dialog_chooser.h"
#include "packages/korvi_mobile_documents/pdf_output.h"

#include <QDir>
#include <QFileDialog>
#include <QPageLayout>
#include <QPageSize>
#include <QPromise>
#include <QSaveFile>

#include <exception>

// Only a reference to `folders` is kept, so it must outlive this object.
KorviSystemDocumentOutput::KorviSystemDocumentOutput(QWidget *parent,
                                                     const korvi::platform::StandardFolders &folders)
    : m_parent(parent)
    , m_folders(folders)
{}

QFuture<KorviDocumentOutput::Printed>
KorviSystemDocumentOutput::print(std::shared_ptr<const korvi::documents::PagedLayout> pages, QString jobName,
                                 QStringList thermalQueues)
{
    // QPromise can't be copied, so the callback shares it by pointer, which also keeps it alive
    // after this function returns.
    auto promise = std::make_shared<QPromise<Printed>>();
    promise->start();
    QFuture<Printed> future = promise->future();
    const auto answer = [promise](korvi::extras::DialogPrint printed) {
        promise->addResult(printed == korvi::extras::DialogPrint::printed ? Printed::yes
                           : printed == korvi::extras::DialogPrint::thermalQueue
                               ? Printed::refusedThermalQueue
                               : Printed::no);
        promise->finish();
    };
    // ExactMatch keeps the document's own size in points instead of snapping to a similar standard
    // one.
    const QPageLayout layout(QPageSize(pages->pageSize(), QPageSize::Point, QString(), QPageSize::ExactMatch),
                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    // The print dialog and Qt Print Support under it come with the extras
    // module, loaded on the first print.
    try {
        korvi::extras::extras().printWithDialog(
            m_parent.data(), layout, jobName, thermalQueues,
            [pages](QPagedPaintDevice &device) { korvi::documents::paintPages(*pages, device); },
            [pages](const QString &path) {
                const QByteArray pdf = korvi::documents::writePdf(*pages, pages->info());
                QSaveFile file(path);
                // QSaveFile replaces the target only on commit: after a failed open or short
                // write, an existing file stays as it was.
                return file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size() && file.commit();
            },
            answer);
    } catch (const std::exception &) {
        // An exception becomes the answer Printed::no, so the future still finishes.
        answer(korvi::extras::DialogPrint::notPrinted);
    }
    return future;
}

QFuture<std::optional<QString>> KorviSystemDocumentOutput::chooseSavePath(QString fileName)
{
    QString folder = m_folders.downloads();
    // Documents serves when no downloads folder is known.
    if (folder.isEmpty())
        folder = m_folders.documents();
    auto *dialog = new QFileDialog(m_parent.data(), QStringLiteral("حفظ ملف PDF"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({QStringLiteral("PDF (*.pdf)")});
    // A name typed as "report" comes back as "report.pdf".
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->setDirectory(folder);
    dialog->selectFile(QDir(folder).filePath(fileName));
    return korvi::ui::openForOneFile(dialog);
}
