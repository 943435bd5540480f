#pragma once

#include "app/services/korvi_document_output.h"
#include "app/ui/korvi_module_share_route.h"

// The printing service's PDF renderer and the save dialog of `output`,
// which must outlive the route.
class KorviPdfShareService final : public KorviPdfShareRoute
{
public:
    explicit KorviPdfShareService(KorviDocumentOutput &output)
        : m_output(output)
    {}

    QCoro::Task<> sharePreparedDocument(KorviPrintDocument document, KorviPaperSize paper,
                                        KorviPrintSettings settings) override;

private:
    KorviDocumentOutput &m_output;
};

// The program's share route: the save dialog window-modal over the window
// that is active when the share starts, in the user's Downloads folder.
class KorviSystemPdfShareRoute final : public KorviPdfShareRoute
{
public:
    QCoro::Task<> sharePreparedDocument(KorviPrintDocument document, KorviPaperSize paper,
                                        KorviPrintSettings settings) override;
};
