#pragma once

#include "app/services/korvi_document_output.h"
#include "app/services/korvi_print_routes.h"

// The print dispatcher's PDF route: the printing service's PDF renderer and
// the system print dialog of `output`, which must outlive the route.
class KorviPdfPrintService final : public KorviPdfPrintRoute
{
public:
    explicit KorviPdfPrintService(KorviDocumentOutput &output)
        : m_output(output)
    {}

    QCoro::Task<> printPreparedDocument(KorviPrintDocument document, KorviPaperSize paper,
                                        KorviPrintSettings settings) override;

private:
    KorviDocumentOutput &m_output;
};
