/*
 * Sells one stock item straight from the pharmacy: the user finds it by text or barcode, picks a
 * unit of sale and sends one line with quantity, price and discount. A search fills m_results;
 * choosing a row copies that item into m_item, from which m_units, m_unit and the proposed figures
 * follow. record() checks the typed figures against that item and unit, sends the sale and, on
 * success, keeps the answer in m_sale and accepts the dialog. The waits are coroutines started
 * through launch(); scan(), runSearch() and record() test a QPointer after waiting, before they
 * touch a member again.
 */
#include "management_new_sale_dialog.h"

#include "app/models/checked_arithmetic.h"
#include "app/models/json_readers.h"
#include "app/screens/management/pharmacy_management_parts.h"
#include "app/screens/ordering/barcode_scanner_page.h"
#include "app/screens/pos/korvi_unit_selector.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_digits_validator.h"
#include "app/ui/korvi_discard_question.h"
#include "app/ui/korvi_form_field.h"
#include "app/ui/korvi_page_parts.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>

using korvi::design::KorviBusyButton;
using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::services::PharmacyManagementApi;
using korvi::ui::textLabel;

namespace {

const QString notWhole = QStringLiteral("أدخل رقماً صحيحاً لا يقل عن صفر.");
// Item ids as the server sent them; the row keeps its index in the results.
constexpr int resultRole = Qt::UserRole + 1;

// The figure is given as it stands, so a negative stock shows up in the result rows;
// availableUnits() is the place that counts it as 0.
qint64 stockOf(const QJsonObject &item)
{
    return korvi::json::asInt(item.value(QStringLiteral("stock_quantity")));
}

QString resultTitle(const QJsonObject &item)
{
    return korvi::json::recordText(item.value(QStringLiteral("product_name")));
}

QString resultSubtitle(const QJsonObject &item)
{
    return QStringLiteral("الكمية: ") + QString::number(stockOf(item)) + QStringLiteral(" • ") +
           iqFormat(korvi::json::asInt(item.value(QStringLiteral("sale_price_iqd"))));
}

} // namespace

// Reads the text digit by digit, so a sign, a point or a separator gives none: "-5", "12.5" and
// "1,500" are all refused. Digits of other scripts count by their value, so "٢٥" gives 25.
std::optional<qint64> ManagementNewSaleDialog::wholeNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    // A blank field means 0, not an error. An empty discount is thus no discount, while an empty
    // price passes here and is stopped later by the price check in record().
    if (trimmed.isEmpty())
        return 0;
    qint64 value = 0;
    for (const QChar letter : trimmed) {
        const int digit = letter.digitValue();
        if (digit < 0 || !letter.isDigit())
            return std::nullopt;
        // Far beyond any quantity or price; refused rather than wrapped.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        // The test above keeps this step within range. With 922337203685477580 read so far, a next
        // digit of 7 gives exactly the largest qint64 and passes; a next digit of 8 lowers the
        // limit to 922337203685477579 and is refused.
        value = value * 10 + digit;
    }
    return value;
}

// Builds the units an item can be sold in. The fallback is a base unit with factor 1 and minimum
// 1, made from the item's own id and sale price, and is handed to the list reader together with
// the server's list.
QList<KorviProductUnit> ManagementNewSaleDialog::unitsOf(const QJsonObject &item)
{
    KorviProductUnit::Fields fallback;
    // An id that is missing or not a whole number becomes 0, which record() takes as "no id" and
    // does not send.
    fallback.id =
        korvi::json::parseIntegerText(korvi::json::recordText(item.value(QStringLiteral("product_unit_id"))))
            .value_or(0);
    fallback.code = KorviProductUnit::baseCode();
    fallback.nameAr = KorviProductUnit::baseNameAr();
    fallback.factorToBase = 1;
    fallback.unitPriceIqd =
        std::max<qint64>(0, korvi::json::asInt(item.value(QStringLiteral("sale_price_iqd"))));
    fallback.minimumOrderQuantity = 1;
    const QJsonValue saleUnits = item.value(QStringLiteral("sale_units"));
    // Only a missing or null "sale_units" leads to "unit_prices"; an empty "sale_units" list is
    // still the one used.
    const QJsonValue listed =
        saleUnits.isUndefined() || saleUnits.isNull() ? item.value(QStringLiteral("unit_prices")) : saleUnits;
    return KorviProductUnit::listFromJson(listed, KorviProductUnit(fallback));
}

ManagementNewSaleDialog::ManagementNewSaleDialog(std::shared_ptr<PharmacyManagementApi> api, QWidget *parent)
    : QDialog(parent)
    , m_api(std::move(api))
{
    setObjectName(QStringLiteral("new-sale-dialog"));
    setWindowTitle(QStringLiteral("بيع مباشر من الصيدلية"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(0);
    column->addWidget(
        textLabel(QStringLiteral("بيع مباشر من الصيدلية"), 800, 18, KorviTheme::onSurface, content));
    column->addSpacing(14);

    // The search row.
    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    m_search = new QLineEdit(content);
    m_search->setObjectName(QStringLiteral("sale-search"));
    m_search->setPlaceholderText(QStringLiteral("ابحث بالاسم أو الباركود"));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::returnPressed, this, [this] { launch(search(m_search->text())); });
    searchRow->addWidget(m_search, 1);
    m_scanButton =
        management_ui::iconButton(QStringLiteral("qr_code_scanner"), QStringLiteral("مسح الباركود"), content);
    m_scanButton->setObjectName(QStringLiteral("sale-scan"));
    // In a dialog, Enter in a line edit also presses an auto-default button. With this left on,
    // Enter in the search field could open the scanner besides starting the search.
    m_scanButton->setAutoDefault(false);
    connect(m_scanButton, &QPushButton::clicked, this, [this] { launch(scan()); });
    searchRow->addWidget(m_scanButton);
    m_searchButton = management_ui::iconButton(QStringLiteral("search"), QStringLiteral("بحث"), content);
    m_searchButton->setObjectName(QStringLiteral("sale-search-button"));
    m_searchButton->setAutoDefault(false);
    connect(m_searchButton, &QPushButton::clicked, this, [this] { launch(search(m_search->text())); });
    searchRow->addWidget(m_searchButton);
    column->addLayout(searchRow);
    column->addSpacing(8);

    // The first results.
    m_list = new QListWidget(content);
    m_list->setObjectName(QStringLiteral("sale-results"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The chosen item is marked by the check icon from showResults(), not by the list's own
    // selection, which would be lost each time the rows are rebuilt.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setIconSize(QSize(22, 22));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideRight);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *row) {
        // The index is read before selectItem() runs, because that rebuilds the list and deletes
        // this row.
        const int index = row->data(resultRole).toInt();
        if (index >= 0 && index < m_results.size())
            selectItem(m_results.at(index));
    });
    column->addWidget(m_list);

    // The unit of sale and its minimum.
    m_selector = new KorviUnitSelector({}, std::nullopt, 0, content);
    m_selector->setObjectName(QStringLiteral("sale-unit"));
    connect(m_selector, &KorviUnitSelector::unitChosen, this, &ManagementNewSaleDialog::selectUnit);
    column->addWidget(m_selector);
    m_minimum = textLabel(QString(), 600, 11.5, KorviTheme::onSurfaceVariant, content);
    m_minimum->setObjectName(QStringLiteral("sale-minimum"));
    column->addWidget(m_minimum);
    column->addSpacing(10);

    // The figures and the customer.
    m_quantity = new KorviFormField(QStringLiteral("الكمية"), {}, content);
    m_quantity->setObjectName(QStringLiteral("sale-quantity"));
    // A starting value only; choosing an item or a unit replaces it with that unit's minimum order
    // quantity.
    m_quantity->edit()->setText(QStringLiteral("1"));
    m_price = new KorviFormField(QStringLiteral("سعر البيع"), {}, content);
    m_price->setObjectName(QStringLiteral("sale-price"));
    m_discount = new KorviFormField(QStringLiteral("الخصم"), {}, content);
    m_discount->setObjectName(QStringLiteral("sale-discount"));
    m_discount->edit()->setText(QStringLiteral("0"));
    m_customerName = new KorviFormField(QStringLiteral("اسم الزبون"), {}, content);
    m_customerName->setObjectName(QStringLiteral("sale-customer-name"));
    m_customerPhone = new KorviFormField(QStringLiteral("هاتف الزبون"), {}, content);
    m_customerPhone->setObjectName(QStringLiteral("sale-customer-phone"));
    korvi::ui::takePhoneNumbers(m_customerPhone->edit());
    // The hint picks the on-screen keyboard and does not restrict what is typed or pasted, so
    // record() still has to parse these three fields.
    for (KorviFormField *number : {m_quantity, m_price, m_discount})
        number->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    m_customerPhone->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->addWidget(m_quantity, 0, 0, Qt::AlignTop);
    grid->addWidget(m_price, 0, 1, Qt::AlignTop);
    grid->addWidget(m_discount, 1, 0, Qt::AlignTop);
    grid->addWidget(m_customerName, 1, 1, Qt::AlignTop);
    grid->addWidget(m_customerPhone, 2, 0, 1, 2, Qt::AlignTop);
    column->addLayout(grid);
    column->addSpacing(10);

    m_record = new KorviBusyButton(QStringLiteral("تسجيل البيع"), QStringLiteral("point_of_sale"),
                                   QStringLiteral("جاري تسجيل البيع…"),
                                   QColor::fromRgba(KorviTheme::onPrimary), content);
    m_record->setObjectName(QStringLiteral("sale-record"));
    KorviTheme::setRole(m_record, KorviTheme::Role::FilledButton);
    // Enter in one of the fields must not press this button, or finishing a search could record a
    // sale.
    m_record->setAutoDefault(false);
    m_record->setMinimumHeight(46);
    connect(m_record, &QPushButton::clicked, this, [this] {
        if (!m_recording)
            launch(record());
    });
    column->addWidget(m_record);
    column->addStretch(1);

    // Both need the list, the selector, the minimum line and the record button to exist, so they
    // come after all of them. With no item chosen they hide the first three and leave the button
    // disabled.
    showResults();
    showUnit();
    // At most 720 by 780, and 40 less than the parent's window when that is smaller: over a window
    // 600 wide the dialog opens 560 wide.
    resize(std::min(720, parent != nullptr ? parent->window()->width() - 40 : 720),
           std::min(780, parent != nullptr ? parent->window()->height() - 40 : 780));
    m_discard = new korvi::ui::KorviDiscardGuard(this);
}

// Runs a task from a signal handler, which cannot wait for it. Nothing is done with its end, so a
// task given here has to show its own failures.
void ManagementNewSaleDialog::launch(QCoro::Task<> task)
{
    QCoro::connect(std::move(task), this, [] {});
}

// --- searching -----------------------------------------------------------------------

QCoro::Task<> ManagementNewSaleDialog::search(QString query)
{
    auto running = runSearch(std::move(query), {});
    co_await std::move(running);
}

// Sends the code in the request's barcode field and leaves the text query empty, the reverse of
// search().
QCoro::Task<> ManagementNewSaleDialog::searchBarcode(QString code)
{
    auto running = runSearch({}, std::move(code));
    co_await std::move(running);
}

QCoro::Task<> ManagementNewSaleDialog::scan()
{
    // The dialog may be destroyed while the scanner is open, so this is tested before any member
    // is used.
    const QPointer<ManagementNewSaleDialog> self(this);
    auto scanning = BarcodeScannerPage::scan(this);
    const std::optional<QString> code = co_await std::move(scanning);
    if (!self || !code || code->isEmpty())
        co_return;
    // The code stays visible in the search field. Pressing Enter there later sends the same
    // characters as a text query, not as a barcode.
    m_search->setText(*code);
    auto running = searchBarcode(*code);
    co_await std::move(running);
}

// Both texts are taken by value, so they live in the coroutine and do not depend on the caller's
// strings during the wait.
QCoro::Task<> ManagementNewSaleDialog::runSearch(QString query, QString barcode)
{
    if (!m_api)
        co_return;
    // Numbers the searches so that late answers can be told apart. If search 1 is slow and search
    // 2 starts meanwhile, the answer to 1 finds the counter at 2 and is dropped, whichever arrives
    // first. The same holds when search 2 fails: the older rows stay.
    const int sequence = ++m_searchSequence;
    ++m_searching;
    const QPointer<ManagementNewSaleDialog> self(this);
    // This copy keeps the client alive for the request even if the dialog, and its own pointer, go
    // away during the wait.
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    korvi::services::ManagementInventoryQuery request;
    request.query = std::move(query);
    request.barcode = std::move(barcode);
    std::optional<QList<QJsonObject>> found;
    try {
        auto reading = api->inventory(std::move(request));
        found = co_await std::move(reading);
    } catch (...) {
        // A failed search leaves the results as they were.
    }
    if (!self)
        co_return;
    // Counted down before the early return below, so failed and outdated searches are also taken
    // off the count.
    --m_searching;
    // Only the newest search changes the results.
    if (!found || sequence != m_searchSequence)
        co_return;
    m_results = std::move(*found);
    showResults();
}

// Rebuilds the rows from m_results, up to shownResults of them. The chosen item lives in m_item,
// so it stays chosen even when a new search no longer lists it.
void ManagementNewSaleDialog::showResults()
{
    m_list->clear();
    const QJsonValue selectedId = m_item ? m_item->value(QStringLiteral("id")) : QJsonValue();
    const int count = std::min<int>(shownResults, m_results.size());
    for (int i = 0; i < count; ++i) {
        const QJsonObject &item = m_results.at(i);
        auto *row = new QListWidgetItem(resultTitle(item) + QLatin1Char('\n') + resultSubtitle(item), m_list);
        row->setData(resultRole, i);
        // The test of m_item matters: without a choice selectedId is null, and a result whose id
        // is null would otherwise be marked as chosen.
        if (m_item && item.value(QStringLiteral("id")) == selectedId)
            row->setIcon(KorviIcons::icon(u"check_circle", QColor::fromRgba(KorviTheme::primary), 22));
    }
    m_list->setVisible(count > 0);
    // The list shows its rows without a scroll bar of its own.
    int height = 0;
    for (int i = 0; i < m_list->count(); ++i)
        height += m_list->sizeHintForRow(i);
    // The height is the sum of the rows plus 4, so three rows of 40 give 124. Both scroll bars are
    // off, so a smaller height would cut off rows.
    m_list->setFixedHeight(height + 4);
}

// --- the item and its unit -----------------------------------------------------------

void ManagementNewSaleDialog::selectItem(const QJsonObject &item)
{
    m_item = item;
    m_units = unitsOf(item);
    // Cleared first, so that the previous item's unit cannot remain when this item has none.
    m_unit.reset();
    // The base unit is preferred wherever it stands in the list; the first unit is taken only when
    // none is the base.
    for (const KorviProductUnit &unit : std::as_const(m_units)) {
        if (unit.isBase()) {
            m_unit = unit;
            break;
        }
    }
    if (!m_unit && !m_units.isEmpty())
        m_unit = m_units.first();
    if (m_unit) {
        m_price->edit()->setText(QString::number(m_unit->unitPriceIqd()));
        m_quantity->edit()->setText(QString::number(m_unit->minimumOrderQuantity()));
    }
    showResults();
    showUnit();
}

// Overwrites a typed price and quantity, since both are meant per unit and would be wrong for the
// new one.
void ManagementNewSaleDialog::selectUnit(const KorviProductUnit &unit)
{
    m_unit = unit;
    m_price->edit()->setText(QString::number(unit.unitPriceIqd()));
    m_quantity->edit()->setText(QString::number(unit.minimumOrderQuantity()));
    showUnit();
}

// The stock counted in the chosen unit, so that record() can compare it directly with the typed
// quantity. Without an item or a unit it is 0.
qint64 ManagementNewSaleDialog::availableUnits() const
{
    if (!m_item || !m_unit)
        return 0;
    return m_unit->wholeUnitsIn(std::max<qint64>(0, stockOf(*m_item)));
}

// Brings the selector, the minimum line and the record button in step with m_item and m_unit, so
// it has to run after either changes. The selector appears only when there is more than one unit
// to choose from.
void ManagementNewSaleDialog::showUnit()
{
    const bool several = m_item && m_units.size() > 1;
    if (several)
        m_selector->setUnits(m_units, m_unit ? std::optional(m_unit->id()) : std::nullopt, stockOf(*m_item));
    m_selector->setVisible(several);
    if (m_item && m_unit) {
        m_minimum->setText(QStringLiteral("الحد الأدنى: ") + QString::number(m_unit->minimumOrderQuantity()) +
                           QLatin1Char(' ') + m_unit->nameAr() + QStringLiteral(" • المتاح: ") +
                           QString::number(availableUnits()) + QLatin1Char(' ') + m_unit->nameAr());
    }
    m_minimum->setVisible(m_item && m_unit);
    m_record->setIdleEnabled(m_item.has_value());
}

// --- recording -------------------------------------------------------------------------

QCoro::Task<> ManagementNewSaleDialog::record()
{
    // Nothing between this test and the setting of m_recording waits, so a second call cannot slip
    // in and send the sale twice.
    if (m_recording || !m_item || !m_unit)
        co_return;
    const std::optional<qint64> quantity = wholeNumber(m_quantity->text());
    const std::optional<qint64> price = wholeNumber(m_price->text());
    const std::optional<qint64> discount = wholeNumber(m_discount->text());
    // All three fields are parsed before any return, so every wrong one gets its message at once;
    // an empty text clears the message of an earlier try.
    m_quantity->setError(quantity ? QString() : notWhole);
    m_price->setError(price ? QString() : notWhole);
    m_discount->setError(discount ? QString() : notWhole);
    if (!quantity || !price || !discount)
        co_return;
    const KorviProductUnit unit = *m_unit;
    const QString name = unit.nameAr();
    if (*quantity < unit.minimumOrderQuantity()) {
        KorviSnackBar::showError(this, QStringLiteral("الحد الأدنى للبيع هو ") +
                                           QString::number(unit.minimumOrderQuantity()) + QLatin1Char(' ') +
                                           name + QLatin1Char('.'));
        co_return;
    }
    // Checked against the stock known from the last search, in the same unit as the quantity.
    const qint64 available = availableUnits();
    if (available < *quantity) {
        KorviSnackBar::showError(this, QStringLiteral("المتاح هو ") + QString::number(available) +
                                           QLatin1Char(' ') + name + QStringLiteral(" فقط."));
        co_return;
    }
    // A sale at no price would give the item away.
    if (*price < 1) {
        KorviSnackBar::showError(this, QStringLiteral("يوجد سعر بيع غير صالح داخل الفاتورة."));
        co_return;
    }
    QJsonObject line;
    qint64 sentDiscount = 0;
    // Whatever the arithmetic or the unit conversion raises is shown as a failure here, before the
    // dialog becomes busy and before anything is sent.
    try {
        // The discount never takes the sale below zero.
        sentDiscount = std::min(*discount, checkedMultiply(*price, *quantity));
        line.insert(QStringLiteral("inventory_item_id"), m_item->value(QStringLiteral("id")));
        // The quantity goes out twice in the chosen unit, as "quantity" and "entered_quantity";
        // "base_quantity" carries the same amount converted by the unit.
        line.insert(QStringLiteral("quantity"), *quantity);
        line.insert(QStringLiteral("entered_quantity"), *quantity);
        line.insert(QStringLiteral("base_quantity"), unit.baseQuantityFor(*quantity));
        line.insert(QStringLiteral("unit_price_iqd"), *price);
        // An id of 0 comes from the fallback unit of an item without a readable "product_unit_id",
        // so the key is left out.
        if (unit.id() > 0)
            line.insert(QStringLiteral("product_unit_id"), unit.id());
        line.insert(QStringLiteral("factor_to_base_snapshot"), unit.factorToBase());
        line.insert(QStringLiteral("unit_code_snapshot"), unit.code());
        line.insert(QStringLiteral("unit_name_snapshot"), unit.nameAr());
        line.insert(QStringLiteral("minimum_order_quantity"), unit.minimumOrderQuantity());
    } catch (...) {
        KorviSnackBar::showError(this, management_ui::failureSentence(std::current_exception(),
                                                                      QStringLiteral("تعذر تسجيل البيع.")));
        co_return;
    }

    if (!m_api)
        co_return;
    // From here until the answer, reject() and closeEvent() hold the dialog open and further
    // presses are ignored.
    m_recording = true;
    m_record->setBusy(true);
    const QPointer<ManagementNewSaleDialog> self(this);
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    QJsonObject sale;
    std::exception_ptr failure;
    try {
        auto sending = api->createSale(m_customerName->text(), m_customerPhone->text(), sentDiscount, {line});
        sale = co_await std::move(sending);
    } catch (...) {
        // Only stored here, so that success and failure both pass the test for a destroyed dialog
        // and the reset of the busy state below.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Reset on failure too: the dialog stays open with its typed values, and the sale can be tried
    // again or given up.
    m_recording = false;
    m_record->setBusy(false);
    if (failure) {
        KorviSnackBar::showError(
            this, management_ui::failureSentence(failure, QStringLiteral("تعذر تسجيل البيع.")));
        co_return;
    }
    // Set before accept(), so that whoever reacts to the acceptance already finds the recorded
    // sale.
    m_sale = sale;
    accept();
}

// Escape and the window's close button both arrive here. The first function does the real closing
// and names QDialog::reject() explicitly, as a plain reject() would call this override again.
void ManagementNewSaleDialog::reject()
{
    // A write under way is answered before the dialog may go; typed input
    // is dropped only when the user says so.
    m_discard->leave([this] { QDialog::reject(); }, [this] { return m_recording; });
}

void ManagementNewSaleDialog::closeEvent(QCloseEvent *event)
{
    if (m_recording) {
        event->ignore();
        return;
    }
    // The base class calls reject() for a visible dialog and ignores the event if it is still
    // visible afterwards, so closing the window also goes through the discard question.
    QDialog::closeEvent(event);
}
