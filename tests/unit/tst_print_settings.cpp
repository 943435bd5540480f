/*
 * Checks the print settings without a window or a printer, from single JSON values up to a
 * preferences file that is closed and opened again. The value tests build settings from JSON or
 * named fields and compare them through accessors or their compact JSON text. The storage tests
 * put a repository over an in-memory, file-backed or failing store, with the scope key deciding
 * where the settings lie. Slots ending in _data supply the rows for the slot of the same name,
 * which runs once per row. Each test makes its own store, so no stored state passes from one to
 * the next.
 */
#include "app/offline/fake_active_scope_access.h"
#include "app/services/korvi_print_exception.h"
#include "app/services/korvi_print_settings.h"
#include "app/services/korvi_print_settings_repository.h"
#include "platform/memory_preferences_store.h"
#include "platform/settings_preferences_store.h"
#include "tests/unit/failing_preferences_store.h"
#include "tests/unit/task_outcome.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using korvi::platform::MemoryPreferencesStore;
using korvi::test::outcomeOf;

namespace {

// The two keys differ in the pharmacy number alone, so a storage key that left that part out would
// make both scopes share one entry and fail the scope tests.
const QString scopeA =
    QStringLiteral("pharmacy:1|user:aaaaaaaaaaaaaaaaaaaaaaaa|permissions:bbbbbbbbbbbbbbbbbbbbbbbb");
const QString scopeB =
    QStringLiteral("pharmacy:2|user:aaaaaaaaaaaaaaaaaaaaaaaa|permissions:bbbbbbbbbbbbbbbbbbbbbbbb");

// Turns a JSON fragment from a test row into a value. A QJsonDocument holds an object or an array
// at its top level, so a bare 80 or null is wrapped as {"v": 80} and taken out again.
QJsonValue valueOf(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson("{\"v\": " + json + "}");
    // Without this stop, a typo in a row would give an undefined value and the test would go on
    // with input nobody meant.
    if (document.isNull())
        qFatal("bad test JSON: %s", json.constData());
    return document.object().value(QLatin1String("v"));
}

// Gives one string for a whole settings value, so that one comparison covers every written field
// and a failure prints both texts. QJsonObject orders its keys, so insertion order cannot make
// equal settings differ. What toJson leaves out, such as the remembered thermal queues, is not
// compared.
QString jsonText(const KorviPrintSettings &settings)
{
    return QString::fromUtf8(QJsonDocument(settings.toJson()).toJson(QJsonDocument::Compact));
}

// The spaces around the name and the vendor id are deliberate test input: the JSON and fingerprint
// checks expect them gone. The address is absent, which must survive a round trip as absent and
// not as an empty text.
const KorviPrinterDescriptor usbPrinter(QStringLiteral(" XP-80C "), KorviPrinterTransport::usb, std::nullopt,
                                        QStringLiteral(" 0x0416 "), QStringLiteral("5011"));

// Every field away from its default.
KorviPrintSettings everythingChanged()
{
    // A field lost in writing or reading would fall back to its default and show up as a
    // difference in the round-trip tests. A field added to the settings needs a non-default value
    // here to get the same cover. Designated initializers must follow the declaration order of the
    // fields.
    return KorviPrintSettings({.paperSize = KorviPaperSize::thermal58,
                               .showLogo = false,
                               .autoPromptAfterSale = false,
                               .pharmacyName = QStringLiteral("صيدلية الشفاء"),
                               .phone = QStringLiteral("07701234567"),
                               .address = QStringLiteral("الكرادة"),
                               .footer = QStringLiteral("مع السلامة"),
                               .receiptBarcodePosition = KorviReceiptBarcodePosition::top,
                               .receiptCurrency = KorviReceiptCurrency::custom,
                               .customCurrencySymbol = QStringLiteral("KD"),
                               .directPrintEnabled = true,
                               .autoReconnectPrinter = false,
                               .cutAfterDirectPrint = false,
                               .openDrawerAfterCashSale = true,
                               .cashDrawerPin = KorviCashDrawerPin::pin5,
                               .defaultPrinter = usbPrinter});
}

} // namespace

// Test columns carry their values through Qt's meta-type system, so addColumn and QFETCH need
// these types known to it. The macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(KorviReceiptCurrency)
Q_DECLARE_METATYPE(KorviPrintSettings::Changes)

// The print settings: their lenient reading, filling from the pharmacy
// profile, the printer's identity, and their storage per offline scope.
class TestPrintSettings final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A stored value is read through the settings and written back as the
    // JSON value shown: names compare exactly, and flags are JSON flags only.
    void lenientReading_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("read");
        QTest::newRow("thermal80") << "paper_size" << QByteArray(R"("thermal80")")
                                   << QByteArray(R"("thermal80")");
        // The case differs from the known name, so the value is treated as unknown and becomes the
        // default a4; it is not folded to thermal80.
        QTest::newRow("Thermal80 is a4")
            << "paper_size" << QByteArray(R"("Thermal80")") << QByteArray(R"("a4")");
        QTest::newRow("thermal58") << "paper_size" << QByteArray(R"("thermal58")")
                                   << QByteArray(R"("thermal58")");
        // A value of the wrong JSON type takes the default in the same way as an unknown name; the
        // number 80 is not matched to thermal80.
        QTest::newRow("paper a number") << "paper_size" << QByteArray("80") << QByteArray(R"("a4")");
        QTest::newRow("barcode top") << "receipt_barcode_position" << QByteArray(R"("top")")
                                     << QByteArray(R"("top")");
        QTest::newRow("barcode Hidden")
            << "receipt_barcode_position" << QByteArray(R"("Hidden")") << QByteArray(R"("bottom")");
        QTest::newRow("currency eur")
            << "receipt_currency" << QByteArray(R"("eur")") << QByteArray(R"("eur")");
        QTest::newRow("currency USD")
            << "receipt_currency" << QByteArray(R"("USD")") << QByteArray(R"("iqd")");
        QTest::newRow("currency null") << "receipt_currency" << QByteArray("null") << QByteArray(R"("iqd")");
        QTest::newRow("pin5") << "cash_drawer_pin" << QByteArray(R"("pin5")") << QByteArray(R"("pin5")");
        QTest::newRow("PIN5") << "cash_drawer_pin" << QByteArray(R"("PIN5")") << QByteArray(R"("pin2")");
        QTest::newRow("direct true") << "direct_print_enabled" << QByteArray("true") << QByteArray("true");
        QTest::newRow("direct text true")
            << "direct_print_enabled" << QByteArray(R"("true")") << QByteArray("false");
        // This flag is off by default, so false here means that the number was rejected.
        // Converting 1 to a flag would have turned direct printing on.
        QTest::newRow("direct 1") << "direct_print_enabled" << QByteArray("1") << QByteArray("false");
        QTest::newRow("drawer text true")
            << "open_drawer_after_cash_sale" << QByteArray(R"("true")") << QByteArray("false");
        QTest::newRow("logo false") << "show_logo" << QByteArray("false") << QByteArray("false");
        // The logo is on by default, so the text "false" gives true: it is not a JSON flag and the
        // default stands. The row before it, with a real false, shows that the flag can still be
        // switched off.
        QTest::newRow("logo text false") << "show_logo" << QByteArray(R"("false")") << QByteArray("true");
        QTest::newRow("logo 0") << "show_logo" << QByteArray("0") << QByteArray("true");
        QTest::newRow("prompt null") << "auto_prompt_after_sale" << QByteArray("null") << QByteArray("true");
        QTest::newRow("cut false") << "cut_after_direct_print" << QByteArray("false") << QByteArray("false");
        QTest::newRow("reconnect false")
            << "auto_reconnect_printer" << QByteArray("false") << QByteArray("false");
        // Only a JSON object can be a printer. A bare name or a list reads as no printer, which is
        // written back as null.
        QTest::newRow("printer a text")
            << "default_printer" << QByteArray(R"("XP-80C")") << QByteArray("null");
        QTest::newRow("printer a list") << "default_printer" << QByteArray("[]") << QByteArray("null");
        // Inside a record each field is repaired by itself: the blank name becomes the standard
        // Arabic one, the upper-case "USB" is not recognised and becomes ble, and the address
        // loses its outer spaces. The two ids missing from the input are written as explicit
        // nulls.
        QTest::newRow("printer a record")
            << "default_printer" << QByteArray(R"({"name": " ", "transport": "USB", "address": " AA:BB "})")
            << QByteArray(
                   R"({"name": "طابعة حرارية", "transport": "ble", "address": "AA:BB", "vendor_id": null, "product_id": null})");
    }

    void lenientReading()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, read);
        // Just the key under test is present, so the other fields take their defaults and cannot
        // influence the result.
        const KorviPrintSettings settings = KorviPrintSettings::fromJson(QJsonObject{{key, valueOf(stored)}});
        // Compares JSON values, not text, so key order and spacing in the expected record do not
        // matter, while a null in it must be there as a null.
        QCOMPARE(settings.toJson().value(key), valueOf(read));
    }

    // Texts read exactly as stored; only an absent or null footer takes the default.
    void storedTexts()
    {
        // One object covers four cases: outer spaces are kept, the number 770 becomes the text
        // "770", an empty footer stays empty and a null address becomes empty.
        const KorviPrintSettings stored = KorviPrintSettings::fromJson(QJsonObject{
            {"pharmacy_name", "  صيدلية  "}, {"phone", 770}, {"footer", ""}, {"address", QJsonValue()}});
        QCOMPARE(stored.pharmacyName(), QStringLiteral("  صيدلية  "));
        QCOMPARE(stored.phone(), QStringLiteral("770"));
        QCOMPARE(stored.address(), QString());
        // Qt treats a null and an empty QString as equal in a comparison, so this checks that the
        // footer has no text, not which of the two it is.
        QCOMPARE(stored.footer(), QString());
        QCOMPARE(KorviPrintSettings::fromJson({}).footer(), KorviPrintSettings::defaultFooter());
        // The literal fixes the wording of the default itself. Comparing with defaultFooter()
        // alone would still pass if that text were changed by mistake.
        QCOMPARE(KorviPrintSettings::fromJson({{"footer", QJsonValue()}}).footer(),
                 QStringLiteral("شكراً لاختياركم صيدليتنا"));
        QCOMPARE(jsonText(KorviPrintSettings::fromJson({})), jsonText(KorviPrintSettings()));
    }

    void writing()
    {
        const QJsonObject defaults = KorviPrintSettings().toJson();
        // The count guards the stored format: a new key must be added here and to the object below
        // on purpose.
        QCOMPARE(defaults.size(), 16);
        // The missing printer is written as a null under its key; leaving the key out would make
        // the objects unequal.
        QCOMPARE(defaults, (QJsonObject{{"paper_size", "a4"},
                                        {"show_logo", true},
                                        {"auto_prompt_after_sale", true},
                                        {"pharmacy_name", ""},
                                        {"phone", ""},
                                        {"address", ""},
                                        {"footer", "شكراً لاختياركم صيدليتنا"},
                                        {"receipt_barcode_position", "bottom"},
                                        {"receipt_currency", "iqd"},
                                        {"custom_currency_symbol", ""},
                                        {"direct_print_enabled", false},
                                        {"auto_reconnect_printer", true},
                                        {"cut_after_direct_print", true},
                                        {"open_drawer_after_cash_sale", false},
                                        {"cash_drawer_pin", "pin2"},
                                        {"default_printer", QJsonValue()}}));
        // Trimming happens on the way out. Reading keeps outer spaces, as storedTexts shows, and
        // so does the constructor, so a padded text loses its spaces only once it has been
        // written.
        const QJsonObject trimmed =
            KorviPrintSettings({.pharmacyName = " ا ", .footer = "\tشكراً ", .customCurrencySymbol = " KD "})
                .toJson();
        QCOMPARE(trimmed.value("pharmacy_name").toString(), QStringLiteral("ا"));
        QCOMPARE(trimmed.value("footer").toString(), QStringLiteral("شكراً"));
        QCOMPARE(trimmed.value("custom_currency_symbol").toString(), QStringLiteral("KD"));

        // The printer in these settings has padded fields, so the two values are not identical in
        // memory. They agree as JSON because both sides are trimmed when written.
        const KorviPrintSettings changed = everythingChanged();
        QCOMPARE(jsonText(KorviPrintSettings::fromJson(changed.toJson())), jsonText(changed));
    }

    void currencySymbols_data()
    {
        QTest::addColumn<KorviReceiptCurrency>("currency");
        QTest::addColumn<QString>("custom");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("before");
        // The custom symbol "$" is filled in although the currency is not custom; it must be
        // ignored and the dinar symbol used, placed after the amount.
        QTest::newRow("iqd") << KorviReceiptCurrency::iqd << "$"
                             << "د.ع" << false;
        QTest::newRow("usd") << KorviReceiptCurrency::usd << ""
                             << "$" << true;
        QTest::newRow("eur") << KorviReceiptCurrency::eur << ""
                             << "€" << true;
        QTest::newRow("sar") << KorviReceiptCurrency::sar << ""
                             << "ر.س" << false;
        QTest::newRow("aed") << KorviReceiptCurrency::aed << ""
                             << "د.إ" << false;
        QTest::newRow("omr") << KorviReceiptCurrency::omr << ""
                             << "ر.ع" << false;
        // The spaces around a custom symbol are removed for display too, and the symbol goes after
        // the amount.
        QTest::newRow("custom") << KorviReceiptCurrency::custom << " KD "
                                << "KD" << false;
        // A custom currency with nothing but spaces for its symbol falls back to the dinar symbol,
        // so an amount is not left without a unit.
        QTest::newRow("blank custom") << KorviReceiptCurrency::custom << "  "
                                      << "د.ع" << false;
    }

    void currencySymbols()
    {
        QFETCH(KorviReceiptCurrency, currency);
        QFETCH(QString, custom);
        QFETCH(QString, symbol);
        QFETCH(bool, before);
        const KorviPrintSettings settings({.receiptCurrency = currency, .customCurrencySymbol = custom});
        QCOMPARE(settings.receiptCurrencySymbol(), symbol);
        QCOMPARE(settings.receiptCurrencySymbolBeforeAmount(), before);
        // Takes the currency to its stored name and back. A name that writing and parsing spell
        // differently would otherwise turn into the default on the next load.
        QCOMPARE(KorviReceiptCurrencyLabel::parse(jsonName(currency)), currency);
    }

    // These texts carry the type name in front, as in KorviPaperSize.a4, while the stored JSON has
    // the bare a4. The two forms must not be exchanged, since stored names are matched exactly.
    void enumerationTexts()
    {
        QCOMPARE(toText(KorviPaperSize::a4), QStringLiteral("KorviPaperSize.a4"));
        QCOMPARE(toText(KorviReceiptBarcodePosition::hidden),
                 QStringLiteral("KorviReceiptBarcodePosition.hidden"));
        QCOMPARE(toText(KorviReceiptCurrency::omr), QStringLiteral("KorviReceiptCurrency.omr"));
        QCOMPARE(toText(KorviCashDrawerPin::pin5), QStringLiteral("KorviCashDrawerPin.pin5"));
        QCOMPARE(toText(KorviPrinterTransport::usb), QStringLiteral("KorviPrinterTransport.usb"));
    }

    void copyWith()
    {
        const KorviPrintSettings base = everythingChanged();
        const KorviPrinterDescriptor ble(QStringLiteral("BT-58"), KorviPrinterTransport::ble,
                                         QStringLiteral("AA:BB"));
        // Clearing wins when a change both names a new printer and asks for none.
        QCOMPARE(base.copyWith({.defaultPrinter = ble, .clearDefaultPrinter = true}).defaultPrinter(),
                 std::nullopt);
        QCOMPARE(base.copyWith({.defaultPrinter = ble}).defaultPrinter(), std::optional(ble));
        // A field left unset in the changes means keep, so the printer and the rest carry over
        // from the base.
        const KorviPrintSettings paper = base.copyWith({.paperSize = KorviPaperSize::a4});
        QCOMPARE(paper.paperSize(), KorviPaperSize::a4);
        QCOMPARE(paper.defaultPrinter(), std::optional(usbPrinter));
        // Putting the paper size back must give the base again in every written field, which
        // proves that the first copy altered nothing else.
        QCOMPARE(jsonText(paper.copyWith({.paperSize = KorviPaperSize::thermal58})), jsonText(base));
        // An empty footer that is set counts as a change and clears the text; it is not taken for
        // a field left out. The same holds for false in directPrintEnabled.
        const KorviPrintSettings header = base.copyWith(
            {.pharmacyName = "أ", .phone = "1", .address = "ب", .footer = "", .directPrintEnabled = false});
        QCOMPARE(header.pharmacyName(), QStringLiteral("أ"));
        QCOMPARE(header.phone(), QStringLiteral("1"));
        QCOMPARE(header.address(), QStringLiteral("ب"));
        QCOMPARE(header.footer(), QString());
        QVERIFY(!header.directPrintEnabled());
        QCOMPARE(header.receiptCurrency(), KorviReceiptCurrency::custom);
    }

    void resolveWithProfile()
    {
        // The profile offers a first and a second source for each text. The empty name_ar gives
        // way to name, and the blank address to location_text; what is taken is trimmed.
        const QJsonObject profile{{"name_ar", ""},          {"name", " صيدلية الشفاء "},
                                  {"phone", "07701234567"}, {"whatsapp_phone", "0780"},
                                  {"address", "  "},        {"location_text", "الكرادة"}};
        // The blank name and footer count as missing. The phone has content, so "0750" is kept
        // over the profile's "07701234567", without its spaces.
        const KorviPrintSettings own({.pharmacyName = "   ", .phone = " 0750 ", .footer = "  "});
        const KorviPrintSettings resolved = own.resolveWithProfile(profile);
        QCOMPARE(resolved.pharmacyName(), QStringLiteral("صيدلية الشفاء"));
        QCOMPARE(resolved.phone(), QStringLiteral("0750"));
        QCOMPARE(resolved.address(), QStringLiteral("الكرادة"));
        // A blank footer becomes the default here, although a stored empty footer is read back as
        // empty. Resolving is thus the step that fills it.
        QCOMPARE(resolved.footer(), KorviPrintSettings::defaultFooter());
        // Resolving returns a new value; the user's own settings keep their three spaces, so
        // profile texts do not slip into them.
        QCOMPARE(own.pharmacyName(), QStringLiteral("   "));

        // With an empty profile the name simply stays empty, and the footer, which has content, is
        // only trimmed.
        const KorviPrintSettings nothing = KorviPrintSettings({.footer = " شكراً "}).resolveWithProfile({});
        QCOMPARE(nothing.pharmacyName(), QString());
        QCOMPARE(nothing.footer(), QStringLiteral("شكراً"));
        QCOMPARE(
            KorviPrintSettings().resolveWithProfile({{"phone", ""}, {"whatsapp_phone", " 0780 "}}).phone(),
            QStringLiteral("0780"));
    }

    void printerFingerprint()
    {
        // The parts are transport, address, vendor id, product id and name, joined by bars,
        // trimmed and in lower case. The missing address keeps its empty place, hence the two bars
        // after usb; dropping it would shift the ids into the wrong position.
        QCOMPARE(usbPrinter.fingerprint(), QStringLiteral("usb||0x0416|5011|xp-80c"));
        // The JSON holds trimmed texts while the original descriptor is padded, so equal
        // fingerprints here mean that saving a printer does not change its identity.
        const KorviPrinterDescriptor back = KorviPrinterDescriptor::fromJson(usbPrinter.toJson());
        QCOMPARE(back.fingerprint(), usbPrinter.fingerprint());
        QCOMPARE(back.address(), std::nullopt);
        QCOMPARE(usbPrinter.toJson(), (QJsonObject{{"name", "XP-80C"},
                                                   {"transport", "usb"},
                                                   {"address", QJsonValue()},
                                                   {"vendor_id", "0x0416"},
                                                   {"product_id", "5011"}}));
        const KorviPrinterDescriptor ble(QStringLiteral("Printer"), KorviPrinterTransport::ble,
                                         QStringLiteral(" AA:BB:CC "));
        // Both ids are absent, which leaves three bars in a row between the address and the name.
        QCOMPARE(ble.fingerprint(), QStringLiteral("ble|aa:bb:cc|||printer"));
        // A stored default printer read back is the connected one.
        const KorviPrintSettings stored = KorviPrintSettings::fromJson(everythingChanged().toJson());
        QCOMPARE(stored.defaultPrinter()->fingerprint(), usbPrinter.fingerprint());
    }

    void storageKeys_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("expected");
        // Works out the expected suffix independently of the repository: the first 24 of the 64
        // hexadecimal digits of the SHA-256 of the UTF-8 scope key. Changing the length or the
        // hash in the repository would leave settings saved earlier under keys that are no longer
        // looked up.
        const auto digest = [](const QString &scope) {
            return QString::fromLatin1(
                QCryptographicHash::hash(scope.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
        };
        const QString base = QStringLiteral("korvi_management_print_settings_v1");
        QTest::newRow("pharmacy") << scopeA << base + u':' + digest(scopeA);
        // The scope is trimmed before it is hashed, so stray spaces around it do not lead to a
        // second set of settings.
        QTest::newRow("trimmed") << (u' ' + scopeA + u'\t') << base + u':' + digest(scopeA);
        QTest::newRow("signed out") << QStringLiteral("signed-out") << base + u':' + digest("signed-out");
        // A blank scope uses the base key alone, with no colon and no digest. The signed-out scope
        // in the row above is a real text and is hashed like the others.
        QTest::newRow("blank") << QStringLiteral("  ") << base;
    }

    void storageKeys()
    {
        QFETCH(QString, scope);
        QFETCH(QString, expected);
        MemoryPreferencesStore store;
        QCOMPARE(KorviPrintSettingsRepository(store, scope).storageKey(), expected);
    }

    void unreadableStoredTextLoadsTheDefaults_data()
    {
        QTest::addColumn<QString>("stored");
        // This is valid JSON, but a list at the top level; the paper size inside it must not be
        // picked up.
        QTest::newRow("list") << QStringLiteral(R"([{"paper_size": "thermal80"}])");
        // The closing brace is missing, so the text does not parse and the readable part before
        // the end is not used.
        QTest::newRow("broken") << QStringLiteral(R"({"paper_size": "thermal80")");
        QTest::newRow("blank") << QStringLiteral(" \n ");
        QTest::newRow("a number") << QStringLiteral("80");
    }

    void unreadableStoredTextLoadsTheDefaults()
    {
        QFETCH(QString, stored);
        MemoryPreferencesStore store;
        KorviPrintSettingsRepository repository(store, scopeA);
        // Writes straight to the store, since save could only produce well-formed text.
        store.setValue(repository.storageKey(), stored);
        const auto loaded = outcomeOf(repository.load());
        QVERIFY(!loaded.error);
        QCOMPARE(jsonText(*loaded.value), jsonText(KorviPrintSettings()));
        // Loading leaves the unreadable text where it is. Defaults are returned, not written over
        // it.
        QCOMPARE(store.value(repository.storageKey()).toString(), stored);
    }

    void scopesKeepTheirOwnSettings()
    {
        MemoryPreferencesStore store;
        KorviPrintSettingsRepository first(store, scopeA);
        KorviPrintSettingsRepository second(store, scopeB);
        QVERIFY(first.storageKey() != second.storageKey());
        QVERIFY(!outcomeOf(first.save(everythingChanged())).error);
        QVERIFY(!outcomeOf(second.save(KorviPrintSettings({.paperSize = KorviPaperSize::thermal80}))).error);
        // The second save used another paper size, so this would fail if both repositories wrote
        // to one entry.
        QCOMPARE(jsonText(*outcomeOf(first.load()).value), jsonText(everythingChanged()));

        QVERIFY(!outcomeOf(second.reset()).error);
        // Reset removes the entry and does not store the defaults; the next load gives defaults
        // because nothing is there. The first scope is read again below to show that only one
        // entry went.
        QVERIFY(!store.contains(second.storageKey()));
        QCOMPARE(jsonText(*outcomeOf(second.load()).value), jsonText(KorviPrintSettings()));
        QCOMPARE(jsonText(*outcomeOf(first.load()).value), jsonText(everythingChanged()));
    }

    void rebasedAppliesOnlyThePagesChanges_data()
    {
        using Change = KorviPrintSettings::Changes;
        QTest::addColumn<Change>("edit");
        QTest::addColumn<Change>("elsewhere");
        QTest::addColumn<QString>("expected");
        // Stored by another page meanwhile: cancelled printer, A4 saved.
        QTest::newRow("paper saved here, printer cancelled there")
            << Change{.paperSize = KorviPaperSize::a4}
            << Change{.directPrintEnabled = false, .clearDefaultPrinter = true}
            << R"({"paper":"a4","direct":false,"printer":false})";
        // The page did not touch the paper size, so it stays thermal80, while the cancelled
        // printer and the direct printing switched off elsewhere are kept along with the new
        // footer.
        QTest::newRow("footer saved here, printer cancelled there")
            << Change{.footer = QStringLiteral("دمتم بصحة")}
            << Change{.directPrintEnabled = false, .clearDefaultPrinter = true}
            << R"({"paper":"thermal80","direct":false,"printer":false})";
        QTest::newRow("nothing here, A4 there") << Change{} << Change{.paperSize = KorviPaperSize::a4}
                                                << R"({"paper":"a4","direct":true,"printer":true})";
        QTest::newRow("direct off here, nothing there")
            << Change{.directPrintEnabled = false} << Change{}
            << R"({"paper":"thermal80","direct":false,"printer":true})";
        // The page turned direct printing from off to on, yet the result is off: the current
        // settings have no printer left to print to.
        QTest::newRow("direct on here, printer cancelled there")
            << Change{.directPrintEnabled = true}
            << Change{.directPrintEnabled = false, .clearDefaultPrinter = true}
            << R"({"paper":"thermal80","direct":false,"printer":false})";
    }

    // The expected text names just the three fields in play: the paper name, the direct flag and
    // whether there is a printer at all.
    void rebasedAppliesOnlyThePagesChanges()
    {
        QFETCH(KorviPrintSettings::Changes, edit);
        QFETCH(KorviPrintSettings::Changes, elsewhere);
        QFETCH(QString, expected);
        const KorviPrinterDescriptor printer(QStringLiteral("thermal80"), KorviPrinterTransport::usb,
                                             QStringLiteral("thermal80"), std::nullopt, std::nullopt);
        // Direct printing on, the printer started from the same settings.
        const KorviPrintSettings base(
            {.paperSize = KorviPaperSize::thermal80, .directPrintEnabled = true, .defaultPrinter = printer});
        // Start from "direct off" so a row can switch it on.
        const KorviPrintSettings pageBase = edit.directPrintEnabled == std::optional<bool>(true)
                                                ? base.copyWith({.directPrintEnabled = false})
                                                : base;
        // The arguments are what the page started from, what it holds now and what is stored now.
        // A difference between the first two is the page's change and is laid over the third. In
        // the first row the paper goes from thermal80 to a4 on the page, so a4 is put on settings
        // whose printer is already gone.
        const KorviPrintSettings rebased =
            KorviPrintSettings::rebased(pageBase, pageBase.copyWith(edit), base.copyWith(elsewhere));
        const QJsonObject want = QJsonDocument::fromJson(expected.toUtf8()).object();
        QCOMPARE(rebased.toJson().value("paper_size").toString(), want.value("paper").toString());
        QCOMPARE(rebased.directPrintEnabled(), want.value("direct").toBool());
        QCOMPARE(rebased.defaultPrinter().has_value(), want.value("printer").toBool());
        // The footer is not part of the expected text, so it is compared only for a row that edits
        // it.
        if (edit.footer)
            QCOMPARE(rebased.footer(), *edit.footer);
    }

    // A system queue once made the default is remembered on the device, in
    // every scope, after its default is cancelled; a Bluetooth printer is
    // no queue.
    void linkedQueuesOutliveTheirDefault()
    {
        // Both repositories share this one store, which stands for a single device used under two
        // scopes.
        MemoryPreferencesStore store;
        KorviPrintSettingsRepository first(store, scopeA);
        KorviPrintSettingsRepository second(store, scopeB);
        const KorviPrinterDescriptor queue(QStringLiteral("Thermal 80"), KorviPrinterTransport::usb,
                                           QStringLiteral("thermal80"), std::nullopt, std::nullopt);
        const KorviPrinterDescriptor bluetooth(QStringLiteral("MTP-II"), KorviPrinterTransport::ble,
                                               QStringLiteral("66:22:B3:0A:41:7C"), std::nullopt,
                                               std::nullopt);
        // The Bluetooth printer has to come first: once a queue has been saved it stays listed,
        // and the check for an empty list would no longer mean anything.
        first.saveNow(KorviPrintSettings({.directPrintEnabled = true, .defaultPrinter = bluetooth}));
        QVERIFY(first.loadNow().thermalQueues().isEmpty());
        first.saveNow(KorviPrintSettings({.directPrintEnabled = true, .defaultPrinter = queue}));
        first.saveNow(first.loadNow().copyWith({.directPrintEnabled = false, .clearDefaultPrinter = true}));
        QVERIFY(!first.loadNow().defaultPrinter());
        // The list holds the printer's address, "thermal80", and not its display name "Thermal
        // 80".
        QCOMPARE(first.loadNow().thermalQueues(), QStringList{QStringLiteral("thermal80")});
        // Nothing was saved through the second repository, so the list must be kept apart from the
        // settings of a scope.
        QCOMPARE(second.loadNow().thermalQueues(), QStringList{QStringLiteral("thermal80")});
        // The stored settings themselves keep their sixteen keys.
        QCOMPARE(first.loadNow().toJson().size(), 16);
        // Made the default again, it is listed once.
        first.saveNow(KorviPrintSettings({.defaultPrinter = queue}));
        QCOMPARE(first.loadNow().thermalQueues(), QStringList{QStringLiteral("thermal80")});
    }

    void activeScopeReadsTheScopeAtTheCall()
    {
        // The scope is switched before either repository is looked at. If a repository asked for
        // the scope later, on use, both would report signed-out and have the same storage key.
        MemoryPreferencesStore store;
        korvi::offline::FakeActiveScopeAccess scopes;
        scopes.setScopeKey(scopeA);
        const KorviPrintSettingsRepository pharmacy =
            KorviPrintSettingsRepository::activeScope(store, scopes);
        scopes.setScopeKey(QStringLiteral("signed-out"));
        const KorviPrintSettingsRepository signedOut =
            KorviPrintSettingsRepository::activeScope(store, scopes);
        QCOMPARE(pharmacy.scopeKey(), scopeA);
        QCOMPARE(signedOut.scopeKey(), QStringLiteral("signed-out"));
        QVERIFY(pharmacy.storageKey() != signedOut.storageKey());
    }

    void survivesAReopenOfTheSettingsFile()
    {
        // Declared before the stores, so the directory is removed only after the reopened store
        // has been destroyed.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("preferences.ini"));
        {
            // The inner block ends this store before another opens the same path, so the settings
            // read below have gone through the file and not through the memory of the first store.
            korvi::platform::SettingsPreferencesStore store(path);
            QVERIFY(!outcomeOf(KorviPrintSettingsRepository(store, scopeA).save(everythingChanged())).error);
        }
        korvi::platform::SettingsPreferencesStore reopened(path);
        const auto loaded = outcomeOf(KorviPrintSettingsRepository(reopened, scopeA).load());
        QCOMPARE(jsonText(*loaded.value), jsonText(everythingChanged()));
        // The other scope finds nothing in the same file and gets the defaults, so the separation
        // of scopes holds on disk as well.
        QCOMPARE(jsonText(*outcomeOf(KorviPrintSettingsRepository(reopened, scopeB).load()).value),
                 jsonText(KorviPrintSettings()));
    }

    void aWriteTheStoreRefusesIsReported()
    {
        korvi::test::FailingPreferencesStore store;
        KorviPrintSettingsRepository repository(store, scopeA);
        // Save and reset both change the store, so both must report a refusal; a silent one would
        // let the user believe that the settings were kept.
        for (const bool reset : {false, true}) {
            const auto done =
                reset ? outcomeOf(repository.reset()) : outcomeOf(repository.save(KorviPrintSettings()));
            // Checks the type first and leaves the test on failure, so the rethrow below has an
            // exception of the expected kind to work on.
            QVERIFY(done.failedWith<KorviPrintException>());
            // The outcome holds the error as an exception pointer, and its message can be read
            // only by throwing it again and catching it by type.
            try {
                std::rethrow_exception(done.error);
            } catch (const KorviPrintException &e) {
                QCOMPARE(e.message(), QStringLiteral("تعذر حفظ إعدادات الطباعة على هذا الجهاز."));
            }
        }
    }
};

// Supplies a main with a QCoreApplication, so the test runs without a display. The moc output is
// included after it because the class with Q_OBJECT is defined in a source file and not in a
// header; without it the test would not link.
QTEST_GUILESS_MAIN(TestPrintSettings)
#include "tst_print_settings.moc"
