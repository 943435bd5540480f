// Module print documents from answers already parsed, each beside parsing
// the answer's bytes, the work every print does before building anyway.
// - "module_print_inventory_200": the inventory document of 200 items (the
//   most the service reads). Baseline: parsing the 200-item answer.
// - "module_print_statement_1000": the statement document of 1,000 entries,
//   half of them without a server balance (the running sum). Baseline:
//   parsing the statement answer.
#include "bench_ratio.h"

#include "app/services/korvi_module_print_service.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QByteArray &inventoryAnswer()
{
    // The lambda runs once, on the first call; later calls hand back the same bytes by reference,
    // so both benchmarks work on identical input.
    static const QByteArray bytes = [] {
        QJsonArray items;
        for (int i = 0; i < 200; ++i) {
            // Values follow from i alone, so every run gets the same items. For i = 199: id 200,
            // stock 2587 % 120 = 67, purchase 250 + 7363 = 7613, sale 500 + 8159 = 8659, expiry
            // 2026-08-15. The barcode pads i to ten digits after 629, thirteen in all.
            items.append(QJsonObject{
                {"id", i + 1},
                {"product_name", QStringLiteral("باراسيتامول 500 ملغ %1").arg(i)},
                {"barcode", QStringLiteral("629%1").arg(i, 10, 10, QLatin1Char('0'))},
                {"stock_quantity", (i * 13) % 120},
                {"purchase_price_iqd", 250 + (i * 37) % 20000},
                {"sale_price_iqd", 500 + (i * 41) % 25000},
                {"expiry_date", QStringLiteral("2026-%1-15").arg(1 + i % 12, 2, 10, QLatin1Char('0'))}});
        }
        return QJsonDocument(QJsonObject{{"data", items}}).toJson(QJsonDocument::Compact);
    }();
    return bytes;
}

const QByteArray &statementAnswer()
{
    static const QByteArray bytes = [] {
        QJsonArray entries;
        qint64 balance = 0;
        for (int i = 0; i < 1000; ++i) {
            // Exactly one side of an entry is non-zero: every third is a credit, the rest are
            // debits. The balance starts -500 (i = 0), 553 (debit 1053), 1659 (debit 1106), 1066
            // (credit 593).
            const qint64 debit = i % 3 == 0 ? 0 : 1000 + (i * 53) % 90000;
            const qint64 credit = i % 3 == 0 ? 500 + (i * 31) % 40000 : 0;
            balance += debit - credit;
            QJsonObject entry{
                {"created_at", QStringLiteral("2025-03-07T21:30:00Z")},
                {"description_ar", QStringLiteral("فاتورة طلب رقم %1").arg(i)},
                {"entry_type", i % 3 == 0 ? "payment" : "invoice"},
                {"document_number", QStringLiteral("PO-2025-%1").arg(i, 5, 10, QLatin1Char('0'))},
                {"debit_iqd", debit},
                {"credit_iqd", credit}};
            // Odd entries lack the key, but their amounts are already in the balance, so the next
            // even entry still agrees with a sum carried across the gap: 553 is left out at i = 1,
            // 1659 is written at i = 2.
            if (i % 2 == 0)
                entry.insert(QStringLiteral("balance_after_iqd"), balance);
            entries.append(entry);
        }
        // Only the summary's balance comes from the loop; the two totals are fixed at 1 and do not
        // add up the entries.
        return QJsonDocument(
                   QJsonObject{{"summary",
                                QJsonObject{{"total_debit", 1}, {"total_credit", 1}, {"balance", balance}}},
                               {"entries", entries}})
            .toJson(QJsonDocument::Compact);
    }();
    return bytes;
}

// Returns a fresh list on each call, so as a baseline it also pays for unpacking the array into
// separate objects.
QList<QJsonObject> parsedInventory()
{
    QList<QJsonObject> items;
    for (const QJsonValue &value :
         QJsonDocument::fromJson(inventoryAnswer()).object().value("data").toArray())
        items.append(value.toObject());
    return items;
}

void parseInventory(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parsedInventory());
}

void buildInventory(benchmark::State &state)
{
    // Parsed before the loop, so only the building is timed.
    const QList<QJsonObject> items = parsedInventory();
    for (auto _ : state)
        benchmark::DoNotOptimize(KorviModulePrintService::inventoryDocument(items));
}

void parseStatement(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(statementAnswer()).object());
}

void buildStatement(benchmark::State &state)
{
    const QJsonObject statement = QJsonDocument::fromJson(statementAnswer()).object();
    // Read once, so each pass gets the same time and the clock's cost stays out of the figure.
    const QDateTime issued = QDateTime::currentDateTime();
    for (auto _ : state)
        benchmark::DoNotOptimize(KorviModulePrintService::statementDocument(statement, issued));
}

// Initialising this constant registers the pairs during static initialisation; its value carries
// no information.
const bool registered = [] {
    for (const auto &[base, measured] :
         {korvi::bench::registerPair("module_print_inventory_200", parseInventory, buildInventory),
          korvi::bench::registerPair("module_print_statement_1000", parseStatement, buildStatement)}) {
        // Both halves of a pair need the same unit to be read side by side.
        base->Unit(benchmark::kMicrosecond);
        measured->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace
