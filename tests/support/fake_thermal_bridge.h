#pragma once

#include "app/offline/one_shot_completion.h"
#include "app/services/thermal/korvi_thermal_printer_bridge.h"

#include <QCoro/QCoroSignal>

#include <exception>
#include <memory>

namespace korvi::test {

// A thermal printer bridge without hardware: it records every connect and
// every send, answers connects with `connectAnswer`, fails sends with
// `sendFailure` when set, and with `holdConnects` lets a connect wait until
// `releaseConnects()` (so a test can move a fake clock past its limit).
// A scan fails with `scanFailure` when set, and with `holdScans` waits
// until `releaseScans()` before it reports its list.
class FakeThermalBridge final : public KorviThermalPrinterBridge
{
public:
    struct Send
    {
        KorviThermalPrinterRecord printer;
        QByteArray bytes;
        bool longData = false;
    };

    QList<Send> sends;
    QList<KorviThermalPrinterRecord> connects;
    QList<KorviThermalPrinterRecord> printersToReport;
    bool connectAnswer = true;
    bool holdConnects = false;
    std::exception_ptr sendFailure;
    int scans = 0;
    QList<KorviThermalPrinterRecord> disconnects;
    std::exception_ptr scanFailure;
    bool holdScans = false;
    int stopScans = 0;

    void releaseConnects() { m_release->complete(); }
    void releaseScans() { m_releaseScans->complete(); }

    QByteArray allBytes() const
    {
        QByteArray all;
        for (const Send &send : sends)
            all.append(send.bytes);
        return all;
    }

    QCoro::Task<> startScan() override
    {
        ++scans;
        if (holdScans && !m_releaseScans->isCompleted()) {
            const std::shared_ptr<offline::OneShotCompletion> release = m_releaseScans;
            co_await qCoro(release.get(), &offline::OneShotCompletion::completed);
        }
        if (scanFailure)
            std::rethrow_exception(scanFailure);
        Q_EMIT printersChanged(printersToReport);
    }
    void stopScan() override { ++stopScans; }
    QCoro::Task<bool> connectPrinter(KorviThermalPrinterRecord printer) override
    {
        connects.append(printer);
        if (holdConnects && !m_release->isCompleted()) {
            const std::shared_ptr<offline::OneShotCompletion> release = m_release;
            co_await qCoro(release.get(), &offline::OneShotCompletion::completed);
        }
        co_return connectAnswer;
    }
    QCoro::Task<> disconnectPrinter(KorviThermalPrinterRecord printer) override
    {
        disconnects.append(printer);
        co_return;
    }
    QCoro::Task<> sendRaw(KorviThermalPrinterRecord printer, QByteArray bytes, bool longData) override
    {
        sends.append({std::move(printer), std::move(bytes), longData});
        if (sendFailure)
            std::rethrow_exception(sendFailure);
        co_return;
    }

private:
    std::shared_ptr<offline::OneShotCompletion> m_release = std::make_shared<offline::OneShotCompletion>();
    std::shared_ptr<offline::OneShotCompletion> m_releaseScans = std::make_shared<offline::OneShotCompletion>();
};

} // namespace korvi::test
