#pragma once

#include <QString>

class QFrame;
class QWidget;

// What the print settings and printer connections pages share.
namespace korvi::printing {

// A card with the information sign and a wrapping explanatory text.
QFrame *infoCard(QWidget *parent, const QString &text);

// "USB" or "Bluetooth": how a printer's transport reads on the screens.
QString transportLabel(bool usb);

} // namespace korvi::printing
