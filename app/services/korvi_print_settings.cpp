/*
 * Holds the rules by which print settings are stored, merged and completed for printing. fromJson
 * fills a Fields value that starts at its defaults and wraps it in an immutable object, and toJson
 * writes the same fields back. rebased merges three settings through that JSON form, so a new
 * field takes part in a merge only once both toJson and fromJson know it. linkedThermalQueues
 * stays outside the JSON and has to be carried over by hand wherever settings pass through it. For
 * a print, resolveWithProfile fills the blank texts.
 */
#include "korvi_print_settings.h"

#include "app/models/json_readers.h"

#include <initializer_list>

namespace {

namespace keys {
// These names are the stored format: renaming one makes values already saved under the old name
// read as absent. rebased spells out two of them again, "default_printer" and
// "direct_print_enabled", so those must change in both places.
const QString paperSize = QStringLiteral("paper_size");
const QString showLogo = QStringLiteral("show_logo");
const QString autoPromptAfterSale = QStringLiteral("auto_prompt_after_sale");
const QString pharmacyName = QStringLiteral("pharmacy_name");
const QString phone = QStringLiteral("phone");
const QString address = QStringLiteral("address");
const QString footer = QStringLiteral("footer");
const QString receiptBarcodePosition = QStringLiteral("receipt_barcode_position");
const QString receiptCurrency = QStringLiteral("receipt_currency");
const QString customCurrencySymbol = QStringLiteral("custom_currency_symbol");
const QString directPrintEnabled = QStringLiteral("direct_print_enabled");
const QString autoReconnectPrinter = QStringLiteral("auto_reconnect_printer");
const QString cutAfterDirectPrint = QStringLiteral("cut_after_direct_print");
const QString openDrawerAfterCashSale = QStringLiteral("open_drawer_after_cash_sale");
const QString cashDrawerPin = QStringLiteral("cash_drawer_pin");
const QString defaultPrinter = QStringLiteral("default_printer");
} // namespace keys

QString storedText(const QJsonObject &json, const QString &key)
{
    return korvi::json::recordText(json.value(key));
}

// On unless stored as the JSON false: a text "false" is not false.
bool onUnlessFalse(const QJsonObject &json, const QString &key)
{
    // An absent key gives an undefined value, which is not a boolean, so the flag stays on; the
    // number 0 leaves it on too.
    const QJsonValue value = json.value(key);
    return !(value.isBool() && !value.toBool());
}

// Off unless stored as the JSON true: a text "true" is not true.
bool offUnlessTrue(const QJsonObject &json, const QString &key)
{
    // An absent key or the number 1 reads as off, since neither is a JSON boolean.
    const QJsonValue value = json.value(key);
    return value.isBool() && value.toBool();
}

// The field's own trimmed text, else the first non-blank profile value.
QString filled(const QString &own, const QJsonObject &profile,
               std::initializer_list<const char *> profileKeys)
{
    // A text of spaces only counts as blank, so it does not hide the profile's value.
    const QString trimmed = own.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    // The order of the keys is their priority. With "name_ar" holding two spaces and "name"
    // holding "Shifa", the first is blank after trimming and "Shifa" is returned.
    for (const char *key : profileKeys) {
        const QString candidate = korvi::json::recordText(profile.value(QLatin1String(key))).trimmed();
        if (!candidate.isEmpty())
            return candidate;
    }
    return {};
}

} // namespace

// Used in two places: as the initial footer of Fields, and by resolveWithProfile for a footer left
// blank.
QString KorviPrintSettings::defaultFooter()
{
    return QStringLiteral("شكراً لاختياركم صيدليتنا");
}

KorviPrintSettings::KorviPrintSettings()
    : KorviPrintSettings(Fields{})
{}

// Texts are kept exactly as given; trimming happens later, in toJson, resolveWithProfile and the
// methods that read a symbol or a queue name.
KorviPrintSettings::KorviPrintSettings(Fields fields)
    : m_fields(std::move(fields))
{}

QString KorviPrintSettings::receiptCurrencySymbol() const
{
    // The dinar and a blank custom symbol both break out to the shared return at the end. A
    // currency added to the enumeration without a case here would end there too and print the
    // dinar symbol.
    switch (m_fields.receiptCurrency) {
    case KorviReceiptCurrency::iqd:
        break;
    case KorviReceiptCurrency::usd:
        return QStringLiteral("$");
    case KorviReceiptCurrency::eur:
        return QStringLiteral("€");
    case KorviReceiptCurrency::sar:
        return QStringLiteral("ر.س");
    case KorviReceiptCurrency::aed:
        return QStringLiteral("د.إ");
    case KorviReceiptCurrency::omr:
        return QStringLiteral("ر.ع");
    case KorviReceiptCurrency::custom: {
        // A custom symbol of spaces only would leave the amount without a currency, so it falls
        // back to the dinar.
        const QString custom = m_fields.customCurrencySymbol.trimmed();
        if (!custom.isEmpty())
            return custom;
        break;
    }
    }
    return QStringLiteral("د.ع");
}

bool KorviPrintSettings::receiptCurrencySymbolBeforeAmount() const
{
    // A custom symbol stands after the amount whatever its text, even when the user typed "$".
    return m_fields.receiptCurrency == KorviReceiptCurrency::usd ||
           m_fields.receiptCurrency == KorviReceiptCurrency::eur;
}

std::optional<QString> KorviPrintSettings::systemQueueOf(const KorviPrinterDescriptor &printer)
{
    if (printer.transport() != KorviPrinterTransport::usb)
        return std::nullopt;
    // The name is used only when the address is absent. An address that is present but blank gives
    // no queue.
    const QString queue = printer.address().value_or(printer.name()).trimmed();
    return queue.isEmpty() ? std::nullopt : std::optional<QString>(queue);
}

QStringList KorviPrintSettings::thermalQueues() const
{
    QStringList queues;
    // The default printer comes first and is taken from the settings themselves, so its queue is
    // listed even before a save has added it to the linked ones.
    if (m_fields.defaultPrinter) {
        if (const std::optional<QString> queue = systemQueueOf(*m_fields.defaultPrinter))
            queues.append(*queue);
    }
    for (const QString &queue : m_fields.linkedThermalQueues) {
        // Compared without regard to case, and the first spelling is kept: a default printer
        // "POS-80" and a linked "pos-80 " give the single entry "POS-80".
        if (!queue.trimmed().isEmpty() && !queues.contains(queue.trimmed(), Qt::CaseInsensitive))
            queues.append(queue.trimmed());
    }
    return queues;
}

KorviPrintSettings KorviPrintSettings::rebased(const KorviPrintSettings &base,
                                               const KorviPrintSettings &edited,
                                               const KorviPrintSettings &current)
{
    // Comparing the JSON forms means comparing trimmed texts, so an edit that only adds spaces
    // around a text is no change.
    const QJsonObject from = base.toJson();
    const QJsonObject to = edited.toJson();
    QJsonObject result = current.toJson();
    // toJson writes every key each time, so this loop meets each stored field, a cleared printer
    // included, which appears as null. Example: base has phone "1", the page makes it "2", and
    // another page has meanwhile stored footer "X"; the result has phone "2" and footer "X". The
    // default printer is one field here and is replaced as a whole.
    for (auto field = to.constBegin(); field != to.constEnd(); ++field) {
        if (from.value(field.key()) != field.value())
            result.insert(field.key(), field.value());
    }
    // Tested on the merged result, because neither side need hold the conflict alone: one page may
    // have removed the printer while another turned direct printing on.
    if (result.value(QStringLiteral("default_printer")).isNull())
        result.insert(QStringLiteral("direct_print_enabled"), false);
    // fromJson leaves the linked queues empty, so they are restored from `current` on the next
    // line. Without that, thermalQueues would forget every linked queue except the default
    // printer's.
    KorviPrintSettings::Fields fields = fromJson(result).fields();
    fields.linkedThermalQueues = current.m_fields.linkedThermalQueues;
    return KorviPrintSettings(std::move(fields));
}

// An absent change keeps the field, while a present but empty text replaces it. Fields that
// Changes does not list, such as the logo flag, are carried over from this object.
KorviPrintSettings KorviPrintSettings::copyWith(const Changes &changes) const
{
    Fields fields = m_fields;
    if (changes.paperSize)
        fields.paperSize = *changes.paperSize;
    if (changes.pharmacyName)
        fields.pharmacyName = *changes.pharmacyName;
    if (changes.phone)
        fields.phone = *changes.phone;
    if (changes.address)
        fields.address = *changes.address;
    if (changes.footer)
        fields.footer = *changes.footer;
    if (changes.directPrintEnabled)
        fields.directPrintEnabled = *changes.directPrintEnabled;
    // Clearing needs its own flag because an absent defaultPrinter already means "keep". The
    // direct printing flag is not touched here; rebased is where it is turned off for want of a
    // printer.
    if (changes.clearDefaultPrinter)
        fields.defaultPrinter.reset();
    else if (changes.defaultPrinter)
        fields.defaultPrinter = changes.defaultPrinter;
    return KorviPrintSettings(std::move(fields));
}

QJsonObject KorviPrintSettings::toJson() const
{
    const Fields &f = m_fields;
    // A missing printer is written as an explicit null rather than left out, since rebased finds a
    // removal by meeting that key and comparing its value.
    return QJsonObject{
        {keys::paperSize, jsonName(f.paperSize)},
        {keys::showLogo, f.showLogo},
        {keys::autoPromptAfterSale, f.autoPromptAfterSale},
        {keys::pharmacyName, f.pharmacyName.trimmed()},
        {keys::phone, f.phone.trimmed()},
        {keys::address, f.address.trimmed()},
        {keys::footer, f.footer.trimmed()},
        {keys::receiptBarcodePosition, jsonName(f.receiptBarcodePosition)},
        {keys::receiptCurrency, jsonName(f.receiptCurrency)},
        {keys::customCurrencySymbol, f.customCurrencySymbol.trimmed()},
        {keys::directPrintEnabled, f.directPrintEnabled},
        {keys::autoReconnectPrinter, f.autoReconnectPrinter},
        {keys::cutAfterDirectPrint, f.cutAfterDirectPrint},
        {keys::openDrawerAfterCashSale, f.openDrawerAfterCashSale},
        {keys::cashDrawerPin, jsonName(f.cashDrawerPin)},
        {keys::defaultPrinter, f.defaultPrinter ? QJsonValue(f.defaultPrinter->toJson()) : QJsonValue()},
    };
}

KorviPrintSettings KorviPrintSettings::fromJson(const QJsonObject &json)
{
    Fields f;
    // Only the names that differ from the default are tested. The A4 name, an unknown one and an
    // absent one all leave the value that Fields started with; barcode position and drawer pin
    // below work the same way.
    const QString paper = storedText(json, keys::paperSize);
    if (paper == jsonName(KorviPaperSize::thermal58))
        f.paperSize = KorviPaperSize::thermal58;
    else if (paper == jsonName(KorviPaperSize::thermal80))
        f.paperSize = KorviPaperSize::thermal80;
    const QString barcode = storedText(json, keys::receiptBarcodePosition);
    if (barcode == jsonName(KorviReceiptBarcodePosition::hidden))
        f.receiptBarcodePosition = KorviReceiptBarcodePosition::hidden;
    else if (barcode == jsonName(KorviReceiptBarcodePosition::top))
        f.receiptBarcodePosition = KorviReceiptBarcodePosition::top;
    f.receiptCurrency = KorviReceiptCurrencyLabel::parse(storedText(json, keys::receiptCurrency));
    if (storedText(json, keys::cashDrawerPin) == jsonName(KorviCashDrawerPin::pin5))
        f.cashDrawerPin = KorviCashDrawerPin::pin5;

    f.showLogo = onUnlessFalse(json, keys::showLogo);
    f.autoPromptAfterSale = onUnlessFalse(json, keys::autoPromptAfterSale);
    f.autoReconnectPrinter = onUnlessFalse(json, keys::autoReconnectPrinter);
    f.cutAfterDirectPrint = onUnlessFalse(json, keys::cutAfterDirectPrint);
    f.directPrintEnabled = offUnlessTrue(json, keys::directPrintEnabled);
    f.openDrawerAfterCashSale = offUnlessTrue(json, keys::openDrawerAfterCashSale);

    f.pharmacyName = storedText(json, keys::pharmacyName);
    f.phone = storedText(json, keys::phone);
    f.address = storedText(json, keys::address);
    f.customCurrencySymbol = storedText(json, keys::customCurrencySymbol);
    // Null counts as absent here and keeps the default footer that Fields already holds. A stored
    // empty text goes through and replaces it.
    const QJsonValue footer = json.value(keys::footer);
    if (!footer.isNull() && !footer.isUndefined())
        f.footer = korvi::json::recordText(footer);

    const QJsonValue printer = json.value(keys::defaultPrinter);
    // Null, or a value of any other type than an object, leaves the settings without a default
    // printer.
    if (printer.isObject())
        f.defaultPrinter = KorviPrinterDescriptor::fromJson(printer.toObject());
    return KorviPrintSettings(std::move(f));
}

KorviPrintSettings KorviPrintSettings::resolveWithProfile(const QJsonObject &profile) const
{
    // A footer stored as empty survives fromJson but is replaced here, so the resolved settings
    // have a footer text in either case. The profile is not consulted for it.
    const QString footer = m_fields.footer.trimmed();
    // The result is meant for printing. If it were saved, the profile's values would become the
    // settings' own and later changes to the profile would no longer show.
    return copyWith({.pharmacyName = filled(m_fields.pharmacyName, profile, {"name_ar", "name"}),
                     .phone = filled(m_fields.phone, profile, {"phone", "whatsapp_phone"}),
                     .address = filled(m_fields.address, profile, {"address", "location_text"}),
                     .footer = footer.isEmpty() ? defaultFooter() : footer});
}
