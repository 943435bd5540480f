/*
 * Maps the print choices to their stored names and text forms, and reads a currency back from its
 * stored name. The jsonName overloads are the single source of the names: toText puts the
 * enumeration's name in front of them, and parse compares against them. Renaming a value here
 * therefore changes what parse accepts as well.
 */
#include "korvi_print_enums.h"

#include <array>

namespace {

// The candidates parse searches. A new currency must be added here as well as in jsonName, or its
// stored name would read back as iqd.
constexpr std::array currencies{KorviReceiptCurrency::iqd,   KorviReceiptCurrency::usd,
                                KorviReceiptCurrency::eur,   KorviReceiptCurrency::sar,
                                KorviReceiptCurrency::aed,   KorviReceiptCurrency::omr,
                                KorviReceiptCurrency::custom};

QString qualified(const char *enumeration, const QString &name)
{
    // For example, "KorviPaperSize" and "a4" give "KorviPaperSize.a4".
    return QString::fromLatin1(enumeration) + u'.' + name;
}

} // namespace

QString jsonName(KorviPaperSize value)
{
    // No default label, so compilers that check enum switches can warn when an added value has no
    // name.
    switch (value) {
    case KorviPaperSize::a4:
        return QStringLiteral("a4");
    case KorviPaperSize::thermal58:
        return QStringLiteral("thermal58");
    case KorviPaperSize::thermal80:
        return QStringLiteral("thermal80");
    }
    // Reached only by a number outside the enumeration, such as one from a cast; toText then ends
    // in a bare dot.
    return {};
}

QString jsonName(KorviReceiptBarcodePosition value)
{
    switch (value) {
    case KorviReceiptBarcodePosition::hidden:
        return QStringLiteral("hidden");
    case KorviReceiptBarcodePosition::top:
        return QStringLiteral("top");
    case KorviReceiptBarcodePosition::bottom:
        return QStringLiteral("bottom");
    }
    return {};
}

QString jsonName(KorviReceiptCurrency value)
{
    switch (value) {
    case KorviReceiptCurrency::iqd:
        return QStringLiteral("iqd");
    case KorviReceiptCurrency::usd:
        return QStringLiteral("usd");
    case KorviReceiptCurrency::eur:
        return QStringLiteral("eur");
    case KorviReceiptCurrency::sar:
        return QStringLiteral("sar");
    case KorviReceiptCurrency::aed:
        return QStringLiteral("aed");
    case KorviReceiptCurrency::omr:
        return QStringLiteral("omr");
    case KorviReceiptCurrency::custom:
        return QStringLiteral("custom");
    }
    return {};
}

QString jsonName(KorviCashDrawerPin value)
{
    // With two values a single test is enough, but a third pin would be named "pin2" until this
    // line changes.
    return value == KorviCashDrawerPin::pin5 ? QStringLiteral("pin5") : QStringLiteral("pin2");
}

QString jsonName(KorviPrinterTransport value)
{
    return value == KorviPrinterTransport::usb ? QStringLiteral("usb") : QStringLiteral("ble");
}

QString toText(KorviPaperSize value)
{
    return qualified("KorviPaperSize", jsonName(value));
}

QString toText(KorviReceiptBarcodePosition value)
{
    return qualified("KorviReceiptBarcodePosition", jsonName(value));
}

QString toText(KorviReceiptCurrency value)
{
    return qualified("KorviReceiptCurrency", jsonName(value));
}

QString toText(KorviCashDrawerPin value)
{
    return qualified("KorviCashDrawerPin", jsonName(value));
}

QString toText(KorviPrinterTransport value)
{
    return qualified("KorviPrinterTransport", jsonName(value));
}

KorviReceiptCurrency KorviReceiptCurrencyLabel::parse(const QString &text)
{
    for (const KorviReceiptCurrency currency : currencies) {
        // iqd is skipped because it is the result of a failed search anyway. The comparison is
        // case-sensitive: "usd" gives usd, "USD" gives iqd.
        if (currency != KorviReceiptCurrency::iqd && jsonName(currency) == text)
            return currency;
    }
    return KorviReceiptCurrency::iqd;
}
