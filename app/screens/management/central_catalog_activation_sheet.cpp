/*
 * Presents a product of the central catalog after a barcode scan, either for activation into the
 * pharmacy's stock or as one that is already linked. Both windows embed the same summary box,
 * which is built from the product's JSON and the scanned code. In the activation sheet, check()
 * reads the fields and stores a complete request in m_request, and save() then sends that request,
 * so a successful check() has to come first. The dialog for a linked product sends nothing: it
 * reads the inventory_item inside the product and reports the user's choice through its dialog
 * result.
 */
#include "central_catalog_activation_sheet.h"

#include "app/models/json_readers.h"
#include "app/screens/inventory/inventory_form_field.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/formats/left_to_right_run.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::services::PharmacyManagementApi;
using korvi::ui::textLabel;

namespace {

// A product text: the value's text, trimmed; empty when missing.
QString productText(const QJsonObject &product, const char *key)
{
    return korvi::json::recordText(product.value(QLatin1String(key))).trimmed();
}

// These captions double as keys: the constructor adds each field under its caption and check()
// finds it again through field() with the same string. They must stay distinct, and a caption
// written out separately in one of the two places would break the lookup.
const QString purchaseLabel = QStringLiteral("سعر الشراء");
const QString saleLabel = QStringLiteral("سعر البيع");
const QString quantityLabel = QStringLiteral("الكمية");
const QString alertLabel = QStringLiteral("حد التنبيه");
const QString shelfLabel = QStringLiteral("موقع الرف");
const QString expiryLabel = QStringLiteral("تاريخ الانتهاء YYYY-MM-DD");

} // namespace

// The barcode to show as the matched one, taken from the first source that applies: the product's
// own matched_barcode, the one nested in barcode_match, then the scanned code. The nested value is
// consulted when the outer one is missing or null, not when it is blank. With an outer "" and a
// nested "111", a scan of " 222 " therefore gives "222".
QString korvi::catalog::matchedBarcode(const QJsonObject &product, const QString &scannedBarcode)
{
    QJsonValue matched = product.value(QLatin1String("matched_barcode"));
    const QJsonValue match = product.value(QLatin1String("barcode_match"));
    if ((matched.isUndefined() || matched.isNull()) && match.isObject())
        matched = match.toObject().value(QLatin1String("matched_barcode"));
    const QString code = korvi::json::recordText(matched).trimmed();
    return code.isEmpty() ? scannedBarcode.trimmed() : code;
}

CentralProductSummary::CentralProductSummary(const QJsonObject &product, const QString &scannedBarcode,
                                             QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("central-product-summary"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("central-product-summary-box"));
    // The selector names the box by its object name, so the background and rounded corners do not
    // spread to the labels inside it.
    box->setStyleSheet(
        QStringLiteral("#central-product-summary-box { background: #E6F8F6; border-radius: 14px; }"));
    outer->addWidget(box);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(14, 12, 14, 12);
    // No general spacing: the gaps are added together with the optional rows, so a row that is
    // left out leaves no empty gap behind.
    column->setSpacing(0);

    auto *head = new QHBoxLayout();
    head->setSpacing(8);
    auto *icon = new QLabel(box);
    icon->setPixmap(
        KorviIcons::pixmap(QStringLiteral("verified"), 22, QColor::fromRgba(KorviTheme::primary)));
    head->addWidget(icon, 0, Qt::AlignTop);
    QString name = productText(product, "trade_name_ar");
    if (name.isEmpty())
        name = QStringLiteral("مادة دوائية");
    head->addWidget(textLabel(name, 900, 16, KorviTheme::onSurface, box), 1);
    column->addLayout(head);

    // Empty parts are dropped before joining, so no stray separator appears. A strength of "500
    // mg" and a pack size of "20" with the other two missing read "500 mg • 20", and with all four
    // missing the row is not created.
    QStringList details;
    for (const char *key : {"scientific_name_ar", "strength", "dosage_form", "pack_size"}) {
        const QString part = productText(product, key);
        if (!part.isEmpty())
            details.append(part);
    }
    if (!details.isEmpty()) {
        column->addSpacing(5);
        column->addWidget(
            textLabel(details.join(QStringLiteral(" • ")), 500, 12, KorviTheme::onSurfaceVariant, box));
    }
    const QString matched = korvi::catalog::matchedBarcode(product, scannedBarcode);
    if (!matched.isEmpty()) {
        column->addSpacing(8);
        auto *line = textLabel(QStringLiteral("الباركود الممسوح: ") + korvi::ui::leftToRightRun(matched), 800,
                               12, KorviTheme::onSurface, box);
        line->setObjectName(QStringLiteral("central-matched-barcode"));
        column->addWidget(line);
    }
    const QString primary = productText(product, "barcode");
    // The primary barcode gets its own row when it differs from the one shown above. The
    // comparison is with the resolved code, so if the product names no match and the scan equals
    // the primary barcode, a single row appears.
    if (!primary.isEmpty() && primary != matched) {
        auto *line = textLabel(QStringLiteral("الباركود الأساسي: ") + korvi::ui::leftToRightRun(primary), 500,
                               12, KorviTheme::onSurfaceVariant, box);
        line->setObjectName(QStringLiteral("central-primary-barcode"));
        column->addWidget(line);
    }
}

CentralCatalogActivationSheet::CentralCatalogActivationSheet(PharmacyManagementApi &api,
                                                             const QJsonObject &product,
                                                             const QString &scannedBarcode, QWidget *parent)
    : ManagementSheet(QStringLiteral("تفعيل مادة من الكتالوج"), QStringLiteral("add_business"),
                      QStringLiteral("تفعيل وإضافة للمخزون"), QStringLiteral("add_business"),
                      QStringLiteral("جارٍ التفعيل..."), Report::Inline, parent)
    , m_api(api)
    , m_product(product)
{
    setObjectName(QStringLiteral("central-catalog-activation-sheet"));
    submitButton()->setObjectName(QStringLiteral("activate-central-product"));
    body()->addWidget(new CentralProductSummary(product, scannedBarcode, this));
    body()->addSpacing(4);
    QBoxLayout *prices = addPair(9);
    addField(purchaseLabel, QStringLiteral("0"), true, QStringLiteral("central-purchase-price"), prices);
    addField(saleLabel, QStringLiteral("0"), true, QStringLiteral("central-sale-price"), prices);
    QBoxLayout *amounts = addPair(9);
    addField(quantityLabel, QStringLiteral("0"), true, QStringLiteral("central-stock-quantity"), amounts);
    addField(alertLabel, QStringLiteral("0"), true, QStringLiteral("central-minimum-stock"), amounts);
    addField(shelfLabel, {}, false, QStringLiteral("central-shelf-location"));
    addField(expiryLabel, {}, false, QStringLiteral("central-expiry-date"));
}

bool CentralCatalogActivationSheet::check()
{
    // All four numbers are read before any is tested, so a bad first value does not keep the later
    // fields from being examined.
    const auto purchase = managementNonNegativeValue(field(purchaseLabel));
    const auto sale = managementNonNegativeValue(field(saleLabel));
    const auto quantity = managementNonNegativeValue(field(quantityLabel));
    const auto alert = managementNonNegativeValue(field(alertLabel));
    if (!purchase || !sale || !quantity || !alert)
        return false;
    // A fraction ("12.5") does not parse, so it never activates product 12.
    const qint64 id = korvi::json::parseInteger(m_product.value(QLatin1String("id"))).value_or(0);
    // An id that does not parse has become 0 by now, so it is refused here with the same message
    // as a zero or negative one.
    if (id <= 0) {
        setErrorText(QStringLiteral("معرف المادة المركزية غير صالح."));
        return false;
    }
    // Blank or whitespace-only text becomes no value rather than an empty string, so the request
    // can tell a field left empty from one filled in.
    const auto optionalText = [this](const QString &label) -> std::optional<QString> {
        const QString text = field(label)->text().trimmed();
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    // Reached after every check has passed, so a failed attempt leaves the previous request
    // untouched. The reset keeps values of an earlier attempt from surviving in members not
    // assigned below.
    m_request = {};
    m_request.productId = id;
    m_request.purchasePriceIqd = *purchase;
    m_request.salePriceIqd = *sale;
    m_request.stockQuantity = *quantity;
    m_request.minimumStockQuantity = *alert;
    m_request.expiryDate = optionalText(expiryLabel);
    m_request.shelfLocation = optionalText(shelfLabel);
    return true;
}

// Sends the request exactly as the last successful check() stored it; the fields are not read
// again. Nothing is caught here, so an exception from the call passes through the co_await to
// whoever awaits this task.
QCoro::Task<> CentralCatalogActivationSheet::save()
{
    auto activating = m_api.activateCentralCatalogProduct(m_request);
    co_await std::move(activating);
}

QString CentralCatalogActivationSheet::failureSentence() const
{
    return QStringLiteral("تعذر تفعيل المادة من الكتالوج.");
}

CentralProductAlreadyActiveDialog::CentralProductAlreadyActiveDialog(const QJsonObject &product,
                                                                     const QString &scannedBarcode,
                                                                     QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("central-product-already-active-dialog"));
    setWindowTitle(QStringLiteral("المادة مضافة مسبقاً"));
    setMinimumWidth(480);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 16);
    outer->setSpacing(12);
    outer->addWidget(textLabel(QStringLiteral("المادة مضافة مسبقاً"), 800, 17, KorviTheme::onSurface, this));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the scroll area, which matters because the horizontal
    // scroll bar is switched off. The action button is laid out outside this area and stays
    // visible while the content scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new CentralProductSummary(product, scannedBarcode, content));
    column->addSpacing(12);
    // Without an inventory_item this is an empty object: is_active then falls back to false, which
    // selects the second sentence, and the row with quantity and price is omitted.
    const QJsonObject item = product.value(QLatin1String("inventory_item")).toObject();
    m_state = korvi::json::asBool(item.value(QLatin1String("is_active")), false)
                  ? QStringLiteral("هذه المادة مربوطة بالكتالوج ومفعلة في مخزون الصيدلية.")
                  : QStringLiteral("المادة مربوطة بالمخزون لكنها موقوفة. يمكن تفعيلها من تعديل المادة.");
    column->addWidget(textLabel(m_state, 500, 12.5, KorviTheme::onSurface, content));
    if (!item.isEmpty()) {
        // Shows the value's text without parsing or reformatting it, with "0" in place of a
        // missing one. A quantity of "12" without a price gives 12 and 0.
        const auto asSent = [&item](const char *key) {
            const QString text = korvi::json::recordText(item.value(QLatin1String(key)));
            return text.isEmpty() ? QStringLiteral("0") : text;
        };
        column->addSpacing(8);
        column->addWidget(textLabel(QStringLiteral("الكمية: ") + asSent("stock_quantity") +
                                        QStringLiteral("  •  سعر البيع: ") + asSent("sale_price_iqd"),
                                    800, 12.5, KorviTheme::onSurface, content));
    }
    column->addStretch(1);
    // Called once the layout is in place, as QScrollArea requires for the content to show; the
    // scroll area owns the widget from here on.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto *actions = new QHBoxLayout();
    actions->addStretch(1);
    m_show = new QPushButton(
        KorviIcons::icon(QStringLiteral("inventory_2"), QColor::fromRgba(KorviTheme::onPrimary)),
        QStringLiteral("عرض في المخزون"), this);
    m_show->setObjectName(QStringLiteral("show-existing-inventory-item"));
    KorviTheme::setRole(m_show, KorviTheme::Role::FilledButton);
    m_show->setDefault(true);
    // The button, or Enter since it is the default, ends the dialog Accepted, while Escape or
    // closing the window ends it Rejected. That result is how the caller learns that the user
    // wants to see the item in the inventory.
    connect(m_show, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(m_show);
    outer->addLayout(actions);
}
