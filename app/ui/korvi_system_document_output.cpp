#include "korvi_system_document_output.h"

#include "app/ui/file_dialog_chooser.h"
#include "packages/korvi_mobile_documents/pdf_output.h"

#include <QDir>
#include <QFileDialog>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPromise>

KorviSystemDocumentOutput::KorviSystemDocumentOutput(QWidget *parent,
                                                     const korvi::platform::StandardFolders &folders)
    : m_parent(parent)
    , m_folders(folders)
{}

namespace {

// Exactly one answer, whether from the dialog or from its destruction.
template<typename T> std::function<void(T)> answerOnce(std::shared_ptr<QPromise<T>> promise)
{
    auto answered = std::make_shared<bool>(false);
    return [promise, answered](T value) {
        if (*answered)
            return;
        *answered = true;
        promise->addResult(std::move(value));
        promise->finish();
    };
}

} // namespace

QFuture<bool> KorviSystemDocumentOutput::print(std::shared_ptr<const korvi::documents::PagedLayout> pages,
                                               QString jobName)
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    const auto answer = answerOnce(promise);
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        answer(false);
        return future;
    }
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(jobName);
    const QPageLayout layout(QPageSize(pages->pageSize(), QPageSize::Point, QString(), QPageSize::ExactMatch),
                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    printer->setPageLayout(layout);
    auto *dialog = new QPrintDialog(printer.get(), m_parent.data());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(m_parent ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [printer, pages, layout, answer](int result) {
        if (result != QDialog::Accepted) {
            answer(false);
            return;
        }
        // The same pages, whatever the dialog chose: the document's format wins.
        printer->setFullPage(true);
        printer->setPageLayout(layout);
        korvi::documents::paintPages(*pages, *printer);
        answer(printer->printerState() != QPrinter::Error && printer->printerState() != QPrinter::Aborted);
    });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(false); });
    dialog->open();
    return future;
}

QFuture<std::optional<QString>> KorviSystemDocumentOutput::chooseSavePath(QString fileName)
{
    QString folder = m_folders.downloads();
    if (folder.isEmpty())
        folder = m_folders.documents();
    auto *dialog = new QFileDialog(m_parent.data(), QStringLiteral("حفظ ملف PDF"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({QStringLiteral("PDF (*.pdf)")});
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->setDirectory(folder);
    dialog->selectFile(QDir(folder).filePath(fileName));
    return korvi::ui::openForOneFile(dialog);
}
