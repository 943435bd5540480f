#pragma once

#include "app/services/korvi_print_routes.h"
#include "app/services/thermal/korvi_thermal_printer_adapter.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QSet>

#include <memory>

namespace korvi::platform {
class Scheduler;
}

// Prints on ESC/POS thermal printers without the system print dialog:
// documents as raster images of the thermal document view, the drawer
// pulse, feed and cut, and a test page. One instance serves the process
// (shared()); the printers it linked stay linked in memory only, so after a
// restart the first print connects again, or fails when reconnection is off.
class KorviEscPosPrinterService final : public KorviDirectPrintRoute
{
public:
    // The process's service over the system bridge and timers, made at the
    // first call.
    static KorviEscPosPrinterService &shared();
    // Puts a new shared service over `bridge` in place (tests: a fake bridge
    // and a fake scheduler, which must outlive it); the old one is kept
    // alive, since a print may still run on it.
    static KorviEscPosPrinterService &installShared(std::unique_ptr<KorviThermalPrinterBridge> bridge,
                                                    korvi::platform::Scheduler &scheduler);

    KorviEscPosPrinterService(std::unique_ptr<KorviThermalPrinterBridge> bridge,
                              korvi::platform::Scheduler &scheduler);
    ~KorviEscPosPrinterService() override;

    // The device lists (devicesChanged) and scan errors (devicesFailed).
    ThermalPrinterAdapter &devicesStream() const { return *m_adapter; }
    bool isLinked(const KorviPrinterDescriptor &printer) const;

    QCoro::Task<> startScan();
    void stopScan();
    QCoro::Task<bool> connect(KorviPrinterDescriptor printer);
    QCoro::Task<> disconnect(KorviPrinterDescriptor printer);

    QCoro::Task<> printDocument(QPointer<QObject> screen, KorviPrintDocument document,
                                KorviPrintSettings settings, bool cashSale) override;
    QCoro::Task<> openCashDrawer(KorviPrintSettings settings);
    QCoro::Task<> cutPaper(KorviPrintSettings settings);
    QCoro::Task<> printTest(QPointer<QObject> screen, KorviPrintSettings settings);

    // The test page at `now`.
    static KorviPrintDocument testDocument(const KorviPrintSettings &settings, const QDateTime &now);

    static QString directOffText();
    static QString notConnectedText();
    static QString screenClosedText();
    static QString noDefaultPrinterText();

private:
    // The default printer, connected first when it is not linked and
    // reconnection is on.
    QCoro::Task<KorviPrinterDescriptor> connectedPrinter(KorviPrintSettings settings);

    std::unique_ptr<ThermalPrinterAdapter> m_adapter;
    QSet<QString> m_linked;
};
