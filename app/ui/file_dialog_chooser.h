#pragma once

#include "platform/file_chooser.h"

#include <QFuture>
#include <QPointer>
#include <QWidget>

class QFileDialog;

namespace korvi::ui {

// Opens `dialog` (deleted when it closes, modal over its window) and answers
// exactly once: the one file chosen, or nothing when it was cancelled or went
// with its window.
QFuture<std::optional<QString>> openForOneFile(QFileDialog *dialog);

// The desktop's open-file dialog, window-modal over `parent`. The dialog is a
// child of that window: when the window goes, the dialog goes with it and the
// answer is that nothing was chosen.
class FileDialogChooser final : public platform::FileChooser
{
public:
    explicit FileDialogChooser(QWidget *parent);

    QFuture<std::optional<QString>> chooseExistingFile(const platform::FileChooserRequest &request) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace korvi::ui
