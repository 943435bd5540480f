#pragma once

#include "app/services/thermal/korvi_thermal_printer_bridge.h"

#include <QString>

// USB thermal printers on Linux through the usblp driver: the nodes listed
// under <sys>/class/usbmisc as lp0, lp1 ... are the printers, named from
// their USB device's "manufacturer" and "product". Bytes go to
// <dev>/usb/lpN, and only to a node enumerated at that moment: a stored
// address is looked up among them, never opened as given, and what opens
// must be a character device. Writes run off the UI thread.
class KorviUsbLpBridge final : public KorviThermalPrinterBridge
{
    Q_OBJECT

public:
    // The roots are "/sys" and "/dev" on a real system; tests give trees of
    // their own.
    explicit KorviUsbLpBridge(QString sysRoot = QStringLiteral("/sys"),
                              QString devRoot = QStringLiteral("/dev"), QObject *parent = nullptr);

    // The printers now present, addressed "/dev/usb/lpN".
    QList<KorviThermalPrinterRecord> printers() const;

    QCoro::Task<> startScan() override;
    void stopScan() override {}
    QCoro::Task<bool> connectPrinter(KorviThermalPrinterRecord printer) override;
    QCoro::Task<> disconnectPrinter(KorviThermalPrinterRecord) override { co_return; }
    QCoro::Task<> sendRaw(KorviThermalPrinterRecord printer, QByteArray bytes, bool longData) override;

private:
    // The node name ("lp0") of the printer among those present, if any.
    std::optional<QString> nodeOf(const KorviThermalPrinterRecord &printer) const;

    QString m_sysRoot;
    QString m_devRoot;
};
