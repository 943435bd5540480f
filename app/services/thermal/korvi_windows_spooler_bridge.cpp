#include "korvi_windows_spooler_bridge.h"

#include "app/services/thermal/korvi_queue_bridge_support.h"
#include "app/services/thermal/windows_spooler.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The printers, or why they could not be listed.
struct Listing
{
    QList<KorviThermalPrinterRecord> printers;
    QString failure;
};

Listing listPrinters()
{
    Listing listing;
    std::vector<std::string> names;
    const korvi::thermal::SpoolerOutcome outcome = korvi::thermal::listSpoolerPrinters(names);
    if (!outcome.ok) {
        listing.failure = QString::fromStdString(outcome.message);
        return listing;
    }
    for (const std::string &name : names)
        listing.printers.append(korvi::thermal::queuePrinterRecord(QString::fromStdString(name)));
    return listing;
}

} // namespace

QCoro::Task<> KorviWindowsSpoolerBridge::startScan()
{
    const QPointer<KorviWindowsSpoolerBridge> self(this);
    QFuture<Listing> listing = korvi::thermal::offThread<Listing>(listPrinters);
    const Listing found = co_await listing;
    if (!found.failure.isEmpty())
        throw std::runtime_error(found.failure.toStdString());
    if (!self)
        co_return;
    Q_EMIT printersChanged(found.printers);
}

QCoro::Task<> KorviWindowsSpoolerBridge::sendRaw(KorviThermalPrinterRecord printer, QByteArray bytes, bool)
{
    const std::string name = korvi::thermal::queueNameOf(printer).toStdString();
    if (name.empty())
        throw std::runtime_error("no printer given");
    std::vector<unsigned char> data(bytes.cbegin(), bytes.cend());
    QFuture<korvi::thermal::SpoolerOutcome> sending =
        korvi::thermal::offThread<korvi::thermal::SpoolerOutcome>(
            [name, data = std::move(data)] { return korvi::thermal::sendRawSpoolerJob(name, data); });
    const korvi::thermal::SpoolerOutcome outcome = co_await sending;
    if (!outcome.ok)
        throw std::runtime_error(outcome.message);
}
