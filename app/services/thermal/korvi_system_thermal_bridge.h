#pragma once

#include "app/services/thermal/korvi_thermal_printer_bridge.h"

#include <memory>

// One bridge over the ways this system reaches thermal printers: usblp
// nodes and print queues (CUPS's, or the spooler's printers on Windows;
// both USB printers) and Bluetooth LE. Each record goes to the part that
// reported it: a USB address under "/dev/usb/" is a usblp node, any other
// USB address a queue. Lists are merged, each part's latest list kept.
class KorviSystemThermalBridge final : public KorviThermalPrinterBridge
{
    Q_OBJECT

public:
    // Any part may be null.
    KorviSystemThermalBridge(std::unique_ptr<KorviThermalPrinterBridge> usbNodes,
                             std::unique_ptr<KorviThermalPrinterBridge> queues,
                             std::unique_ptr<KorviThermalPrinterBridge> bluetooth, QObject *parent = nullptr);
    ~KorviSystemThermalBridge() override;

    QCoro::Task<> startScan() override;
    void stopScan() override;
    QCoro::Task<bool> connectPrinter(KorviThermalPrinterRecord printer) override;
    QCoro::Task<> disconnectPrinter(KorviThermalPrinterRecord printer) override;
    QCoro::Task<> sendRaw(KorviThermalPrinterRecord printer, QByteArray bytes, bool longData) override;

private:
    KorviThermalPrinterBridge *partFor(const KorviThermalPrinterRecord &printer) const;
    void publish();

    std::unique_ptr<KorviThermalPrinterBridge> m_parts[3];
    QList<KorviThermalPrinterRecord> m_lists[3];
};

namespace korvi::platform {
class Scheduler;
}

// The bridge of the running program; Bluetooth LE paces its writes on
// `scheduler`.
std::unique_ptr<KorviThermalPrinterBridge> createSystemThermalBridge(korvi::platform::Scheduler &scheduler);
