#pragma once

#include "app/services/korvi_print_routes.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <exception>
#include <utility>

namespace korvi::test {

// The PDF route without a renderer or a dialog: it records every document
// it is handed and fails with `failure` when one is set.
class FakePdfPrintRoute final : public KorviPdfPrintRoute
{
public:
    struct Call
    {
        KorviPrintDocument document;
        KorviPaperSize paper;
        KorviPrintSettings settings;
    };

    QList<Call> calls;
    std::exception_ptr failure;

    QCoro::Task<> printPreparedDocument(KorviPrintDocument document, KorviPaperSize paper,
                                        KorviPrintSettings settings) override
    {
        calls.append({std::move(document), paper, std::move(settings)});
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
};

// The direct route without a printer: it records every print, with the
// screen it was handed and whether it was a cash sale, and fails with
// `failure` when one is set. `linkedPrinters` holds the fingerprints of the
// printers it keeps connected; prints never change them.
class FakeDirectPrintRoute final : public KorviDirectPrintRoute
{
public:
    struct Call
    {
        QPointer<QObject> screen;
        KorviPrintDocument document;
        KorviPrintSettings settings;
        bool cashSale = false;
    };

    QList<Call> calls;
    std::exception_ptr failure;
    QSet<QString> linkedPrinters;

    QCoro::Task<> printDocument(QPointer<QObject> screen, KorviPrintDocument document,
                                KorviPrintSettings settings, bool cashSale) override
    {
        calls.append({std::move(screen), std::move(document), std::move(settings), cashSale});
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
};

} // namespace korvi::test
