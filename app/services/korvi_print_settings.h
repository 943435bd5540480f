#pragma once

#include "app/services/korvi_print_enums.h"
#include "app/services/korvi_printer_descriptor.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// How every document looks and where it goes, for one offline scope: paper,
// header and footer texts, receipt barcode and currency, and the direct
// thermal route with its cutting and cash-drawer options. An immutable
// value; a print reads it afresh and completes it from the pharmacy profile.
class KorviPrintSettings final
{
public:
    // Every field, with its default; designated initialisers name the ones
    // that differ: KorviPrintSettings({.paperSize = KorviPaperSize::thermal80}).
    struct Fields
    {
        KorviPaperSize paperSize = KorviPaperSize::a4;
        bool showLogo = true;
        bool autoPromptAfterSale = true;
        QString pharmacyName;
        QString phone;
        QString address;
        QString footer = defaultFooter();
        KorviReceiptBarcodePosition receiptBarcodePosition = KorviReceiptBarcodePosition::bottom;
        KorviReceiptCurrency receiptCurrency = KorviReceiptCurrency::iqd;
        QString customCurrencySymbol;
        bool directPrintEnabled = false;
        bool autoReconnectPrinter = true;
        bool cutAfterDirectPrint = true;
        bool openDrawerAfterCashSale = false;
        KorviCashDrawerPin cashDrawerPin = KorviCashDrawerPin::pin2;
        std::optional<KorviPrinterDescriptor> defaultPrinter;
        // Not part of the stored settings (and not of their JSON): the
        // system queues this device ever linked as direct printers, which
        // take raw ESC/POS only. The repository reads them beside the
        // settings of every scope.
        QStringList linkedThermalQueues;
    };

    // The fields copyWith may replace; absent ones are kept.
    struct Changes
    {
        std::optional<KorviPaperSize> paperSize;
        std::optional<QString> pharmacyName;
        std::optional<QString> phone;
        std::optional<QString> address;
        std::optional<QString> footer;
        std::optional<bool> directPrintEnabled;
        std::optional<KorviPrinterDescriptor> defaultPrinter;
        // Wins over defaultPrinter.
        bool clearDefaultPrinter = false;
    };

    static QString defaultFooter();

    // The defaults.
    KorviPrintSettings();
    explicit KorviPrintSettings(Fields fields);

    const Fields &fields() const { return m_fields; }
    KorviPaperSize paperSize() const { return m_fields.paperSize; }
    bool showLogo() const { return m_fields.showLogo; }
    bool autoPromptAfterSale() const { return m_fields.autoPromptAfterSale; }
    const QString &pharmacyName() const { return m_fields.pharmacyName; }
    const QString &phone() const { return m_fields.phone; }
    const QString &address() const { return m_fields.address; }
    const QString &footer() const { return m_fields.footer; }
    KorviReceiptBarcodePosition receiptBarcodePosition() const { return m_fields.receiptBarcodePosition; }
    KorviReceiptCurrency receiptCurrency() const { return m_fields.receiptCurrency; }
    const QString &customCurrencySymbol() const { return m_fields.customCurrencySymbol; }
    bool directPrintEnabled() const { return m_fields.directPrintEnabled; }
    bool autoReconnectPrinter() const { return m_fields.autoReconnectPrinter; }
    bool cutAfterDirectPrint() const { return m_fields.cutAfterDirectPrint; }
    bool openDrawerAfterCashSale() const { return m_fields.openDrawerAfterCashSale; }
    KorviCashDrawerPin cashDrawerPin() const { return m_fields.cashDrawerPin; }
    const std::optional<KorviPrinterDescriptor> &defaultPrinter() const { return m_fields.defaultPrinter; }

    // The receipt currency's symbol ("د.ع", "$", "€", "ر.س", "د.إ", "ر.ع";
    // the custom symbol trimmed, "د.ع" when blank) and whether it stands
    // before the amount (dollar and euro only).
    QString receiptCurrencySymbol() const;
    // The system queue a direct printer is reached through: a USB printer's
    // address (its queue name), else its name; none for a Bluetooth one.
    static std::optional<QString> systemQueueOf(const KorviPrinterDescriptor &printer);
    // Every system queue that takes raw ESC/POS only, as far as these
    // settings know: the default printer's and each one ever linked. A PDF
    // must never reach one.
    QStringList thermalQueues() const;
    bool receiptCurrencySymbolBeforeAmount() const;

    KorviPrintSettings copyWith(const Changes &changes) const;

    // `current` with the changes that turn `base` into `edited`, field by
    // field: what a page changed since it read `base` is applied to the
    // settings as they are stored now, and every field it left alone keeps
    // what another page may have stored meanwhile. Direct printing stays off
    // without a default printer.
    static KorviPrintSettings rebased(const KorviPrintSettings &base, const KorviPrintSettings &edited,
                                      const KorviPrintSettings &current);

    // Enumerations by their JSON names, the five texts trimmed, the default
    // printer as its map or null.
    QJsonObject toJson() const;
    // Lenient, never failing: unknown names read the defaults, the flags
    // that default to on stay on unless stored as the JSON false, those that
    // default to off turn on only for the JSON true; texts as stored, an
    // absent footer reads the default one while a stored empty one stays.
    static KorviPrintSettings fromJson(const QJsonObject &json);

    // A copy whose blank pharmacy name, phone and address take the first
    // non-blank of the profile's "name_ar"/"name", "phone"/"whatsapp_phone",
    // "address"/"location_text", and whose blank footer the default one;
    // those four are trimmed.
    KorviPrintSettings resolveWithProfile(const QJsonObject &profile) const;

private:
    Fields m_fields;
};
