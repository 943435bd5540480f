#pragma once

#include "app/services/thermal/korvi_thermal_printer_bridge.h"

#include <QString>

// The print queues of the system's CUPS server, reached through libcups
// only (never a shell): every queue is listed as a USB printer whose queue
// name serves as its name, address and vendor id (product id "N/A"), is
// always connected, and takes our bytes as one raw job "ESC/POS Print
// Job". The calls block, so they run off the UI thread.
class KorviCupsBridge final : public KorviThermalPrinterBridge
{
    Q_OBJECT

public:
    // `server`: a host or the path of the server's Unix socket; empty for
    // the one libcups is configured with.
    explicit KorviCupsBridge(QString server = {}, QObject *parent = nullptr);

    static QString jobTitle() { return QStringLiteral("ESC/POS Print Job"); }

    QCoro::Task<> startScan() override;
    void stopScan() override {}
    QCoro::Task<bool> connectPrinter(KorviThermalPrinterRecord printer) override;
    QCoro::Task<> disconnectPrinter(KorviThermalPrinterRecord) override { co_return; }
    QCoro::Task<> sendRaw(KorviThermalPrinterRecord printer, QByteArray bytes, bool longData) override;

    // The queues now on the server (blocking).
    QList<KorviThermalPrinterRecord> printers() const { return queuesOn(m_server); }
    static QList<KorviThermalPrinterRecord> queuesOn(const QString &server);

    // The kind of a failure CUPS reported with `ippStatus` (its last error).
    static KorviPrinterFailureKind failureKindOf(int ippStatus);

private:
    QString m_server;
};
