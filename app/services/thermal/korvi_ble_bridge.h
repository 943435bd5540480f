#pragma once

#include "app/services/thermal/korvi_thermal_printer_bridge.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QHash>

#include <chrono>
#include <memory>

namespace korvi::platform {
class Scheduler;
}

// Where the bytes of a Bluetooth LE printer go: one writable
// characteristic. Tests put a fake one in its place.
class KorviBleWriteTarget
{
public:
    virtual ~KorviBleWriteTarget() = default;
    // Completes when the piece was written.
    virtual QCoro::Task<> write(QByteArray piece) = 0;
};

// Bluetooth LE thermal printers through Qt Bluetooth: discovery of LE
// devices, a link to the first writable characteristic of the printer, and
// writes of at most 47 bytes, 10 ms apart in long-data mode (printers drop
// bytes that come faster than their buffer empties).
class KorviBleBridge final : public KorviThermalPrinterBridge
{
    Q_OBJECT

public:
    static constexpr qsizetype pieceBytes = 47;
    static constexpr std::chrono::milliseconds longDataPause{10};

    explicit KorviBleBridge(korvi::platform::Scheduler &scheduler, QObject *parent = nullptr);
    ~KorviBleBridge() override;

    // The bytes in pieces of `pieceBytes` (the last shorter), each awaited,
    // with `longDataPause` after each piece in long-data mode.
    static QCoro::Task<> writeInPieces(KorviBleWriteTarget &target, QByteArray bytes, bool longData,
                                       korvi::platform::Scheduler &scheduler);

    // The kind of a discovery failure Qt Bluetooth reported.
    static KorviPrinterFailureKind failureKindOf(QBluetoothDeviceDiscoveryAgent::Error error);

    QCoro::Task<> startScan() override;
    void stopScan() override;
    QCoro::Task<bool> connectPrinter(KorviThermalPrinterRecord printer) override;
    QCoro::Task<> disconnectPrinter(KorviThermalPrinterRecord printer) override;
    QCoro::Task<> sendRaw(KorviThermalPrinterRecord printer, QByteArray bytes, bool longData) override;

private:
    class Link;

    korvi::platform::Scheduler &m_scheduler;
    QBluetoothDeviceDiscoveryAgent *m_agent = nullptr;
    QList<KorviThermalPrinterRecord> m_found;
    QHash<QString, std::shared_ptr<Link>> m_links;
};
