// Direct thermal printing from a ready document to the ESC/POS bytes.
// - "thermal_receipt_80mm": a 30-line sale receipt laid out as the 576-dot
//   strip, captured at one dot a pixel and encoded as raster commands for a
//   USB printer. Baseline: QImage::convertToFormat(Format_Mono) of an image
//   of the same size, the plainest way to make dots of a picture.
#include "bench_ratio.h"

#include "app/services/korvi_print_service.h"
#include "app/services/thermal/korvi_esc_pos_commands.h"
#include "app/services/thermal/korvi_thermal_document_widget.h"
#include "packages/korvi_mobile_design_system/korvi_fonts.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>

namespace {

// Makes the application on first use and keeps it for the whole process. Code that builds a widget
// must call this first.
QApplication &application()
{
    static QApplication *app = [] {
        // QApplication picks its platform plugin while it is constructed, so the variable must be
        // set before that; a value given from outside wins.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "korvi_bench_thermal_print";
        static char *argv[] = {name, nullptr};
        auto *made = new QApplication(argc, argv);
        // Done once here, so that neither step falls into a timed loop.
        korvi::design::KorviFonts::registerFonts();
        KorviPrintService::warmup();
        return made;
    }();
    return *app;
}

KorviPrintSettings settings()
{
    KorviPrintSettings::Fields fields;
    fields.paperSize = KorviPaperSize::thermal80;
    fields.pharmacyName = QStringLiteral("صيدلية النور");
    fields.phone = QStringLiteral("07701234567");
    fields.address = QStringLiteral("بغداد - الكرادة");
    return KorviPrintSettings(fields);
}

KorviPrintDocument receipt()
{
    QJsonArray items;
    // Each line is 2 x 1500 = 3000, so 30 lines give the 90000 used below for subtotal, total and
    // paid amount.
    for (int i = 1; i <= 30; ++i)
        items.append(QJsonObject{{"product_name_snapshot", QStringLiteral("أموكسيسيلين 500 ملغ %1").arg(i)},
                                 {"quantity", 2},
                                 {"unit_price_iqd", 1500},
                                 {"line_total_iqd", 3000}});
    const QJsonObject sale{{"sale_number", "KPH-2026-000731"},
                           {"sold_at", "2026-05-04T09:15:02"},
                           {"payment_method", "cash"},
                           {"subtotal_iqd", 90000},
                           {"discount_iqd", 0},
                           {"total_iqd", 90000},
                           {"paid_iqd", 90000},
                           {"items", items}};
    return KorviPrintService::saleReceiptDocument(sale, settings());
}

// Lays the receipt out once and caches its height, so the baseline image can match the strip. It
// builds a widget, so application() must have run.
int stripHeight()
{
    static const int height =
        KorviThermalDocumentWidget(receipt(), settings(), KorviPaperSize::thermal80).height();
    return height;
}

void monoBaseline(benchmark::State &state)
{
    application();
    QImage image(KorviThermalDocumentWidget::wideWidth, stripHeight(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        // Bars start at y = 0, 24, 48 and so on, each 12 rows of black followed by 12 of white, so
        // the conversion meets both colours.
        for (int y = 0; y < image.height(); y += 24)
            painter.fillRect(40, y, 400, 12, Qt::black);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(image.convertToFormat(QImage::Format_Mono));
}

void receiptSubject(benchmark::State &state)
{
    application();
    const KorviPrintDocument document = receipt();
    const KorviPrintSettings onPaper = settings();
    for (auto _ : state) {
        // Built anew in each iteration, so laying out the widget counts in the time, while making
        // the document and settings does not.
        const KorviThermalDocumentWidget view(document, onPaper, KorviPaperSize::thermal80);
        benchmark::DoNotOptimize(korvi::escpos::imageJob(view.render(1.0), KorviPrinterTransport::usb, true));
    }
}

// Initialising this constant registers the pair before main runs; the application is made later,
// when one of the two functions is first called.
const bool registered = [] {
    auto pair = korvi::bench::registerPair("thermal_receipt_80mm", monoBaseline, receiptSubject);
    pair.first->Unit(benchmark::kMillisecond);
    pair.second->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
