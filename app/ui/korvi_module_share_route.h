#pragma once

#include "app/services/korvi_print_document.h"
#include "app/services/korvi_print_enums.h"
#include "app/services/korvi_print_settings.h"

#include <QCoro/QCoroTask>

// How a module's document is saved or shared as a PDF file: rendered at
// `paper` and written where the user chooses. A cancelled choice writes
// nothing and is no error; other failures are KorviPrintException.
class KorviPdfShareRoute
{
public:
    virtual ~KorviPdfShareRoute() = default;

    virtual QCoro::Task<> sharePreparedDocument(KorviPrintDocument document, KorviPaperSize paper,
                                                KorviPrintSettings settings) = 0;
};

namespace korvi::ui {

// The share route of module pages. The program installs the system one
// (KorviSystemPdfShareRoute: the printing service's renderer and the save
// dialog) when it starts; tests install one over a fake save dialog.
KorviPdfShareRoute &moduleShareRoute();
// Puts `route` in place until called again (null: none); the caller keeps
// it alive meanwhile. Without a route every share fails with a sentence.
void setModuleShareRoute(KorviPdfShareRoute *route);

} // namespace korvi::ui
