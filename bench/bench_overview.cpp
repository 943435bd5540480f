// The home dashboard from a loaded snapshot to its first painted frame.
// - "overview_first_frame": a snapshot of 500 sales (each with two lines),
//   40 low-stock and 40 expiring rows shown on a page 1440 x 900 and grabbed
//   once: every figure computed, every panel built, laid out and painted.
//   Baseline: a plain page of the same size with as many plain labels as the
//   dashboard has widgets, built, laid out and painted the same way.
#include "bench_ratio.h"

#include "app/models/auth_session.h"
#include "app/screens/overview/desktop_overview_page.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QApplication>
#include <QGridLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPixmap>

#include <memory>

namespace {

constexpr QSize kSize(1440, 900);

QApplication &application()
{
    // Made once and kept to the end of the process: the benchmarks' widgets
    // come and go under it.
    static QApplication *app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "korvi_bench_overview";
        static char *argv[] = {name, nullptr};
        auto *made = new QApplication(argc, argv);
        korvi::design::KorviTheme::install(*made);
        return made;
    }();
    return *app;
}

AuthSession session()
{
    AuthSession::Fields fields;
    fields.token = QStringLiteral("bench");
    fields.userId = 1;
    fields.name = QStringLiteral("أحمد كريم");
    fields.status = QStringLiteral("active");
    fields.organizations = {
        QJsonObject{{"type", "pharmacy"}, {"status", "approved"}, {"id", 1}, {"name", "صيدلية"}}};
    fields.roles = {QStringLiteral("pharmacy_admin")};
    return AuthSession(fields);
}

korvi::overview::DesktopSnapshot snapshot()
{
    korvi::overview::DesktopSnapshot made;
    made.days = 30;
    made.dashboard = QJsonObject{
        {"inventory",
         QJsonObject{{"stock_value_iqd", 18450000}, {"items_count", 412}, {"low_stock_count", 40}}},
        {"sales_today", QJsonObject{{"total_iqd", 342500}, {"count", 12}}},
        {"orders", QJsonObject{{"active_count", 4}, {"delivered_count", 17}, {"cancelled_count", 2}}}};
    made.reports = QJsonObject{{"sales", QJsonObject{{"total_iqd", 21500000}}}};
    const QStringList methods = {"cash", "card", "credit", "mixed", "cash_on_delivery", "wallet"};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 500; ++i) {
        QJsonArray items;
        for (int l = 0; l < 2; ++l)
            items.append(QJsonObject{{"product_name", QStringLiteral("مادة %1").arg((i * 7 + l) % 60)},
                                     {"quantity", 1 + (i + l) % 4},
                                     {"line_total_iqd", 2500 * (1 + (i + l) % 4)}});
        made.sales.append(QJsonObject{{"id", i + 1},
                                      {"invoice_number", QStringLiteral("INV-%1").arg(i + 1)},
                                      {"customer_name", i % 3 == 0 ? QStringLiteral("أبو حسن") : QString()},
                                      {"payment_method", methods[i % methods.size()]},
                                      {"total_iqd", 5000 + (i % 9) * 2500},
                                      {"sold_at", now.addSecs(-qint64(i) * 5000).toString(Qt::ISODateWithMs)},
                                      {"items", items}});
    }
    for (int i = 0; i < 40; ++i) {
        made.lowStock.append(
            QJsonObject{{"product_name", QStringLiteral("منخفض %1").arg(i)}, {"stock_quantity", i % 3}});
        made.expiring.append(
            QJsonObject{{"product_name", QStringLiteral("قريب %1").arg(i)}, {"expiry_date", "2026-05-01"}});
    }
    return made;
}

// How many widgets the dashboard builds for the snapshot: the baseline
// shows as many plain labels.
int labelCount()
{
    static const int count = [] {
        QWidget window;
        window.resize(kSize);
        auto *page = new DesktopOverviewPage(session(), {}, false, nullptr, nullptr, &window);
        page->resize(kSize);
        page->showSnapshot(snapshot());
        return int(page->findChildren<QWidget *>().size());
    }();
    return count;
}

void firstFrameOfPlainLabels(benchmark::State &state)
{
    application();
    const int count = labelCount();
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<QWidget>();
        window->setLayoutDirection(Qt::RightToLeft);
        window->resize(kSize);
        window->show();
        state.ResumeTiming();
        auto *grid = new QGridLayout(window.get());
        for (int i = 0; i < count; ++i)
            grid->addWidget(new QLabel(QStringLiteral("نص %1").arg(i), window.get()), i / 12, i % 12);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        benchmark::DoNotOptimize(window->grab());
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    state.counters["labels"] = count;
}

void firstFrameOfOverview(benchmark::State &state)
{
    application();
    const korvi::overview::DesktopSnapshot loaded = snapshot();
    const AuthSession user = session();
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<QWidget>();
        window->setLayoutDirection(Qt::RightToLeft);
        window->resize(kSize);
        // Without a client the first load fails at once; that is not timed.
        auto *page = new DesktopOverviewPage(user, {}, false, nullptr, nullptr, window.get());
        page->setGeometry(QRect(QPoint(0, 0), kSize));
        window->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        page->showSnapshot(loaded);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        benchmark::DoNotOptimize(window->grab());
        state.PauseTiming();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

const bool registered = [] {
    auto [baseline, subject] =
        korvi::bench::registerPair("overview_first_frame", firstFrameOfPlainLabels, firstFrameOfOverview);
    baseline->Unit(benchmark::kMillisecond)->Iterations(20);
    subject->Unit(benchmark::kMillisecond)->Iterations(20);
    return true;
}();

} // namespace
