// The module data/extras.so: what only a few tasks need, with the libraries
// under it, kept out of the program's start (see korvi_extras.h).
#include "app/extras/korvi_extras.h"

#include "app/services/thermal/korvi_ble_bridge.h"

#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>

namespace {

using namespace korvi;

services::CatalogImportFileReading readCatalogImportFile(const QString &path, int maxRows)
{
    return services::CatalogImportFileReader::read(path, maxRows);
}

void printWithDialog(QWidget *parent, const QPageLayout &layout, const QString &jobName,
                     std::function<void(QPagedPaintDevice &)> paint,
                     std::function<bool(const QString &path)> saveAsPdf, std::function<void(bool)> answer)
{
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        answer(false);
        return;
    }
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(jobName);
    printer->setPageLayout(layout);
    auto *dialog = new QPrintDialog(printer.get(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // Once answered, the dialog's destruction below must not answer again.
    auto answered = std::make_shared<bool>(false);
    auto once = [answer = std::move(answer), answered](bool printed) {
        if (*answered)
            return;
        *answered = true;
        answer(printed);
    };
    QObject::connect(
        dialog, &QDialog::finished, dialog,
        [printer, layout, paint = std::move(paint), saveAsPdf = std::move(saveAsPdf), once](int result) {
            if (result != QDialog::Accepted) {
                once(false);
                return;
            }
            // "Print to File": the document's own PDF, not Qt's printer's.
            if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty() &&
                saveAsPdf) {
                once(saveAsPdf(printer->outputFileName()));
                return;
            }
            // The same pages, whatever the dialog chose: the document's format wins.
            printer->setFullPage(true);
            printer->setPageLayout(layout);
            paint(*printer);
            once(printer->printerState() != QPrinter::Error && printer->printerState() != QPrinter::Aborted);
        });
    QObject::connect(dialog, &QObject::destroyed, [once] { once(false); });
    dialog->open();
}

// The module's own bridge behind the plain interface: its signals become
// the listener's calls.
class BluetoothPrinters final : public extras::BluetoothPrinters
{
public:
    BluetoothPrinters(platform::Scheduler &scheduler, extras::BluetoothListener listener)
        : m_bridge(scheduler)
    {
        QObject::connect(
            &m_bridge, &KorviThermalPrinterBridge::printersChanged, &m_bridge,
            [changed = listener.printersChanged](const QList<KorviThermalPrinterRecord> &printers) {
                if (changed)
                    changed(printers);
            });
        QObject::connect(&m_bridge, &KorviThermalPrinterBridge::scanFailed, &m_bridge,
                         [failed = listener.scanFailed](const QString &message) {
                             if (failed)
                                 failed(message);
                         });
    }

    QCoro::Task<> startScan() override { return m_bridge.startScan(); }
    void stopScan() override { m_bridge.stopScan(); }
    QCoro::Task<bool> connectPrinter(KorviThermalPrinterRecord printer) override
    {
        return m_bridge.connectPrinter(std::move(printer));
    }
    QCoro::Task<> disconnectPrinter(KorviThermalPrinterRecord printer) override
    {
        return m_bridge.disconnectPrinter(std::move(printer));
    }
    QCoro::Task<> sendRaw(KorviThermalPrinterRecord printer, QByteArray bytes, bool longData) override
    {
        return m_bridge.sendRaw(std::move(printer), std::move(bytes), longData);
    }

private:
    KorviBleBridge m_bridge;
};

std::unique_ptr<extras::BluetoothPrinters> openBluetoothPrinters(platform::Scheduler &scheduler,
                                                                 extras::BluetoothListener listener)
{
    return std::make_unique<BluetoothPrinters>(scheduler, std::move(listener));
}

} // namespace

extern "C" Q_DECL_EXPORT const korvi::extras::Extras *korvi_extras(int version)
{
    static const korvi::extras::Extras table{
        .readCatalogImportFile = &readCatalogImportFile,
        .printWithDialog = &printWithDialog,
        .openBluetoothPrinters = &openBluetoothPrinters,
    };
    return version == korvi::extras::kExtrasVersion ? &table : nullptr;
}
