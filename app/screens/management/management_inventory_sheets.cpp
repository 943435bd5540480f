/*
 * Implements the management sheets that add, edit, adjust and set up stock items, together with
 * the dialog that asks where a new item comes from. ManagementSheet holds the common flow:
 * submit() calls the subclass's check(), which validates the fields and stores the request in
 * members, and run() then awaits save(), which sends it. Success closes the sheet as accepted,
 * while a failure keeps it open with the typed values. Fields are looked up by their visible
 * label, so the label given to addField() and the one used in check() or save() must match
 * exactly.
 */
#include "management_inventory_sheets.h"

#include "app/desktop/view_models/desktop_inventory.h"
#include "app/models/failure_text.h"
#include "app/models/json_readers.h"
#include "app/screens/inventory/inventory_form_field.h"
#include "app/screens/ordering/barcode_scanner_page.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_icon_tile.h"
#include "app/ui/korvi_page_parts.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include <memory>
#include <stdexcept>

using korvi::design::KorviBusyButton;
using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::services::PharmacyManagementApi;
using korvi::ui::textLabel;
using Kind = InventoryFormField::Kind;

namespace {

// The first two messages answer different inputs: the non-negative check uses its own for
// unreadable and negative numbers alike, while the signed check separates an unreadable number
// from a zero.
const QString nonNegativeMessage = QStringLiteral("أدخل رقماً صحيحاً لا يقل عن صفر.");
const QString signedMessage = QStringLiteral("أدخل رقماً صحيحاً.");
const QString zeroMessage = QStringLiteral("القيمة يجب ألا تساوي صفراً.");

// A server value as an edit field starts with it.
QString textOf(const QJsonObject &item, const char *key)
{
    return korvi::json::recordText(item.value(QLatin1String(key)));
}

// A number field starts from the lenient integer of the server's value, so
// "12.5" or a missing value never reaches the field as text to be refused.
QString numberOf(const QJsonObject &item, const char *key)
{
    return QString::number(korvi::json::asInt(item.value(QLatin1String(key))));
}

// The trimmed text; null when blank.
QJsonValue textOrNull(const QString &text)
{
    // Lets a cleared barcode or expiry date go out as JSON null instead of an empty string. A text
    // of blanks counts as cleared, and " 123 " becomes "123".
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed);
}

// The id an item's write needs; a record without a usable one fails the
// sheet with its fixed sentence rather than writing to item 0.
qint64 usableItemId(const QJsonObject &item)
{
    const qint64 id = inventoryItemId(item);
    // The subclasses call this inside save(), before the request is made, so the exception reaches
    // the catch in run() and nothing is sent.
    if (id <= 0)
        throw std::runtime_error("stock item without a usable id");
    return id;
}

} // namespace

QString managementQuantityText(const QJsonObject &item)
{
    // A missing quantity reads as "0" here, for display only. The text is otherwise shown as the
    // record gives it, without rounding to an integer.
    const QString quantity = korvi::json::recordText(item.value(QLatin1String("stock_quantity")));
    return quantity.isEmpty() ? QStringLiteral("0") : quantity;
}

// Validates one field and updates its error in the same step: a bad value sets the message, a good
// one clears what an earlier attempt left. Zero is accepted, so a caller that needs a positive
// number must test for it itself.
std::optional<qint64> managementNonNegativeValue(InventoryFormField *field)
{
    const std::optional<qint64> value = inventoryWholeNumber(field->text());
    if (!value || *value < 0) {
        field->setError(nonNegativeMessage);
        return std::nullopt;
    }
    field->setError(QString());
    return value;
}

// Like the non-negative check, but a minus sign is allowed and zero is refused: "-3" gives -3,
// while "0" gives no value and its own message.
std::optional<qint64> managementNonZeroValue(InventoryFormField *field)
{
    const std::optional<qint64> value = inventoryWholeNumber(field->text());
    if (!value) {
        field->setError(signedMessage);
        return std::nullopt;
    }
    if (*value == 0) {
        field->setError(zeroMessage);
        return std::nullopt;
    }
    field->setError(QString());
    return value;
}

// The returned card belongs to the given parent; the caller still has to place it in a layout.
QWidget *managementInfoCard(const QString &icon, const QString &title, const QString &line, QWidget *parent)
{
    QFrame *card = korvi::ui::cardFrame(parent);
    card->setObjectName(QStringLiteral("management-info-card"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    row->addWidget(new KorviIconTile(icon, 40, 12, QColor::fromRgba(KorviTheme::primaryContainer), 22,
                                     QColor::fromRgba(KorviTheme::primary), card),
                   0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(3);
    texts->addWidget(textLabel(title, 800, 14, KorviTheme::onSurface, card));
    texts->addWidget(textLabel(line, 500, 11.5, KorviTheme::onSurfaceVariant, card));
    row->addLayout(texts, 1);
    return card;
}

// --- the sheet's frame -----------------------------------------------------

ManagementSheet::ManagementSheet(const QString &title, const QString &icon, const QString &submitLabel,
                                 const QString &submitIcon, const QString &busyLabel, Report report,
                                 QWidget *parent)
    : QDialog(parent)
    , m_report(report)
{
    // Builds the frame around an empty body. Subclasses fill that body from their own constructors
    // through addField(), addNotes(), addPair() or body(), after this constructor has created
    // m_body.
    setWindowTitle(title);
    setMinimumWidth(560);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 16);
    outer->setSpacing(12);
    auto *head = new QHBoxLayout();
    head->setSpacing(10);
    auto *glyph = new QLabel(this);
    glyph->setPixmap(KorviIcons::pixmap(icon, 28, QColor::fromRgba(KorviTheme::primary)));
    head->addWidget(glyph, 0);
    head->addWidget(textLabel(title, 800, 17, KorviTheme::onSurface, this), 1);
    outer->addLayout(head);

    // The body scrolls when the window is short; the actions stay in view.
    m_scroll = new QScrollArea(this);
    // The frame is dropped and the viewport left unfilled so that the body blends into the sheet.
    // With the horizontal bar off, the resizable content has to fit the width.
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget(m_scroll);
    m_content->setAutoFillBackground(false);
    m_body = new QVBoxLayout(m_content);
    m_body->setContentsMargins(2, 2, 2, 2);
    m_body->setSpacing(10);
    m_scroll->setWidget(m_content);
    outer->addWidget(m_scroll, 1);

    m_error = textLabel(QString(), 700, 12, KorviTheme::error, this);
    m_error->setObjectName(QStringLiteral("management-sheet-error"));
    // Hidden until there is a text, so an empty line takes no space between the body and the
    // actions.
    m_error->hide();
    outer->addWidget(m_error);

    auto *actions = new QHBoxLayout();
    actions->setSpacing(10);
    actions->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    KorviTheme::setRole(m_cancel, KorviTheme::Role::TextButton);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_submit = new KorviBusyButton(submitLabel, submitIcon, busyLabel,
                                   QColor::fromRgba(KorviTheme::onPrimary), this);
    m_submit->setObjectName(QStringLiteral("management-sheet-submit"));
    KorviTheme::setRole(m_submit, KorviTheme::Role::FilledButton);
    // Makes Enter press this button, so a save can start from the keyboard as well as by a click.
    // Both paths end in submit(), where m_saving stops a second one.
    m_submit->setDefault(true);
    connect(m_submit, &QPushButton::clicked, this, &ManagementSheet::submit);
    actions->addWidget(m_cancel);
    actions->addWidget(m_submit);
    outer->addLayout(actions);
}

void ManagementSheet::showEvent(QShowEvent *event)
{
    // As high as the whole form when the window allows it, so the sheet
    // scrolls only in a short window.
    if (!m_sized) {
        // Sizes the sheet on the first show only, so hiding and showing it again keeps a height
        // the user has chosen.
        m_sized = true;
        const QWidget *host = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
        const int available = host != nullptr ? host->height() - 40 : 640;
        // Swaps the scroll area's own hint for the full height of its content, plus a small
        // margin. With a sheet hint of 400, a scroll hint of 200 and content of 500, wanted is 400
        // - 200 + 500 + 8 = 708.
        const int wanted =
            sizeHint().height() - m_scroll->sizeHint().height() + m_content->sizeHint().height() + 8;
        // Never shrinks the sheet below its present height. With wanted at 708 and a host window
        // 700 high, available is 660, so the sheet becomes 660 high, or stays as it is if already
        // taller.
        resize(width(), qMax(height(), qMin(wanted, available)));
    }
    QDialog::showEvent(event);
}

QString ManagementSheet::errorText() const
{
    // Uses isHidden() rather than isVisible(), because a child of a sheet that is not on screen is
    // never visible. The text can thus be read before the sheet is shown.
    return m_error->isHidden() ? QString() : m_error->text();
}

// Compares the whole label and returns the first match, or null when there is none. The subclasses
// use the result without a null test, so renaming a label means changing each lookup of it too.
InventoryFormField *ManagementSheet::field(const QString &label) const
{
    for (InventoryFormField *field : m_fields) {
        if (field->label() == label)
            return field;
    }
    return nullptr;
}

// Adds the field to the given row, or to the body when row is null, and registers it in m_fields
// so that field() can find it. The number flag changes just the typing direction and the keyboard
// hint; the value itself is validated in check().
InventoryFormField *ManagementSheet::addField(const QString &label, const QString &text, bool number,
                                              const QString &objectName, QBoxLayout *row)
{
    // Number fields take any text, so a fraction or a grouped number is
    // refused under the field instead of silently changed while typing.
    auto *field = new InventoryFormField(label, text, Kind::Text, this);
    if (number) {
        field->lineEdit()->setLayoutDirection(Qt::LeftToRight);
        field->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    }
    if (!objectName.isEmpty())
        field->lineEdit()->setObjectName(objectName);
    if (row != nullptr)
        row->addWidget(field, 1);
    else
        m_body->addWidget(field);
    m_fields.append(field);
    return field;
}

InventoryFormField *ManagementSheet::addNotes(const QString &label, const QString &text)
{
    // Notes go through their own path because they use the multi-line kind, yet they are
    // registered like the other fields and so are also found by label.
    auto *field = new InventoryFormField(label, text, Kind::Notes, this, 2);
    m_body->addWidget(field);
    m_fields.append(field);
    return field;
}

// The row is already part of the body when it is returned, so it keeps its place there even though
// its fields are added later. The body's layout owns it.
QBoxLayout *ManagementSheet::addPair(int spacing)
{
    auto *row = new QHBoxLayout();
    row->setSpacing(spacing);
    m_body->addLayout(row);
    return row;
}

// An empty text hides the line as well as clearing it, which is how submit() removes an earlier
// failure.
void ManagementSheet::setErrorText(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

// Entry point of a save. The order matters: the running save is tested first, so that check()
// cannot overwrite the stored request while it is being sent, and the busy state begins only once
// the input has passed.
void ManagementSheet::submit()
{
    if (m_saving)
        return;
    if (!check())
        return;
    m_saving = true;
    m_submit->setBusy(true);
    // Clears the previous failure after check() has passed. A check() that refuses may have set
    // its own sentence, and returning earlier leaves that one visible.
    setErrorText(QString());
    // Starts the coroutine without blocking the window. The sheet is the context, so the empty
    // continuation is tied to its lifetime; the outcome is handled inside run().
    QCoro::connect(run(), this, [] {});
}

// Awaits the subclass's save() and turns its result into closing the sheet or reporting. An
// exception from save() is caught here and kept as a text until the sheet is known to be still
// alive.
QCoro::Task<> ManagementSheet::run()
{
    // The sheet can be destroyed while the request is under way. The guarded pointer then becomes
    // null, and the members must not be touched.
    const QPointer<ManagementSheet> self(this);
    // Fetched before the wait, because the catch block runs before self is tested and a virtual
    // call on a destroyed sheet would be invalid there.
    const QString fallback = failureSentence();
    std::optional<QString> failure;
    bool uncertain = false;
    try {
        auto saving = save();
        co_await std::move(saving);
    } catch (...) {
        // Both answers are worked out while the exception is still current;
        // std::current_exception() gives null once the handler has ended.
        failure = korvi::userMessageOf(std::current_exception()).value_or(fallback);
        uncertain = korvi::services::managementWriteOutcomeUncertain(std::current_exception());
    }
    if (!self)
        co_return;
    // Allows another attempt before the outcome is reported, so that after a failure the user can
    // correct a field and submit again in the same sheet.
    m_saving = false;
    m_submit->setBusy(false);
    if (!failure) {
        accept();
        co_return;
    }
    // An answer that never came stays said in the sheet, where saving the
    // same values again goes out under the same write id.
    if (uncertain)
        setErrorText(inventoryUncertainOutcomeText());
    else if (m_report == Report::Inline)
        setErrorText(*failure);
    else
        KorviSnackBar::showError(this, *failure);
    // Sent after the report in each failing case. When the outcome is uncertain it carries the
    // failure's own text, which is not the sentence shown in the sheet.
    Q_EMIT saveFailed(*failure);
}

// --- adding by hand ---------------------------------------------------------

ManagementAddItemSheet::ManagementAddItemSheet(PharmacyManagementApi &api, const QString &scannedBarcode,
                                               QWidget *parent)
    : ManagementSheet(QStringLiteral("إضافة مادة إلى مخزون الصيدلية"), QStringLiteral("add_business"),
                      QStringLiteral("إضافة المادة"), QStringLiteral("add"), QStringLiteral("جارٍ الإضافة..."),
                      Report::SnackBar, parent)
    , m_api(api)
{
    setObjectName(QStringLiteral("management-add-item-sheet"));
    // The name and barcode inputs get object names, while check() still finds their fields by
    // label. The barcode starts with the scanned code, which the user may change or clear.
    addField(QStringLiteral("اسم المادة"), {}, false, QStringLiteral("management-add-name"));
    QBoxLayout *barcodeRow = addPair();
    addField(QStringLiteral("الباركود"), scannedBarcode, false, QStringLiteral("management-add-barcode"),
             barcodeRow);
    m_scan = new QPushButton(this);
    m_scan->setObjectName(QStringLiteral("management-add-scan"));
    m_scan->setToolTip(QStringLiteral("مسح الباركود"));
    m_scan->setIcon(
        KorviIcons::icon(QStringLiteral("qr_code_scanner"), QColor::fromRgba(KorviTheme::primary)));
    KorviTheme::setRole(m_scan, KorviTheme::Role::IconButton);
    barcodeRow->addWidget(m_scan, 0, Qt::AlignBottom);
    // The scan runs as a coroutine with the sheet as its context, so the click handler returns at
    // once.
    connect(m_scan, &QPushButton::clicked, this, [this] { QCoro::connect(scanBarcode(), this, [] {}); });
    addField(QStringLiteral("الاسم العلمي"), {}, false);
    QBoxLayout *formRow = addPair();
    addField(QStringLiteral("الشكل"), {}, false, {}, formRow);
    addField(QStringLiteral("العبوة"), {}, false, {}, formRow);
    QBoxLayout *prices = addPair();
    addField(QStringLiteral("سعر الشراء"), {}, true, {}, prices);
    addField(QStringLiteral("سعر البيع"), {}, true, {}, prices);
    QBoxLayout *amounts = addPair();
    addField(QStringLiteral("الكمية"), QStringLiteral("0"), true, {}, amounts);
    addField(QStringLiteral("حد التنبيه"), QStringLiteral("0"), true, {}, amounts);
    QBoxLayout *place = addPair();
    addField(QStringLiteral("تاريخ النفاد YYYY-MM-DD"), {}, false, {}, place);
    addField(QStringLiteral("الرف"), {}, false, {}, place);
    addNotes(QStringLiteral("ملاحظات"), {});
}

// Waits for the scanner and puts its code into the barcode field, replacing what was there. A scan
// that ends without a code leaves the typed text alone, and a sheet destroyed in the meantime is
// not touched.
QCoro::Task<> ManagementAddItemSheet::scanBarcode()
{
    const QPointer<ManagementAddItemSheet> self(this);
    auto scanning = BarcodeScannerPage::scan(this);
    const std::optional<QString> code = co_await std::move(scanning);
    if (self && code)
        self->field(QStringLiteral("الباركود"))->setText(*code);
}

// Validates the four numbers before testing any result, so that every bad field shows its error in
// one attempt instead of one after another. The new item is stored only when the four are valid.
bool ManagementAddItemSheet::check()
{
    const auto purchase = managementNonNegativeValue(field(QStringLiteral("سعر الشراء")));
    const auto sale = managementNonNegativeValue(field(QStringLiteral("سعر البيع")));
    const auto quantity = managementNonNegativeValue(field(QStringLiteral("الكمية")));
    const auto minimum = managementNonNegativeValue(field(QStringLiteral("حد التنبيه")));
    if (!purchase || !sale || !quantity || !minimum)
        return false;
    const auto trimmed = [this](const QString &label) { return field(label)->text().trimmed(); };
    // Barcode and expiry date become null when blank; the other texts are sent trimmed, as an
    // empty string when blank. Prices and quantities go in as the integers just validated, not as
    // the typed text.
    m_newItem = QJsonObject{
        {QStringLiteral("product_name"), trimmed(QStringLiteral("اسم المادة"))},
        {QStringLiteral("barcode"), textOrNull(field(QStringLiteral("الباركود"))->text())},
        {QStringLiteral("scientific_name"), trimmed(QStringLiteral("الاسم العلمي"))},
        {QStringLiteral("dosage_form"), trimmed(QStringLiteral("الشكل"))},
        {QStringLiteral("pack_size"), trimmed(QStringLiteral("العبوة"))},
        {QStringLiteral("purchase_price_iqd"), *purchase},
        {QStringLiteral("sale_price_iqd"), *sale},
        {QStringLiteral("stock_quantity"), *quantity},
        {QStringLiteral("minimum_stock_quantity"), *minimum},
        {QStringLiteral("expiry_date"), textOrNull(field(QStringLiteral("تاريخ النفاد YYYY-MM-DD"))->text())},
        {QStringLiteral("shelf_location"), trimmed(QStringLiteral("الرف"))},
        {QStringLiteral("notes"), trimmed(QStringLiteral("ملاحظات"))},
    };
    return true;
}

QCoro::Task<> ManagementAddItemSheet::save()
{
    // Keeps a copy of what is going out before the wait, so it is set whether or not the request
    // succeeds.
    m_sent = m_newItem;
    // The payload and the write id come from the same stored object, so the id belongs to exactly
    // the values that are sent.
    auto adding = m_api.addInventoryItem(m_newItem, m_operationId.forRequest(m_newItem));
    co_await std::move(adding);
}

QString ManagementAddItemSheet::failureSentence() const
{
    return QStringLiteral("تعذر إضافة المادة.");
}

// --- editing ----------------------------------------------------------------

ManagementEditItemSheet::ManagementEditItemSheet(PharmacyManagementApi &api, const QJsonObject &item,
                                                 QWidget *parent)
    : ManagementSheet(QStringLiteral("تعديل مادة المخزون"), QStringLiteral("edit"),
                      QStringLiteral("حفظ التعديل"), QStringLiteral("save"), QStringLiteral("جارٍ الحفظ..."),
                      Report::SnackBar, parent)
    , m_api(api)
    , m_item(item)
{
    // Fills the fields from the item as it was passed in. The stock quantity has no field here; it
    // is changed through the stock movement sheet instead.
    setObjectName(QStringLiteral("management-edit-item-sheet"));
    addField(QStringLiteral("اسم المادة"), textOf(item, "product_name"), false);
    addField(QStringLiteral("الباركود"), textOf(item, "barcode"), false);
    QBoxLayout *prices = addPair();
    addField(QStringLiteral("سعر الشراء"), numberOf(item, "purchase_price_iqd"), true, {}, prices);
    addField(QStringLiteral("سعر البيع"), numberOf(item, "sale_price_iqd"), true, {}, prices);
    QBoxLayout *alert = addPair();
    addField(QStringLiteral("حد التنبيه"), numberOf(item, "minimum_stock_quantity"), true, {}, alert);
    addField(QStringLiteral("تاريخ النفاد"), textOf(item, "expiry_date"), false, {}, alert);
    addField(QStringLiteral("الرف"), textOf(item, "shelf_location"), false);
    addNotes(QStringLiteral("ملاحظات"), textOf(item, "notes"));
}

bool ManagementEditItemSheet::check()
{
    const auto purchase = managementNonNegativeValue(field(QStringLiteral("سعر الشراء")));
    const auto sale = managementNonNegativeValue(field(QStringLiteral("سعر البيع")));
    const auto minimum = managementNonNegativeValue(field(QStringLiteral("حد التنبيه")));
    if (!purchase || !sale || !minimum)
        return false;
    // Only what differs from the item as the sheet opened it is sent.
    m_changes = korvi::services::changedItemFields(
        m_item,
        QJsonObject{
            {QStringLiteral("product_name"), field(QStringLiteral("اسم المادة"))->text().trimmed()},
            {QStringLiteral("barcode"), textOrNull(field(QStringLiteral("الباركود"))->text())},
            {QStringLiteral("purchase_price_iqd"), *purchase},
            {QStringLiteral("sale_price_iqd"), *sale},
            {QStringLiteral("minimum_stock_quantity"), *minimum},
            {QStringLiteral("expiry_date"), textOrNull(field(QStringLiteral("تاريخ النفاد"))->text())},
            {QStringLiteral("shelf_location"), field(QStringLiteral("الرف"))->text().trimmed()},
            {QStringLiteral("notes"), field(QStringLiteral("ملاحظات"))->text().trimmed()},
        });
    return true;
}

QCoro::Task<> ManagementEditItemSheet::save()
{
    // Read before the request is made, so an unusable id ends the save without a call to the
    // service.
    const qint64 id = usableItemId(m_item);
    auto saving = m_api.updateInventoryItem(id, m_changes, m_operationId.forRequest(m_changes));
    co_await std::move(saving);
}

QString ManagementEditItemSheet::failureSentence() const
{
    return QStringLiteral("تعذر تعديل المادة.");
}

// --- a stock movement -------------------------------------------------------

QList<std::pair<QString, QString>> ManagementAdjustStockSheet::movementTypes()
{
    // The first text of each pair is the value sent to the service and the second is what the user
    // sees. The combo box stores them as item data and item text, so a label can be reworded
    // without changing the request.
    return {
        {QStringLiteral("purchase"), QStringLiteral("شراء / إدخال")},
        {QStringLiteral("return"), QStringLiteral("إرجاع إلى المخزون")},
        {QStringLiteral("adjustment"), QStringLiteral("تسوية")},
        {QStringLiteral("waste"), QStringLiteral("تالف / إخراج")},
    };
}

ManagementAdjustStockSheet::ManagementAdjustStockSheet(PharmacyManagementApi &api, const QJsonObject &item,
                                                       QWidget *parent)
    : ManagementSheet(QStringLiteral("تعديل كمية المخزون"), QStringLiteral("inventory_2"),
                      QStringLiteral("تحديث الكمية"), QStringLiteral("sync"),
                      QStringLiteral("جارٍ التحديث..."), Report::SnackBar, parent)
    , m_api(api)
    , m_item(item)
{
    setObjectName(QStringLiteral("management-adjust-stock-sheet"));
    body()->addWidget(managementInfoCard(QStringLiteral("inventory_2"), inventoryProductName(item),
                                         QStringLiteral("الكمية الحالية: ") + managementQuantityText(item),
                                         this));
    auto *typeColumn = new QVBoxLayout();
    typeColumn->setSpacing(4);
    typeColumn->addWidget(
        textLabel(QStringLiteral("نوع الحركة"), 700, 12, KorviTheme::onSurfaceVariant, this));
    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("management-adjust-type"));
    korvi::ui::passWheelToPage(m_type);
    for (const auto &[value, label] : movementTypes())
        m_type->addItem(label, value);
    // Chosen by its value and not by its position, so reordering the list does not change the type
    // that is selected at the start.
    m_type->setCurrentIndex(m_type->findData(QStringLiteral("adjustment")));
    typeColumn->addWidget(m_type);
    body()->addLayout(typeColumn);
    // Starts empty instead of at 0, so the user has to enter a movement. The sign in the label is
    // the rule: 5 adds five and -5 takes five out.
    addField(QStringLiteral("الكمية (+ للإدخال، - للإخراج)"), {}, true,
             QStringLiteral("management-adjust-quantity"));
    addNotes(QStringLiteral("ملاحظات"), {});
}

// Stores the signed number as typed. The chosen movement type does not change the sign, so a waste
// movement of -2 is sent as -2.
bool ManagementAdjustStockSheet::check()
{
    const auto delta = managementNonZeroValue(field(QStringLiteral("الكمية (+ للإدخال، - للإخراج)")));
    if (!delta)
        return false;
    m_delta = *delta;
    return true;
}

QCoro::Task<> ManagementAdjustStockSheet::save()
{
    const qint64 id = usableItemId(m_item);
    // Falls back to a plain adjustment when nothing is selected, since the current data is then
    // invalid and converts to an empty string.
    QString type = m_type->currentData().toString();
    if (type.isEmpty())
        type = QStringLiteral("adjustment");
    const QString notes = field(QStringLiteral("ملاحظات"))->text();
    // The write id is asked for with the quantity, type and notes together, so a changed note
    // makes it a different request, just as a changed quantity does. The id has to be taken from
    // the same values that adjustStock() receives below.
    const QString operationId =
        m_operationId.forRequest(QJsonObject{{QStringLiteral("quantity_delta"), m_delta},
                                             {QStringLiteral("movement_type"), type},
                                             {QStringLiteral("notes"), notes}});
    auto moving = m_api.adjustStock(id, type, notes, m_delta, operationId);
    co_await std::move(moving);
}

QString ManagementAdjustStockSheet::failureSentence() const
{
    return QStringLiteral("تعذر تعديل الكمية.");
}

// --- the set-up of a received item ------------------------------------------

ManagementReceiptSetupSheet::ManagementReceiptSetupSheet(PharmacyManagementApi &api, const QJsonObject &item,
                                                         QWidget *parent)
    : ManagementSheet(QStringLiteral("اعتماد وتجهيز مادة مستلمة"), QStringLiteral("verified_user"),
                      QStringLiteral("اعتماد وتفعيل"), QStringLiteral("verified"),
                      QStringLiteral("جارٍ الاعتماد..."), Report::Inline, parent)
    , m_api(api)
    , m_item(item)
{
    setObjectName(QStringLiteral("management-receipt-setup-sheet"));
    const QString expiry = korvi::json::recordText(item.value(QLatin1String("expiry_date")));
    // Shows the received quantity, purchase price and expiry as text only, because this sheet does
    // not edit them. A missing expiry date is shown as "-".
    const QString line = QStringLiteral("الكمية ") +
                         QString::number(korvi::json::asInt(item.value(QLatin1String("stock_quantity")))) +
                         QStringLiteral(" • الشراء ") +
                         iqFormat(korvi::json::asInt(item.value(QLatin1String("purchase_price_iqd")))) +
                         QStringLiteral(" • الانتهاء ") + (expiry.isEmpty() ? QStringLiteral("-") : expiry);
    body()->addWidget(
        managementInfoCard(QStringLiteral("verified_user"), inventoryProductName(item), line, this));
    body()->addWidget(textLabel(
        QStringLiteral("الكمية والكلفة والتشغيلة والصلاحية موثقة من المذخر. أدخل بيانات البيع المحلية فقط."),
        700, 12, KorviTheme::amber, this));
    // Sale price, shelf and alert level start from what the item already holds, so values that are
    // already there need no retyping.
    addField(QStringLiteral("سعر بيع الوحدة الأساسية"), numberOf(item, "sale_price_iqd"), true,
             QStringLiteral("management-setup-sale"));
    addField(QStringLiteral("موقع الرف"), textOf(item, "shelf_location"), false,
             QStringLiteral("management-setup-shelf"));
    addField(QStringLiteral("حد التنبيه"), numberOf(item, "minimum_stock_quantity"), true);
    addNotes(QStringLiteral("ملاحظات"), textOf(item, "notes"));
}

bool ManagementReceiptSetupSheet::check()
{
    const auto sale = managementNonNegativeValue(field(QStringLiteral("سعر بيع الوحدة الأساسية")));
    const auto minimum = managementNonNegativeValue(field(QStringLiteral("حد التنبيه")));
    if (!sale || !minimum)
        return false;
    // Stricter than the field check: a price of 0 passes managementNonNegativeValue() but is
    // refused here, as is a shelf of blanks. One sentence covers both cases, so it goes to the
    // sheet's error line and not under a field.
    if (*sale <= 0 || field(QStringLiteral("موقع الرف"))->text().trimmed().isEmpty()) {
        setErrorText(QStringLiteral("سعر البيع وموقع الرف مطلوبان."));
        return false;
    }
    m_salePrice = *sale;
    m_minimum = *minimum;
    return true;
}

QCoro::Task<> ManagementReceiptSetupSheet::save()
{
    const qint64 id = usableItemId(m_item);
    auto approving =
        m_api.completeStockReceiptItemSetup(id, m_salePrice, field(QStringLiteral("موقع الرف"))->text(),
                                            m_minimum, field(QStringLiteral("ملاحظات"))->text());
    co_await std::move(approving);
}

QString ManagementReceiptSetupSheet::failureSentence() const
{
    return QStringLiteral("تعذر اعتماد بطاقة المادة.");
}

// --- the source of a new item -------------------------------------------------

namespace {

// Builds a button whose face is a layout of icon, title and subtitle in place of the usual button
// text. The accessible name is set because the button has no text of its own for a screen reader
// to use.
QPushButton *sourceChoice(const QString &icon, const QString &title, const QString &subtitle,
                          const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setAccessibleName(title);
    KorviTheme::setRole(button, KorviTheme::Role::OutlinedButton);
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    auto *tile = new KorviIconTile(icon, 40, 12, QColor::fromRgba(KorviTheme::primaryContainer), 22,
                                   QColor::fromRgba(KorviTheme::primary), button);
    // The tile and labels lie on top of the button. Letting the mouse pass through them keeps
    // hover and click on the button across its whole face.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(tile, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    for (auto *label : {textLabel(title, 800, 13.5, KorviTheme::onSurface, button),
                        textLabel(subtitle, 500, 11, KorviTheme::onSurfaceVariant, button)}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(label);
    }
    row->addLayout(texts, 1);
    // As high as its two lines, not as a one-line button.
    row->setSizeConstraint(QLayout::SetMinimumSize);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Removes the padding and minimum height a button style may bring, so that the margins of the
    // row alone set the space around the content.
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; min-height: 0px; }"));
    return button;
}

} // namespace

InventoryAddSourceDialog::InventoryAddSourceDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("inventory-add-source-dialog"));
    setWindowTitle(QStringLiteral("مصدر المادة"));
    setMinimumWidth(480);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(12);
    column->addWidget(textLabel(QStringLiteral("مصدر المادة"), 800, 17, KorviTheme::onSurface, this));
    column->addWidget(
        textLabel(QStringLiteral("اختر مادة موحدة لتنشيطها في مخزونك، أو أدخل مادة محلية غير مسجلة."), 500,
                  12, KorviTheme::onSurfaceVariant, this));
    m_central = sourceChoice(QStringLiteral("travel_explore"), QStringLiteral("من الكتالوج المركزي"),
                             QStringLiteral("بحث وتصفح أحدث المواد مع ربطها بمعرفها الموحد."),
                             QStringLiteral("add-from-central-catalog"), this);
    m_manual = sourceChoice(QStringLiteral("edit_note"), QStringLiteral("إدخال يدوي"),
                            QStringLiteral("لمادة محلية غير موجودة في الكتالوج فقط."),
                            QStringLiteral("add-local-inventory-item"), this);
    column->addWidget(m_central);
    column->addWidget(m_manual);
    // The choice is stored before accept(), because ask() reads it in its handler of the accepted
    // signal, which accept() emits.
    connect(m_central, &QPushButton::clicked, this, [this] {
        m_choice = QStringLiteral("central");
        accept();
    });
    connect(m_manual, &QPushButton::clicked, this, [this] {
        m_choice = QStringLiteral("manual");
        accept();
    });
}

// Opens the dialog, waits for it to close and returns "central" or "manual", or no value when it
// was dismissed without a choice.
QCoro::Task<std::optional<QString>> InventoryAddSourceDialog::ask(QWidget *parent)
{
    auto *dialog = new InventoryAddSourceDialog(parent);
    // The result lives outside the dialog and is shared with the handler, so it can be read after
    // the wait without touching the dialog, which may be gone by then.
    auto choice = std::make_shared<QString>();
    connect(dialog, &QDialog::accepted, dialog, [dialog, choice] { *choice = dialog->choice(); });
    auto waiting = korvi::ui::openAndWait(dialog);
    co_await std::move(waiting);
    // Only an accepted dialog writes the text, so an empty one means it was closed some other way.
    if (choice->isEmpty())
        co_return std::nullopt;
    co_return *choice;
}
