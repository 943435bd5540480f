/*
 * Shows the fixed facts of one received item on a card, with four editable fields under it that
 * start from the item's JSON. submit checks the fields and turns them into one typed result, which
 * it stores just before accepting the dialog. A caller therefore reads values() after the dialog
 * has closed; it is empty after a cancel. Nothing is sent from here.
 */
#include "inventory_receipt_setup_dialog.h"

#include "app/desktop/view_models/desktop_inventory.h"
#include "app/screens/inventory/inventory_form_field.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/wrapped_lines.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QFrame>
#include <QPushButton>

using korvi::design::KorviTheme;
using korvi::ui::textLabel;
using Kind = InventoryFormField::Kind;

namespace {

qint64 intOf(const QJsonObject &item, const char *key)
{
    return inventoryInt(item.value(QLatin1String(key)));
}

} // namespace

// Static, so the line can be built from an item without a dialog. The quantity is written as plain
// digits, the price through iqFormat.
QString InventoryReceiptSetupDialog::factsLine(const QJsonObject &item)
{
    return QStringLiteral("الكمية: ") + QString::number(intOf(item, "stock_quantity")) +
           QStringLiteral("  •  سعر الشراء الموثق: ") + iqFormat(intOf(item, "purchase_price_iqd")) +
           QStringLiteral("  •  الانتهاء: ") +
           // After Arabic, "2027-03-31" would read as "31-03-2027".
           korvi::ui::leftToRightRun(
               inventoryText(item.value(QLatin1String("expiry_date")), QStringLiteral("-")));
}

InventoryReceiptSetupDialog::InventoryReceiptSetupDialog(const QJsonObject &item, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("inventory-receipt-setup-dialog"));
    // The frame connects its cancel button to reject, which this class does not override, so
    // cancelling closes at once without a question. The frame's notice is not used and stays
    // hidden.
    const InventoryDialogFrame frame = buildInventoryDialogFrame(
        this, QStringLiteral("اعتماد وتجهيز مادة مستلمة"), QStringLiteral("verified_user"),
        QStringLiteral("اعتماد وتفعيل"), QStringLiteral("verified"), 560);
    m_submit = frame.submit;
    connect(m_submit, &QPushButton::clicked, this, &InventoryReceiptSetupDialog::submit);

    QFrame *box = korvi::ui::cardFrame(this);
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(14, 10, 14, 10);
    boxColumn->setSpacing(4);
    korvi::design::KorviLabel *name = textLabel(QString(), 800, 14, KorviTheme::onSurface, box);
    name->setObjectName(QStringLiteral("receipt-setup-name"));
    korvi::ui::showName(name, inventoryProductName(item), 2);
    boxColumn->addWidget(name);
    boxColumn->addWidget(textLabel(factsLine(item), 500, 11.5, KorviTheme::onSurfaceVariant, box));
    frame.body->addWidget(box);
    frame.body->addWidget(textLabel(
        QStringLiteral("بيانات الشراء والكمية والتشغيلة والصلاحية موثقة من المذخر ولا يمكن تغييرها هنا."),
        700, 11.5, KorviTheme::amber, this));

    // The Digits kind cannot hold a minus, which leaves submit to refuse only a blank, a zero and
    // a number that is too large.
    m_sale = new InventoryFormField(QStringLiteral("سعر بيع الوحدة الأساسية"),
                                    QString::number(intOf(item, "sale_price_iqd")), Kind::Digits, this);
    frame.body->addWidget(m_sale);
    m_shelf =
        new InventoryFormField(QStringLiteral("موقع الرف"),
                               inventoryText(item.value(QLatin1String("shelf_location"))), Kind::Text, this);
    frame.body->addWidget(m_shelf);
    m_minimum =
        new InventoryFormField(QStringLiteral("حد التنبيه"),
                               QString::number(intOf(item, "minimum_stock_quantity")), Kind::Digits, this);
    frame.body->addWidget(m_minimum);
    // Two lines instead of the default three: with a line spacing of 16 the box is 16 * 2 + 22 =
    // 54 pixels high.
    m_notes = new InventoryFormField(QStringLiteral("ملاحظات محلية"),
                                     inventoryText(item.value(QLatin1String("notes"))), Kind::Notes, this, 2);
    frame.body->addWidget(m_notes);
    frame.body->addStretch(1);
    m_sale->input()->setFocus();
    resize(560, 640);
}

void InventoryReceiptSetupDialog::submit()
{
    // A stored result means the dialog was already accepted; a second call must not accept it
    // again.
    if (m_result)
        return;
    const std::optional<qint64> sale = inventoryWholeNumber(m_sale->text());
    // Blank text and numbers beyond 64 bits give no value, and "0" gives a value that is not above
    // zero, so all of them get the message; "250" clears it.
    m_sale->setError(sale && *sale > 0 ? QString() : QStringLiteral("أدخل سعر بيع صحيحاً."));
    const QString shelf = m_shelf->text().trimmed();
    m_shelf->setError(shelf.isEmpty() ? QStringLiteral("موقع الرف مطلوب.") : QString());
    // The alert level has no check of its own: blank reads 0, but a number
    // beyond the 64-bit range must not wrap into another one.
    const QString minimumText = m_minimum->text().trimmed();
    // Blank is handled before parsing because inventoryWholeNumber returns none for it, which
    // would read as an error.
    const std::optional<qint64> minimum =
        minimumText.isEmpty() ? std::optional<qint64>(0) : inventoryWholeNumber(minimumText);
    m_minimum->setError(minimum ? QString() : QStringLiteral("أدخل رقماً صحيحاً."));
    // Asks the fields for their errors only after all three were checked, so the user sees every
    // message at once.
    if (!m_sale->error().isEmpty() || !m_shelf->error().isEmpty() || !m_minimum->error().isEmpty())
        return;
    // Both optionals hold a value here, since an empty one would have set an error and returned
    // above. The result is stored before accept(), so code run by the accepted signal can already
    // read it. The notes are unchecked and may be empty.
    m_result = Result{*sale, shelf, *minimum, m_notes->text().trimmed()};
    accept();
}
