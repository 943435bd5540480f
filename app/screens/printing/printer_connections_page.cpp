/*
 * Builds the direct-printer page from a handful of state members and redraws it from them through
 * render() after each change. Button clicks start coroutines through launch(); these call the
 * shared printer service and the settings repository, then store the outcome and redraw.
 * Discovered printers do not come back from a scan: they arrive through the service's device
 * stream, which onDevices() and onDevicesFailed() receive. The settings are loaded first, then the
 * stream is connected, then the first scan runs. The page can be closed during an await, so
 * coroutines that go on to use it afterwards test a QPointer first.
 */
#include "printer_connections_page.h"

#include "app/models/detached_work.h"
#include "app/screens/ordering/ordering_page_parts.h"
#include "app/screens/ordering/warehouse_picker.h"
#include "app/screens/printing/printing_page_parts.h"
#include "app/services/korvi_esc_pos_exception.h"
#include "app/services/korvi_printer_failure.h"
#include "app/services/thermal/korvi_esc_pos_printer_service.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_question_dialog.h"
#include "app/ui/korvi_section_header.h"
#include "app/widgets/korvi_error_panel.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QShowEvent>
#include <QVBoxLayout>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::ui::cardFrame;
using korvi::ui::textLabel;

Q_LOGGING_CATEGORY(lcPrinterConnectionsPage, "korvi.printing.printers")

namespace {

// Keeps the alpha of the theme value; the QColor constructor that takes a QRgb would ignore it and
// make the colour opaque.
QColor color(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

// Picks the icon and the transport label. Whatever is not USB is drawn as Bluetooth in the rows.
bool isUsb(const KorviPrinterDescriptor &printer)
{
    return printer.transport() == KorviPrinterTransport::usb;
}

// For a connect that returns false instead of throwing. link() wraps it in a KorviEscPosException,
// so friendlyText() shows it word for word.
QString notAcceptedText()
{
    return QStringLiteral("لم تقبل الطابعة الاتصال.");
}

QPushButton *actionButton(const QString &text, const QString &icon, const QString &objectName,
                          QWidget *parent)
{
    QPushButton *button = korvi::ordering::labelledButton(text, icon, false, parent);
    button->setObjectName(objectName);
    return button;
}

} // namespace

// All widgets that render() touches must exist before it is called at the end, because it checks
// only the scan button and the old device area for null.
PrinterConnectionsPage::PrinterConnectionsPage(KorviPrintSettingsRepository repository, bool embedded,
                                               QWidget *parent)
    : QWidget(parent)
    , m_repository(std::move(repository))
    , m_service(KorviEscPosPrinterService::shared())
    , m_embedded(embedded)
{
    setObjectName(QStringLiteral("printer-connections-page"));
    setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // An embedded page gets no bar, so m_scanButton stays null there and the rescan button beside
    // the list heading is the one that remains.
    if (!m_embedded) {
        QWidget *bar = korvi::ordering::pushedTitleBar(
            title(), [this] { Q_EMIT closeRequested(); }, this);
        // One button at the far end: stop while a discovery starts, else rescan.
        m_scanButton =
            korvi::ordering::iconButton(QStringLiteral("refresh"), QStringLiteral("إعادة الفحص"), bar);
        m_scanButton->setObjectName(QStringLiteral("printers-scan"));
        if (auto *row = qobject_cast<QHBoxLayout *>(bar->layout()))
            row->addWidget(m_scanButton);
        connect(m_scanButton, &QPushButton::clicked, this, [this] {
            if (m_scanning)
                stopScan();
            else
                launch(scan());
        });
        layout->addWidget(bar);
    }

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *outer = new QHBoxLayout(content);
    outer->setContentsMargins(20, 18, 20, 24);
    auto *body = new QWidget(content);
    body->setMaximumWidth(760);
    // Centred, as wide as it may be: the same width whatever the list shows.
    outer->addStretch(1);
    // In a 1000 wide viewport the margins leave 960. A share of 100/102 would be about 941, so the
    // body stops at 760 and the two stretches take 100 each. At 500 wide, 460 is left and the body
    // gets about 451, nearly all of it.
    outer->addWidget(body, 100);
    outer->addStretch(1);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // The default printer and its tests.
    QFrame *defaultCard = cardFrame(body);
    defaultCard->setObjectName(QStringLiteral("printers-default-card"));
    auto *defaultColumn = new QVBoxLayout(defaultCard);
    defaultColumn->setContentsMargins(16, 14, 16, 14);
    defaultColumn->setSpacing(8);
    auto *defaultHeading = new QHBoxLayout;
    defaultHeading->setSpacing(10);
    auto *defaultIcon = new QLabel(defaultCard);
    defaultIcon->setPixmap(KorviIcons::pixmap(u"print", 24, color(KorviTheme::primary), devicePixelRatioF()));
    defaultHeading->addWidget(defaultIcon);
    defaultHeading->addWidget(
        textLabel(QStringLiteral("الطابعة الافتراضية"), 800, 15, KorviTheme::onSurface, defaultCard), 1);
    defaultColumn->addLayout(defaultHeading);
    m_defaultLine = textLabel(QString(), 600, 13, KorviTheme::onSurfaceVariant, defaultCard);
    m_defaultLine->setObjectName(QStringLiteral("printers-default-line"));
    defaultColumn->addWidget(m_defaultLine);
    // The four buttons sit in one widget so that renderDefaultCard() can hide them together when
    // there is no default printer.
    m_defaultActions = new QWidget(defaultCard);
    auto *actions = new QHBoxLayout(m_defaultActions);
    actions->setContentsMargins(0, 4, 0, 0);
    actions->setSpacing(8);
    QPushButton *test = actionButton(QStringLiteral("طباعة اختبار"), QStringLiteral("print"),
                                     QStringLiteral("printers-test-print"), m_defaultActions);
    QPushButton *cut = actionButton(QStringLiteral("اختبار القطع"), QStringLiteral("content_cut"),
                                    QStringLiteral("printers-test-cut"), m_defaultActions);
    QPushButton *drawer = actionButton(QStringLiteral("اختبار الدرج"), QStringLiteral("point_of_sale"),
                                       QStringLiteral("printers-test-drawer"), m_defaultActions);
    QPushButton *clear = actionButton(QStringLiteral("إلغاء الافتراضية"), QStringLiteral("link_off"),
                                      QStringLiteral("printers-clear-default"), m_defaultActions);
    // Kept as a list so that all four can be switched off together while a printer is busy.
    m_defaultButtons = {test, cut, drawer, clear};
    for (QPushButton *button : std::as_const(m_defaultButtons))
        actions->addWidget(button);
    actions->addStretch(1);
    defaultColumn->addWidget(m_defaultActions);
    connect(test, &QPushButton::clicked, this, [this] { launch(testPrint()); });
    connect(cut, &QPushButton::clicked, this, [this] { launch(cutPaper()); });
    connect(drawer, &QPushButton::clicked, this, [this] { launch(openDrawer()); });
    connect(clear, &QPushButton::clicked, this, [this] { launch(clearDefault()); });
    column->addWidget(defaultCard);

    // The discovered printers, with a rescan button where a touch list
    // would be pulled down.
    auto *devicesHeading = new QHBoxLayout;
    devicesHeading->addWidget(new KorviSectionHeader(QStringLiteral("الطابعات المكتشفة"), {}, body), 1);
    m_rescanButton =
        korvi::ordering::iconButton(QStringLiteral("refresh"), QStringLiteral("إعادة الفحص"), body);
    m_rescanButton->setObjectName(QStringLiteral("printers-rescan"));
    // This button never stops a discovery. Pressed during a scan it does nothing, because scan()
    // returns at once when one is already running.
    connect(m_rescanButton, &QPushButton::clicked, this, [this] { launch(scan()); });
    devicesHeading->addWidget(m_rescanButton, 0, Qt::AlignVCenter);
    column->addLayout(devicesHeading);
    // Holds a single widget, the device area, which render() replaces as a whole.
    m_deviceColumn = new QVBoxLayout;
    m_deviceColumn->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_deviceColumn);

    column->addWidget(korvi::printing::infoCard(
        body, korvi::ui::arabicSentence(QStringLiteral(
                  "تطبع الفواتير العربية كصورة نقطية لتجنب مشكلات ترميز ESC/POS. Bluetooth يحتاج "
                  "اقتران الطابعة، وUSB قد يطلب موافقة النظام عند أول اتصال. تختلف أوامر القطع ودرج "
                  "النقد بين الموديلات؛ اختبرها قبل تفعيلها تلقائياً."))));
    column->addStretch(1);
    // The scroll area takes the page's height for its width from the
    // layout; the wrapped texts' narrowest height alone would show a scroll
    // bar where everything fits.
    content->setMinimumHeight(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    // m_loading starts out true, so this first pass shows the spinner until the settings have been
    // read.
    render();
    // Comes last: a QCoro task runs straight away up to its first suspension, so parts of
    // initialize() may execute inside this constructor.
    launch(initialize());
}

PrinterConnectionsPage::~PrinterConnectionsPage()
{
    // Discovery is the service's, which outlives the page: it is asked to
    // stop, and the lists it still sends no longer reach this page.
    QObject::disconnect(&m_service.devicesStream(), nullptr, this, nullptr);
    // Called after the disconnect, so that nothing emitted while stopping can run onDevices() and
    // redraw a page that is being destroyed. Coroutines still waiting find their QPointer null
    // when they resume, and end.
    m_service.stopScan();
}

QString PrinterConnectionsPage::title()
{
    return QStringLiteral("الطابعات المباشرة ESC/POS");
}

// The repository is moved into the page and the page is a child of the dialog, so both live as
// long as the dialog does.
QCoro::Task<> PrinterConnectionsPage::openAsPage(QWidget *opener, KorviPrintSettingsRepository repository)
{
    auto *dialog = new QDialog(opener);
    dialog->setObjectName(QStringLiteral("printer-connections-dialog"));
    dialog->setWindowTitle(title());
    dialog->setLayoutDirection(Qt::RightToLeft);
    // Not embedded: the title bar that this brings is the source of closeRequested, which closes
    // the dialog below.
    auto *page = new PrinterConnectionsPage(std::move(repository), false, dialog);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    korvi::ordering::fillWindow(dialog, opener);
    QObject::connect(page, &PrinterConnectionsPage::closeRequested, dialog, &QDialog::reject);
    auto waiting = korvi::ui::openAndWait(dialog);
    co_await std::move(waiting);
}

// The type behind an exception_ptr can only be seen by throwing it again. A KorviEscPosException
// carries its own sentence; anything else leaves the empty handler and is worded by its failure
// kind.
QString PrinterConnectionsPage::friendlyText(const std::exception_ptr &failure)
{
    try {
        // Rethrowing a null pointer is undefined, so a null one goes straight to the
        // classification below.
        if (failure)
            std::rethrow_exception(failure);
    } catch (const KorviEscPosException &error) {
        return error.message();
    } catch (...) {
    }
    return friendlyText(printerFailureKindOf(failure));
}

QString PrinterConnectionsPage::friendlyText(KorviPrinterFailureKind kind)
{
    return printerFailureText(kind, KorviPrintFailurePlace::printerSetup);
}

// Clicked slots cannot await. The task goes on by itself after the slot returns, so an operation
// tells its end through signals and the redrawn page, and must handle its own failures to have
// them shown to the user.
void PrinterConnectionsPage::launch(QCoro::Task<> task)
{
    korvi::runDetached(std::move(task), "printer connections", lcPrinterConnectionsPage());
}

void PrinterConnectionsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Before the first load has finished there is nothing to refresh: initialize() will set
    // m_settings and redraw by itself.
    if (m_loading)
        return;
    m_settings = m_repository.loadNow();
    render();
}

void PrinterConnectionsPage::notify(const QString &text)
{
    KorviSnackBar::show(this, text);
}

// The order matters. The stream is connected after the settings are in place, since onDevices()
// ends the loading state and would otherwise draw rows against default settings. It is connected
// before the scan so that no list from that scan is missed.
QCoro::Task<> PrinterConnectionsPage::initialize()
{
    QPointer<PrinterConnectionsPage> self(this);
    auto reading = m_repository.load();
    KorviPrintSettings settings = co_await std::move(reading);
    // The page may have been closed while the settings were read; from here on members are used.
    if (!self)
        co_return;
    m_settings = std::move(settings);
    connect(&m_service.devicesStream(), &ThermalPrinterAdapter::devicesChanged, this,
            &PrinterConnectionsPage::onDevices);
    connect(&m_service.devicesStream(), &ThermalPrinterAdapter::devicesFailed, this,
            &PrinterConnectionsPage::onDevicesFailed);
    m_loading = false;
    render();
    // Sent before the page's own first scan, so it means that the settings are ready, not that
    // printers are known.
    Q_EMIT loaded();
    auto scanning = scan();
    co_await std::move(scanning);
}

// Each list replaces the one before it and clears the failure text. A failure that arrives after a
// list leaves the list alone, so in that order both are shown.
void PrinterConnectionsPage::onDevices(const QList<KorviPrinterDevice> &devices)
{
    m_devices = devices;
    m_loading = false;
    m_errorText.clear();
    render();
}

// The technical detail goes to the log only; the user gets the sentence for the kind. m_devices is
// kept, and m_scanning is left for scan() to reset once its start has completed.
void PrinterConnectionsPage::onDevicesFailed(KorviPrinterFailureKind kind, const QString &detail)
{
    qCInfo(lcPrinterConnectionsPage) << "Printer discovery failed:" << detail;
    m_loading = false;
    m_errorText = friendlyText(kind);
    render();
}

// Covers the start of a discovery, not its results: lists may reach onDevices() before or after
// this ends. The known devices are kept, so a rescan leaves their rows on screen.
QCoro::Task<> PrinterConnectionsPage::scan()
{
    // A second call ends here without scanFinished, so a caller must not count on one signal per
    // call.
    if (m_scanning)
        co_return;
    QPointer<PrinterConnectionsPage> self(this);
    m_scanning = true;
    m_errorText.clear();
    render();
    // The exception is carried out of the handler so that the single check of self below covers
    // success and failure alike.
    std::exception_ptr failure;
    try {
        auto starting = m_service.startScan();
        co_await std::move(starting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Replaces a text that onDevicesFailed() may have set during the start; without a failure here
    // that text stays.
    if (failure)
        m_errorText = friendlyText(failure);
    m_scanning = false;
    render();
    Q_EMIT scanFinished();
}

// Resets the flag at once, so the title bar button turns back to refresh without waiting for the
// service. No scanFinished is sent from here: that is left to the scan() still waiting for its
// start to return.
void PrinterConnectionsPage::stopScan()
{
    m_service.stopScan();
    m_scanning = false;
    render();
}

// Tries three sources in turn: a width in the printer's name or address, the roll already in the
// settings, and last a question to the user. An empty result means that the page has gone or the
// question was closed, and link() then stores nothing.
QCoro::Task<std::optional<KorviPaperSize>>
PrinterConnectionsPage::rollWidthFor(KorviPrinterDescriptor printer)
{
    // A name that gives the width ("thermal80", "XP-58 II", "POS 80mm")
    // is taken at its word; else a roll already chosen stays.
    static const QRegularExpression width(QStringLiteral("(?<![0-9])(58|80)(?![0-9])"));
    // A set, so that a width named twice counts once: "POS-80 80mm" still holds one entry. Name
    // and address are searched together.
    QSet<QString> named;
    for (const QString &text : {printer.name(), printer.address().value_or(QString())}) {
        for (auto match = width.globalMatch(text); match.hasNext();)
            named.insert(match.next().captured(1));
    }
    // Only a single width is believed. With both 58 and 80 found, or neither, the choice falls to
    // the settings or the user.
    if (named.size() == 1)
        co_return *named.cbegin() == QStringLiteral("58") ? KorviPaperSize::thermal58
                                                          : KorviPaperSize::thermal80;
    if (m_settings.paperSize() != KorviPaperSize::a4)
        co_return m_settings.paperSize();
    // Receipts reach a linked printer only on a roll: A4 goes to the print
    // dialog, which must never send a PDF to this printer.
    QPointer<PrinterConnectionsPage> self(this);
    auto *question =
        new KorviQuestionDialog(QStringLiteral("عرض ورق الطابعة"),
                                QStringLiteral("ما عرض ورق الإيصال في الطابعة ") + printer.name() +
                                    QStringLiteral("؟ تُطبع الإيصالات عليها مباشرة بهذا العرض."),
                                QStringLiteral("58 ملم"), QStringLiteral("80 ملم"), this);
    question->setObjectName(QStringLiteral("printer-roll-width"));
    // The answer code alone cannot tell the 58 button from closing the dialog, as neither is
    // Accepted. The flag marks the button. It is shared because the click handler belongs to the
    // dialog and this coroutine reads it afterwards.
    auto narrow = std::make_shared<bool>(false);
    connect(question->noButton(), &QPushButton::clicked, question, [narrow] { *narrow = true; });
    auto waiting = korvi::ui::openAndWait(question);
    const int answer = co_await std::move(waiting);
    if (!self)
        co_return std::nullopt;
    // Accepted means 80. Otherwise a set flag means 58, and an unset one means that the dialog was
    // closed without a choice.
    if (answer == QDialog::Accepted)
        co_return KorviPaperSize::thermal80;
    if (*narrow)
        co_return KorviPaperSize::thermal58;
    co_return std::nullopt;
}

// Asks for the roll, connects, stores the printer as default, then rescans. The device is taken by
// value: render() deletes the row whose button holds the caller's copy while this coroutine is
// still running.
QCoro::Task<> PrinterConnectionsPage::link(KorviPrinterDevice device)
{
    QPointer<PrinterConnectionsPage> self(this);
    auto asking = rollWidthFor(device.descriptor);
    const std::optional<KorviPaperSize> roll = co_await std::move(asking);
    if (!self)
        co_return;
    if (!roll) {
        // Closing the question links nothing.
        Q_EMIT operationFinished();
        co_return;
    }
    // Set only after the question is answered. From now on this printer's row shows a spinner in
    // place of its button, and the default card's buttons are disabled.
    m_busyPrinter = device.fingerprint();
    render();
    std::exception_ptr failure;
    try {
        auto connecting = m_service.connect(device.descriptor);
        const bool accepted = co_await std::move(connecting);
        // A refusal without an exception is turned into one, so it takes the same failure path and
        // no default is saved.
        if (!accepted)
            throw KorviEscPosException(notAcceptedText());
        // The default follows the page: once it is gone nothing is stored.
        if (!self)
            co_return;
        // On the settings as stored now: the settings page may have saved
        // since this page read them.
        const KorviPrintSettings linked = m_repository.loadNow().copyWith(
            {.paperSize = *roll, .directPrintEnabled = true, .defaultPrinter = device.descriptor});
        // Saves the whole settings object: the three fields set above on top of whatever is stored
        // at this moment.
        auto saving = m_repository.save(linked);
        co_await std::move(saving);
        if (!self)
            co_return;
        // Only a stored default is shown: after a failed save the page keeps
        // the settings it had.
        m_settings = linked;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // After a failure m_settings is unchanged and no rescan follows; only the busy mark is taken
    // away.
    if (failure) {
        KorviSnackBar::showError(this, friendlyText(failure));
    } else {
        notify(QStringLiteral("تم ربط ") + device.descriptor.name() +
               QStringLiteral(" واعتمادها كطابعة افتراضية."));
        render();
        // The printer stays marked busy through the rescan, so a scanFinished from it comes before
        // operationFinished.
        auto rescanning = scan();
        co_await std::move(rescanning);
        if (!self)
            co_return;
    }
    // Reached on success and failure alike. Left set, it would keep the spinner in the row and the
    // default card's buttons disabled.
    m_busyPrinter.clear();
    render();
    Q_EMIT operationFinished();
}

// Runs like link() but saves nothing. Unlinking the default printer therefore leaves its card and
// test buttons in place, while its row offers linking again once the service no longer counts it
// as linked.
QCoro::Task<> PrinterConnectionsPage::unlink(KorviPrinterDevice device)
{
    QPointer<PrinterConnectionsPage> self(this);
    m_busyPrinter = device.fingerprint();
    render();
    std::exception_ptr failure;
    try {
        auto disconnecting = m_service.disconnect(device.descriptor);
        co_await std::move(disconnecting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        KorviSnackBar::showError(this, friendlyText(failure));
    } else {
        // The default printer stays as it is stored.
        notify(QStringLiteral("تم فصل ") + device.descriptor.name() + QStringLiteral("."));
        render();
        auto rescanning = scan();
        co_await std::move(rescanning);
        if (!self)
            co_return;
    }
    m_busyPrinter.clear();
    render();
    Q_EMIT operationFinished();
}

QCoro::Task<> PrinterConnectionsPage::clearDefault()
{
    QPointer<PrinterConnectionsPage> self(this);
    std::exception_ptr failure;
    // Declared outside the try block because it becomes m_settings only after the save has
    // succeeded and the page is known to exist.
    KorviPrintSettings cleared;
    try {
        // On the settings as stored now: the settings page may have saved
        // since this page read them.
        cleared = m_repository.loadNow().copyWith({.directPrintEnabled = false, .clearDefaultPrinter = true});
        // Direct printing goes off together with the default, the reverse of link(), which
        // switches both on in one save.
        auto saving = m_repository.save(cleared);
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        KorviSnackBar::showError(this, friendlyText(failure));
    } else {
        // The printer stays linked in the service.
        m_settings = cleared;
        render();
        notify(QStringLiteral("تم إلغاء الطابعة الافتراضية."));
    }
    Q_EMIT operationFinished();
}

// The shared frame of the three printer tests: it refuses without a default printer, marks that
// printer busy, runs the action, and reports. It sends operationFinished on each way out as long
// as the page exists.
QCoro::Task<> PrinterConnectionsPage::runHardwareAction(HardwareAction action, QString successText)
{
    // The buttons are hidden without a default, but the test methods are public and can be called
    // directly. The check also protects the fingerprint read below.
    if (!m_settings.defaultPrinter()) {
        KorviSnackBar::showError(this, QStringLiteral("حدد طابعة افتراضية أولاً."));
        Q_EMIT operationFinished();
        co_return;
    }
    QPointer<PrinterConnectionsPage> self(this);
    // Marks the default printer, so its row in the list shows the spinner too if it was
    // discovered.
    m_busyPrinter = m_settings.defaultPrinter()->fingerprint();
    render();
    std::exception_ptr failure;
    try {
        auto running = action(m_settings);
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The action returns no value, so success means just that nothing was thrown. That is why the
    // success texts speak of a command sent, not of paper cut or a drawer opened.
    if (failure)
        KorviSnackBar::showError(this, friendlyText(failure));
    else
        notify(successText);
    m_busyPrinter.clear();
    render();
    Q_EMIT operationFinished();
}

// The action holds the service and a guarded pointer instead of the page itself. The page can
// close while the test is printing; the pointer then turns null, and the service is still there.
QCoro::Task<> PrinterConnectionsPage::testPrint()
{
    KorviEscPosPrinterService &service = m_service;
    QPointer<QObject> screen(this);
    auto running = runHardwareAction(
        [&service, screen](const KorviPrintSettings &settings) {
            return service.printTest(screen, settings);
        },
        QStringLiteral("تم إرسال نموذج الاختبار للطابعة."));
    co_await std::move(running);
}

QCoro::Task<> PrinterConnectionsPage::cutPaper()
{
    KorviEscPosPrinterService &service = m_service;
    auto running = runHardwareAction(
        [&service](const KorviPrintSettings &settings) { return service.cutPaper(settings); },
        QStringLiteral("تم إرسال أمر تغذية الورق والقطع."));
    co_await std::move(running);
}

// The user confirms before the pulse is sent. The question comes before the check for a default
// printer, which runHardwareAction() makes afterwards.
QCoro::Task<> PrinterConnectionsPage::openDrawer()
{
    QPointer<PrinterConnectionsPage> self(this);
    auto asking = KorviQuestionDialog::ask(
        this, QStringLiteral("اختبار درج النقد"),
        QStringLiteral(
            "سيتم إرسال نبضة كهربائية إلى منفذ درج النقد في الطابعة. تأكد من توصيل الدرج بالطابعة."),
        QStringLiteral("إلغاء"), QStringLiteral("إرسال الأمر"));
    const bool send = co_await std::move(asking);
    if (!self)
        co_return;
    // Declining never reaches runHardwareAction(), which otherwise sends this signal, so it is
    // sent here.
    if (!send) {
        Q_EMIT operationFinished();
        co_return;
    }
    KorviEscPosPrinterService &service = m_service;
    auto running = runHardwareAction(
        [&service](const KorviPrintSettings &settings) { return service.openCashDrawer(settings); },
        QStringLiteral("تم إرسال أمر فتح درج النقد."));
    co_await std::move(running);
}

// Draws from the members alone, so a method changes its state first and calls this afterwards. The
// default card is updated in place, while the device area is built anew on each call; pointers to
// its rows must not be kept.
void PrinterConnectionsPage::render()
{
    // Null on an embedded page, which has no title bar.
    if (m_scanButton != nullptr) {
        m_scanButton->setIcon(KorviIcons::icon(
            m_scanning ? QStringLiteral("stop") : QStringLiteral("refresh"), color(KorviTheme::navy), 22));
        const QString tip = m_scanning ? QStringLiteral("إيقاف الفحص") : QStringLiteral("إعادة الفحص");
        m_scanButton->setToolTip(tip);
        m_scanButton->setAccessibleName(tip);
    }
    renderDefaultCard();
    // The old list goes once the click that may have led here is over.
    if (m_deviceArea != nullptr) {
        m_deviceArea->hide();
        // Losing its parent takes the old area out of the column immediately, so old and new are
        // never laid out together and searches among the page's children find only the new one. It
        // then has no owner, hence the deleteLater().
        m_deviceArea->setParent(nullptr);
        m_deviceArea->deleteLater();
    }
    m_deviceArea = buildDeviceArea();
    m_deviceColumn->addWidget(m_deviceArea);
    korvi::ui::takeTabPlace(m_deviceArea);
    // At once, not on the layout's next turn: what the page shows follows its state.
    m_deviceArea->show();
}

void PrinterConnectionsPage::renderDefaultCard()
{
    const std::optional<KorviPrinterDescriptor> &printer = m_settings.defaultPrinter();
    if (printer)
        m_defaultLine->setText(printer->name() + QStringLiteral(" • ") +
                               korvi::printing::transportLabel(isUsb(*printer)));
    else
        m_defaultLine->setText(korvi::ui::arabicSentence(
            QStringLiteral("لم يتم تحديد طابعة. ستبقى نافذة الطباعة وPDF متاحتين.")));
    // Hidden rather than disabled without a default, since each of these actions concerns the
    // default printer.
    m_defaultActions->setVisible(printer.has_value());
    // Any busy printer blocks these buttons, not only the default one.
    for (QPushButton *button : std::as_const(m_defaultButtons))
        button->setEnabled(m_busyPrinter.isEmpty());
}

// Chooses one of four views, and the order of the tests decides: spinner, full error, empty hint,
// then rows. Known printers win over both a running scan and a failure.
QWidget *PrinterConnectionsPage::buildDeviceArea()
{
    // The page is the parent only until render() puts the area into the column, which moves it to
    // the widget that owns that layout.
    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("printers-device-area"));
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The first scan, with no devices yet, shows the spinner. A rescan with two known printers
    // fails this test and both that follow, so the two rows stay usable meanwhile.
    if (m_loading || (m_scanning && m_devices.isEmpty())) {
        QFrame *card = cardFrame(area);
        card->setObjectName(QStringLiteral("printers-progress"));
        card->setMinimumHeight(120);
        auto *inner = new QVBoxLayout(card);
        inner->addWidget(new KorviSpinner(36, color(KorviTheme::primary), card), 0, Qt::AlignCenter);
        column->addWidget(card);
    } else if (!m_errorText.isEmpty() && m_devices.isEmpty()) {
        QFrame *card = cardFrame(area);
        card->setObjectName(QStringLiteral("printers-error"));
        auto *inner = new QVBoxLayout(card);
        inner->setContentsMargins(0, 0, 0, 0);
        auto *panel = new KorviErrorPanel(m_errorText, card);
        connect(panel, &KorviErrorPanel::retryRequested, this, [this] { launch(scan()); });
        inner->addWidget(panel);
        column->addWidget(card);
    } else if (m_devices.isEmpty()) {
        // Reached only when loading is over, no scan is starting, no failure is held and no
        // printer is known.
        QFrame *card = cardFrame(area);
        card->setObjectName(QStringLiteral("printers-empty"));
        auto *inner = new QVBoxLayout(card);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->addWidget(new KorviEmptyState(
            QStringLiteral("print_disabled"), QStringLiteral("لم تُكتشف طابعة."),
            QStringLiteral("شغّل Bluetooth أو صِل كابل USB ثم أعد الفحص."), QStringLiteral("فحص جديد"),
            [this] { launch(scan()); }, card));
        column->addWidget(card);
    } else {
        // One way of reaching printers may fail (a PC without Bluetooth)
        // while the others found printers: those stay usable, the failure
        // is shown above them.
        if (!m_errorText.isEmpty())
            column->addWidget(errorBeside(area));
        for (const KorviPrinterDevice &device : std::as_const(m_devices))
            column->addWidget(deviceRow(device, area));
    }
    return area;
}

// The compact form of the error card. It shares its object name with the full one, which causes no
// clash: the two are built in branches that exclude each other.
QWidget *PrinterConnectionsPage::errorBeside(QWidget *parent)
{
    QFrame *card = cardFrame(parent);
    card->setObjectName(QStringLiteral("printers-error"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    auto *icon = new QLabel(card);
    icon->setPixmap(KorviIcons::pixmap(u"error_outline", 24, color(KorviTheme::error), devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    KorviLabel *text = textLabel(m_errorText, 600, 13, KorviTheme::onErrorContainer, card);
    text->setObjectName(QStringLiteral("printers-error-text"));
    row->addWidget(text, 1);
    QPushButton *retry = korvi::ordering::labelledButton(KorviErrorPanel::retryLabel(),
                                                         QStringLiteral("refresh"), false, card);
    retry->setObjectName(QStringLiteral("printers-error-retry"));
    connect(retry, &QPushButton::clicked, this, [this] { launch(scan()); });
    row->addWidget(retry, 0, Qt::AlignVCenter);
    return card;
}

QWidget *PrinterConnectionsPage::deviceRow(const KorviPrinterDevice &device, QWidget *parent)
{
    const KorviPrinterDescriptor &printer = device.descriptor;
    QFrame *card = cardFrame(parent);
    card->setObjectName(QStringLiteral("printer-row:") + device.fingerprint());
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    auto *icon = new QLabel(card);
    icon->setPixmap(KorviIcons::pixmap(isUsb(printer) ? u"usb" : u"bluetooth", 26, color(KorviTheme::primary),
                                       devicePixelRatioF()));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(printer.name(), 800, 14, KorviTheme::onSurface, card));
    QString line = korvi::printing::transportLabel(isUsb(printer));
    // The address is optional and may also be empty; either way the line is the transport alone,
    // without a dangling separator.
    if (printer.address() && !printer.address()->isEmpty())
        line += QStringLiteral(" • ") + *printer.address();
    texts->addWidget(textLabel(line, 500, 12, KorviTheme::onSurfaceVariant, card));
    row->addLayout(texts, 1);
    // Gives the card the same two lines that are drawn in it, as one name for assistive tools.
    card->setAccessibleName(printer.name() + QLatin1Char('\n') + line);

    // Returns before a button is made, so a second operation cannot be started from the row of a
    // busy printer.
    if (device.fingerprint() == m_busyPrinter) {
        auto *spinner = new KorviSpinner(22, color(KorviTheme::primary), card);
        spinner->setObjectName(QStringLiteral("printer-busy"));
        row->addWidget(spinner);
        return card;
    }
    // The service's own links decide, not the bridge's flag: a printer the
    // system always reports connected must still be linkable as the default.
    QPushButton *button = nullptr;
    if (m_service.isLinked(printer)) {
        // Compared by fingerprint, and false without a default. A default printer that is not
        // linked takes the other branch and shows the link button, not the star.
        const bool isDefault =
            m_settings.defaultPrinter() && m_settings.defaultPrinter()->fingerprint() == device.fingerprint();
        button = korvi::ordering::labelledButton(
            isDefault ? QStringLiteral("افتراضية") : QStringLiteral("فصل"),
            isDefault ? QStringLiteral("star") : QStringLiteral("link_off"), false, card);
        // The star button unlinks as well: both labels lead to the same call, and the stored
        // default survives it. The device is captured by value because a new list may replace
        // m_devices before the click.
        connect(button, &QPushButton::clicked, this, [this, device] { launch(unlink(device)); });
    } else {
        button = korvi::ordering::labelledButton(QStringLiteral("ربط واعتماد"), QStringLiteral("link"), true,
                                                 card);
        connect(button, &QPushButton::clicked, this, [this, device] { launch(link(device)); });
    }
    // The same name in each row, so a lookup has to begin at the row's card, whose own name
    // carries the fingerprint.
    button->setObjectName(QStringLiteral("printer-action"));
    row->addWidget(button);
    return card;
}
