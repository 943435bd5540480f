#pragma once

#include "app/services/korvi_print_routes.h"

namespace korvi::ui {

// The PDF route module pages print their A4 documents through. The program
// installs the system one (KorviSystemPdfPrintRoute: the printing service's
// renderer and the system print dialog) when it starts; tests install a
// fake that records the documents. One per process, like the direct
// printer service.
KorviPdfPrintRoute &modulePdfPrintRoute();

// Puts `route` in place until called again (null: none); the caller keeps
// `route` alive meanwhile. Without a route every print fails with the
// "no printer" sentence, so a page never waits on a dialog nobody shows.
void setModulePdfPrintRoute(KorviPdfPrintRoute *route);

} // namespace korvi::ui
