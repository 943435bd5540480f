/*
 * Collects one signed stock movement for an item and either closes with it or sends it first. The
 * constructor lays out the form in a shared dialog frame; submit() checks the quantity, builds
 * m_request and then takes one of two ways. Without a sender it accepts at once and the caller
 * reads request(). With one, the sender's task goes to a helper together with the buttons, the
 * notice and m_sending, the flag that submit() and reject() both look at. A sender therefore has
 * to be set before the first submit.
 */
#include "inventory_stock_dialog.h"

#include "app/desktop/view_models/desktop_inventory.h"
#include "app/screens/inventory/inventory_form_field.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/wrapped_lines.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QPushButton>

using korvi::design::KorviTheme;
using korvi::ui::textLabel;
using Kind = InventoryFormField::Kind;

QList<std::pair<QString, QString>> InventoryStockDialog::movementTypes()
{
    // The first text of a pair is stored as the choice's data and becomes Request::movementType;
    // the second is the label the user sees.
    return {
        {QStringLiteral("purchase"), QStringLiteral("شراء / إدخال")},
        {QStringLiteral("return"), QStringLiteral("إرجاع إلى المخزون")},
        {QStringLiteral("adjustment"), QStringLiteral("تسوية")},
        {QStringLiteral("waste"), QStringLiteral("تالف / إخراج")},
    };
}

InventoryStockDialog::InventoryStockDialog(const QJsonObject &item, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("inventory-stock-dialog"));
    const InventoryDialogFrame frame =
        buildInventoryDialogFrame(this, QStringLiteral("تسجيل حركة مخزون"), QStringLiteral("swap_vert"),
                                  QStringLiteral("تسجيل"), QStringLiteral("check"), 520);
    m_submit = frame.submit;
    m_cancel = frame.cancel;
    m_notice = frame.notice;
    connect(m_submit, &QPushButton::clicked, this, &InventoryStockDialog::submit);

    korvi::design::KorviLabel *name = textLabel(QString(), 800, 15, KorviTheme::onSurface, this);
    name->setObjectName(QStringLiteral("stock-movement-name"));
    korvi::ui::showName(name, inventoryProductName(item), 2);
    frame.body->addWidget(name);
    frame.body->addWidget(
        textLabel(QStringLiteral("الرصيد الحالي: ") +
                      QString::number(inventoryInt(item.value(QLatin1String("stock_quantity")))),
                  600, 12.5, KorviTheme::onSurfaceVariant, this));

    auto *typeBox = new QWidget(this);
    auto *typeColumn = new QVBoxLayout(typeBox);
    typeColumn->setContentsMargins(0, 0, 0, 0);
    typeColumn->setSpacing(4);
    typeColumn->addWidget(
        textLabel(QStringLiteral("نوع الحركة"), 700, 12, KorviTheme::onSurfaceVariant, typeBox));
    m_type = new QComboBox(typeBox);
    m_type->setAccessibleName(QStringLiteral("نوع الحركة"));
    for (const auto &[value, label] : movementTypes())
        m_type->addItem(label, value);
    // Looked up by its code, so the dialog still starts on the adjustment if the list is
    // reordered.
    m_type->setCurrentIndex(m_type->findData(QStringLiteral("adjustment")));
    typeColumn->addWidget(m_type);
    frame.body->addWidget(typeBox);

    m_quantity = new InventoryFormField(QStringLiteral("فرق الكمية (+ إدخال، - إخراج)"), QString(),
                                        Kind::SignedNumber, this);
    frame.body->addWidget(m_quantity);
    m_notes = new InventoryFormField(QStringLiteral("ملاحظات الحركة"), QString(), Kind::Notes, this, 3);
    frame.body->addWidget(m_notes);
    frame.body->addStretch(1);
    m_quantity->input()->setFocus();
    resize(520, 580);
}

void InventoryStockDialog::submit()
{
    // Without a sender the first valid movement is final, so a second press does nothing. With
    // one, a filled m_request does not block: after a refusal the movement may be sent again.
    if ((m_request && !m_sender) || m_sending || result() == QDialog::Accepted)
        return;
    const std::optional<qint64> delta = inventoryWholeNumber(m_quantity->text());
    if (!delta || *delta == 0) {
        KorviSnackBar::showError(this, QStringLiteral("أدخل فرق كمية صحيحاً وغير صفري."), 4000);
        return;
    }
    m_request = Request{*delta, m_type->currentData().toString(), m_notes->text().trimmed(), QString()};
    // The id is asked for with the movement's own three values, so a changed quantity, type or
    // note can be told from a repeat.
    m_request->clientOperationId = m_operationId.forRequest(QJsonObject{
        {QStringLiteral("quantity_delta"), m_request->quantityDelta},
        {QStringLiteral("movement_type"), m_request->movementType},
        {QStringLiteral("notes"), m_request->notes},
    });
    if (!m_sender) {
        accept();
        return;
    }
    auto sending = m_sender(*m_request);
    // The cast is unchecked: it relies on the frame making its submit button a KorviBusyButton.
    inventorySendWhileOpen(this, static_cast<korvi::design::KorviBusyButton *>(m_submit), m_cancel, m_notice,
                           &m_sending, std::move(sending));
}

void InventoryStockDialog::reject()
{
    // A movement under way is answered before the dialog may go.
    if (m_sending)
        return;
    QDialog::reject();
}
