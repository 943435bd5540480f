/*
 * Presents up to three printer bridges (USB device nodes, system print queues and Bluetooth LE) as
 * one. Lists flow upwards: each part's latest list is stored in its own slot, and any change sends
 * out all slots joined. Calls flow downwards: partFor() picks the part from the record's transport
 * and address, and the call is passed on to it. Scanning and stopping go to the parts that are
 * present, and a failure in one does not keep the next from starting.
 */
#include "korvi_system_thermal_bridge.h"

#include "app/services/korvi_printer_failure.h"
#include "app/services/thermal/korvi_extras_ble_bridge.h"
#include "app/services/thermal/korvi_usb_lp_bridge.h"

#ifdef Q_OS_WIN
#include "app/services/thermal/korvi_windows_spooler_bridge.h"
#else
#include "app/services/thermal/korvi_cups_bridge.h"
#endif

#include <QPointer>

#include <optional>

namespace {

// The values index both m_parts and m_lists, so they also fix the order of the joined list. The
// constructor's loop counts on exactly these three.
enum Part { usbNodes = 0, queues = 1, bluetooth = 2 };

// A part whose discovery failed without saying why cannot reach its
// printers: a failure of its connection (USB or Bluetooth).
KorviPrinterFailureKind partFailureKind(KorviPrinterFailureKind kind)
{
    // Only other is replaced; a more exact kind passes through unchanged.
    return kind == KorviPrinterFailureKind::other ? KorviPrinterFailureKind::connection : kind;
}

// The part's connection, for the log beside the system's text.
QString partDetail(int part, const QString &detail)
{
    // Print queues are labelled USB too, matching the transport their records carry.
    return (part == Part::bluetooth ? QStringLiteral("Bluetooth: ") : QStringLiteral("USB: ")) + detail;
}

} // namespace

KorviSystemThermalBridge::KorviSystemThermalBridge(std::unique_ptr<KorviThermalPrinterBridge> usbNodes,
                                                   std::unique_ptr<KorviThermalPrinterBridge> queues,
                                                   std::unique_ptr<KorviThermalPrinterBridge> bluetooth,
                                                   QObject *parent)
    : KorviThermalPrinterBridge(parent)
{
    m_parts[Part::usbNodes] = std::move(usbNodes);
    m_parts[Part::queues] = std::move(queues);
    m_parts[Part::bluetooth] = std::move(bluetooth);
    for (int i = 0; i < 3; ++i) {
        // A part may be null; its list then stays empty, and partFor() refuses its printers.
        if (!m_parts[i])
            continue;
        QObject::connect(m_parts[i].get(), &KorviThermalPrinterBridge::printersChanged, this,
                         [this, i](const QList<KorviThermalPrinterRecord> &printers) {
                             // Replaces the part's whole list, so printers it no longer reports
                             // disappear while the other parts' entries stay. With lists of 1, 3
                             // and 2 printers, listeners receive 6 records.
                             m_lists[i] = printers;
                             publish();
                         });
        QObject::connect(m_parts[i].get(), &KorviThermalPrinterBridge::scanFailed, this,
                         [this, i](KorviPrinterFailureKind kind, const QString &detail) {
                             Q_EMIT scanFailed(partFailureKind(kind), partDetail(i, detail));
                         });
    }
}

KorviSystemThermalBridge::~KorviSystemThermalBridge() = default;

void KorviSystemThermalBridge::publish()
{
    QList<KorviThermalPrinterRecord> all;
    for (const QList<KorviThermalPrinterRecord> &list : m_lists)
        all.append(list);
    Q_EMIT printersChanged(all);
}

// Never returns null. An address such as /dev/usb/lp0 goes to the device nodes; a queue name, or a
// record without an address, goes to the queues. Bluetooth is tested first, so its addresses are
// not compared with the path.
KorviThermalPrinterBridge *KorviSystemThermalBridge::partFor(const KorviThermalPrinterRecord &printer) const
{
    KorviThermalPrinterBridge *part = nullptr;
    if (printer.type == KorviPrinterTransport::ble)
        part = m_parts[Part::bluetooth].get();
    else if (printer.address.value_or(QString()).startsWith(QStringLiteral("/dev/usb/")))
        part = m_parts[Part::usbNodes].get();
    else
        part = m_parts[Part::queues].get();
    if (!part)
        throw KorviPrinterFailure(KorviPrinterFailureKind::unavailable,
                                  QStringLiteral("this printer connection is not available on this system"));
    return part;
}

QCoro::Task<> KorviSystemThermalBridge::startScan()
{
    // USB first, then Bluetooth LE. A part that fails to start reports its
    // failure and keeps its last list; the others' printers stay listed
    // (most counter PCs have no Bluetooth adapter at all).
    const QPointer<KorviSystemThermalBridge> self(this);
    // Each part's start is awaited before the next begins, so a slow part delays those after it.
    for (const int i : {int(Part::usbNodes), int(Part::queues), int(Part::bluetooth)}) {
        if (!m_parts[i])
            continue;
        // Both kinds of exception end up here, so the signal is sent from one place after the
        // check that the bridge still exists.
        std::optional<KorviPrinterFailure> failure;
        try {
            auto starting = m_parts[i]->startScan();
            co_await std::move(starting);
        } catch (const KorviPrinterFailure &e) {
            // Caught on its own to keep the kind and detail that the part gave.
            failure = e;
        } catch (const std::exception &e) {
            // An exception without a kind becomes other, which partFailureKind() then reports as a
            // connection failure.
            failure = KorviPrinterFailure(KorviPrinterFailureKind::other, QString::fromLocal8Bit(e.what()));
        }
        // The bridge may be destroyed while the coroutine is suspended; touching m_parts or
        // emitting after that would use freed memory.
        if (!self)
            co_return;
        if (failure)
            Q_EMIT scanFailed(partFailureKind(failure->kind()), partDetail(i, failure->detail()));
    }
}

void KorviSystemThermalBridge::stopScan()
{
    // Goes to every part present, whether or not its scan started.
    for (const auto &part : m_parts) {
        if (part)
            part->stopScan();
    }
}

QCoro::Task<bool> KorviSystemThermalBridge::connectPrinter(KorviThermalPrinterRecord printer)
{
    // partFor() runs inside the coroutine, so its unavailable failure reaches the caller on
    // awaiting the task, like a failure of the part itself.
    auto connecting = partFor(printer)->connectPrinter(printer);
    co_return co_await std::move(connecting);
}

QCoro::Task<> KorviSystemThermalBridge::disconnectPrinter(KorviThermalPrinterRecord printer)
{
    auto disconnecting = partFor(printer)->disconnectPrinter(printer);
    co_await std::move(disconnecting);
}

QCoro::Task<> KorviSystemThermalBridge::sendRaw(KorviThermalPrinterRecord printer, QByteArray bytes,
                                                bool longData)
{
    auto sending = partFor(printer)->sendRaw(printer, std::move(bytes), longData);
    co_await std::move(sending);
}

// The scheduler goes only to the Bluetooth part, which keeps a reference, so it must outlive the
// returned bridge.
std::unique_ptr<KorviThermalPrinterBridge> createSystemThermalBridge(korvi::platform::Scheduler &scheduler)
{
    // The system's print queues: the spooler's printers on Windows, CUPS's
    // elsewhere.
#ifdef Q_OS_WIN
    using QueueBridge = KorviWindowsSpoolerBridge;
#else
    using QueueBridge = KorviCupsBridge;
#endif
    // The arguments follow the order of Part: device nodes, queues, Bluetooth. All share one
    // pointer type, so swapping them would compile and send printers to the wrong part.
    return std::make_unique<KorviSystemThermalBridge>(std::make_unique<KorviUsbLpBridge>(),
                                                      std::make_unique<QueueBridge>(),
                                                      std::make_unique<KorviExtrasBleBridge>(scheduler));
}
