/*
 * Checks direct thermal printing from the document down to the bytes that reach a printer. A Rig
 * joins the real KorviEscPosPrinterService to a fake bridge and a fake clock; tests print through
 * the service, or through a KorviPrintDispatcher above it, and then read what the bridge recorded.
 * decodeEscPos turns those bytes back into an image, which is measured row by row and read for its
 * bar code with zbarimg. Other slots look at the widget's layout alone, or at the cases where
 * nothing may be sent: refusals, a closed screen and a connection that takes too long.
 */
#include "app/services/korvi_esc_pos_exception.h"
#include "app/services/korvi_print_dispatcher.h"
#include "app/services/korvi_print_exception.h"
#include "app/services/korvi_print_service.h"
#include "app/services/korvi_printer_timeout_exception.h"
#include "app/services/thermal/korvi_esc_pos_commands.h"
#include "app/services/thermal/korvi_esc_pos_printer_service.h"
#include "app/services/thermal/korvi_thermal_document_widget.h"
#include "platform/scheduler.h"
#include "task_outcome.h"
#include "tests/support/escpos_decoder.h"
#include "tests/support/fake_print_routes.h"
#include "tests/support/fake_thermal_bridge.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

// Qt Test stores table columns as metatypes, so these types must be declared before a slot uses
// them in addColumn or QFETCH. The macro has to stand outside the namespaces.
Q_DECLARE_METATYPE(KorviPrintSettings)
Q_DECLARE_METATYPE(KorviPaperSize)
Q_DECLARE_METATYPE(KorviReceiptBarcodePosition)
Q_DECLARE_METATYPE(KorviCashDrawerPin)

using namespace korvi::test;
using namespace std::chrono_literals;

namespace {

const KorviPrinterDescriptor usbPrinter(QStringLiteral("XP-80"), KorviPrinterTransport::usb,
                                        QStringLiteral("/dev/usb/lp0"), QStringLiteral("0416"),
                                        QStringLiteral("5011"));
const KorviPrinterDescriptor blePrinter(QStringLiteral("MTP-II"), KorviPrinterTransport::ble,
                                        QStringLiteral("66:22:B3:10:4F:01"));

// Fields not set here keep their defaults, and tests lean on some of them: the logo is shown, the
// paper is cut after a print, and a printer that is not linked is connected on demand.
KorviPrintSettings directSettings(KorviPaperSize paper, const KorviPrinterDescriptor &printer = usbPrinter)
{
    KorviPrintSettings::Fields fields;
    fields.paperSize = paper;
    fields.directPrintEnabled = true;
    fields.defaultPrinter = printer;
    fields.pharmacyName = QStringLiteral("صيدلية النور");
    fields.phone = QStringLiteral("07701234567");
    fields.address = QStringLiteral("بغداد - الكرادة");
    return KorviPrintSettings(fields);
}

// Works on a copy of the fields, so the settings passed in stay as they are and one base can serve
// several rows of a table.
KorviPrintSettings withFields(const KorviPrintSettings &settings,
                              const std::function<void(KorviPrintSettings::Fields &)> &change)
{
    KorviPrintSettings::Fields fields = settings.fields();
    change(fields);
    return KorviPrintSettings(fields);
}

QJsonObject saleOf(int lines, const QString &number = QStringLiteral("KPH-2026-000731"),
                   const QString &method = QStringLiteral("cash"))
{
    QJsonArray items;
    qint64 total = 0;
    for (int i = 0; i < lines; ++i) {
        // Prices rise by 250 per line, so lines can be told apart. With a quantity of 2, two lines
        // give 2 * 1000 + 2 * 1250 = 4500 as subtotal, total and paid amount.
        const qint64 price = 1000 + 250 * i;
        total += price * 2;
        items.append(QJsonObject{{"product_name_snapshot", QStringLiteral("دواء رقم %1").arg(i + 1)},
                                 {"quantity", 2},
                                 {"unit_price_iqd", price},
                                 {"line_total_iqd", price * 2}});
    }
    return QJsonObject{{"sale_number", number},    {"sold_at", "2026-05-04T09:15:02"},
                       {"payment_method", method}, {"subtotal_iqd", total},
                       {"discount_iqd", 0},        {"total_iqd", total},
                       {"paid_iqd", total},        {"items", items}};
}

// A sale of boxes of thirty: each quantity reads "1 علبة" over its base
// count "الأساس: 30".
QJsonObject saleOfBoxes(int lines)
{
    QJsonObject sale = saleOf(lines);
    QJsonArray items = sale.value(QStringLiteral("items")).toArray();
    for (qsizetype i = 0; i < items.size(); ++i) {
        // toObject returns a copy, so the changed item has to be put back into the array, and the
        // array into the sale.
        QJsonObject item = items[i].toObject();
        item.insert(QStringLiteral("quantity"), 1);
        item.insert(QStringLiteral("unit_name_snapshot"), QStringLiteral("علبة"));
        item.insert(QStringLiteral("factor_to_base_snapshot"), 30);
        item.insert(QStringLiteral("line_total_iqd"), item.value(QStringLiteral("unit_price_iqd")));
        items[i] = item;
    }
    sale.insert(QStringLiteral("items"), items);
    return sale;
}

bool isDot(const QImage &image, int x, int y)
{
    // The same limit that rasterPacksDarkPixelsMsbFirst pins for the raster: grey 127 is a dot,
    // 128 is not.
    return qGray(image.pixel(x, y)) < 128;
}

// A line of print: a run of rows with dots, where up to two blank rows (the
// dots of Arabic letters) stay inside the line.
struct InkLine
{
    // The four edges are inclusive, hence the + 1 in width and height.
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    int dots = 0;

    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    // The share of the line's box that is covered by dots, from 0 to 1: solid black gives 1, thin
    // strokes much less.
    double density() const { return double(dots) / (width() * height()); }
};

// Looks at the rows from fromRow up to, but not including, toRow. With dots in rows 10, 11, 14 and
// 18, rows 10 to 14 make one line, as two blank rows lie inside it, and row 18 starts another
// after three.
QList<InkLine> inkLines(const QImage &image, int fromRow, int toRow)
{
    QList<InkLine> lines;
    // Starts above the limit of two, so the first row with dots opens a line.
    int blank = 3;
    for (int y = fromRow; y < toRow; ++y) {
        int dots = 0;
        // Start values that any dot replaces: left falls from the image's width, right rises from
        // -1.
        int left = image.width();
        int right = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (isDot(image, x, y)) {
                ++dots;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (dots == 0) {
            ++blank;
            continue;
        }
        if (blank > 2 || lines.isEmpty())
            lines.append({y, y, left, right, 0});
        InkLine &line = lines.last();
        // Blank rows bridged on the way count in the line's height, as only the bottom moves.
        line.bottom = y;
        line.left = std::min(line.left, left);
        line.right = std::max(line.right, right);
        line.dots += dots;
        blank = 0;
    }
    return lines;
}

// The first row printed across nine tenths of the image: the divider under
// the pharmacy's header.
int firstDividerRow(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        int dots = 0;
        for (int x = 0; x < image.width(); ++x)
            dots += isDot(image, x, y) ? 1 : 0;
        // At 576 dots the row needs more than 518, at 384 more than 345; a line of text stays well
        // below. Without such a row the result is -1, which callers have to check.
        if (dots > image.width() * 9 / 10)
            return y;
    }
    return -1;
}

// A plain table and not a receipt. It carries bar code data all the same, so a test can show that
// such a document prints none. With no rows, the section has only its empty message to show.
KorviPrintDocument tableDocument(int rows)
{
    KorviPrintDocument document;
    document.title = QStringLiteral("تقرير المخزون");
    KorviPrintSection section;
    section.title = QStringLiteral("المواد");
    section.headers = {QStringLiteral("المادة"), QStringLiteral("الكمية")};
    for (int i = 0; i < rows; ++i)
        section.rows.append({QStringLiteral("مادة %1").arg(i + 1), QString::number(i + 3)});
    section.emptyMessage = QStringLiteral("لا توجد مواد.");
    document.sections = {section};
    document.barcodeData = QStringLiteral("INV-1");
    return document;
}

// The decoded texts, one for each code found, read by the external program zbarimg from a
// temporary PNG. The list is empty when nothing can be read, and also when the image cannot be
// saved or the program cannot be started.
QStringList barcodesIn(const QImage &image)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("raster.png"));
    if (!image.save(path))
        return {};
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), path});
    zbar.waitForFinished(60000);
    return QString::fromUtf8(zbar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void saveRaster(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("KORVI_SCREENSHOTS");
    // Rasters are kept for a person to look at only when the variable names a folder; a usual run
    // writes nothing.
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Gives the message only when the error is of type E. No error and an error of another type give
// texts of their own, so one comparison with the expected message checks the type as well.
template<typename E> QString messageOf(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("<no error>");
    try {
        std::rethrow_exception(error);
    } catch (const E &e) {
        return e.message();
    } catch (...) {
        return QStringLiteral("<other error>");
    }
}

// A service over a fake bridge and a fake clock, with a screen to print from.
struct Rig
{
    // The order of the members matters: the scheduler refers to the clock and the service to the
    // scheduler, and destruction runs backwards, so each goes before what it uses.
    korvi::platform::FakeClock clock;
    korvi::platform::FakeScheduler scheduler{clock};
    // Looks into the fake that the service owns, so it is good for as long as the service is.
    FakeThermalBridge *bridge = nullptr;
    std::unique_ptr<KorviEscPosPrinterService> service;
    QObject screen;

    Rig()
    {
        auto fake = std::make_unique<FakeThermalBridge>();
        bridge = fake.get();
        service = std::make_unique<KorviEscPosPrinterService>(std::move(fake), scheduler);
    }
};

} // namespace

class TstThermalPrint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandBytes_data();
    void commandBytes();
    void rasterPacksDarkPixelsMsbFirst();
    void rasterOfAReceipt_data();
    void rasterOfAReceipt();
    void headerAndColumnsPrintWhole_data();
    void headerAndColumnsPrintWhole();
    void usbBandsStayWellFormedPastTheRowLimit();
    void rawSendsAreLongPast512Bytes_data();
    void rawSendsAreLongPast512Bytes();
    void oneReceiptSectionMakesTheWholeDocumentAReceipt();
    void cardsAreNumberedOnlyWithSeveralRows();
    void barcodeShowsOnlyOnAReceiptWithText_data();
    void barcodeShowsOnlyOnAReceiptWithText();
    void refusals_data();
    void refusals();
    void aClosedScreenIsRefused();
    void drawerPulsesOnlyForCashWithTheOption_data();
    void drawerPulsesOnlyForCashWithTheOption();
    void aConnectPastItsLimitTimesOut();
    void connectedPrintersStayLinked();
};

void TstThermalPrint::commandBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");
    // The two drawer commands differ only in their third byte, 30 for pin 2 and 31 for pin 5.
    QTest::newRow("drawer pin 2") << korvi::escpos::cashDrawer(KorviCashDrawerPin::pin2)
                                  << QByteArray::fromHex("1b70303330");
    QTest::newRow("drawer pin 5") << korvi::escpos::cashDrawer(KorviCashDrawerPin::pin5)
                                  << QByteArray::fromHex("1b70313330");
    QTest::newRow("feed and cut") << korvi::escpos::feedAndCut()
                                  << QByteArray::fromHex("1b64030a0a0a0a0a1d5630");
    // This is the feed-and-cut command without its first three bytes: five line feeds and the cut,
    // 8 bytes instead of 11.
    QTest::newRow("cut after print") << korvi::escpos::cutAfterPrint()
                                     << QByteArray::fromHex("0a0a0a0a0a1d5630");
}

void TstThermalPrint::commandBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    // Compared as spaced hex, so that a failure shows bytes that can be read.
    QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
}

void TstThermalPrint::rasterPacksDarkPixelsMsbFirst()
{
    // 10 pixels wide: padded with white to two bytes a row.
    QImage image(10, 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(0, 0, qRgb(0, 0, 0));
    image.setPixel(9, 0, qRgb(127, 127, 127)); // grey 127: a dot
    image.setPixel(1, 1, qRgb(128, 128, 128)); // grey 128: no dot
    image.setPixel(7, 1, qRgb(20, 20, 20));
    const korvi::escpos::MonoRaster raster = korvi::escpos::toMonoRaster(image);
    QCOMPARE(raster.bytesPerRow, 2);
    QCOMPARE(raster.rows, 2);
    // The leftmost pixel is the highest bit. In row 0, pixel 0 gives 80 and pixel 9, the second of
    // the next byte, gives 40. In row 1 only pixel 7 counts, the lowest bit of its byte: 01, then
    // 00.
    QCOMPARE(raster.bits.toHex(' '), QByteArray("80 40 01 00"));
    // The flag adds the three bytes 1b 61 31 in front. The four bytes before the pixels are the
    // bytes per row and the number of rows, low byte first: 02 00 and 02 00.
    QCOMPARE(korvi::escpos::rasterCommand(raster, 0, 2, true).toHex(' '),
             QByteArray("1b 61 31 1c 2e 1d 76 30 00 02 00 02 00 80 40 01 00"));
    // A band may start inside the raster: from row 1, one row long, it carries just the bytes 01
    // 00.
    QCOMPARE(korvi::escpos::rasterCommand(raster, 1, 1, false).toHex(' '),
             QByteArray("1c 2e 1d 76 30 00 02 00 01 00 01 00"));
}

void TstThermalPrint::rasterOfAReceipt_data()
{
    QTest::addColumn<KorviPaperSize>("paper");
    QTest::addColumn<bool>("ble");
    QTest::addColumn<int>("bytesPerRow");
    // 72 bytes a row are 576 dots and 48 are 384. A4 has no thermal width of its own and takes
    // that of 80 mm paper.
    QTest::newRow("80 mm, USB") << KorviPaperSize::thermal80 << false << 72;
    QTest::newRow("A4 prints at 80 mm") << KorviPaperSize::a4 << false << 72;
    QTest::newRow("58 mm, USB") << KorviPaperSize::thermal58 << false << 48;
    QTest::newRow("80 mm, Bluetooth LE") << KorviPaperSize::thermal80 << true << 72;
    QTest::newRow("58 mm, Bluetooth LE") << KorviPaperSize::thermal58 << true << 48;
}

void TstThermalPrint::rasterOfAReceipt()
{
    QFETCH(KorviPaperSize, paper);
    QFETCH(bool, ble);
    QFETCH(int, bytesPerRow);
    Rig rig;
    rig.bridge->connectAnswer = true;
    const KorviPrintSettings settings = directSettings(paper, ble ? blePrinter : usbPrinter);
    KorviPrintDocument receipt = KorviPrintService::saleReceiptDocument(saleOf(30), settings);
    const auto printed = outcomeOf(rig.service->printDocument(&rig.screen, receipt, settings, false));
    QVERIFY2(!printed.error, qPrintable(messageOf<KorviEscPosException>(printed.error)));

    QCOMPARE(rig.bridge->connects.size(), 1);
    // Over Bluetooth LE the cut is a send of its own after the image; over USB it ends the single
    // send.
    if (ble) {
        QCOMPARE(rig.bridge->sends.size(), 2);
        QCOMPARE(rig.bridge->sends[1].bytes, korvi::escpos::cutAfterPrint());
    } else {
        QCOMPARE(rig.bridge->sends.size(), 1);
        QVERIFY(rig.bridge->sends[0].bytes.endsWith(korvi::escpos::cutAfterPrint()));
    }
    // A document's sends are marked long whatever their size, even the cut of 8 bytes. Raw
    // commands go by their length, as rawSendsAreLongPast512Bytes shows.
    for (const FakeThermalBridge::Send &send : rig.bridge->sends)
        QVERIFY(send.longData);

    const EscPosStream stream = decodeEscPos(rig.bridge->allBytes());
    QVERIFY(stream.wellFormed);
    QCOMPARE(stream.bytesPerRow, bytesPerRow);
    QCOMPARE(stream.image.width(), bytesPerRow * 8);
    // The centring command belongs before the first band alone; repeated before later ones it
    // would count here.
    QCOMPARE(stream.centreCommands, 1);
    QCOMPARE(stream.centredBands, QList<int>{0});
    QCOMPARE(stream.cuts, 1);
    const int rows = stream.image.height();
    QVERIFY(rows > 1200); // thirty lines and the totals
    if (ble) {
        // The image goes out in bands of 30 rows for Bluetooth LE and 1024 for USB, and the last
        // band may be shorter. An image of 1300 rows makes 44 bands or 2.
        QCOMPARE(stream.bandRows.size(), qsizetype(std::ceil(rows / 30.0)));
        QCOMPARE(stream.bandRows.first(), 30);
    } else {
        QCOMPARE(stream.bandRows.size(), qsizetype(std::ceil(rows / 1024.0)));
    }
    // The same document laid out without a printer gives the expected height, so no row may be
    // lost at the end or added on the way. The copied settings and the paper argument name the
    // same size.
    const KorviThermalDocumentWidget view(receipt, settings.copyWith({.paperSize = paper}), paper);
    QCOMPARE(rows, view.height());
    QCOMPARE(barcodesIn(stream.image), QStringList{QStringLiteral("KPH-2026-000731")});
    if (!ble)
        saveRaster(stream.image,
                   QStringLiteral("thermal_receipt_%1").arg(bytesPerRow == 72 ? "80mm" : "58mm"));
}

void TstThermalPrint::headerAndColumnsPrintWhole_data()
{
    QTest::addColumn<KorviPaperSize>("paper");
    QTest::addColumn<int>("logoDots");
    QTest::addColumn<QString>("symbol");
    // The second column is the logo's expected height in dots, smaller on the narrower paper.
    QTest::newRow("80 mm") << KorviPaperSize::thermal80 << 42 << QString();
    QTest::newRow("58 mm") << KorviPaperSize::thermal58 << 34 << QString();
    // A long currency symbol of the pharmacy's own wraps under its amount.
    QTest::newRow("58 mm, long symbol")
        << KorviPaperSize::thermal58 << 34 << QStringLiteral("دينار عراقي جديد");
}

// What the head makes of a thirty-line receipt: the logo, the pharmacy's
// name, phone and address each print as a whole line of dots, no column's
// text is drawn smaller to fit, and the bar code still reads.
void TstThermalPrint::headerAndColumnsPrintWhole()
{
    QFETCH(KorviPaperSize, paper);
    QFETCH(int, logoDots);
    QFETCH(QString, symbol);
    Rig rig;
    const KorviPrintSettings settings = withFields(directSettings(paper), [&](KorviPrintSettings::Fields &f) {
        if (!symbol.isEmpty()) {
            f.receiptCurrency = KorviReceiptCurrency::custom;
            f.customCurrencySymbol = symbol;
        }
    });
    // The header checks below count on a logo, which directSettings leaves to the default.
    QVERIFY(settings.showLogo());
    const KorviPrintDocument receipt = KorviPrintService::saleReceiptDocument(saleOfBoxes(30), settings);
    const auto printed = outcomeOf(rig.service->printDocument(&rig.screen, receipt, settings, false));
    QVERIFY(!printed.error);
    const QImage image = decodeEscPos(rig.bridge->allBytes()).image;
    QVERIFY(!image.isNull());
    saveRaster(image, QStringLiteral("thermal_boxes_%1%2")
                          .arg(paper == KorviPaperSize::thermal58 ? "58mm" : "80mm",
                               symbol.isEmpty() ? "" : "_symbol"));

    const KorviThermalDocumentWidget view(receipt, settings.copyWith({.paperSize = paper}), paper);
    QVERIFY(view.texts().contains(QStringLiteral("1 علبة\nالأساس: 30")));
    // The first item costs 1000, and the symbol follows the amount after a space.
    if (!symbol.isEmpty())
        QVERIFY(view.texts().contains(QStringLiteral("1,000 ") + symbol));
    QCOMPARE(view.smallestTextScale(), 1.0);

    const int divider = firstDividerRow(image);
    // -1 would mean that no divider was found, and 0 that there is no header above it.
    QVERIFY(divider > 0);
    const QList<InkLine> header = inkLines(image, 0, divider);
    // The logo (its mark and its words may stand apart), then the name,
    // the phone and the address.
    QVERIFY(header.size() >= 4);
    InkLine logo = header.first();
    for (qsizetype i = 1; i + 3 < header.size(); ++i) {
        logo.bottom = header[i].bottom;
        logo.left = std::min(logo.left, header[i].left);
        logo.right = std::max(logo.right, header[i].right);
        logo.dots += header[i].dots;
    }
    // At its full height and dithered: neither a fragment nor solid.
    QVERIFY2(logo.height() >= logoDots * 85 / 100, qPrintable(QString::number(logo.height())));
    QVERIFY(logo.width() >= logoDots / 2);
    QVERIFY2(logo.density() > 0.2 && logo.density() < 0.8, qPrintable(QString::number(logo.density())));
    const QList<InkLine> lines = header.mid(header.size() - 3);
    // Name, phone and address: dense strokes across the whole line, no
    // stretch without dots wider than a word space (grey smoothed text
    // left a few scattered dots).
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const InkLine &line = lines[i];
        const QString where = QStringLiteral("line %1").arg(i);
        QVERIFY2(line.height() >= 8, qPrintable(where));
        QVERIFY2(line.density() > 0.15, qPrintable(where + QStringLiteral(": %1").arg(line.density())));
        int gap = 0;
        int widestGap = 0;
        // Walks the line column by column: a column without dots widens the gap, one with a dot
        // resets it. The widest gap must stay below the line's height, a limit that grows with the
        // size of the type.
        for (int x = line.left; x <= line.right; ++x) {
            bool dot = false;
            for (int y = line.top; y <= line.bottom && !dot; ++y)
                dot = isDot(image, x, y);
            gap = dot ? 0 : gap + 1;
            widestGap = std::max(widestGap, gap);
        }
        QVERIFY2(widestGap < line.height(), qPrintable(where + QStringLiteral(": gap %1").arg(widestGap)));
    }
    QCOMPARE(barcodesIn(image), QStringList{QStringLiteral("KPH-2026-000731")});
}

void TstThermalPrint::usbBandsStayWellFormedPastTheRowLimit()
{
    // More rows than the command's two-byte row count can hold, which ends at 65535, so one band
    // could not carry this image.
    QImage tall(576, 70000, QImage::Format_Grayscale8);
    tall.fill(255);
    // One dot in every 97th row, moved along with the row number, marks where the row belongs.
    for (int y = 0; y < tall.height(); y += 97)
        tall.scanLine(y)[y % 576] = 0;
    const QList<QByteArray> sends = korvi::escpos::imageJob(tall, KorviPrinterTransport::usb, true);
    QCOMPARE(sends.size(), 1);
    const EscPosStream stream = decodeEscPos(sends.first());
    QVERIFY(stream.wellFormed);
    QCOMPARE(stream.image.height(), 70000);
    QCOMPARE(stream.centreCommands, 1);
    QCOMPARE(stream.cuts, 1);
    for (int rows : stream.bandRows)
        QVERIFY(rows <= 1024);
    // The dots must come back at the same places, which also shows that the bands follow each
    // other without a gap or an overlap.
    for (int y = 0; y < tall.height(); y += 97)
        QCOMPARE(stream.image.pixelColor(y % 576, y).value(), 0);
}

void TstThermalPrint::rawSendsAreLongPast512Bytes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("longData");
    QTest::newRow("drawer") << 5 << false;
    QTest::newRow("feed and cut") << 11 << false;
    // The limit itself is still short: 512 bytes are not long data, 513 are.
    QTest::newRow("512 bytes") << 512 << false;
    QTest::newRow("513 bytes") << 513 << true;
}

void TstThermalPrint::rawSendsAreLongPast512Bytes()
{
    QFETCH(int, size);
    QFETCH(bool, longData);
    Rig rig;
    const auto sent = outcomeOf(rig.service->devicesStream().printRaw(usbPrinter, QByteArray(size, '\x0A')));
    QVERIFY(!sent.error);
    QCOMPARE(rig.bridge->sends.size(), 1);
    QCOMPARE(rig.bridge->sends[0].bytes.size(), size);
    QCOMPARE(rig.bridge->sends[0].longData, longData);
}

void TstThermalPrint::oneReceiptSectionMakesTheWholeDocumentAReceipt()
{
    const KorviPrintSettings settings = directSettings(KorviPaperSize::thermal80);
    KorviPrintDocument document = KorviPrintService::saleReceiptDocument(saleOf(2), settings);
    // A section added to a sale's document, with a title and one row but nothing that makes it a
    // receipt itself.
    KorviPrintSection notes;
    notes.title = QStringLiteral("ملاحظات الصرف");
    notes.rows = {{QStringLiteral("تناول بعد الطعام")}};
    document.sections.append(notes);
    const KorviThermalDocumentWidget receipt(document, settings, KorviPaperSize::thermal80);
    QVERIFY(receipt.receiptMode());
    QVERIFY(receipt.showsBarcode());
    QVERIFY(receipt.texts().contains(QStringLiteral("ملاحظات الصرف")));

    const KorviThermalDocumentWidget plain(tableDocument(2), settings, KorviPaperSize::thermal80);
    QVERIFY(!plain.receiptMode());
    // Not for want of data: tableDocument sets a bar code text, but a document that is not a
    // receipt does not show it.
    QVERIFY(!plain.showsBarcode());
    QCOMPARE(plain.width(), 576);
    QCOMPARE(KorviThermalDocumentWidget(tableDocument(2), settings, KorviPaperSize::thermal58).width(), 384);
    QCOMPARE(KorviThermalDocumentWidget(tableDocument(2), settings, KorviPaperSize::a4).width(), 576);
}

void TstThermalPrint::cardsAreNumberedOnlyWithSeveralRows()
{
    const KorviPrintSettings settings = directSettings(KorviPaperSize::thermal80);
    const QStringList one =
        KorviThermalDocumentWidget(tableDocument(1), settings, KorviPaperSize::thermal80).texts();
    // With a single row a number would say nothing, so the card shows its content alone; from two
    // rows on each card has one.
    QVERIFY(!one.contains(QStringLiteral("#1")));
    QVERIFY(one.contains(QStringLiteral("مادة 1")));
    const QStringList two =
        KorviThermalDocumentWidget(tableDocument(2), settings, KorviPaperSize::thermal80).texts();
    QVERIFY(two.contains(QStringLiteral("#1")));
    QVERIFY(two.contains(QStringLiteral("#2")));
    const QStringList none =
        KorviThermalDocumentWidget(tableDocument(0), settings, KorviPaperSize::thermal80).texts();
    QVERIFY(none.contains(QStringLiteral("لا توجد مواد.")));
}

void TstThermalPrint::barcodeShowsOnlyOnAReceiptWithText_data()
{
    QTest::addColumn<KorviReceiptBarcodePosition>("position");
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("shown");
    QTest::newRow("bottom") << KorviReceiptBarcodePosition::bottom << "KPH-1" << true;
    QTest::newRow("top") << KorviReceiptBarcodePosition::top << "KPH-1" << true;
    QTest::newRow("hidden") << KorviReceiptBarcodePosition::hidden << "KPH-1" << false;
    // These letters and spaces leave nothing once normalised. A text that is not empty as given
    // can therefore still mean no bar code.
    QTest::newRow("empty after normalising")
        << KorviReceiptBarcodePosition::bottom << "  \u0628\u064a\u0639 " << false;
}

void TstThermalPrint::barcodeShowsOnlyOnAReceiptWithText()
{
    QFETCH(KorviReceiptBarcodePosition, position);
    QFETCH(QString, number);
    QFETCH(bool, shown);
    const KorviPrintSettings settings = withFields(directSettings(KorviPaperSize::thermal80),
                                                   [&](auto &f) { f.receiptBarcodePosition = position; });
    KorviPrintDocument document = KorviPrintService::saleReceiptDocument(saleOf(3), settings);
    document.barcodeData = number;
    const KorviThermalDocumentWidget view(document, settings, KorviPaperSize::thermal80);
    QCOMPARE(view.showsBarcode(), shown);
    // Reads the widget's own image, without a printer or bytes between, so the flag and the drawn
    // code are checked against each other.
    QCOMPARE(barcodesIn(view.render()), shown ? QStringList{number} : QStringList{});
}

void TstThermalPrint::refusals_data()
{
    QTest::addColumn<KorviPrintSettings>("settings");
    QTest::addColumn<bool>("connectAnswer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("connects");
    const KorviPrintSettings on = directSettings(KorviPaperSize::thermal80);
    QTest::newRow("direct off") << withFields(on, [](auto &f) { f.directPrintEnabled = false; }) << true
                                << KorviEscPosPrinterService::directOffText() << 0;
    // A missing printer is told in the same words as direct printing turned off.
    QTest::newRow("no default printer") << withFields(on, [](auto &f) { f.defaultPrinter.reset(); }) << true
                                        << KorviEscPosPrinterService::directOffText() << 0;
    // A new Rig stands for the restart: no printer is linked yet, and with reconnection off the
    // service must not try, hence 0 connects.
    QTest::newRow("after a restart, reconnection off")
        << withFields(on, [](auto &f) { f.autoReconnectPrinter = false; }) << true
        << KorviEscPosPrinterService::notConnectedText() << 0;
    // Here the bridge is asked once and answers no, so the message names the printer.
    QTest::newRow("reconnection answered no")
        << on << false << QStringLiteral("تعذر الاتصال بالطابعة XP-80. تحقق من التشغيل والاقتران.") << 1;
}

void TstThermalPrint::refusals()
{
    QFETCH(KorviPrintSettings, settings);
    QFETCH(bool, connectAnswer);
    QFETCH(QString, message);
    QFETCH(int, connects);
    // The test page and a document have to be refused alike. Each pass builds its own Rig, so the
    // number of connects starts from zero.
    for (const bool test : {false, true}) {
        Rig rig;
        rig.bridge->connectAnswer = connectAnswer;
        auto task = test ? rig.service->printTest(&rig.screen, settings)
                         : rig.service->printDocument(&rig.screen, tableDocument(1), settings, false);
        const auto printed = outcomeOf(std::move(task));
        QCOMPARE(messageOf<KorviEscPosException>(printed.error), message);
        QCOMPARE(rig.bridge->connects.size(), connects);
        QVERIFY(rig.bridge->sends.isEmpty());
    }
}

void TstThermalPrint::aClosedScreenIsRefused()
{
    Rig rig;
    auto *screen = new QObject;
    // Becomes null when the object is deleted, so the service is given a screen that no longer
    // exists, as when a page is closed before its print begins.
    QPointer<QObject> gone(screen);
    delete screen;
    const auto printed = outcomeOf(
        rig.service->printDocument(gone, tableDocument(1), directSettings(KorviPaperSize::thermal80), false));
    QCOMPARE(messageOf<KorviEscPosException>(printed.error), KorviEscPosPrinterService::screenClosedText());
    QVERIFY(rig.bridge->sends.isEmpty());
}

void TstThermalPrint::drawerPulsesOnlyForCashWithTheOption_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("option");
    QTest::addColumn<KorviCashDrawerPin>("pin");
    QTest::addColumn<bool>("pulse");
    QTest::newRow("cash, option on, pin 2") << "cash" << true << KorviCashDrawerPin::pin2 << true;
    QTest::newRow("cash, option on, pin 5") << "cash" << true << KorviCashDrawerPin::pin5 << true;
    QTest::newRow("cash, option off") << "cash" << false << KorviCashDrawerPin::pin2 << false;
    // The option alone is not enough: a credit sale leaves the drawer shut.
    QTest::newRow("credit, option on") << "credit" << true << KorviCashDrawerPin::pin2 << false;
}

void TstThermalPrint::drawerPulsesOnlyForCashWithTheOption()
{
    QFETCH(QString, method);
    QFETCH(bool, option);
    QFETCH(KorviCashDrawerPin, pin);
    QFETCH(bool, pulse);
    Rig rig;
    const KorviPrintSettings settings = withFields(directSettings(KorviPaperSize::thermal58), [&](auto &f) {
        f.openDrawerAfterCashSale = option;
        f.cashDrawerPin = pin;
        // With the cut turned off, the receipt is one send without the cut at its end, and a
        // second send can only be the drawer's.
        f.cutAfterDirectPrint = false;
    });
    FakePdfPrintRoute pdf;
    KorviPrintDispatcher dispatcher(*rig.service, pdf);
    const auto printed =
        outcomeOf(dispatcher.printSaleReceipt(&rig.screen, saleOf(2, "KPH-9", method), settings));
    QVERIFY(!printed.error);
    QCOMPARE(rig.bridge->sends.size(), pulse ? 2 : 1);
    QVERIFY(!rig.bridge->sends[0].bytes.endsWith(korvi::escpos::cutAfterPrint()));
    if (pulse) {
        // The pulse follows the receipt as a raw command of 5 bytes, so it is not marked long.
        QCOMPARE(rig.bridge->sends[1].bytes, korvi::escpos::cashDrawer(pin));
        QVERIFY(!rig.bridge->sends[1].longData);
    }
}

void TstThermalPrint::aConnectPastItsLimitTimesOut()
{
    Rig rig;
    // The bridge keeps the connection open-ended until releaseConnects, so the print has nothing
    // to wait for but its limit.
    rig.bridge->holdConnects = true;
    FakePdfPrintRoute pdf;
    KorviPrintDispatcher dispatcher(*rig.service, pdf);
    // Queued before the print begins, so it runs from the event loop while the print is already
    // waiting. Fake time then reaches 15000 ms in two steps, by which the print has to have given
    // up.
    QTimer::singleShot(0, &rig.screen, [&rig] {
        rig.scheduler.advance(14999ms);
        QVERIFY(rig.bridge->sends.isEmpty());
        rig.scheduler.advance(1ms);
    });
    const auto printed = outcomeOf(
        dispatcher.printSaleReceipt(&rig.screen, saleOf(1), directSettings(KorviPaperSize::thermal80)));
    QCOMPARE(messageOf<KorviPrintException>(printed.error), KorviPrintDispatcher::timeoutText());
    // The answer arrives after the user was told of the timeout. It must neither start the print
    // late nor leave the printer linked; processEvents lets work that the answer wakes run before
    // the checks.
    rig.bridge->releaseConnects();
    QCoreApplication::processEvents();
    QVERIFY(rig.bridge->sends.isEmpty());
    QVERIFY(!rig.service->isLinked(usbPrinter));
}

void TstThermalPrint::connectedPrintersStayLinked()
{
    Rig rig;
    // A name made of spaces counts as none, so the device list shows a general name for the
    // printer instead.
    rig.bridge->printersToReport = {KorviThermalPrinterRecord{
        QStringLiteral("  "), KorviPrinterTransport::ble, QStringLiteral("AA:BB"), {}, {}, false}};
    QList<KorviPrinterDevice> seen;
    QObject::connect(&rig.service->devicesStream(), &ThermalPrinterAdapter::devicesChanged, &rig.screen,
                     [&seen](const QList<KorviPrinterDevice> &devices) { seen = devices; });
    QVERIFY(!outcomeOf(rig.service->startScan()).error);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].descriptor.name(), QStringLiteral("طابعة حرارية"));
    QCOMPARE(seen[0].descriptor.transport(), KorviPrinterTransport::ble);

    const auto linked = outcomeOf(rig.service->connect(usbPrinter));
    QVERIFY(linked.value.value_or(false));
    const KorviPrintSettings settings = directSettings(KorviPaperSize::thermal80);
    QVERIFY(!outcomeOf(rig.service->cutPaper(settings)).error);
    QVERIFY(!outcomeOf(rig.service->openCashDrawer(settings)).error);
    // One connect serves both commands: the link made above is used again and not opened anew for
    // each send.
    QCOMPARE(rig.bridge->connects.size(), 1);
    QCOMPARE(rig.bridge->sends.size(), 2);
    // The cut on demand uses the longer command with the extra feed, unlike the one that ends a
    // printed document.
    QCOMPARE(rig.bridge->sends[0].bytes, korvi::escpos::feedAndCut());
    QVERIFY(!outcomeOf(rig.service->disconnect(usbPrinter)).error);
    QVERIFY(!rig.service->isLinked(usbPrinter));
    // Cutting does not fall back to a printer used before: without a default one it fails with its
    // own message.
    const auto withoutPrinter =
        outcomeOf(rig.service->cutPaper(withFields(settings, [](auto &f) { f.defaultPrinter.reset(); })));
    QCOMPARE(messageOf<KorviEscPosException>(withoutPrinter.error),
             KorviEscPosPrinterService::noDefaultPrinterText());
}

// Makes the application object that the timers and queued calls of these tests need.
QTEST_MAIN(TstThermalPrint)
#include "tst_thermal_print.moc"
