#pragma once

// The parts of the program that need big libraries only a few tasks use:
// the catalogue import reader (QuaZip and Qt's compatibility module under
// it), the system print dialog (Qt Print Support) and Bluetooth LE printers
// (Qt Bluetooth). They live in the module data/extras.so beside the
// program, loaded the first time one of them is used, so a start maps none
// of those libraries. Everything crosses as Qt and standard types; no
// QObject of the module is handed out, since the module has its own copy of
// the classes it is built from.

#include "app/services/catalog_import/catalog_import_file_reader.h"
#include "app/services/thermal/korvi_thermal_printer_bridge.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QPageLayout;
class QPagedPaintDevice;
class QWidget;

namespace korvi::platform {
class Scheduler;
}

namespace korvi::extras {

// A Bluetooth LE printer bridge's calls; its lists and scan failures come
// through the callbacks given when it was opened, on the interface thread.
class BluetoothPrinters
{
public:
    virtual ~BluetoothPrinters() = default;
    virtual QCoro::Task<> startScan() = 0;
    virtual void stopScan() = 0;
    virtual QCoro::Task<bool> connectPrinter(KorviThermalPrinterRecord printer) = 0;
    virtual QCoro::Task<> disconnectPrinter(KorviThermalPrinterRecord printer) = 0;
    virtual QCoro::Task<> sendRaw(KorviThermalPrinterRecord printer, QByteArray bytes, bool longData) = 0;
};

struct BluetoothListener
{
    std::function<void(const QList<KorviThermalPrinterRecord> &)> printersChanged;
    std::function<void(KorviPrinterFailureKind, const QString &)> scanFailed;
};

enum class DialogPrint {
    printed,
    notPrinted,
    // The user chose one of the thermal queues; nothing was sent.
    thermalQueue,
};

struct Extras
{
    // CatalogImportFileReader::read: never throws.
    services::CatalogImportFileReading (*readCatalogImportFile)(const QString &path, int maxRows) = nullptr;
    // The system print dialog, window-modal over `parent` (application-
    // modal without one). Once the user accepts, `paint` draws the pages on
    // the chosen printer set to `layout`. `answer` is called once: whether
    // the pages went to the printer; not when no printer is installed,
    // the dialog was cancelled or went with its window. The queues named in
    // `thermalQueues` take raw ESC/POS only: the dialog starts on another
    // printer, and choosing one of them answers `thermalQueue` unprinted.
    // When the user chose to print to a PDF file, `saveAsPdf` writes the
    // program's own PDF there instead (with its text mapping and its
    // information entries, which Qt's printer would leave out); it answers
    // whether the file was written.
    void (*printWithDialog)(QWidget *parent, const QPageLayout &layout, const QString &jobName,
                            const QStringList &thermalQueues, std::function<void(QPagedPaintDevice &)> paint,
                            std::function<bool(const QString &path)> saveAsPdf,
                            std::function<void(DialogPrint)> answer) = nullptr;
    // Bluetooth LE printers through Qt Bluetooth; writes are paced on
    // `scheduler`, which must outlive the answer.
    std::unique_ptr<BluetoothPrinters> (*openBluetoothPrinters)(platform::Scheduler &scheduler,
                                                                BluetoothListener listener) = nullptr;
};

// Bumped whenever Extras changes, so a module left from another build is
// refused rather than called wrongly.
inline constexpr int kExtrasVersion = 4;

// Loads data/extras.so beside the program on the first call (any thread);
// throws std::runtime_error with an Arabic sentence for the user when it is
// missing, damaged or from another build.
const Extras &extras();

} // namespace korvi::extras

// The module's one export: its table when `version` is the one it was built
// with, else null.
using KorviExtrasEntry = const korvi::extras::Extras *(*)(int version);
inline constexpr const char kKorviExtrasEntrySymbol[] = "korvi_extras";
