#pragma once

#include <QString>

// The choices of the print settings. Each has a JSON name (what the
// settings store) and a text form: the enumeration's name, ".", the value.

enum class KorviPaperSize {
    a4,
    thermal58,
    thermal80,
};

enum class KorviReceiptBarcodePosition {
    hidden,
    top,
    bottom,
};

enum class KorviReceiptCurrency {
    iqd,
    usd,
    eur,
    sar,
    aed,
    omr,
    custom,
};

// The drawer-kick connector pin the pulse is sent to.
enum class KorviCashDrawerPin {
    pin2,
    pin5,
};

enum class KorviPrinterTransport {
    ble,
    usb,
};

QString jsonName(KorviPaperSize value);
QString jsonName(KorviReceiptBarcodePosition value);
QString jsonName(KorviReceiptCurrency value);
QString jsonName(KorviCashDrawerPin value);
QString jsonName(KorviPrinterTransport value);

QString toText(KorviPaperSize value);
QString toText(KorviReceiptBarcodePosition value);
QString toText(KorviReceiptCurrency value);
QString toText(KorviCashDrawerPin value);
QString toText(KorviPrinterTransport value);

class KorviReceiptCurrencyLabel final
{
public:
    KorviReceiptCurrencyLabel() = delete;

    // The currency whose JSON name equals the text exactly; iqd otherwise.
    static KorviReceiptCurrency parse(const QString &text);
};
