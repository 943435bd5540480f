#pragma once

#include <QString>

class QWidget;

namespace korvi::test {

// Saves the widget's rendering as <name>.png in the folder named by the
// environment variable KORVI_SCREENSHOTS; does nothing when it is unset.
// Returns the file written, or an empty text.
QString saveScreenshot(QWidget *widget, const QString &name);

} // namespace korvi::test
