// A keystroke in the inventory page's search field, from the key to the
// repainted table: the view rebuilt from 200 loaded items (the page's
// request limit), the table's model replaced and the visible table painted.
// The aim is one 16 ms frame.
// - "inventory_keystroke": one letter typed or taken back, then the table
//   grabbed. Baseline: grabbing the same table unchanged.
#include "bench_ratio.h"

#include "app/models/auth_session.h"
#include "app/screens/inventory/desktop_inventory_page.h"
#include "app/services/desktop_inventory_export_service.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/standard_folders.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

constexpr int kItems = 200;

QApplication &application()
{
    // Made once and kept to the end of the process.
    static QApplication *app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "korvi_bench_inventory_page";
        static char *argv[] = {name, nullptr};
        auto *made = new QApplication(argc, argv);
        korvi::design::KorviTheme::install(*made);
        return made;
    }();
    return *app;
}

QList<QJsonObject> items()
{
    const QDate today = QDate::currentDate();
    QList<QJsonObject> made;
    for (int i = 0; i < kItems; ++i) {
        made.append(QJsonObject{
            {"id", i + 1},
            {"product_name", QStringLiteral("مادة رقم %1").arg(i)},
            {"scientific_name", QStringLiteral("Substance %1").arg(i % 31)},
            {"barcode", QStringLiteral("629%1").arg(i, 10, 10, QLatin1Char('0'))},
            {"shelf_location", QStringLiteral("A-%1").arg(i % 40)},
            {"stock_quantity", (i * 13) % 120},
            {"minimum_stock_quantity", 10},
            {"purchase_price_iqd", 250 + (i * 37) % 20000},
            {"sale_price_iqd", 500 + (i * 41) % 25000},
            {"expiry_date", today.addDays(i % 400 - 30).toString(Qt::ISODate)},
        });
    }
    return made;
}

// A page 1440 x 900 with the items shown in its table.
struct Page
{
    korvi::platform::RootedStandardFolders folders{QStringLiteral("/nonexistent")};
    DesktopInventoryExportService exports{folders};
    std::unique_ptr<DesktopInventoryPage> page;

    Page()
    {
        application();
        // Without a client the first load fails at once; the items are then
        // applied as a load's answer would be.
        page = std::make_unique<DesktopInventoryPage>(std::nullopt, 1, QStringLiteral("bench"), nullptr,
                                                      exports);
        page->resize(1440, 900);
        page->show();
        QCoreApplication::processEvents();
        page->applyLoadedItems(items());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
};

void repaintUnchanged(benchmark::State &state)
{
    Page shown;
    QWidget *table = shown.page->table()->viewport();
    for (auto _ : state)
        benchmark::DoNotOptimize(table->grab());
}

void keystroke(benchmark::State &state)
{
    Page shown;
    QLineEdit *field = shown.page->searchField();
    QWidget *table = shown.page->table()->viewport();
    field->setFocus();
    bool typed = false;
    for (auto _ : state) {
        // "1" narrows the rows, Backspace brings them back: every step
        // changes the table.
        QTest::keyClick(field, typed ? Qt::Key_Backspace : Qt::Key_1);
        typed = !typed;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        benchmark::DoNotOptimize(table->grab());
    }
}

const bool registered = [] {
    auto [baseline, subject] = korvi::bench::registerPair("inventory_keystroke", repaintUnchanged, keystroke);
    baseline->Unit(benchmark::kMillisecond);
    subject->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
