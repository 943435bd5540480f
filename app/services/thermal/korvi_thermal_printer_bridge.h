#pragma once

#include "app/services/korvi_print_enums.h"
#include "app/services/korvi_printer_failure_kind.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// A printer as a bridge knows it: name, connection type, address and ids as
// the platform reports them, and whether it is connected.
struct KorviThermalPrinterRecord
{
    std::optional<QString> name;
    KorviPrinterTransport type = KorviPrinterTransport::usb;
    std::optional<QString> address;
    std::optional<QString> vendorId;
    std::optional<QString> productId;
    bool connected = false;
};

// The platform side of direct printing: finds thermal printers, links them
// and delivers bytes to them unchanged. One implementation for each way a
// printer is reached (usblp nodes, CUPS raw queues, Bluetooth LE); tests
// use a fake that records every send.
class KorviThermalPrinterBridge : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts discovery (USB, then Bluetooth LE); completes once it started.
    // Lists come through printersChanged, the whole list each time.
    virtual QCoro::Task<> startScan() = 0;
    virtual void stopScan() = 0;
    // True when the printer is linked and can take bytes.
    virtual QCoro::Task<bool> connectPrinter(KorviThermalPrinterRecord printer) = 0;
    virtual QCoro::Task<> disconnectPrinter(KorviThermalPrinterRecord printer) = 0;
    // Delivers the bytes unchanged; in long-data mode a Bluetooth LE bridge
    // paces its writes. Completes when the bytes were handed over.
    virtual QCoro::Task<> sendRaw(KorviThermalPrinterRecord printer, QByteArray bytes, bool longData) = 0;
    // Failures of these calls are KorviPrinterFailure, their kind set from
    // the code the system gave.

Q_SIGNALS:
    void printersChanged(const QList<KorviThermalPrinterRecord> &printers);
    // Discovery failed after it started; `detail` is the system's text, for
    // the log.
    void scanFailed(KorviPrinterFailureKind kind, const QString &detail);
};
