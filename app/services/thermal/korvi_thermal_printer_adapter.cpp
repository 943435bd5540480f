/*
 * Stands between the descriptors the program uses for printers and the records the bridge works
 * with. A scan's records are turned into descriptors for the listeners and kept by fingerprint, so
 * a later connect or print hands the bridge the record it reported itself. Connecting and both
 * kinds of printing run under time limits on the scheduler; starting a scan and disconnecting wait
 * for the bridge without one.
 */
#include "korvi_thermal_printer_adapter.h"

#include "app/services/thermal/korvi_esc_pos_commands.h"
#include "app/services/thermal/korvi_thermal_document_widget.h"
#include "app/services/thermal/korvi_time_limit.h"

namespace {

// Sends strictly in order, each one finished before the next starts, and an exception from one
// ends the job with the rest unsent. The record and the list are taken by value because the
// coroutine needs them after it suspends; the bridge is a reference and must outlive the job.
QCoro::Task<> sendAll(KorviThermalPrinterBridge &bridge, KorviThermalPrinterRecord record,
                      QList<QByteArray> sends)
{
    for (const QByteArray &bytes : sends) {
        auto sending = bridge.sendRaw(record, bytes, true);
        co_await std::move(sending);
    }
}

} // namespace

ThermalPrinterAdapter::ThermalPrinterAdapter(std::unique_ptr<KorviThermalPrinterBridge> bridge,
                                             korvi::platform::Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_bridge(std::move(bridge))
    , m_scheduler(scheduler)
{}

ThermalPrinterAdapter::~ThermalPrinterAdapter() = default;

KorviPrinterDescriptor ThermalPrinterAdapter::descriptorFromNative(const KorviThermalPrinterRecord &record)
{
    // A missing name and one of blanks alone are treated alike, and both get the default name. Any
    // transport other than USB becomes Bluetooth LE.
    const QString name = record.name.value_or(QString()).trimmed();
    return KorviPrinterDescriptor(name.isEmpty() ? KorviPrinterDescriptor::defaultName() : name,
                                  record.type == KorviPrinterTransport::usb ? KorviPrinterTransport::usb
                                                                            : KorviPrinterTransport::ble,
                                  record.address, record.vendorId, record.productId);
}

KorviThermalPrinterRecord ThermalPrinterAdapter::native(const KorviPrinterDescriptor &descriptor) const
{
    // The stored record is preferred since it is the bridge's own. A descriptor that no scan or
    // connection has brought up yet gets a record rebuilt from its fields, so a remembered printer
    // can be used without scanning first.
    const auto stored = m_records.constFind(descriptor.fingerprint());
    if (stored != m_records.cend())
        return *stored;
    KorviThermalPrinterRecord record;
    record.name = descriptor.name();
    record.type = descriptor.transport();
    record.address = descriptor.address();
    record.vendorId = descriptor.vendorId();
    record.productId = descriptor.productId();
    return record;
}

void ThermalPrinterAdapter::onPrinters(const QList<KorviThermalPrinterRecord> &printers)
{
    QList<KorviPrinterDevice> devices;
    for (const KorviThermalPrinterRecord &record : printers) {
        KorviPrinterDevice device{descriptorFromNative(record), record.connected};
        // Stored before the signal goes out, so a listener that connects at once already finds the
        // record. A newer record replaces the one with the same fingerprint; printers absent from
        // this list keep theirs.
        m_records.insert(device.fingerprint(), record);
        devices.append(device);
    }
    Q_EMIT devicesChanged(devices);
}

QCoro::Task<> ThermalPrinterAdapter::startScan()
{
    // Signals are connected at the first scan and only then; connecting again at each scan would
    // deliver every list several times over.
    if (!m_subscribed) {
        m_subscribed = true;
        QObject::connect(m_bridge.get(), &KorviThermalPrinterBridge::printersChanged, this,
                         &ThermalPrinterAdapter::onPrinters);
        QObject::connect(m_bridge.get(), &KorviThermalPrinterBridge::scanFailed, this,
                         &ThermalPrinterAdapter::devicesFailed);
    }
    auto starting = m_bridge->startScan();
    co_await std::move(starting);
}

void ThermalPrinterAdapter::stopScan()
{
    m_bridge->stopScan();
}

QCoro::Task<bool> ThermalPrinterAdapter::connect(KorviPrinterDescriptor descriptor)
{
    // The adapter may be destroyed while the connection is awaited. The guard is checked before
    // any member is touched again, and the record is a local copy that lives on in the coroutine.
    const QPointer<ThermalPrinterAdapter> self(this);
    KorviThermalPrinterRecord record = native(descriptor);
    auto connecting =
        korvi::thermal::withinLimit(m_bridge->connectPrinter(record), connectLimit, m_scheduler);
    const bool connected = co_await std::move(connecting);
    if (!self)
        co_return false;
    // The outcome is stored either way, so a failed attempt also clears an earlier connected mark,
    // and a record rebuilt from the descriptor is kept from now on.
    record.connected = connected;
    m_records.insert(descriptor.fingerprint(), record);
    co_return connected;
}

QCoro::Task<> ThermalPrinterAdapter::disconnect(KorviPrinterDescriptor descriptor)
{
    auto disconnecting = m_bridge->disconnectPrinter(native(descriptor));
    co_await std::move(disconnecting);
}

QCoro::Task<> ThermalPrinterAdapter::printRaw(KorviPrinterDescriptor descriptor, QByteArray bytes)
{
    // Read before the bytes are moved into the call below, after which their size could no longer
    // be relied on. Exactly shortDataMost bytes still count as short.
    const bool longData = bytes.size() > shortDataMost;
    auto sending = korvi::thermal::withinLimit(
        m_bridge->sendRaw(native(descriptor), std::move(bytes), longData), rawLimit, m_scheduler);
    co_await std::move(sending);
}

QCoro::Task<> ThermalPrinterAdapter::printWidget(QPointer<QObject>, bool cutAfterPrint, KorviPaperSize,
                                                 KorviPrinterDescriptor descriptor,
                                                 std::shared_ptr<const KorviThermalDocumentWidget> view)
{
    // At one dot a pixel whatever the screen's scaling: at 150 % the strip
    // would be 864 dots, wider than the head.
    const KorviThermalPrinterRecord record = native(descriptor);
    // The whole image is rendered and split into sends before the first wait; the record's
    // transport has a say in how the job is made up.
    const QList<QByteArray> sends = korvi::escpos::imageJob(view->render(1.0), record.type, cutAfterPrint);
    // One limit spans all the sends together, so a long strip has no more time than a short one.
    auto printing = korvi::thermal::withinLimit(sendAll(*m_bridge, record, sends), printLimit, m_scheduler);
    co_await std::move(printing);
}
