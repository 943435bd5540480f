/*
 * Finds Bluetooth LE printers, holds one link per connected address and writes print data to it in
 * small pieces. A scan collects records in m_found and announces them by signal. connectPrinter
 * opens a Link and files it in m_links under the trimmed address, and sendRaw only looks it up
 * there, so a connect must have succeeded before anything can be sent. Links are shared pointers
 * because a running coroutine may still need one after it has left the map.
 */
#include "korvi_ble_bridge.h"

#include "app/services/korvi_printer_failure.h"
#include "app/services/thermal/korvi_time_limit.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QCoro/QCoroSignal>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QPointer>

using namespace std::chrono_literals;

namespace {

// Bounds each single wait, not a whole operation: opening a link may wait this long for the
// connection, again for the service discovery, and again for each state change of a service.
constexpr auto stepLimit = 15s;

} // namespace

// One connected printer: its controller, the service holding a writable
// characteristic, and that characteristic.
class KorviBleBridge::Link final : public KorviBleWriteTarget
{
public:
    // Declared before the service so that it is destroyed after it, members being destroyed in
    // reverse order.
    std::unique_ptr<QLowEnergyController> controller;
    std::unique_ptr<QLowEnergyService> service;
    QLowEnergyCharacteristic characteristic;

    // open sets the service and characteristic together at its very end, so a link whose opening
    // failed never counts as linked.
    bool linked() const
    {
        return controller && controller->state() != QLowEnergyController::UnconnectedState && service &&
               characteristic.isValid();
    }

    QCoro::Task<> write(QByteArray piece) override
    {
        if (!linked())
            throw KorviPrinterFailure(KorviPrinterFailureKind::connection,
                                      QStringLiteral("the Bluetooth LE printer is not connected"));
        // Writing without response is preferred where both kinds are offered. It completes as soon
        // as Qt has taken the piece, with no word from the printer, which is why the caller may
        // need pauses between pieces.
        if (characteristic.properties() & QLowEnergyCharacteristic::WriteNoResponse) {
            service->writeCharacteristic(characteristic, piece, QLowEnergyService::WriteWithoutResponse);
            co_return;
        }
        QLowEnergyService *target = service.get();
        service->writeCharacteristic(characteristic, piece, QLowEnergyService::WriteWithResponse);
        auto written = qCoro(target, &QLowEnergyService::characteristicWritten, stepLimit);
        // The timed wait yields an empty optional when the limit passes without the signal.
        if (!co_await std::move(written))
            throw KorviPrinterFailure(KorviPrinterFailureKind::timeout,
                                      QStringLiteral("the Bluetooth LE printer did not confirm a write"));
    }

    // Connects, discovers the services and keeps the first writable
    // characteristic; false when the printer has none or does not answer.
    QCoro::Task<bool> open(const KorviThermalPrinterRecord &printer)
    {
        QBluetoothDeviceInfo device(QBluetoothAddress(printer.address.value_or(QString())),
                                    printer.name.value_or(QString()), 0);
        device.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
        controller.reset(QLowEnergyController::createCentral(device));
        QLowEnergyController *c = controller.get();
        c->connectToDevice();
        auto connecting = qCoro(c, &QLowEnergyController::connected, stepLimit);
        if (!co_await std::move(connecting))
            co_return false;
        // The controller's service list is filled by this discovery, so it can be read only after
        // discoveryFinished.
        c->discoverServices();
        auto discovering = qCoro(c, &QLowEnergyController::discoveryFinished, stepLimit);
        if (!co_await std::move(discovering))
            co_return false;
        for (const QBluetoothUuid &uuid : c->services()) {
            // The candidate is owned by this loop pass: a service without a writable
            // characteristic is deleted before the next one is tried.
            std::unique_ptr<QLowEnergyService> candidate(c->createServiceObject(uuid));
            if (!candidate)
                continue;
            QLowEnergyService *s = candidate.get();
            // A service lists its characteristics only once its details are discovered.
            s->discoverDetails();
            // One state change is not enough, since the service first moves to discovering and
            // then to discovered. A timeout leaves only this inner loop, and the search goes on
            // with the next service.
            while (s->state() != QLowEnergyService::RemoteServiceDiscovered &&
                   s->state() != QLowEnergyService::InvalidService) {
                auto changed = qCoro(s, &QLowEnergyService::stateChanged, stepLimit);
                if (!co_await std::move(changed))
                    break;
            }
            for (const QLowEnergyCharacteristic &ch : s->characteristics()) {
                if (ch.properties() &
                    (QLowEnergyCharacteristic::Write | QLowEnergyCharacteristic::WriteNoResponse)) {
                    characteristic = ch;
                    // Moving the pointer hands over ownership but leaves the service object where
                    // it is, so the characteristic found on it stays usable.
                    service = std::move(candidate);
                    co_return true;
                }
            }
        }
        co_return false;
    }
};

KorviPrinterFailureKind KorviBleBridge::failureKindOf(QBluetoothDeviceDiscoveryAgent::Error error)
{
    // There is no default label, so a compiler that checks enum switches can point out a newly
    // added error. A location service that is off counts as a permission matter, like a missing
    // permission.
    switch (error) {
    case QBluetoothDeviceDiscoveryAgent::MissingPermissionsError:
    case QBluetoothDeviceDiscoveryAgent::LocationServiceTurnedOffError:
        return KorviPrinterFailureKind::permission;
    case QBluetoothDeviceDiscoveryAgent::PoweredOffError:
    case QBluetoothDeviceDiscoveryAgent::InputOutputError:
    case QBluetoothDeviceDiscoveryAgent::InvalidBluetoothAdapterError:
        return KorviPrinterFailureKind::connection;
    case QBluetoothDeviceDiscoveryAgent::UnsupportedPlatformError:
    case QBluetoothDeviceDiscoveryAgent::UnsupportedDiscoveryMethod:
        return KorviPrinterFailureKind::unavailable;
    case QBluetoothDeviceDiscoveryAgent::NoError:
    case QBluetoothDeviceDiscoveryAgent::UnknownError:
        break;
    }
    return KorviPrinterFailureKind::other;
}

KorviBleBridge::KorviBleBridge(korvi::platform::Scheduler &scheduler, QObject *parent)
    : KorviThermalPrinterBridge(parent)
    , m_scheduler(scheduler)
{}

KorviBleBridge::~KorviBleBridge() = default;

QCoro::Task<> KorviBleBridge::writeInPieces(KorviBleWriteTarget &target, QByteArray bytes, bool longData,
                                            korvi::platform::Scheduler &scheduler)
{
    // For 100 bytes the pieces are 47, 47 and 6, as mid() stops at the end of the array; long-data
    // mode then pauses three times, also after the last piece. Empty input writes nothing.
    for (qsizetype offset = 0; offset < bytes.size(); offset += pieceBytes) {
        auto writing = target.write(bytes.mid(offset, pieceBytes));
        co_await std::move(writing);
        if (longData) {
            auto waiting = korvi::thermal::pause(longDataPause, scheduler);
            co_await std::move(waiting);
        }
    }
}

QCoro::Task<> KorviBleBridge::startScan()
{
    // The agent is made on the first scan and kept, so its signals are connected once and a later
    // scan does not report each device twice.
    if (!m_agent) {
        m_agent = new QBluetoothDeviceDiscoveryAgent(this);
        m_agent->setLowEnergyDiscoveryTimeout(10000);
        QObject::connect(
            m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
            [this](const QBluetoothDeviceInfo &device) {
                if (!(device.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration))
                    return;
                const QString address = device.address().toString();
                // Discovery can report the same device repeatedly; the address decides whether it
                // is new, and a known one sends no signal.
                for (const KorviThermalPrinterRecord &known : std::as_const(m_found)) {
                    if (known.address == address)
                        return;
                }
                KorviThermalPrinterRecord record;
                record.name = device.name();
                record.type = KorviPrinterTransport::ble;
                record.address = address;
                // The contains test comes first because value() gives a null pointer for an
                // address without a link.
                record.connected = m_links.contains(address) && m_links.value(address)->linked();
                m_found.append(record);
                Q_EMIT printersChanged(m_found);
            });
        QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this,
                         [this](QBluetoothDeviceDiscoveryAgent::Error error) {
                             Q_EMIT scanFailed(failureKindOf(error), m_agent->errorString());
                         });
    }
    m_found.clear();
    m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    // The task ends once the scan has started; printers arrive later through printersChanged, each
    // time as the full list so far.
    co_return;
}

void KorviBleBridge::stopScan()
{
    if (m_agent && m_agent->isActive())
        m_agent->stop();
}

QCoro::Task<bool> KorviBleBridge::connectPrinter(KorviThermalPrinterRecord printer)
{
    const QString address = printer.address.value_or(QString()).trimmed();
    if (address.isEmpty() || QBluetoothAddress(address).isNull())
        co_return false;
    // The bridge may be destroyed while the link opens, so it is checked again before m_links is
    // touched. The link itself lives in this coroutine and goes with it.
    const QPointer<KorviBleBridge> self(this);
    auto link = std::make_shared<Link>();
    auto opening = link->open(printer);
    const bool linked = co_await std::move(opening);
    if (!self)
        co_return false;
    // A new link replaces an earlier one for the same address, while a failed attempt leaves the
    // earlier one in place.
    if (linked)
        m_links.insert(address, link);
    co_return linked;
}

QCoro::Task<> KorviBleBridge::disconnectPrinter(KorviThermalPrinterRecord printer)
{
    // take() also removes the entry, so a later sendRaw fails with a connection error until the
    // printer is connected again. An unknown address gives null and nothing happens.
    const std::shared_ptr<Link> link = m_links.take(printer.address.value_or(QString()).trimmed());
    if (link && link->controller)
        link->controller->disconnectFromDevice();
    co_return;
}

QCoro::Task<> KorviBleBridge::sendRaw(KorviThermalPrinterRecord printer, QByteArray bytes, bool longData)
{
    // This copy keeps the link alive through all the pieces, even if disconnectPrinter drops it
    // from the map meanwhile; writeInPieces holds only a reference.
    const std::shared_ptr<Link> link = m_links.value(printer.address.value_or(QString()).trimmed());
    if (!link || !link->linked())
        throw KorviPrinterFailure(KorviPrinterFailureKind::connection,
                                  QStringLiteral("the Bluetooth LE printer is not connected"));
    auto writing = writeInPieces(*link, std::move(bytes), longData, m_scheduler);
    co_await std::move(writing);
}
