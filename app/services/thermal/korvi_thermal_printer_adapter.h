#pragma once

#include "app/services/korvi_print_enums.h"
#include "app/services/thermal/korvi_printer_device.h"
#include "app/services/thermal/korvi_thermal_printer_bridge.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

namespace korvi::platform {
class Scheduler;
}
class KorviThermalDocumentWidget;

// A thin adapter over the bridge: turns its records into descriptors and
// back, remembers every record it saw, and puts the time limits on the
// bridge's calls (on the scheduler, so tests move time).
class ThermalPrinterAdapter final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds connectLimit{15000};
    static constexpr std::chrono::milliseconds rawLimit{20000};
    static constexpr std::chrono::milliseconds printLimit{60000};
    // Above this many bytes a raw send goes in long-data mode.
    static constexpr qsizetype shortDataMost = 512;

    ThermalPrinterAdapter(std::unique_ptr<KorviThermalPrinterBridge> bridge,
                          korvi::platform::Scheduler &scheduler, QObject *parent = nullptr);
    ~ThermalPrinterAdapter() override;

    KorviThermalPrinterBridge &bridge() const { return *m_bridge; }

    // The name trimmed ("طابعة حرارية" when blank), the transport by type,
    // the ids unchanged.
    static KorviPrinterDescriptor descriptorFromNative(const KorviThermalPrinterRecord &record);
    // The record last stored for the descriptor's fingerprint, else one
    // made from the descriptor, so a saved default printer is usable after
    // a restart without scanning.
    KorviThermalPrinterRecord native(const KorviPrinterDescriptor &descriptor) const;

    QCoro::Task<> startScan();
    void stopScan();
    QCoro::Task<bool> connect(KorviPrinterDescriptor descriptor);
    QCoro::Task<> disconnect(KorviPrinterDescriptor descriptor);
    QCoro::Task<> printRaw(KorviPrinterDescriptor descriptor, QByteArray bytes);
    // Captures the view at one dot a pixel, converts it to raster commands
    // for the printer's transport and sends them in long-data mode.
    QCoro::Task<> printWidget(QPointer<QObject> screen, bool cutAfterPrint, KorviPaperSize paper,
                              KorviPrinterDescriptor descriptor,
                              std::shared_ptr<const KorviThermalDocumentWidget> view);

Q_SIGNALS:
    void devicesChanged(const QList<KorviPrinterDevice> &devices);
    void devicesFailed(KorviPrinterFailureKind kind, const QString &detail);

private:
    void onPrinters(const QList<KorviThermalPrinterRecord> &printers);

    std::unique_ptr<KorviThermalPrinterBridge> m_bridge;
    korvi::platform::Scheduler &m_scheduler;
    QHash<QString, KorviThermalPrinterRecord> m_records;
    bool m_subscribed = false;
};
