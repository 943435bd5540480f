#pragma once

#include "app/services/korvi_document_output.h"
#include "platform/standard_folders.h"

#include <QPointer>
#include <QWidget>

// The desktop's print and save dialogs, window-modal over `parent`. When the
// window goes, an open dialog goes with it and the answer is "not printed" or
// "nothing chosen".
class KorviSystemDocumentOutput final : public KorviDocumentOutput
{
public:
    KorviSystemDocumentOutput(QWidget *parent, const korvi::platform::StandardFolders &folders);

    QFuture<Printed> print(std::shared_ptr<const korvi::documents::PagedLayout> pages, QString jobName,
                           QStringList thermalQueues) override;
    QFuture<std::optional<QString>> chooseSavePath(QString fileName) override;

private:
    QPointer<QWidget> m_parent;
    const korvi::platform::StandardFolders &m_folders;
};
