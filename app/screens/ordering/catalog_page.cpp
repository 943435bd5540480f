/*
 * Lets a pharmacy search the offers and add them to its cart through PharmacyApi. The search text
 * and the optional warehouse filter feed load(), which numbers the request and starts it as a
 * detached coroutine; chips, scanner and warehouse picker change that input and then call it. An
 * answer is applied if its number is still the latest, and showState() turns the loading flag,
 * error text and row count into the visible state. Additions run beside loads and do not start one
 * themselves. The page can be destroyed while a coroutine waits, so each one checks a QPointer
 * before touching members again.
 */
#include "catalog_page.h"

#include "app/models/detached_work.h"
#include "app/screens/ordering/barcode_scanner_page.h"
#include "app/screens/ordering/catalog_offer_cards.h"
#include "app/screens/ordering/ordering_paint.h"
#include "app/screens/ordering/ordering_widgets.h"
#include "app/screens/ordering/warehouse_picker.h"
#include "app/services/pharmacy_api.h"
#include "app/services/transport/api_exception.h"
#include "app/ui/korvi_keyboard_items.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_section_header.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <stdexcept>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::models::CatalogItem;
using korvi::models::WarehouseSummary;
using korvi::ui::textLabel;

// The list's order matters: the constructor builds m_chips from it, and showFilter() matches
// button and value by index. The first value is a null QString, which equals a cleared
// m_quickValue, so clearing the quick value checks the first chip.
const QList<CatalogPage::QuickChip> &CatalogPage::quickChips()
{
    static const QList<QuickChip> chips{
        {QStringLiteral("الكل"), QString()},
        {QStringLiteral("مسكنات"), QStringLiteral("مسكنات")},
        {QStringLiteral("مضادات حيوية"), QStringLiteral("مضادات حيوية")},
        {QStringLiteral("أطفال"), QStringLiteral("أطفال")},
        {QStringLiteral("فيتامينات"), QStringLiteral("فيتامينات")},
        {QStringLiteral("مستلزمات"), QStringLiteral("مستلزمات")},
    };
    return chips;
}

CatalogPage::CatalogPage(std::shared_ptr<korvi::services::PharmacyApi> api, qint64 pharmacyId,
                         std::function<void()> onCartChanged, QWidget *parent)
    : QWidget(parent)
    , m_api(std::move(api))
    , m_pharmacyId(pharmacyId)
    , m_onCartChanged(std::move(onCartChanged))
    , m_view(new CatalogOfferView)
    , m_model(new CatalogOfferModel(this))
{
    setObjectName(QStringLiteral("catalog-page"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 0);
    column->setSpacing(10);
    column->addWidget(new KorviSectionHeader(
        QStringLiteral("الكتالوج"), QStringLiteral("ابحث عن المواد داخل مخزون المذاخر المعتمدة"), this));

    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    m_search = korvi::ordering::searchField(QStringLiteral("اسم الدواء أو الاسم العلمي أو الباركود"), this);
    m_scanIcon =
        korvi::ordering::iconButton(QStringLiteral("qr_code_scanner"), QStringLiteral("مسح باركود"), this);
    m_searchButton = korvi::ordering::iconButton(QStringLiteral("search"), QStringLiteral("بحث"), this);
    m_refresh = korvi::ordering::refreshButton(this);
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_scanIcon);
    searchRow->addWidget(m_searchButton);
    searchRow->addWidget(m_refresh);
    column->addLayout(searchRow);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_scan = korvi::ordering::labelledButton(QStringLiteral("مسح باركود"), QStringLiteral("qr_code_scanner"),
                                             false, this);
    m_warehouse = korvi::ordering::labelledButton(QStringLiteral("اختيار مذخر"), QStringLiteral("warehouse"),
                                                  false, this);
    buttons->addWidget(m_scan, 1);
    buttons->addWidget(m_warehouse, 1);
    column->addLayout(buttons);

    QFrame *banner = korvi::ui::cardFrame(this);
    banner->setObjectName(QStringLiteral("catalog-filter-banner"));
    m_banner = banner;
    auto *bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(14, 6, 8, 6);
    bannerRow->setSpacing(8);
    auto *filterIcon = new QLabel(banner);
    filterIcon->setPixmap(
        KorviIcons::pixmap(u"filter_alt", 20, QColor::fromRgba(KorviTheme::primary), devicePixelRatioF()));
    bannerRow->addWidget(filterIcon);
    m_bannerText = textLabel({}, 700, 11, KorviTheme::onSurface, banner);
    m_bannerText->setWordWrap(false);
    bannerRow->addWidget(m_bannerText, 1);
    m_clearFilter =
        korvi::ordering::iconButton(QStringLiteral("close"), QStringLiteral("إلغاء التصفية"), banner);
    bannerRow->addWidget(m_clearFilter);
    banner->hide();
    column->addWidget(banner);

    auto *chipStrip = new QWidget;
    auto *chipRow = new QHBoxLayout(chipStrip);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    for (const QuickChip &chip : quickChips()) {
        auto *button = new QPushButton(chip.label, chipStrip);
        KorviTheme::setRole(button, KorviTheme::Role::Chip);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        // The handler runs long after the loop, so it keeps its own copy of the value.
        const QString value = chip.value;
        // A click toggles a checkable button by itself, so pressing the checked chip would uncheck
        // it. applyQuickSearch() calls showFilter(), which sets the checks again from
        // m_quickValue.
        connect(button, &QPushButton::clicked, this, [this, value] { applyQuickSearch(value); });
        chipRow->addWidget(button);
        m_chips.append(button);
    }
    chipRow->addStretch(1);
    auto *chipScroll = new QScrollArea(this);
    chipScroll->setWidget(chipStrip);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Measured after the chips are in the strip; before the loop the size hint would not include
    // them.
    chipScroll->setFixedHeight(chipStrip->sizeHint().height() + 4);
    chipScroll->viewport()->setAutoFillBackground(false);
    chipStrip->setAutoFillBackground(false);
    column->addWidget(chipScroll);

    m_count = textLabel({}, 700, 11, KorviTheme::onSurfaceVariant, this);
    column->addWidget(m_count);

    m_view->setModel(m_model);
    m_body = new OrderingStateStack(m_view, this);
    column->addWidget(m_body, 1);

    // Typing alone sends nothing. Return, the search button and refresh all start a load that
    // reads the field as it stands at that moment.
    connect(m_search, &QLineEdit::returnPressed, this, &CatalogPage::load);
    connect(m_searchButton, &QPushButton::clicked, this, &CatalogPage::load);
    connect(m_refresh, &QPushButton::clicked, this, &CatalogPage::load);
    const auto scan = [this] { korvi::runDetached(scanTask(), "Scanning a barcode failed"); };
    connect(m_scanIcon, &QPushButton::clicked, this, scan);
    connect(m_scan, &QPushButton::clicked, this, scan);
    connect(m_warehouse, &QPushButton::clicked, this,
            [this] { korvi::runDetached(chooseWarehouseTask(), "Choosing a warehouse failed"); });
    connect(m_clearFilter, &QPushButton::clicked, this, &CatalogPage::clearWarehouseFilter);
    connect(m_view->cardDelegate(), &CatalogOfferDelegate::addRequested, this, &CatalogPage::add);
    // The current card's "أضف للسلة" answers Enter and Space as the pointer.
    korvi::ui::openItemsWithKeys(m_view, [this](const QModelIndex &index) { add(index.row()); });
    korvi::ui::arrowsFollowTheCards(m_view);
    korvi::ui::findKeyFocuses(this, m_search);
    korvi::ui::downIntoResults(m_search, m_view);

    // These come last because they use widgets created above: the banner, the chips, the count and
    // the body.
    showFilter();
    load();
}

CatalogPage::~CatalogPage() = default;

void CatalogPage::applyWarehouseFilter(const WarehouseSummary &warehouse)
{
    // The members change before the two calls below, which read them: showFilter() for the banner
    // and chips, load() for the warehouse id.
    m_filter = warehouse;
    m_quickValue.clear();
    showFilter();
    load();
}

void CatalogPage::applyQuickSearch(const QString &value)
{
    // The value goes to the chip state and to the search field, replacing what was typed. The
    // warehouse filter is left alone, so a chip searches within the chosen warehouse.
    m_quickValue = value;
    m_search->setText(value);
    showFilter();
    load();
}

void CatalogPage::clearWarehouseFilter()
{
    // Search text and quick value stay, so the same search runs again over all warehouses.
    m_filter.reset();
    showFilter();
    load();
}

void CatalogPage::load()
{
    // The loading flag and the cleared error come before showState(), so the page shows the load
    // at once, even after a failure.
    m_loading = true;
    m_errorText.clear();
    showState();
    const std::optional<qint64> warehouseId = m_filter ? std::optional<qint64>(m_filter->id) : std::nullopt;
    // Search text and warehouse id are passed by value, so later edits do not alter a request
    // under way. An earlier request is not cancelled, just outnumbered: if load 3 starts while 2
    // is waiting, the answer to 2 is dropped and the page stays on loading until 3 answers.
    korvi::runDetached(loadTask(++m_sequence, m_search->text().trimmed(), warehouseId),
                       "Loading the catalogue failed");
}

QCoro::Task<> CatalogPage::loadTask(int sequence, QString query, std::optional<qint64> warehouseId)
{
    QPointer<CatalogPage> self(this);
    std::optional<QList<CatalogItem>> offers;
    std::exception_ptr failure;
    try {
        // Thrown inside the try block, so a page without a client ends in the failed state like
        // any other failure instead of loading forever.
        if (!m_api)
            throw std::runtime_error("No ordering client");
        auto reading = m_api->listProducts(query, warehouseId);
        offers = co_await std::move(reading);
    } catch (...) {
        // The exception is kept rather than handled here, so a failure passes the same checks as
        // an answer: a late failure must not replace the result of a newer load.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Sent before the sequence check so that superseded answers are reported too. A slot may
    // destroy the page or start another load, hence both conditions are tested after it.
    Q_EMIT loadAnswered(sequence);
    if (!self || sequence != m_sequence)
        co_return;
    // On failure the model keeps its previous offers; they are not shown, because showState()
    // looks at the error text before the row count.
    if (offers)
        m_model->setOffers(std::move(*offers));
    else
        m_errorText = korvi::ordering::loadFailureText(failure, QStringLiteral("تعذر تحميل الكتالوج."));
    // Must be cleared before showState(), which would otherwise stay on the loading view.
    m_loading = false;
    showState();
}

void CatalogPage::showFilter()
{
    m_warehouse->setText(m_filter ? QStringLiteral("تغيير المذخر") : QStringLiteral("اختيار مذخر"));
    m_banner->setVisible(m_filter.has_value());
    if (m_filter)
        m_bannerText->setText(QStringLiteral("يعرض مواد ") + m_filter->nameAr);
    // The chips are not in an exclusive group, so each one is set here. A quick value that matches
    // no chip leaves all of them unchecked.
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setChecked(quickChips().at(i).value == m_quickValue);
}

void CatalogPage::showState()
{
    // The count belongs to a finished, successful load. It is hidden during a load and after a
    // failure, when the model may still hold the rows of an earlier one.
    m_count->setVisible(!m_loading && m_errorText.isEmpty());
    if (m_loading) {
        m_body->showLoading();
        return;
    }
    if (!m_errorText.isEmpty()) {
        // The body keeps the retry callback, so it holds a guarded pointer rather than this. A
        // retry goes through load() and so uses the search text and filter of that moment, not
        // those of the failed request.
        QPointer<CatalogPage> self(this);
        m_body->showFailed(QStringLiteral("تعذر تحميل الكتالوج"), m_errorText, [self] {
            if (self)
                self->load();
        });
        return;
    }
    m_count->setText(QString::number(m_model->rowCount()) + QStringLiteral(" مادة متاحة"));
    if (m_model->rowCount() > 0) {
        m_body->showContent();
        return;
    }
    // Reached with a successful load of zero rows. With a filter set the message names the
    // warehouse, since the same search may have matches elsewhere.
    m_body->showEmpty(QStringLiteral("medication"), QStringLiteral("لا توجد مواد مطابقة"),
                      m_filter ? QStringLiteral("لا توجد مواد مطابقة ضمن مخزون ") + m_filter->nameAr +
                                     QStringLiteral(" حالياً.")
                               : QStringLiteral("أدخل مخزوناً وأسعاراً في تطبيق المذخر ثم أعد المحاولة."));
}

void CatalogPage::add(int row)
{
    // Both the card's button and the keyboard arrive here. The delegate checks the quantity for
    // clicks, but the key handler passes its row on unchecked, so the test is repeated. For a row
    // outside the list at() gives null.
    const CatalogItem *offer = m_model->at(row);
    if (offer == nullptr || offer->availableQuantity <= 0)
        return;
    // The offer is copied into the coroutine. The model's pointer would dangle if a load replaced
    // the list while the request is waiting.
    korvi::runDetached(addTask(*offer), "Adding to the cart failed");
}

QCoro::Task<> CatalogPage::addTask(CatalogItem offer)
{
    QPointer<CatalogPage> self(this);
    // Each press is its own addition of one unit; an answer that did not
    // arrive is reported by the client and never sent again.
    try {
        if (!m_api)
            co_return;
        auto adding = m_api->addItem(m_pharmacyId, offer.id);
        co_await std::move(adding);
    } catch (const korvi::services::ApiException &error) {
        // The page may have been closed while the request was waiting; then there is nowhere to
        // show the message. Exceptions of other types are not caught here and leave the coroutine.
        if (self)
            KorviSnackBar::showError(this, error.message());
        co_return;
    }
    if (!self)
        co_return;
    // Runs before the confirmation and may itself destroy the page, which is why self is tested
    // once more below. The name shown comes from the coroutine's own copy of the offer.
    if (m_onCartChanged)
        m_onCartChanged();
    if (self)
        KorviSnackBar::show(this,
                            QStringLiteral("تمت إضافة ") + offer.nameAr + QStringLiteral(" إلى السلة."));
}

QCoro::Task<> CatalogPage::chooseWarehouseTask()
{
    QPointer<CatalogPage> self(this);
    auto choosing = korvi::ordering::chooseWarehouse(this, m_api);
    const std::optional<WarehouseSummary> warehouse = co_await std::move(choosing);
    // An empty result leaves filter, chips and offers as they were, and no load starts.
    if (self && warehouse)
        applyWarehouseFilter(*warehouse);
}

QCoro::Task<> CatalogPage::scanTask()
{
    QPointer<CatalogPage> self(this);
    auto scanning = BarcodeScannerPage::scan(this);
    const std::optional<QString> code = co_await std::move(scanning);
    if (!self)
        co_return;
    // Back in the search field, its text selected: the next code typed or
    // scanned replaces it rather than landing on the scanner's button.
    m_search->setFocus(Qt::OtherFocusReason);
    // Without a code, or with a blank one, the old search and its results stay; the field still
    // gets the focus and the selection. With a code, the quick value is cleared so that no
    // category chip stays checked, while the warehouse filter still narrows the search.
    if (code && !code->trimmed().isEmpty()) {
        m_quickValue.clear();
        m_search->setText(code->trimmed());
        showFilter();
        load();
    }
    // Must follow setText(), which drops any selection. The load started above is still under way
    // here; the field does not wait for it.
    m_search->selectAll();
}
