#pragma once

#include "platform/file_chooser.h"

#include <QPointer>
#include <QWidget>

namespace korvi::ui {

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
