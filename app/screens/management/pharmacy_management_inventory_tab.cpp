/*
 * Shows a pharmacy's stock as a searchable, filterable list and runs the dialogs that add,
 * receive, activate and correct its items. A button or menu entry starts a coroutine, which waits
 * for a dialog or a request and, when something changed, leads to load(); that fetches the list
 * and has showState() rebuild the cards. What is on screen comes from m_state, m_items, m_error
 * and m_notice, while m_query, m_lowStockOnly and m_expiringDays hold what a filtered reload asks
 * for. m_loadSequence settles which of several overlapping loads may write. Code that uses the tab
 * after a wait tests a QPointer first, because the tab can be destroyed meanwhile.
 */
#include "pharmacy_management_inventory_tab.h"

#include "app/desktop/view_models/desktop_inventory.h"
#include "app/models/failure_text.h"
#include "app/models/json_readers.h"
#include "app/offline/offline_runtime.h"
#include "app/screens/inventory/stock_receipt_page.h"
#include "app/screens/management/central_catalog_activation_sheet.h"
#include "app/screens/management/management_inventory_sheets.h"
#include "app/screens/management/mobile_central_catalog_page.h"
#include "app/screens/ordering/barcode_scanner_page.h"
#include "app/screens/shell/korvi_module_page_context.h"
#include "app/services/pharmacy_management_api.h"
#include "app/services/transport/api_exception.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_busy_press.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_icon_tile.h"
#include "app/ui/korvi_local_copy_notice.h"
#include "app/ui/korvi_page_load.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_pill.h"
#include "app/ui/korvi_question_dialog.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QAction>
#include <QBoxLayout>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>

#include <memory>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::services::PharmacyManagementApi;
using korvi::ui::textLabel;

namespace {

// Teal marks an ordinary quantity, slate the price, and grey an ordinary expiry date or a shelf.
// The leading FF is the alpha that QColor::fromRgba() reads, here fully opaque.
constexpr QRgb teal = 0xFF007F7A;
constexpr QRgb slate = 0xFF334155;
constexpr QRgb grey = 0xFF6B7280;

// The sentence of a failure: the client's own, else the action's.
QString sentenceOf(const std::exception_ptr &failure, const QString &fallback)
{
    // The fallback is used only when userMessageOf() has no sentence for this failure.
    return korvi::userMessageOf(failure).value_or(fallback);
}

// Makes a square button that shows an icon without a label. The tooltip therefore doubles as the
// accessible name, which a screen reader would otherwise lack.
QPushButton *iconButton(const QString &icon, const QString &tooltip, const QString &objectName, bool filled,
                        QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setIcon(
        KorviIcons::icon(icon, QColor::fromRgba(filled ? KorviTheme::onPrimary : KorviTheme::primary)));
    KorviTheme::setRole(button, filled ? KorviTheme::Role::FilledButton : KorviTheme::Role::IconButton);
    if (filled) {
        // The filled look pads for a label; this one holds the icon alone.
        button->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; min-height: 0px; }"));
    }
    // Both looks get the same fixed square, so the filled add button lines up with the plain ones
    // beside it.
    button->setFixedSize(KorviTheme::iconButtonSize, KorviTheme::iconButtonSize);
    return button;
}

QPushButton *filterChip(const QString &label, const QString &objectName, QWidget *parent)
{
    auto *chip = new QPushButton(label, parent);
    chip->setObjectName(objectName);
    // Being checkable makes the chip keep its state and emit toggled(bool), which the filter
    // handlers read as selected or not.
    chip->setCheckable(true);
    KorviTheme::setRole(chip, KorviTheme::Role::Chip);
    return chip;
}

// A value as the server sends it; `fallback` when missing.
QString sentText(const QJsonValue &value, const QString &fallback)
{
    const QString text = korvi::json::recordText(value);
    return text.isEmpty() ? fallback : text;
}

} // namespace

// Requests nothing: a tab that is built but not yet opened costs no traffic, and ensureLoaded()
// starts the first load. The controls and the stack are built before showState(), which switches
// the stack's pages.
PharmacyManagementInventoryTab::PharmacyManagementInventoryTab(PharmacyManagementApi &api,
                                                               KorviModulePageContext &context,
                                                               QWidget *parent)
    : QWidget(parent)
    , m_api(api)
    , m_compact(context.compact)
{
    setObjectName(QStringLiteral("pharmacy-management-inventory-tab"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(10);
    column->addWidget(buildControls());
    column->addWidget(buildFilters());

    // Holds the spinner and the list. The filters and the search row stay outside it, so they
    // remain visible and usable during a load.
    m_views = new QStackedWidget(this);
    m_loading = new QWidget(m_views);
    auto *loadingColumn = new QVBoxLayout(m_loading);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(
        new korvi::design::KorviSpinner(36, QColor::fromRgba(KorviTheme::primary), m_loading), 0,
        Qt::AlignCenter);
    loadingColumn->addStretch(1);
    m_views->addWidget(m_loading);

    m_scroll = new QScrollArea(m_views);
    m_scroll->setObjectName(QStringLiteral("inventory-tab-list"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_views->addWidget(m_scroll);
    column->addWidget(m_views, 1);
    showState();
}

PharmacyManagementInventoryTab::~PharmacyManagementInventoryTab() = default;

QWidget *PharmacyManagementInventoryTab::buildControls()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_search = new QLineEdit(row);
    m_search->setObjectName(QStringLiteral("inventory-search"));
    m_search->setPlaceholderText(QStringLiteral("بحث بالاسم أو الباركود"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(KorviIcons::icon(QStringLiteral("search"), QColor::fromRgba(KorviTheme::suffixIcon)),
                        QLineEdit::LeadingPosition);
    // Submitting keeps the text as typed; the client trims what it sends.
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        // The query changes only on Enter. Text that is typed but not submitted is ignored by the
        // chips and by refresh(), which go on using the last submitted query.
        m_query = m_search->text();
        launch(filteredReload());
    });
    layout->addWidget(m_search, 1);
    m_printSlot = new QHBoxLayout();
    m_printSlot->setSpacing(0);
    layout->addLayout(m_printSlot);
    m_receipt = iconButton(QStringLiteral("document_scanner"), QStringLiteral("استلام وثيقة مذخر"),
                           QStringLiteral("mobile-inventory-stock-receipt"), false, row);

    m_scan = iconButton(QStringLiteral("qr_code_scanner"), QStringLiteral("مسح باركود"),
                        QStringLiteral("mobile-inventory-scan-barcode"), false, row);

    m_add = iconButton(QStringLiteral("add"), QStringLiteral("إضافة مادة"),
                       QStringLiteral("mobile-inventory-add"), true, row);
    // One of the three flows at a time, each busy from its press until its
    // sheets close and their requests answer: a second press would open a
    // second sheet over the first.
    const auto busyWhile = [this](std::function<QCoro::Task<>()> flow) {
        // The flow is held by value, since the connection outlives this function and calls it
        // again on each press. The flows passed in are plain lambdas that return a member's task,
        // so the waiting coroutine does not depend on their captures.
        return [this, flow = std::move(flow)] { korvi::ui::runBusy({m_receipt, m_scan, m_add}, flow); };
    };
    // The three buttons are passed to runBusy() together whichever one is pressed, so the members
    // must be set before a press; they are, as the buttons were created above.
    connect(m_receipt, &QPushButton::clicked, this, busyWhile([this] { return showStockReceipt(); }));
    connect(m_scan, &QPushButton::clicked, this, busyWhile([this] { return handleInventoryBarcodeScan(); }));
    connect(m_add, &QPushButton::clicked, this, busyWhile([this] { return showAddSourceSheet(); }));
    for (QPushButton *button : {m_receipt, m_scan, m_add})
        layout->addWidget(button);
    return row;
}

QWidget *PharmacyManagementInventoryTab::buildFilters()
{
    auto *strip = new QScrollArea(this);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->setWidgetResizable(true);
    auto *row = new QWidget(strip);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_lowStockChip =
        filterChip(QStringLiteral("نواقص فقط"), QStringLiteral("inventory-filter-low-stock"), row);
    m_expiringChip =
        filterChip(QStringLiteral("قريب النفاد 90 يوم"), QStringLiteral("inventory-filter-expiring"), row);
    // A toggle reloads at once with the last submitted query. The chips are independent: with both
    // selected, the request carries both conditions.
    connect(m_lowStockChip, &QPushButton::toggled, this, [this](bool selected) {
        m_lowStockOnly = selected;
        launch(filteredReload());
    });
    connect(m_expiringChip, &QPushButton::toggled, this, [this](bool selected) {
        // An empty optional means no expiry condition at all, which is different from a window of
        // zero days.
        m_expiringDays = selected ? std::optional<int>(expiringWindowDays) : std::nullopt;
        launch(filteredReload());
    });
    layout->addWidget(m_lowStockChip);
    layout->addWidget(m_expiringChip);
    layout->addStretch(1);
    strip->setWidget(row);
    // The height is taken from the row's size hint, so both chips have to be in the row first.
    // Fixing it keeps the scroll area from claiming height that belongs to the list.
    strip->setFixedHeight(row->sizeHint().height() + 4);
    return strip;
}

void PharmacyManagementInventoryTab::launch(QCoro::Task<> task)
{
    // Ties the task to the tab and returns without waiting. The callback is empty because the
    // flows update the tab themselves.
    QCoro::connect(std::move(task), this, [] {});
}

void PharmacyManagementInventoryTab::message(const QString &text, bool error)
{
    if (error)
        KorviSnackBar::showError(this, text);
    else
        KorviSnackBar::show(this, text);
}

// Keeps the field and the query used by later reloads in step. Setting the text does not emit
// returnPressed, so this starts no load; callers load or fill the list themselves.
void PharmacyManagementInventoryTab::setQuery(const QString &query)
{
    m_query = query;
    m_search->setText(query);
}

QList<QWidget *> PharmacyManagementInventoryTab::itemCards() const
{
    QList<QWidget *> cards;
    // There is no list until showState() has first built content; before that the answer is an
    // empty list, not a failure.
    if (m_list == nullptr)
        return cards;
    // Direct children only: each card's menu button is named "inventory-item-menu", which has the
    // same prefix and would be counted as a card in a deep search.
    for (QWidget *card : m_list->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (card->objectName().startsWith(QLatin1String("inventory-item-")))
            cards.append(card);
    }
    return cards;
}

// --- loads ------------------------------------------------------------------

void PharmacyManagementInventoryTab::ensureLoaded()
{
    // load() sets the flag when it starts, not when it succeeds. Calling this again during the
    // first load does nothing, and neither does calling it after a failed one; refresh() is the
    // way to ask again.
    if (m_loadedOnce)
        return;
    launch(filteredReload());
}

QCoro::Task<> PharmacyManagementInventoryTab::refresh()
{
    // Unlike ensureLoaded(), this reloads every time and can be awaited, so the caller knows when
    // the list has been updated.
    auto loading = filteredReload();
    co_await std::move(loading);
}

QCoro::Task<> PharmacyManagementInventoryTab::filteredReload()
{
    // The second field is the barcode, left empty here: a filtered reload searches by text and
    // adds the two chips' conditions.
    auto loading = load({m_query, {}, m_lowStockOnly, m_expiringDays});
    co_await std::move(loading);
}

QCoro::Task<> PharmacyManagementInventoryTab::searchReload()
{
    // The filters keep their values and their chips; this load does not
    // apply them.
    Q_EMIT dashboardReloadRequested();
    // The submitted query still applies. With the low stock chip selected, an item just added with
    // plenty of stock can therefore appear, where a filtered reload would leave it out.
    auto loading = load({m_query, {}, false, std::nullopt});
    co_await std::move(loading);
}

// The one place that reads the list from the server or a local copy. It takes the request by
// value, because the coroutine goes on after the caller's own object may be gone.
QCoro::Task<> PharmacyManagementInventoryTab::load(Request request)
{
    m_loadedOnce = true;
    // Overlapping loads are told apart by this number. If a chip starts load 2 while load 1 is
    // waiting, the answer to 1 finds m_loadSequence at 2 and is dropped, whichever order the
    // answers come in.
    const int number = ++m_loadSequence;
    m_state = LoadState::Loading;
    // Shows the spinner before the request is made. The former cards stay in the scroll area
    // behind it until the next rebuild.
    showState();
    const QPointer<PharmacyManagementInventoryTab> self(this);
    PharmacyManagementApi::InventoryQuery query;
    query.query = request.query;
    query.barcode = request.barcode;
    query.lowStock = request.lowStock;
    query.expiringDays = request.expiringDays;
    // The stock figures say where they came from, as on every page.
    korvi::ui::PageLoad figures(m_api.runtime().scheduler());
    // The read goes through figures so that, once the answer is in, the same object can tell
    // whether it came from a local copy. It lives in the coroutine and so lasts through the wait.
    auto reading = figures.read(QStringLiteral("المخزون"), m_api.readInventory(query, figures.limit()));
    const korvi::ui::PageRead<QList<QJsonObject>> read = co_await std::move(reading);
    // The pointer comes first, since m_loadSequence may only be read while the tab exists. A
    // dropped load does not touch m_state, so the spinner stays for the newer one.
    if (!self || number != m_loadSequence)
        co_return;
    m_notice = korvi::ui::figuresSourceText(figures.anyFromLocalCopy(), figures.anyKept());
    if (read.answer) {
        m_items = read.answer->value;
        m_error.clear();
        m_state = LoadState::Loaded;
    } else {
        // A failure empties the list, so items from an earlier query are not mistaken for the
        // answer to this one.
        m_items.clear();
        m_error = read.sentence;
        m_state = LoadState::Failed;
    }
    showState();
    // Comes after the rebuild, so listeners see the new cards. A failed load emits it too, but a
    // load that was overtaken does not.
    Q_EMIT loadFinished();
}

// Replaces the whole list with a new one made from the members, so any change to them needs a call
// here to be seen. Loading and the state before the first load both show the spinner.
void PharmacyManagementInventoryTab::showState()
{
    if (m_state == LoadState::Loading || m_state == LoadState::None) {
        m_views->setCurrentWidget(m_loading);
        return;
    }
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("inventory-tab-content"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 0, 16);
    column->setSpacing(10);
    // Both pointers move to the new content before the scroll area deletes the old one below, so
    // they do not point at deleted widgets.
    m_listColumn = column;
    m_list = content;
    // The notice about the source goes above the cards and above the empty panel as well, but not
    // above a failure, which has no figures to explain.
    if (m_state == LoadState::Loaded && !m_notice.isEmpty())
        column->addWidget(
            korvi::ui::figuresSourceNotice(m_notice, QStringLiteral("inventory-local-notice"), content));
    if (m_state == LoadState::Failed) {
        auto *failed = new KorviEmptyState(QStringLiteral("cloud_off"), QStringLiteral("تعذر تحميل المخزون"),
                                           m_error, {}, {}, content);
        failed->setObjectName(QStringLiteral("inventory-tab-failed"));
        column->addStretch(1);
        column->addWidget(failed);
        column->addStretch(1);
    } else if (m_items.isEmpty()) {
        // Shown for any empty answer, whether the pharmacy has no stock or the query and filters
        // match nothing. Its button opens the same choice of source as the add button.
        auto *empty = new KorviEmptyState(
            QStringLiteral("inventory_2"), QStringLiteral("لا توجد مواد"),
            QStringLiteral("أضف مواد الصيدلية أو امسح باركود لبدء البيع والمراقبة."),
            QStringLiteral("إضافة مادة"), [this] { launch(showAddSourceSheet()); }, content);
        empty->setObjectName(QStringLiteral("inventory-tab-empty"));
        column->addStretch(1);
        column->addWidget(empty);
        column->addStretch(1);
    } else {
        for (const QJsonObject &item : std::as_const(m_items))
            column->addWidget(itemCard(item, content));
        column->addStretch(1);
    }
    // Ownership passes to the scroll area, which deletes the previous content with its cards and
    // menus. Widget pointers taken from itemCards() are invalid from here on.
    m_scroll->setWidget(content);
    m_views->setCurrentWidget(m_scroll);
}

QWidget *PharmacyManagementInventoryTab::itemCard(const QJsonObject &item, QWidget *parent)
{
    QFrame *card = korvi::ui::cardFrame(parent);
    // The item's id becomes part of the object name, which itemCards() relies on to recognise a
    // card.
    card->setObjectName(QStringLiteral("inventory-item-") + QString::number(inventoryItemId(item)));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);

    auto *head = new QHBoxLayout();
    head->setSpacing(10);
    head->addWidget(new KorviIconTile(QStringLiteral("medication"), 40, 12,
                                      QColor::fromRgba(KorviTheme::primaryContainer), 22,
                                      QColor::fromRgba(KorviTheme::primary), card),
                    0, Qt::AlignTop);
    auto *names = new QVBoxLayout();
    names->setSpacing(2);
    const QString name = korvi::json::recordText(item.value(QLatin1String("product_name"))).trimmed();
    auto *title =
        textLabel(name.isEmpty() ? QStringLiteral("مادة") : name, 900, 14, KorviTheme::onSurface, card);
    title->setWordWrap(false);
    names->addWidget(title);
    const QString barcode = korvi::json::recordText(item.value(QLatin1String("barcode"))).trimmed();
    // The barcode is wrapped as a left-to-right run so that its characters keep their order inside
    // the Arabic line. A blank one shows a dash.
    names->addWidget(
        textLabel(QStringLiteral("باركود: ") +
                      (barcode.isEmpty() ? QStringLiteral("-") : korvi::ui::leftToRightRun(barcode)),
                  500, 11, KorviTheme::onSurfaceVariant, card));
    head->addLayout(names, 1);

    // This one answer decides three things below: the wording of the edit entry, whether the
    // quantity can be changed, and whether the waiting pill is shown.
    const bool pending = inventoryRequiresReceiptSetup(item);
    auto *menuButton = new QToolButton(card);
    menuButton->setObjectName(QStringLiteral("inventory-item-menu"));
    menuButton->setIcon(
        KorviIcons::icon(QStringLiteral("more_vert"), QColor::fromRgba(KorviTheme::suffixIcon)));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setAutoRaise(true);
    // Setting a menu on a tool button does not transfer ownership. The parent given here is what
    // deletes the menu together with its card.
    auto *menu = new QMenu(menuButton);
    QAction *edit = menu->addAction(pending ? QStringLiteral("اعتماد وتجهيز") : QStringLiteral("تعديل"));
    edit->setObjectName(QStringLiteral("edit"));
    // The item is captured by value, because a reload can replace m_items while the menu or the
    // sheet is open.
    connect(edit, &QAction::triggered, this, [this, item] { launch(showEditInventorySheet(item)); });
    QAction *stock = menu->addAction(QStringLiteral("تعديل الكمية"));
    stock->setObjectName(QStringLiteral("stock"));
    // The quantity stays locked until the received item has been set up; showAdjustStockSheet()
    // tests the same condition again.
    stock->setEnabled(!pending);
    connect(stock, &QAction::triggered, this, [this, item] { launch(showAdjustStockSheet(item)); });
    menuButton->setMenu(menu);
    head->addWidget(menuButton, 0, Qt::AlignTop);
    column->addLayout(head);

    auto *pills = new QHBoxLayout();
    pills->setSpacing(7);
    const QJsonObject flags = item.value(QLatin1String("status_flags")).toObject();
    const auto flag = [&flags](const char *key) {
        // Only a JSON true counts. A missing key, the number 1 or the text "true" all read as not
        // set, and a record without status_flags gives an empty object and so no flags.
        return flags.value(QLatin1String(key)) == QJsonValue(true);
    };
    if (pending)
        pills->addWidget(new KorviPill(QStringLiteral("بانتظار التجهيز"), QColor::fromRgba(KorviTheme::amber),
                                       QStringLiteral("pending_actions"), card));
    // A missing quantity is shown as 0. With low_stock true the pill is amber, otherwise teal; the
    // colour follows the server's flag and is not worked out from the number.
    pills->addWidget(
        new KorviPill(QStringLiteral("الكمية ") +
                          sentText(item.value(QLatin1String("stock_quantity")), QStringLiteral("0")),
                      QColor::fromRgba(flag("low_stock") ? KorviTheme::amber : teal), {}, card));
    pills->addWidget(new KorviPill(iqFormat(korvi::json::asInt(item.value(QLatin1String("sale_price_iqd")))),
                                   QColor::fromRgba(slate), {}, card));
    const QString expiry = korvi::json::recordText(item.value(QLatin1String("expiry_date")));
    // Expiry and shelf get a pill only when the record has them, so the row is shorter for items
    // without. An expiry flagged as near is amber, any other grey.
    if (!expiry.isEmpty())
        pills->addWidget(new KorviPill(QStringLiteral("نفاد ") + expiry,
                                       QColor::fromRgba(flag("expiring_soon") ? KorviTheme::amber : grey), {},
                                       card));
    const QString shelf = korvi::json::recordText(item.value(QLatin1String("shelf_location")));
    if (!shelf.isEmpty())
        pills->addWidget(new KorviPill(QStringLiteral("رف ") + shelf, QColor::fromRgba(grey), {}, card));
    pills->addStretch(1);
    column->addLayout(pills);
    return card;
}

// --- adding -----------------------------------------------------------------

QCoro::Task<> PharmacyManagementInventoryTab::showAddSourceSheet()
{
    // Asks for the source first, then runs the matching flow to its end, so the buttons marked
    // busy stay so until the last sheet has closed. Leaving either dialog without a choice ends it
    // silently.
    const QPointer<PharmacyManagementInventoryTab> self(this);
    auto asking = InventoryAddSourceDialog::ask(this);
    const std::optional<QString> choice = co_await std::move(asking);
    if (!self || !choice)
        co_return;
    // Any answer other than "manual" goes on to the catalogue, so a further source would need its
    // own branch before that.
    if (*choice == u"manual") {
        auto adding = showAddInventorySheet();
        co_await std::move(adding);
        co_return;
    }
    auto picking = MobileCentralCatalogPage::pick(this, m_api);
    const std::optional<QJsonObject> product = co_await std::move(picking);
    if (!self || !product)
        co_return;
    // Without a scanned code here, the later steps fall back on the barcode in the product's
    // record.
    auto resolving = resolveCentralCatalogProduct(*product);
    co_await std::move(resolving);
}

// The barcode is taken by value because it has to survive the wait. It is handed to the sheet, and
// comes from a scan that found no product.
QCoro::Task<> PharmacyManagementInventoryTab::showAddInventorySheet(QString scannedBarcode)
{
    const QPointer<PharmacyManagementInventoryTab> self(this);
    auto waiting = korvi::ui::openAndWait(new ManagementAddItemSheet(m_api, scannedBarcode, this));
    const int answer = co_await std::move(waiting);
    if (!self || answer != QDialog::Accepted)
        co_return;
    message(QStringLiteral("تمت إضافة المادة."));
    // The search reload is used so that an active chip does not hide the new item, and so that the
    // dashboard is asked to reload as well.
    auto reloading = searchReload();
    co_await std::move(reloading);
}

QCoro::Task<> PharmacyManagementInventoryTab::resolveCentralCatalogProduct(QJsonObject product,
                                                                           QString scannedBarcode)
{
    const QPointer<PharmacyManagementInventoryTab> self(this);
    // An active product needs no activation: the user is told so and then shown the item in stock.
    // Its stock has not changed, so the dashboard is not asked to reload on this path.
    if (korvi::json::asBool(product.value(QLatin1String("already_active")), false)) {
        auto showing = showAlreadyActiveCentralProduct(product, scannedBarcode);
        co_await std::move(showing);
        // The tab may have been destroyed while the dialog was open, and the listing below writes
        // to its members.
        if (!self)
            co_return;
        auto listing = showInventoryForCatalogProduct(product, scannedBarcode);
        co_await std::move(listing);
        co_return;
    }
    auto waiting =
        korvi::ui::openAndWait(new CentralCatalogActivationSheet(m_api, product, scannedBarcode, this));
    // Closing the activation sheet without accepting leaves both the list and the query as they
    // were.
    const int answer = co_await std::move(waiting);
    if (!self || answer != QDialog::Accepted)
        co_return;
    // A QCoro task runs as soon as it is created, so the query is set and the load is under way
    // before the signal and the message go out. Awaiting it at the end only makes this flow last
    // until the list is there.
    auto listing = showInventoryForCatalogProduct(product, scannedBarcode);
    Q_EMIT dashboardReloadRequested();
    message(QStringLiteral("تم تفعيل المادة من الكتالوج وإضافتها إلى مخزونك."));
    co_await std::move(listing);
}

QCoro::Task<> PharmacyManagementInventoryTab::showAlreadyActiveCentralProduct(QJsonObject product,
                                                                              QString scannedBarcode)
{
    auto waiting =
        korvi::ui::openAndWait(new CentralProductAlreadyActiveDialog(product, scannedBarcode, this));
    // The dialog's result is not used: the caller lists the item however the dialog was closed.
    co_await std::move(waiting);
}

// Looks for the product by its most exact key: the scanned code, else the record's barcode, else
// its Arabic name. With scan "123" and record barcode "456", the list is asked for "123".
QCoro::Task<> PharmacyManagementInventoryTab::showInventoryForCatalogProduct(QJsonObject product,
                                                                             QString scannedBarcode)
{
    QString code = scannedBarcode.trimmed();
    if (code.isEmpty())
        code = korvi::json::recordText(product.value(QLatin1String("barcode"))).trimmed();
    const QString name = korvi::json::recordText(product.value(QLatin1String("trade_name_ar"))).trimmed();
    // The key also becomes the stored query. The load below sends a code as a barcode, while a
    // later filtered reload sends the same characters as search text.
    setQuery(code.isEmpty() ? name : code);
    Request request;
    // Exactly one of the two fields is filled. The chips' values are not copied into the request,
    // so a selected filter is not passed on here.
    if (code.isEmpty())
        request.query = name;
    else
        request.barcode = code;
    auto loading = load(request);
    co_await std::move(loading);
}

// --- scanning ---------------------------------------------------------------

QCoro::Task<std::optional<QString>> PharmacyManagementInventoryTab::scan()
{
    auto scanning = BarcodeScannerPage::scan(this);
    co_return co_await std::move(scanning);
}

QCoro::Task<> PharmacyManagementInventoryTab::handleInventoryBarcodeScan()
{
    // Tries the pharmacy's own stock, then the central catalogue, and offers manual entry only
    // when both know nothing. The first match ends the search.
    const QPointer<PharmacyManagementInventoryTab> self(this);
    auto scanning = scan();
    const std::optional<QString> answer = co_await std::move(scanning);
    // A cancelled scan and a blank code are treated alike: both end the flow without a message.
    const QString code = answer.value_or(QString()).trimmed();
    if (!self || code.isEmpty())
        co_return;
    // One handler covers both requests and the flows awaited inside, so whatever they throw ends
    // as a message on the tab.
    try {
        PharmacyManagementApi::InventoryQuery lookup;
        lookup.barcode = code;
        lookup.limit = scanLookupLimit;
        auto reading = m_api.inventory(lookup);
        const QList<QJsonObject> stocked = co_await std::move(reading);
        if (!self)
            co_return;
        if (!stocked.isEmpty()) {
            // The answer is the list: asking again would only repeat it.
            ++m_loadSequence;
            // Raising the load number just before this makes any load still running drop its
            // answer, which would otherwise overwrite the scanned item. The flag keeps
            // ensureLoaded() from starting a load that would do the same.
            m_loadedOnce = true;
            setQuery(code);
            m_items = stocked;
            m_error.clear();
            // From here on it repeats the end of load() by hand: the state is set, the list
            // rebuilt, and then the signal sent, so listeners cannot tell the two apart.
            m_state = LoadState::Loaded;
            showState();
            Q_EMIT loadFinished();
            message(QStringLiteral("المادة مضافة مسبقاً إلى مخزون الصيدلية."));
            co_return;
        }
        // Stays empty after a "not found" answer, which leads to the question below. Other errors
        // are rethrown to the outer handler and shown as a failed check.
        std::optional<QJsonObject> product;
        try {
            auto looking = m_api.lookupCentralCatalogBarcode(code);
            product = co_await std::move(looking);
        } catch (const korvi::services::ApiException &error) {
            // The catalogue answers an unknown code with "not found": that
            // is the answer "no product", not a failure of the check.
            if (error.statusCode() != 404)
                throw;
        }
        if (!self)
            co_return;
        if (product) {
            // The scanned code goes along, because it takes precedence over the record's own
            // barcode when the item is listed afterwards.
            auto resolving = resolveCentralCatalogProduct(*product, code);
            co_await std::move(resolving);
            co_return;
        }
        // Reached only when neither stock nor catalogue has the code. The code is shown as a
        // left-to-right run so that it can be compared with the package.
        auto *question = new KorviQuestionDialog(
            QStringLiteral("الباركود غير مسجل"),
            QStringLiteral("لم نجد هذا الباركود في مخزون الصيدلية أو الكتالوج المركزي.\n") +
                korvi::ui::leftToRightRun(code),
            QStringLiteral("إلغاء"), QStringLiteral("إدخال يدوي"), this);
        question->setObjectName(QStringLiteral("unknown-inventory-barcode-dialog"));
        question->yesButton()->setObjectName(QStringLiteral("add-unknown-barcode-manually"));
        auto asking = korvi::ui::openAndWait(question);
        const int manual = co_await std::move(asking);
        if (!self || manual != QDialog::Accepted)
            co_return;
        // Passes the code to the manual sheet, so it does not have to be scanned or typed again.
        auto adding = showAddInventorySheet(code);
        co_await std::move(adding);
    } catch (...) {
        // The exception may arrive after the tab was destroyed, and then there is nothing left to
        // show the message on.
        if (self)
            message(sentenceOf(std::current_exception(), QStringLiteral("تعذر التحقق من الباركود.")), true);
    }
}

// --- one item's sheets --------------------------------------------------------

QCoro::Task<> PharmacyManagementInventoryTab::showAdjustStockSheet(QJsonObject item)
{
    // Repeats the menu's rule, so that the flow refuses such an item whoever starts it. It runs
    // before any wait, while the tab certainly exists.
    if (inventoryRequiresReceiptSetup(item)) {
        message(QStringLiteral("اعتمد بطاقة المادة المستلمة أولاً قبل تعديل الكمية."), true);
        co_return;
    }
    const QPointer<PharmacyManagementInventoryTab> self(this);
    auto waiting = korvi::ui::openAndWait(new ManagementAdjustStockSheet(m_api, item, this));
    const int answer = co_await std::move(waiting);
    // Unlike an added item, a changed quantity reloads with the chips applied and does not ask for
    // a dashboard reload. An item that no longer counts as low can thus drop out of a filtered
    // list.
    if (self && answer == QDialog::Accepted)
        launch(refresh());
}

QCoro::Task<> PharmacyManagementInventoryTab::showEditInventorySheet(QJsonObject item)
{
    // The purchase data, quantity and expiry of a document's item are the
    // warehouse's: its card is finished in the set-up instead.
    if (inventoryIsReceiptManaged(item)) {
        // Here the edit entry opens the set-up sheet instead. That flow handles its own message
        // and reload, so nothing is left to do after it.
        auto setUp = showReceiptItemSetupSheet(item);
        co_await std::move(setUp);
        co_return;
    }
    const QPointer<PharmacyManagementInventoryTab> self(this);
    auto waiting = korvi::ui::openAndWait(new ManagementEditItemSheet(m_api, item, this));
    const int answer = co_await std::move(waiting);
    // The reload is started but not awaited: the flow ends as soon as the sheet has closed.
    if (self && answer == QDialog::Accepted)
        launch(refresh());
}

// On acceptance it confirms first and then reloads without the chips, so the finished item is
// listed even if a selected filter would not match it.
QCoro::Task<> PharmacyManagementInventoryTab::showReceiptItemSetupSheet(QJsonObject item)
{
    const QPointer<PharmacyManagementInventoryTab> self(this);
    auto waiting = korvi::ui::openAndWait(new ManagementReceiptSetupSheet(m_api, item, this));
    const int answer = co_await std::move(waiting);
    if (!self || answer != QDialog::Accepted)
        co_return;
    message(QStringLiteral("تم اعتماد المادة وأصبحت جاهزة للبيع."));
    auto reloading = searchReload();
    co_await std::move(reloading);
}

QCoro::Task<> PharmacyManagementInventoryTab::showStockReceipt()
{
    const QPointer<PharmacyManagementInventoryTab> self(this);
    // The receipt page shares the page's client without owning it: the
    // page keeps the client longer than any of its tab's dialogs.
    std::shared_ptr<PharmacyManagementApi> client(std::shared_ptr<void>(), &m_api);
    // The pointer made above has an address but an empty owner, so it counts no references and its
    // last copy deletes nothing. That holds only while the client outlives the page.
    auto *page = new StockReceiptPage(std::move(client), this);
    // Sized from the top-level window and not from the tab, and before opening, so the page first
    // appears at its final size.
    page->resize(StockReceiptPage::sizeFor(window()->size()));
    auto waiting = korvi::ui::openAndWait(page);
    const int answer = co_await std::move(waiting);
    if (!self || answer != QDialog::Accepted)
        co_return;
    // An accepted receipt can add or change several items, so both the list and the dashboard are
    // read again, without the chips' filters.
    auto reloading = searchReload();
    co_await std::move(reloading);
}
