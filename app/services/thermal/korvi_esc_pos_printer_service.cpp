/*
 * Turns print requests into work for one thermal printer adapter, and refuses with a sentence for
 * the user when the settings, the link or the screen do not allow them. A print checks the
 * settings, links the default printer if it may, builds the view for the paper, sends it and then
 * may open the drawer. Drawer and cut requests take a shorter path that needs only a linked
 * default printer. The set of linked fingerprints ties these together: connect() adds to it,
 * disconnect() removes from it, and the other paths read it. Coroutines here use the service after
 * suspending, so it must outlive them.
 */
#include "korvi_esc_pos_printer_service.h"

#include "app/services/korvi_print_values.h"

#include "app/services/korvi_esc_pos_exception.h"
#include "app/services/thermal/korvi_esc_pos_commands.h"
#include "app/services/thermal/korvi_system_thermal_bridge.h"
#include "app/services/thermal/korvi_thermal_document_widget.h"
#include "platform/scheduler.h"

namespace {

// The one slot behind shared() and installShared(): a service installed before the first shared()
// call is the one that call returns, and no system bridge is made.
std::unique_ptr<KorviEscPosPrinterService> &sharedSlot()
{
    static std::unique_ptr<KorviEscPosPrinterService> service;
    return service;
}

QString transportText(const std::optional<KorviPrinterDescriptor> &printer)
{
    if (!printer)
        return QStringLiteral("-");
    return printer->transport() == KorviPrinterTransport::usb ? QStringLiteral("USB")
                                                              : QStringLiteral("Bluetooth");
}

} // namespace

KorviEscPosPrinterService &KorviEscPosPrinterService::shared()
{
    if (!sharedSlot()) {
        static korvi::platform::SystemScheduler scheduler;
        sharedSlot() =
            std::make_unique<KorviEscPosPrinterService>(createSystemThermalBridge(scheduler), scheduler);
    }
    return *sharedSlot();
}

KorviEscPosPrinterService &
KorviEscPosPrinterService::installShared(std::unique_ptr<KorviThermalPrinterBridge> bridge,
                                         korvi::platform::Scheduler &scheduler)
{
    // Held until the process exits, because a suspended coroutine of an old service still reaches
    // its members. QList needs copyable elements, hence shared_ptr. The new service starts with no
    // linked printers.
    static QList<std::shared_ptr<KorviEscPosPrinterService>> retired;
    if (sharedSlot())
        retired.append(std::shared_ptr<KorviEscPosPrinterService>(sharedSlot().release()));
    sharedSlot() = std::make_unique<KorviEscPosPrinterService>(std::move(bridge), scheduler);
    return *sharedSlot();
}

KorviEscPosPrinterService::KorviEscPosPrinterService(std::unique_ptr<KorviThermalPrinterBridge> bridge,
                                                     korvi::platform::Scheduler &scheduler)
    : m_adapter(std::make_unique<ThermalPrinterAdapter>(std::move(bridge), scheduler))
{}

KorviEscPosPrinterService::~KorviEscPosPrinterService() = default;

QString KorviEscPosPrinterService::directOffText()
{
    return QStringLiteral("فعّل الطباعة المباشرة وحدد طابعة افتراضية أولاً.");
}

QString KorviEscPosPrinterService::notConnectedText()
{
    return QStringLiteral("الطابعة غير متصلة. اربطها من شاشة الطابعات أو فعّل إعادة الاتصال.");
}

QString KorviEscPosPrinterService::screenClosedText()
{
    return QStringLiteral("أُغلقت الشاشة قبل بدء الطباعة.");
}

QString KorviEscPosPrinterService::noDefaultPrinterText()
{
    return QStringLiteral("لم يتم تحديد طابعة افتراضية.");
}

// Answers from the set alone, without asking the printer.
bool KorviEscPosPrinterService::isLinked(const KorviPrinterDescriptor &printer) const
{
    return m_linked.contains(printer.fingerprint());
}

QCoro::Task<> KorviEscPosPrinterService::startScan()
{
    auto starting = m_adapter->startScan();
    co_await std::move(starting);
}

void KorviEscPosPrinterService::stopScan()
{
    m_adapter->stopScan();
}

QCoro::Task<bool> KorviEscPosPrinterService::connect(KorviPrinterDescriptor printer)
{
    auto connecting = m_adapter->connect(printer);
    const bool connected = co_await std::move(connecting);
    // A false result or an exception leaves the set as it was.
    if (connected)
        m_linked.insert(printer.fingerprint());
    co_return connected;
}

QCoro::Task<> KorviEscPosPrinterService::disconnect(KorviPrinterDescriptor printer)
{
    auto disconnecting = m_adapter->disconnect(printer);
    co_await std::move(disconnecting);
    // Reached only when the adapter finished without an exception; until then the printer still
    // counts as linked.
    m_linked.remove(printer.fingerprint());
}

QCoro::Task<> KorviEscPosPrinterService::printDocument(QPointer<QObject> screen, KorviPrintDocument document,
                                                       KorviPrintSettings settings, bool cashSale)
{
    if (!settings.directPrintEnabled() || !settings.defaultPrinter())
        throw KorviEscPosException(directOffText());
    // thermal58 is kept; any other paper size in the settings prints as thermal80.
    const KorviPaperSize paper = settings.paperSize() == KorviPaperSize::thermal58
                                     ? KorviPaperSize::thermal58
                                     : KorviPaperSize::thermal80;
    const KorviPrinterDescriptor printer = *settings.defaultPrinter();
    if (!isLinked(printer) && settings.autoReconnectPrinter()) {
        // The bool result is not needed: after false, the link check below fails and names the
        // printer. An exception from connect() leaves at once, before that check.
        auto connecting = connect(printer);
        co_await std::move(connecting);
    }
    if (!isLinked(printer)) {
        // The sentence depends on whether a connection was tried: with reconnection on it names
        // the printer, with it off it tells the user how to link one.
        if (settings.autoReconnectPrinter())
            throw KorviEscPosException(QStringLiteral("تعذر الاتصال بالطابعة ") + printer.name() +
                                       QStringLiteral(". تحقق من التشغيل والاقتران."));
        throw KorviEscPosException(notConnectedText());
    }
    // The screen may close while the connection is awaited, so it is tested after that wait and
    // before anything is sent.
    if (!screen)
        throw KorviEscPosException(screenClosedText());
    // The view gets settings that carry the chosen thermal paper, so they agree with the size
    // passed beside them.
    const KorviPrintSettings onPaper = settings.copyWith({.paperSize = paper});
    auto view = std::make_shared<const KorviThermalDocumentWidget>(document, onPaper, paper);
    auto printing = m_adapter->printWidget(screen, settings.cutAfterDirectPrint(), paper, printer, view);
    co_await std::move(printing);
    // Comes after the awaited print, so a print that throws leaves the drawer shut. The printer is
    // linked by now, so openCashDrawer() normally finds it without connecting again.
    if (cashSale && settings.openDrawerAfterCashSale()) {
        auto opening = openCashDrawer(settings);
        co_await std::move(opening);
    }
}

// Does not look at directPrintEnabled(), so the drawer and the cutter work with direct printing
// off. It throws rather than return a printer that is not linked.
QCoro::Task<KorviPrinterDescriptor> KorviEscPosPrinterService::connectedPrinter(KorviPrintSettings settings)
{
    if (!settings.defaultPrinter())
        throw KorviEscPosException(noDefaultPrinterText());
    const KorviPrinterDescriptor printer = *settings.defaultPrinter();
    if (!isLinked(printer) && settings.autoReconnectPrinter()) {
        auto connecting = connect(printer);
        co_await std::move(connecting);
    }
    if (!isLinked(printer))
        throw KorviEscPosException(QStringLiteral("تعذر الاتصال بالطابعة ") + printer.name() +
                                   QStringLiteral("."));
    co_return printer;
}

QCoro::Task<> KorviEscPosPrinterService::openCashDrawer(KorviPrintSettings settings)
{
    auto finding = connectedPrinter(settings);
    const KorviPrinterDescriptor printer = co_await std::move(finding);
    auto sending = m_adapter->printRaw(printer, korvi::escpos::cashDrawer(settings.cashDrawerPin()));
    co_await std::move(sending);
}

QCoro::Task<> KorviEscPosPrinterService::cutPaper(KorviPrintSettings settings)
{
    auto finding = connectedPrinter(settings);
    const KorviPrinterDescriptor printer = co_await std::move(finding);
    auto sending = m_adapter->printRaw(printer, korvi::escpos::feedAndCut());
    co_await std::move(sending);
}

QCoro::Task<> KorviEscPosPrinterService::printTest(QPointer<QObject> screen, KorviPrintSettings settings)
{
    // The page is built before settings is moved from. Going through printDocument() gives the
    // test the same checks and rendering as a real print, and cashSale false keeps the drawer
    // shut.
    KorviPrintDocument document = testDocument(settings, QDateTime::currentDateTime());
    auto printing = printDocument(std::move(screen), std::move(document), std::move(settings), false);
    co_await std::move(printing);
}

KorviPrintDocument KorviEscPosPrinterService::testDocument(const KorviPrintSettings &settings,
                                                           const QDateTime &now)
{
    KorviPrintDocument document;
    document.title = QStringLiteral("اختبار الطباعة المباشرة");
    if (settings.defaultPrinter())
        document.subtitle = settings.defaultPrinter()->name();
    document.isReceipt = true;
    document.metadata = {{QStringLiteral("نوع الاتصال"), transportText(settings.defaultPrinter())},
                         {QStringLiteral("الوقت"), korvi::print::localDateTimeText(now)}};
    KorviPrintSection section;
    section.title = QStringLiteral("نتيجة الاختبار");
    section.headers = {QStringLiteral("الحالة"), QStringLiteral("القيمة")};
    // Fixed texts, not measurements: the page is sent only once the printer is linked, and the
    // other rows let the user see Arabic text and a currency amount on paper.
    section.rows = {{QStringLiteral("الاتصال"), QStringLiteral("ناجح")},
                    {QStringLiteral("اللغة العربية"), QStringLiteral("تعمل")},
                    {QStringLiteral("الدينار العراقي"), QStringLiteral("1,000 د.ع")}};
    section.emptyMessage = QStringLiteral("لا توجد بيانات.");
    section.layout = KorviPrintSectionLayout::table;
    document.sections = {section};
    return document;
}
