#pragma once

#include "app/services/thermal/korvi_thermal_printer_bridge.h"

#include <memory>

namespace korvi::extras {
class BluetoothPrinters;
}
namespace korvi::platform {
class Scheduler;
}

// Bluetooth LE printers as the program reaches them: KorviBleBridge inside
// the extras module, which (with Qt Bluetooth) loads on the first scan,
// link or send rather than with the program. A module that cannot be loaded
// fails that call with its sentence.
class KorviExtrasBleBridge final : public KorviThermalPrinterBridge
{
    Q_OBJECT

public:
    explicit KorviExtrasBleBridge(korvi::platform::Scheduler &scheduler, QObject *parent = nullptr);
    ~KorviExtrasBleBridge() override;

    QCoro::Task<> startScan() override;
    void stopScan() override;
    QCoro::Task<bool> connectPrinter(KorviThermalPrinterRecord printer) override;
    QCoro::Task<> disconnectPrinter(KorviThermalPrinterRecord printer) override;
    QCoro::Task<> sendRaw(KorviThermalPrinterRecord printer, QByteArray bytes, bool longData) override;

private:
    korvi::extras::BluetoothPrinters &printers();

    korvi::platform::Scheduler &m_scheduler;
    std::unique_ptr<korvi::extras::BluetoothPrinters> m_printers;
};
