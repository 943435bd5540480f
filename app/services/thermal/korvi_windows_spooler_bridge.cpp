/*
 * Puts the blocking spooler functions behind coroutines. startScan() and sendRaw() each start one
 * through offThread, await its SpoolerOutcome and throw a failed one as KorviPrinterFailure. Names
 * cross as UTF-8 std::string, since the spooler functions are free of Qt types.
 */
#include "korvi_windows_spooler_bridge.h"

#include "app/services/korvi_printer_failure.h"
#include "app/services/thermal/korvi_queue_bridge_support.h"
#include "app/services/thermal/windows_spooler.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

#include <string>
#include <vector>

namespace {

// The printers, or why they could not be listed.
struct Listing
{
    QList<KorviThermalPrinterRecord> printers;
    korvi::thermal::SpoolerOutcome outcome;
};

// The failure of a spooler call, of the kind of its Windows error code.
KorviPrinterFailure failureOf(const korvi::thermal::SpoolerOutcome &outcome)
{
    return KorviPrinterFailure(korvi::thermal::spoolerFailureKind(outcome.errorCode),
                               QString::fromStdString(outcome.message));
}

// Runs off the UI thread, so it touches no bridge and returns everything by value. On failure the
// list stays empty and the outcome tells why.
Listing listPrinters()
{
    Listing listing;
    std::vector<std::string> names;
    listing.outcome = korvi::thermal::listSpoolerPrinters(names);
    if (!listing.outcome.ok)
        return listing;
    for (const std::string &name : names)
        listing.printers.append(korvi::thermal::queuePrinterRecord(QString::fromStdString(name)));
    return listing;
}

} // namespace

QCoro::Task<> KorviWindowsSpoolerBridge::startScan()
{
    // The bridge may be destroyed while the listing is awaited, so it is checked again before the
    // signal is emitted. A failure is thrown before that check because it needs nothing from the
    // bridge.
    const QPointer<KorviWindowsSpoolerBridge> self(this);
    QFuture<Listing> listing = korvi::thermal::offThread<Listing>(listPrinters);
    const Listing found = co_await listing;
    if (!found.outcome.ok)
        throw failureOf(found.outcome);
    if (!self)
        co_return;
    Q_EMIT printersChanged(found.printers);
}

QCoro::Task<> KorviWindowsSpoolerBridge::sendRaw(KorviThermalPrinterRecord printer, QByteArray bytes, bool)
{
    const std::string name = korvi::thermal::queueNameOf(printer).toStdString();
    // An empty name ends here as notFound, without a spooler call.
    if (name.empty())
        throw KorviPrinterFailure(KorviPrinterFailureKind::notFound, QStringLiteral("no printer given"));
    // Copied into a plain vector, which the lambda then owns until the job is done.
    std::vector<unsigned char> data(bytes.cbegin(), bytes.cend());
    QFuture<korvi::thermal::SpoolerOutcome> sending =
        korvi::thermal::offThread<korvi::thermal::SpoolerOutcome>(
            [name, data = std::move(data)] { return korvi::thermal::sendRawSpoolerJob(name, data); });
    const korvi::thermal::SpoolerOutcome outcome = co_await sending;
    if (!outcome.ok)
        throw failureOf(outcome);
}
