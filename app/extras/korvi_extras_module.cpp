// The module data/extras.so: what only a few tasks need, with the libraries
// under it, kept out of the program's start (see korvi_extras.h).
#include "app/extras/korvi_extras.h"

#include "app/services/thermal/korvi_ble_bridge.h"

#include <QDir>
#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>

namespace {

using namespace korvi;

services::CatalogImportFileReading readCatalogImportFile(const QString &path, int maxRows)
{
    return services::CatalogImportFileReader::read(path, maxRows);
}

// A queue that takes raw ESC/POS only: one the program linked as a direct
// printer, or one the system runs without a driver (CUPS names its model
// "Local Raw Printer"), which would print a PDF's bytes as they are.
bool isThermalQueue(const QStringList &thermalQueues, const QString &printerName)
{
    if (printerName.isEmpty())
        return false;
    if (thermalQueues.contains(printerName.trimmed(), Qt::CaseInsensitive))
        return true;
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    return !info.isNull() && info.makeAndModel().trimmed().compare(QLatin1String("Local Raw Printer"),
                                                                   Qt::CaseInsensitive) == 0;
}

void printWithDialog(QWidget *parent, const QPageLayout &layout, const QString &jobName,
                     const QStringList &thermalQueues, std::function<void(QPagedPaintDevice &)> paint,
                     std::function<bool(const QString &path)> saveAsPdf,
                     std::function<void(extras::DialogPrint)> answer)
{
    const QList<QPrinterInfo> installed = QPrinterInfo::availablePrinters();
    if (installed.isEmpty()) {
        answer(extras::DialogPrint::notPrinted);
        return;
    }
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(jobName);
    printer->setPageLayout(layout);
    // A raw thermal queue is often the system's default: the dialog starts
    // on the first other printer, or on a PDF file when there is none, so
    // that Enter never sends a PDF to a receipt printer.
    if (isThermalQueue(thermalQueues, printer->printerName())) {
        const auto other = std::find_if(installed.cbegin(), installed.cend(), [&](const QPrinterInfo &info) {
            return !isThermalQueue(thermalQueues, info.printerName());
        });
        if (other != installed.cend()) {
            printer->setPrinterName(other->printerName());
        } else {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(
                QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                    .filePath(jobName + QStringLiteral(".pdf")));
        }
    }
    auto *dialog = new QPrintDialog(printer.get(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // Once answered, the dialog's destruction below must not answer again.
    auto answered = std::make_shared<bool>(false);
    auto once = [answer = std::move(answer), answered](extras::DialogPrint printed) {
        if (*answered)
            return;
        *answered = true;
        answer(printed);
    };
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [printer, layout, thermalQueues, paint = std::move(paint),
                      saveAsPdf = std::move(saveAsPdf), once](int result) {
                         if (result != QDialog::Accepted) {
                             once(extras::DialogPrint::notPrinted);
                             return;
                         }
                         const auto outcome = [](bool done) {
                             return done ? extras::DialogPrint::printed : extras::DialogPrint::notPrinted;
                         };
                         // "Print to File": the document's own PDF, not Qt's printer's.
                         if (printer->outputFormat() == QPrinter::PdfFormat &&
                             !printer->outputFileName().isEmpty() && saveAsPdf) {
                             once(outcome(saveAsPdf(printer->outputFileName())));
                             return;
                         }
                         if (isThermalQueue(thermalQueues, printer->printerName())) {
                             once(extras::DialogPrint::thermalQueue);
                             return;
                         }
                         // The same pages, whatever the dialog chose: the document's format wins.
                         printer->setFullPage(true);
                         printer->setPageLayout(layout);
                         paint(*printer);
                         once(outcome(printer->printerState() != QPrinter::Error &&
                                      printer->printerState() != QPrinter::Aborted));
                     });
    QObject::connect(dialog, &QObject::destroyed, [once] { once(extras::DialogPrint::notPrinted); });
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
                         [failed = listener.scanFailed](KorviPrinterFailureKind kind, const QString &detail) {
                             if (failed)
                                 failed(kind, detail);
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
