#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

namespace korvi::ui {

// Qt's own texts (the file and print dialogs: "Look in", "Open", "Cancel",
// "Properties") in Arabic, so Qt's dialogs read like the rest of the
// program. The catalogue comes from Qt's translations folder, or from a
// "translations" folder beside the program where the build ships one.
// Only texts change: numbers and dates keep the program's own formats.
// Returns whether the catalogue was found and installed.
bool installQtArabicTranslations(QCoreApplication &application);

// Where the catalogue is looked for, in that order.
QStringList qtTranslationFolders();

} // namespace korvi::ui
