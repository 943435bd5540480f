#pragma once

#include "app/services/thermal/korvi_thermal_printer_bridge.h"

// The printers installed in Windows, reached through the print spooler:
// every one is listed as a USB printer whose system name serves as its
// name, address and vendor id (product id "N/A"), is always connected, and
// takes our bytes as one raw job "ESC/POS Print Job". The spooler's calls
// block, so they run off the UI thread.
class KorviWindowsSpoolerBridge final : public KorviThermalPrinterBridge
{
    Q_OBJECT

public:
    using KorviThermalPrinterBridge::KorviThermalPrinterBridge;

    QCoro::Task<> startScan() override;
    void stopScan() override {}
    QCoro::Task<bool> connectPrinter(KorviThermalPrinterRecord) override { co_return true; }
    QCoro::Task<> disconnectPrinter(KorviThermalPrinterRecord) override { co_return; }
    QCoro::Task<> sendRaw(KorviThermalPrinterRecord printer, QByteArray bytes, bool longData) override;
};
