/*
 * Collects one or two changes to apply to several selected items and hands them over as a JSON
 * object. Each checkbox reveals its own field, and submit reads only the fields whose boxes are
 * ticked. Input that fails a check leaves the dialog open with nothing stored; valid input is
 * stored once and then closes the dialog as accepted, so changes() stays empty when it is
 * dismissed any other way.
 */
#include "inventory_bulk_dialog.h"

#include "app/screens/inventory/inventory_form_field.h"
#include "app/ui/korvi_page_parts.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QPushButton>

using korvi::design::KorviTheme;
using korvi::ui::textLabel;
using Kind = InventoryFormField::Kind;

InventoryBulkDialog::InventoryBulkDialog(qsizetype selectedCount, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("inventory-bulk-dialog"));
    const InventoryDialogFrame frame = buildInventoryDialogFrame(
        this, QStringLiteral("تعديل جماعي لـ ") + QString::number(selectedCount) + QStringLiteral(" مادة"),
        QStringLiteral("checklist"), QStringLiteral("تطبيق التعديل"), QStringLiteral("done_all"), 480);
    m_submit = frame.submit;
    connect(m_submit, &QPushButton::clicked, this, &InventoryBulkDialog::submit);

    m_changeMinimum = new QCheckBox(QStringLiteral("تغيير حد تنبيه المخزون"), this);
    frame.body->addWidget(m_changeMinimum);
    m_minimum = new InventoryFormField(QStringLiteral("حد التنبيه الجديد"), QString(), Kind::Digits, this);
    // Both fields start hidden to match their unticked boxes; the toggled connections below keep
    // the two in step from then on.
    m_minimum->hide();
    frame.body->addWidget(m_minimum);
    m_changeShelf = new QCheckBox(QStringLiteral("تغيير موقع الرف"), this);
    frame.body->addWidget(m_changeShelf);
    m_shelf = new InventoryFormField(QStringLiteral("موقع الرف الجديد"), QString(), Kind::Text, this);
    m_shelf->hide();
    frame.body->addWidget(m_shelf);
    connect(m_changeMinimum, &QCheckBox::toggled, m_minimum, &QWidget::setVisible);
    connect(m_changeShelf, &QCheckBox::toggled, m_shelf, &QWidget::setVisible);
    frame.body->addWidget(
        textLabel(QStringLiteral("تنفذ التحديثات مادةً بعد مادة، وتبقى أي مادة فاشلة قابلة لإعادة المحاولة."),
                  500, 11, KorviTheme::onSurfaceVariant, this));
    frame.body->addStretch(1);
    // Tall enough for both fields once their boxes are ticked.
    resize(480, 440);
}

void InventoryBulkDialog::submit()
{
    // Once changes are stored, a second click does nothing, so the dialog is accepted only once.
    if (m_changes)
        return;
    if (!m_changeMinimum->isChecked() && !m_changeShelf->isChecked()) {
        KorviSnackBar::showError(this, QStringLiteral("حدد تغييراً واحداً على الأقل."), 4000);
        return;
    }
    QJsonObject changes;
    if (m_changeMinimum->isChecked()) {
        // Text that gives no whole number is refused, and so is a negative one; 0 is accepted.
        const std::optional<qint64> level = inventoryWholeNumber(m_minimum->text());
        if (!level || *level < 0) {
            KorviSnackBar::showError(this, QStringLiteral("حد التنبيه غير صحيح."), 4000);
            return;
        }
        changes.insert(QStringLiteral("minimum_stock_quantity"), *level);
    }
    // A blank shelf is allowed: it clears the shelf of every item.
    if (m_changeShelf->isChecked())
        changes.insert(QStringLiteral("shelf_location"), m_shelf->text().trimmed());
    // Stored only after the checks have passed, and before accept(), whose signals may lead a
    // listener to read changes() at once.
    m_changes = changes;
    accept();
}
