/*
 * Shows a file dialog without blocking and returns the choice through a future. chooseExistingFile
 * builds and configures the dialog, then openForOneFile places, sizes and connects it before
 * opening it. The promise and an answered flag are shared by the signal handlers, so whichever
 * handler runs first settles the future.
 */
#include "file_dialog_chooser.h"

#include "platform/standard_folders.h"

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QPromise>
#include <QTreeView>

#include <algorithm>
#include <memory>

namespace korvi::ui {

FileDialogChooser::FileDialogChooser(QWidget *parent)
    : m_parent(parent)
{}

QFuture<std::optional<QString>> openForOneFile(QFileDialog *dialog)
{
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A dialog given no folder would open where the process was started
    // (the program's own folder): the user's documents instead.
    if (QDir(dialog->directory()).canonicalPath() == QDir::current().canonicalPath())
        dialog->setDirectory(platform::SystemStandardFolders().documents());
    // Wide enough for the detail view's name, size, type and date columns;
    // Qt's own dialog (where the system gives none) otherwise cuts the date.
    dialog->resize(std::max(dialog->width(), 900), std::max(dialog->height(), 540));
    if (auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
        // Column 0 takes the width left over, while the columns after it fit their contents.
        details->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < details->header()->count(); ++column)
            details->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    // Window modality needs a parent window to block; without one the dialog blocks the whole
    // application.
    dialog->setWindowModality(dialog->parentWidget() != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // One dialog can reach both handlers below: closing it emits finished, then WA_DeleteOnClose
    // destroys it. The first answer stands and the later one does nothing, so the promise is never
    // finished twice.
    auto answered = std::make_shared<bool>(false);
    const auto answer = [promise, answered](std::optional<QString> path) {
        if (*answered)
            return;
        *answered = true;
        promise->addResult(std::move(path));
        promise->finish();
    };
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && files.size() == 1)
            answer(files.first());
        else
            answer(std::nullopt);
    });
    // Answers for a dialog deleted before it gave a result, such as one that goes with its parent.
    // The lambda captures only the shared state, since the dialog can no longer be used here.
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
    dialog->open();
    return future;
}

QFuture<std::optional<QString>>
FileDialogChooser::chooseExistingFile(const platform::FileChooserRequest &request)
{
    // The parent pointer reads null once that window is gone; the dialog then has no parent and
    // becomes application-modal.
    auto *dialog = new QFileDialog(m_parent.data(), request.title);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(request.filters);
    return openForOneFile(dialog);
}

} // namespace korvi::ui
