#pragma once

#include "app/services/korvi_document_output.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace korvi::test {

// The print and save dialogs without a window: every call is recorded and
// answered at once with the answer the test set.
class FakeDocumentOutput final : public KorviDocumentOutput
{
public:
    struct PrintCall
    {
        std::shared_ptr<const korvi::documents::PagedLayout> pages;
        QString jobName;
    };

    bool printAnswer = true;
    std::optional<QString> saveAnswer;
    QList<PrintCall> prints;
    QStringList proposedFileNames;

    QFuture<bool> print(std::shared_ptr<const korvi::documents::PagedLayout> pages, QString jobName) override
    {
        prints.append({std::move(pages), std::move(jobName)});
        return QtFuture::makeReadyFuture(printAnswer);
    }

    QFuture<std::optional<QString>> chooseSavePath(QString fileName) override
    {
        proposedFileNames.append(std::move(fileName));
        return QtFuture::makeReadyFuture(saveAnswer);
    }
};

} // namespace korvi::test
