/*
 * Edits one stock item through a form driven by a table. The constructor turns each row of
 * fieldShapes into a field and remembers it in m_entries; submit walks those entries to check
 * them, and formBody walks them to read the fields back into JSON. formBody runs once when the
 * form has opened and again at submit, and for an edit the two results are compared to find what
 * to send. The body then closes the dialog at once, or goes to the sender while the dialog waits
 * for the answer.
 */
#include "inventory_item_dialog.h"

#include "app/desktop/view_models/desktop_inventory.h"
#include "app/models/iso_time.h"
#include "app/screens/inventory/inventory_form_field.h"
#include "app/ui/korvi_discard_question.h"
#include "app/services/pharmacy_management_api.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPushButton>

using korvi::design::KorviTheme;
using Kind = InventoryFormField::Kind;

namespace {

struct FieldShape
{
    const char *key;
    const char16_t *label;
    Kind kind;
    bool required = false;
};

// In the order of the form and of the body.
const FieldShape fieldShapes[] = {
    {"product_name", u"اسم المادة", Kind::Text, true},
    {"barcode", u"الباركود", Kind::Text},
    {"scientific_name", u"الاسم العلمي", Kind::Text},
    {"dosage_form", u"الشكل الدوائي", Kind::Text},
    {"pack_size", u"العبوة", Kind::Text},
    {"purchase_price_iqd", u"سعر الشراء IQD", Kind::SignedNumber},
    {"sale_price_iqd", u"سعر البيع IQD", Kind::SignedNumber},
    {"stock_quantity", u"الكمية الافتتاحية", Kind::SignedNumber},
    {"minimum_stock_quantity", u"حد التنبيه", Kind::SignedNumber},
    {"expiry_date", u"تاريخ الانتهاء YYYY-MM-DD", Kind::Text},
    {"shelf_location", u"موقع الرف", Kind::Text},
    {"notes", u"ملاحظات", Kind::Notes},
};

const QString requiredText = QStringLiteral("هذا الحقل مطلوب.");
const QString numberText = QStringLiteral("أدخل رقماً صحيحاً.");
const QString negativeText = QStringLiteral("أدخل رقماً صحيحاً غير سالب.");
const QString dateText = QStringLiteral("صيغة تاريخ الانتهاء غير صحيحة.");

} // namespace

InventoryItemDialog::InventoryItemDialog(const std::optional<QJsonObject> &item, QWidget *parent)
    : QDialog(parent)
    , m_editing(item.has_value())
{
    setObjectName(QStringLiteral("inventory-item-dialog"));
    const InventoryDialogFrame frame = buildInventoryDialogFrame(
        this, m_editing ? QStringLiteral("تعديل مادة المخزون") : QStringLiteral("إضافة مادة جديدة"),
        m_editing ? QStringLiteral("edit_note") : QStringLiteral("add_box"),
        m_editing ? QStringLiteral("حفظ") : QStringLiteral("إضافة"),
        m_editing ? QStringLiteral("save") : QStringLiteral("add"), dialogWidth);
    m_submit = frame.submit;
    m_cancel = frame.cancel;
    m_notice = frame.notice;
    connect(m_submit, &QPushButton::clicked, this, &InventoryItemDialog::submit);

    const QJsonObject source = item.value_or(QJsonObject());
    // Holds a row that still has room for a second field, else null. For a new item the opening
    // quantity shares a row with the alert level. An edit skips the quantity, so the alert level
    // pairs with the expiry date and the shelf is left alone in its row.
    QHBoxLayout *pair = nullptr;
    for (const FieldShape &shape : fieldShapes) {
        const QString key = QString::fromLatin1(shape.key);
        // An edit never changes the quantity in stock: movements do.
        if (m_editing && key == u"stock_quantity")
            continue;
        // For a new item the source is an empty object, so each lookup gives an undefined value.
        const QJsonValue value = source.value(key);
        const bool number = shape.kind == Kind::SignedNumber;
        const QString initial = number ? QString::number(inventoryInt(value)) : inventoryText(value);
        auto *field = new InventoryFormField(QString::fromUtf16(shape.label), initial, shape.kind, this);
        field->setObjectName(QStringLiteral("item-field-") + key);
        m_entries.append({key, field, number});
        // The name and the notes stand alone; the rest go in pairs.
        if (key == u"product_name" || key == u"notes") {
            frame.body->addWidget(field);
            continue;
        }
        if (pair == nullptr) {
            pair = new QHBoxLayout();
            pair->setSpacing(14);
            pair->addWidget(field, 1);
            frame.body->addLayout(pair);
        } else {
            pair->addWidget(field, 1);
            pair = nullptr;
        }
    }
    frame.body->addStretch(1);
    // Taken from the fields and not from `item`, so both sides of the later comparison went
    // through the same trimming and conversion. A stored name with a trailing space does not count
    // as a change. It must come after the loop has filled m_entries.
    m_opened = formBody();
    if (InventoryFormField *name = field(QStringLiteral("product_name")))
        name->input()->setFocus();
    resize(dialogWidth, 640);
    m_discard = new korvi::ui::KorviDiscardGuard(this);
}

InventoryFormField *InventoryItemDialog::field(const QString &key) const
{
    for (const Entry &entry : m_entries) {
        if (entry.key == key)
            return entry.field;
    }
    return nullptr;
}

void InventoryItemDialog::submit()
{
    // m_body alone does not prove that the dialog is done: it is also set before a send that may
    // be refused, and the user must be able to submit again after that.
    if ((result() == QDialog::Accepted && m_body) || m_sending)
        return;
    // Every check at once, so every message stands under its field.
    bool valid = true;
    for (const Entry &entry : m_entries) {
        QString message;
        const QString text = entry.field->text().trimmed();
        // A blank number passes both number checks and is later sent as 0. A lone "-" or a number
        // beyond 64 bits gets numberText, while "-5" parses and gets negativeText.
        if (entry.key == u"product_name" && text.isEmpty())
            message = requiredText;
        else if (entry.number && !text.isEmpty() && !inventoryWholeNumber(text))
            message = numberText;
        else if (entry.number && inventoryWholeNumber(text).value_or(0) < 0)
            message = negativeText;
        // Also called with an empty message, which clears what an earlier submit left, including
        // the mark on the expiry input.
        entry.field->setError(message);
        valid = valid && message.isEmpty();
    }
    if (!valid)
        return;
    InventoryFormField *expiry = field(QStringLiteral("expiry_date"));
    const QString expiryText = expiry->text().trimmed();
    // The one date reader of the program: a well-shaped but impossible
    // date (month 13, 30 February) is refused too. Read in UTC, a date
    // alone never falls into a clock change's missing hour.
    if (!expiryText.isEmpty() && !korvi::time::parseIso8601Date(expiryText, QTimeZone::utc())) {
        // Marks only the input; the sentence goes to the snack bar, so the field's error() stays
        // empty.
        KorviTheme::setError(expiry->input(), true);
        KorviSnackBar::showError(this, dateText, 4000);
        return;
    }

    QJsonObject body = formBody();
    // An edit sends only what the user changed (see changedItemFields).
    if (m_editing)
        body = korvi::services::changedItemFields(m_opened, body);
    // Stored before sending, so body() is already set when the accepted signal fires. A retry
    // overwrites it.
    m_body = body;
    if (!m_sender) {
        accept();
        return;
    }
    auto sending = m_sender(body, m_operationId.forRequest(body));
    // The cast holds because m_submit is the KorviBusyButton that the frame created, kept under
    // its base type.
    inventorySendWhileOpen(this, static_cast<korvi::design::KorviBusyButton *>(m_submit), m_cancel, m_notice,
                           &m_sending, std::move(sending));
}

// A number that does not parse becomes 0 here, so submit calls this only after its checks have
// refused such text. A blank barcode or expiry becomes null, while the other blank texts stay
// empty strings.
QJsonObject InventoryItemDialog::formBody() const
{
    QJsonObject body;
    for (const Entry &entry : m_entries) {
        const QString text = entry.field->text().trimmed();
        if (entry.number)
            body.insert(entry.key, text.isEmpty() ? 0 : inventoryWholeNumber(text).value_or(0));
        else if ((entry.key == u"barcode" || entry.key == u"expiry_date") && text.isEmpty())
            body.insert(entry.key, QJsonValue::Null);
        else
            body.insert(entry.key, text);
    }
    return body;
}

// The cancel button arrives here as well as Escape. The first function closes by naming
// QDialog::reject outright; a plain reject() would enter this override again. The second reports
// whether a write is under way.
void InventoryItemDialog::reject()
{
    // A write under way is answered before the dialog may go; typed input
    // is dropped only when the user says so.
    m_discard->leave([this] { QDialog::reject(); }, [this] { return m_sending; });
}
