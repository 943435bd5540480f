#pragma once

// What the bridges to a system's print queues share (CUPS on Linux, the
// spooler on Windows): how a queue is listed, which queue a record names,
// and running the blocking calls off the UI thread.

#include "app/services/thermal/korvi_thermal_printer_bridge.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace korvi::thermal {

// A queue is listed as a USB printer whose queue name serves as its name,
// address and vendor id (product id "N/A"), always connected.
inline KorviThermalPrinterRecord queuePrinterRecord(const QString &name)
{
    KorviThermalPrinterRecord record;
    record.type = KorviPrinterTransport::usb;
    record.name = name;
    record.address = name;
    record.vendorId = name;
    record.productId = QStringLiteral("N/A");
    record.connected = true;
    return record;
}

// The queue a record names: its address, else its name.
inline QString queueNameOf(const KorviThermalPrinterRecord &printer)
{
    return printer.address.value_or(printer.name.value_or(QString())).trimmed();
}

// Runs `work` on the global thread pool; the future carries its result.
template<typename T, typename F> QFuture<T> offThread(F work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

} // namespace korvi::thermal
