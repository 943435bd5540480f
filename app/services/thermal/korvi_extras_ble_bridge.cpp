/*
 * Forwards printer calls to a Bluetooth object that is opened at the first call needing it, and
 * turns that object's callbacks into this bridge's signals. Scanning, connecting and sending open
 * it through printers(); stopping and disconnecting do nothing while it is absent. Once opened, it
 * stays until the bridge is destroyed.
 */
#include "korvi_extras_ble_bridge.h"

#include "app/extras/korvi_extras.h"

#include <QPointer>

// Keeps a reference to the scheduler for the later opening, so the scheduler must outlive the
// bridge.
KorviExtrasBleBridge::KorviExtrasBleBridge(korvi::platform::Scheduler &scheduler, QObject *parent)
    : KorviThermalPrinterBridge(parent)
    , m_scheduler(scheduler)
{}

// Defined here because deleting through the unique_ptr needs the complete BluetoothPrinters type,
// which the header only declares.
KorviExtrasBleBridge::~KorviExtrasBleBridge() = default;

korvi::extras::BluetoothPrinters &KorviExtrasBleBridge::printers()
{
    if (!m_printers) {
        // The module's bridge dies with this one, so the callbacks never
        // outlive it; the guard covers a call queued during its teardown.
        QPointer<KorviExtrasBleBridge> self(this);
        // If opening throws, m_printers stays empty and the next call tries again.
        m_printers = korvi::extras::extras().openBluetoothPrinters(
            m_scheduler, {
                             .printersChanged =
                                 [self](const QList<KorviThermalPrinterRecord> &printers) {
                                     if (self)
                                         Q_EMIT self->printersChanged(printers);
                                 },
                             .scanFailed =
                                 [self](KorviPrinterFailureKind kind, const QString &detail) {
                                     if (self)
                                         Q_EMIT self->scanFailed(kind, detail);
                                 },
                         });
    }
    return *m_printers;
}

QCoro::Task<> KorviExtrasBleBridge::startScan()
{
    // Opening happens inside the coroutine, so its exception reaches the caller on awaiting the
    // task.
    auto starting = printers().startScan();
    co_await std::move(starting);
}

void KorviExtrasBleBridge::stopScan()
{
    // Nothing scans before the module is loaded.
    if (m_printers)
        m_printers->stopScan();
}

QCoro::Task<bool> KorviExtrasBleBridge::connectPrinter(KorviThermalPrinterRecord printer)
{
    auto connecting = printers().connectPrinter(std::move(printer));
    co_return co_await std::move(connecting);
}

QCoro::Task<> KorviExtrasBleBridge::disconnectPrinter(KorviThermalPrinterRecord printer)
{
    // A printer was never linked before the module was loaded.
    if (!m_printers)
        co_return;
    auto disconnecting = m_printers->disconnectPrinter(std::move(printer));
    co_await std::move(disconnecting);
}

QCoro::Task<> KorviExtrasBleBridge::sendRaw(KorviThermalPrinterRecord printer, QByteArray bytes,
                                            bool longData)
{
    auto sending = printers().sendRaw(std::move(printer), std::move(bytes), longData);
    co_await std::move(sending);
}
