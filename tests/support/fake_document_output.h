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
        QStringList thermalQueues;
    };

    bool printAnswer = true;
    // Answers as if the user chose a thermal queue, whatever printAnswer says.
    bool chooseThermalQueue = false;
    std::optional<QString> saveAnswer;
    QList<PrintCall> prints;
    QStringList proposedFileNames;

    QFuture<Printed> print(std::shared_ptr<const korvi::documents::PagedLayout> pages, QString jobName,
                           QStringList thermalQueues) override
    {
        prints.append({std::move(pages), std::move(jobName), std::move(thermalQueues)});
        if (chooseThermalQueue)
            return QtFuture::makeReadyFuture(Printed::refusedThermalQueue);
        return QtFuture::makeReadyFuture(printAnswer ? Printed::yes : Printed::no);
    }

    QFuture<std::optional<QString>> chooseSavePath(QString fileName) override
    {
        proposedFileNames.append(std::move(fileName));
        return QtFuture::makeReadyFuture(saveAnswer);
    }
};

} // namespace korvi::test
