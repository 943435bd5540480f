#include "file_dialog_chooser.h"

#include <QFileDialog>
#include <QPromise>

#include <memory>

namespace korvi::ui {

FileDialogChooser::FileDialogChooser(QWidget *parent)
    : m_parent(parent)
{}

QFuture<std::optional<QString>>
FileDialogChooser::chooseExistingFile(const platform::FileChooserRequest &request)
{
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();
    auto *dialog = new QFileDialog(m_parent.data(), request.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(m_parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(request.filters);
    // Exactly one answer: a choice, a cancel, or the dialog destroyed with its window.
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
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
    dialog->open();
    return future;
}

} // namespace korvi::ui
