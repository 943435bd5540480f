#pragma once

#include "app/services/korvi_document_output.h"
#include "app/ui/korvi_report_print_route.h"

// The printing service's renderer with the print and save dialogs of
// `output`, which must outlive the route.
class KorviPdfReportPrintRoute final : public KorviReportPrintRoute
{
public:
    explicit KorviPdfReportPrintRoute(KorviDocumentOutput &output)
        : m_output(output)
    {}

    QCoro::Task<> printDocument(KorviPrintDocument document, KorviPageFormat format,
                                KorviPrintSettings settings) override;
    QCoro::Task<> shareDocument(KorviPrintDocument document, KorviPageFormat format,
                                KorviPrintSettings settings) override;
    void warmup() override;

private:
    KorviDocumentOutput &m_output;
};

// The program's report route: the dialogs window-modal over the window that
// is active when the print starts, the save dialog in the user's Downloads
// folder.
class KorviSystemReportPrintRoute final : public KorviReportPrintRoute
{
public:
    QCoro::Task<> printDocument(KorviPrintDocument document, KorviPageFormat format,
                                KorviPrintSettings settings) override;
    QCoro::Task<> shareDocument(KorviPrintDocument document, KorviPageFormat format,
                                KorviPrintSettings settings) override;
    void warmup() override;
};
