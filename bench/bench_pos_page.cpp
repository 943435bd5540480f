// A scanned barcode through the real point-of-sale page, from the scanner's
// Enter in the search field to the end of the first frame that paints the
// new line on the invoice. The aim is one 16 ms frame.
// Offline (the server known to be unreachable), over a local copy of 20,000
// and of 200,000 items:
// - "pos_scan_to_line_20k" / "_200k": an item sold in one unit.
// - "pos_scan_unit_choice_20k" / "_200k": an item sold in two units: the
//   unit sheet opens and its first unit is clicked the moment it shows, so
//   the figure is both of the page's answers without the cashier's own time.
//   Baseline: a bare indexed SQLite lookup of the same barcode in a plain
//   table of the same records, its payload parsed and the name set on a
//   label of a shown window, up to that label's paint.
// Online, against the devserver's demo pharmacy of 20,000 items:
// - "pos_scan_online_20k": an item sold in one unit, looked up by the
//   server. Baseline: the same lookup as a bare loopback GET on a kept-alive
//   connection, its answer parsed and a name set on the plain label, up to
//   that label's paint: the server's own time with the least client work
//   there can be. Counter client_share_ms is the page's scan less the bare
//   lookup of the same barcode made right after it, averaged (and its median,
//   client_share_median_ms): the client's share of an online scan (the aim
//   is 5 ms).
// - "pos_scan_online_unit_choice_20k": the same for an item sold in several
//   units, its unit sheet answered as offline (the sheet's build, show and
//   paint are the client's share too).
// Every fourth scan starts a new invoice (not timed), so the invoice stays
// short and each scan measures one new row. Before every measurement, of
// either side, the window is left until nothing has painted for a while:
// the last scan's row entrance, highlight and figures' change (170 to 220 ms
// of frames) would otherwise paint into the next one.
#include "bench_local_inventory.h"
#include "bench_ratio.h"
#include "bench_support.h"

#include "app/pos/desktop_pos_cart.h"
#include "app/pos/desktop_pos_checkout.h"
#include "app/pos/desktop_pos_line.h"
#include "app/screens/sales/desktop_pos_entrance.h"
#include "app/screens/sales/desktop_pos_line_tile.h"
#include "app/screens/sales/desktop_pos_page.h"
#include "app/screens/sales/desktop_pos_search_panel.h"
#include "app/screens/sales/desktop_pos_unit_sheet.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/support/devserver_fixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>

namespace {

using korvi::bench::inventoryBarcode;
using korvi::bench::InventoryFloor;
using korvi::bench::OfflineCounter;

QApplication &application()
{
    // Made once and kept to the end of the process.
    static QApplication *app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "korvi_bench_pos_page";
        static char *argv[] = {name, nullptr};
        auto *made = new QApplication(argc, argv);
        korvi::design::KorviTheme::install(*made);
        return made;
    }();
    return *app;
}

// Odd items are sold in pieces and strips, even ones in pieces alone.
bool twoUnitsWhenOdd(int index)
{
    return index % 2 == 1;
}

// Ends a local event loop with the first frame that paints a chosen widget,
// and answers a unit sheet as soon as it shows.
class PaintWatch final : public QObject
{
public:
    // One for the process: two would both answer a sheet.
    static PaintWatch &shared()
    {
        static PaintWatch watch;
        return watch;
    }

    // Runs `start` and waits until `painted` says a painted widget is the
    // awaited one; the milliseconds from `start` to the end of the frame that
    // painted it (every widget of it painted and the frame flushed), or -1
    // when it never came. Work queued behind that frame (the invoice's next
    // spare row, the results list's layout) is not counted: the line is on
    // screen by then.
    double measure(const std::function<void()> &start, std::function<bool(QObject *)> painted)
    {
        m_painted = std::move(painted);
        m_done = false;
        m_frameEndNs = -1;
        QEventLoop loop;
        m_loop = &loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(20'000);
        QElapsedTimer clock;
        clock.start();
        m_clock = &clock;
        start();
        if (m_frameEndNs < 0)
            loop.exec();
        m_clock = nullptr;
        const double ms = double(m_frameEndNs) / 1e6;
        m_loop = nullptr;
        m_painted = nullptr;
        return m_frameEndNs >= 0 ? ms : -1;
    }

    // Called by a measured window once it has handled an update request.
    void frameDone()
    {
        if (!m_done || m_frameEndNs >= 0 || m_clock == nullptr)
            return;
        m_frameEndNs = m_clock->nsecsElapsed();
        if (m_loop != nullptr)
            m_loop->quit();
    }

    // Returns once nothing has painted for `quietMs` (or after `limitMs`):
    // an animation paints a frame every 16 ms, so a longer silence means the
    // ones the last measurement started have ended. What is already queued
    // runs first (a frame asked for, widgets deleted later): a change made
    // just before, such as a new invoice, would otherwise be painted and
    // torn down inside the next measurement.
    void waitQuiet(int quietMs = 60, int limitMs = 2'000)
    {
        QElapsedTimer waited;
        waited.start();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        while (m_sincePaint.isValid() && m_sincePaint.elapsed() < quietMs && waited.elapsed() < limitMs)
            QTest::qWait(5);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_sincePaint.start();
        if (event->type() == QEvent::Paint && !m_done && m_painted && m_painted(watched)) {
            m_done = true;
        } else if (event->type() == QEvent::Show) {
            if (auto *sheet = qobject_cast<DesktopPosUnitSheet *>(watched)) {
                // The cashier's click on the first unit sold as soon as the sheet
                // shows. (An Enter this soon after the scanner's own would be
                // taken for the end of another scan and kept from the sheet.)
                const QPointer<DesktopPosUnitSheet> shown(sheet);
                QTimer::singleShot(0, [shown] {
                    if (!shown)
                        return;
                    for (QPushButton *entry : shown->entries()) {
                        if (entry->isEnabled()) {
                            QTest::mouseClick(entry, Qt::LeftButton);
                            break;
                        }
                    }
                });
            }
        }
        return false;
    }

private:
    PaintWatch() { application().installEventFilter(this); }

    std::function<bool(QObject *)> m_painted;
    QEventLoop *m_loop = nullptr;
    bool m_done = false;
    qint64 m_frameEndNs = -1;
    QElapsedTimer *m_clock = nullptr;
    QElapsedTimer m_sincePaint;
};

// A top-level window that tells the watch when it has painted a frame.
class FrameWindow final : public QWidget
{
protected:
    bool event(QEvent *event) override
    {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::UpdateRequest)
            PaintWatch::shared().frameDone();
        return handled;
    }
};

// The point of sale over a management client in a window of 1450 x 900,
// and a plain label in a window of its own for the baselines.
struct PageAtCounter
{
    std::unique_ptr<QWidget> window;
    DesktopPosPage *page = nullptr;
    std::unique_ptr<QWidget> plainWindow;
    QLabel *plainLabel = nullptr;
    PaintWatch &watch = PaintWatch::shared();
    int scans = 0;

    explicit PageAtCounter(const std::shared_ptr<korvi::services::PharmacyManagementApi> &api,
                           const QString &scopeKey)
    {
        // A counter made before stands aside.
        for (QWidget *shown : QApplication::topLevelWidgets())
            shown->hide();
        window = std::make_unique<FrameWindow>();
        window->setLayoutDirection(Qt::RightToLeft);
        window->resize(1450, 900);
        page = new DesktopPosPage(api, scopeKey, nullptr, window.get());
        page->setGeometry(QRect(QPoint(0, 0), window->size()));
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        (void)QTest::qWaitFor([this] { return !page->isSearching() && !page->results().isEmpty(); }, 20'000);
        (void)QTest::qWaitFor([this] { return window->findChildren<DesktopPosEntrance *>().isEmpty(); },
                              5'000);

        plainWindow = std::make_unique<FrameWindow>();
        plainWindow->setLayoutDirection(Qt::RightToLeft);
        plainWindow->resize(600, 200);
        plainLabel = new QLabel(plainWindow.get());
        (new QVBoxLayout(plainWindow.get()))->addWidget(plainLabel);
        plainWindow->show();
        (void)QTest::qWaitForWindowExposed(plainWindow.get());
    }

    // Shows this counter's two windows again and hides every other one. The
    // counters are made on first use and kept; with the repetitions
    // interleaved, another counter made after this one hid its windows, and
    // a hidden window paints nothing: every scan, and every plain lookup,
    // then waited out its limit and failed.
    void bringForward()
    {
        if (window->isVisible() && plainWindow->isVisible())
            return;
        for (QWidget *shown : QApplication::topLevelWidgets()) {
            if (shown != window.get() && shown != plainWindow.get())
                shown->hide();
        }
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        plainWindow->show();
        (void)QTest::qWaitForWindowExposed(plainWindow.get());
        settle();
    }

    // Runs the events queued by the last scan (the results shown) and lets
    // its motion end (the line's entrance, its highlight, the figures'
    // change), so the next one starts from a quiet page.
    void settle()
    {
        (void)QTest::qWaitFor([this] { return !page->isSearching(); }, 20'000);
        watch.waitQuiet();
    }

    // One scan of `barcode` up to the first paint of the line of item
    // `inventoryId`, in ms; -1 when it never came.
    double scan(const QString &barcode, qint64 inventoryId)
    {
        if (++scans % 4 == 0) {
            page->checkout()->setCart(DesktopPosCart());
            settle();
        }
        QLineEdit *field = page->searchPanel()->field();
        field->setFocus();
        for (const QChar c : barcode)
            QTest::keyClick(field, c.toLatin1());
        const double ms = watch.measure([field] { QTest::keyClick(field, Qt::Key_Return); },
                                        [inventoryId](QObject *painted) {
                                            for (QObject *at = painted; at != nullptr; at = at->parent()) {
                                                if (auto *tile = qobject_cast<DesktopPosLineTile *>(at))
                                                    return tile->line().inventoryId() == inventoryId;
                                            }
                                            return false;
                                        });
        if (ms < 0)
            qWarning("scan of %s: %d lines, error %s, field '%s', results %d", qPrintable(barcode),
                     int(page->checkout()->cart().lines().size()),
                     qPrintable(page->searchError().value_or(QString())), qPrintable(field->text()),
                     int(page->results().size()));
        settle();
        return ms;
    }

    // `lookup` (which gives a name, empty when nothing was found) up to the
    // paint of that name on the plain label, in ms; -1 when nothing was
    // found, -2 when the label was never painted.
    double plain(const std::function<QString()> &lookup)
    {
        bool found = false;
        const double ms = watch.measure(
            [&] {
                const QString name = lookup();
                found = !name.isEmpty();
                plainLabel->setText(name);
            },
            [this](QObject *painted) { return painted == plainLabel; });
        watch.waitQuiet();
        if (!found)
            return -1;
        return ms < 0 ? -2 : ms;
    }
};

// The point of sale over a local copy of `Items` items, the server known to
// be unreachable. Made once on first use.
template<int Items> struct Counter
{
    OfflineCounter device{Items, twoUnitsWhenOdd};
    InventoryFloor floor{QDir(device.dir.path()).filePath(QStringLiteral("floor.db")), Items,
                         twoUnitsWhenOdd};
    PageAtCounter counter{device.api, device.runtime->activeScopeKey()};
    int single = 0;
    int pair = -1;

    static Counter &shared()
    {
        application();
        // Kept to the end of the process, as the application is: widgets
        // torn down after Qt's own statics would crash on the way out.
        static Counter *made = new Counter;
        return *made;
    }

    // The next item of the kind asked for, cycling through the copy.
    int nextItem(bool twoUnits)
    {
        int &last = twoUnits ? pair : single;
        last += 2;
        if (last > Items)
            last = twoUnits ? 1 : 2;
        return last;
    }

    double scan(int index) { return counter.scan(inventoryBarcode(index), index); }

    // The floor's lookup of item `index` up to the label's paint, in ms.
    double plain(int index)
    {
        const QByteArray barcode = inventoryBarcode(index).toUtf8();
        return counter.plain(
            [&] { return floor.byBarcode(barcode).value(QStringLiteral("product_name")).toString(); });
    }
};

template<int Items, bool TwoUnits> void scanSubject(benchmark::State &state)
{
    Counter<Items> &counter = Counter<Items>::shared();
    counter.counter.bringForward();
    for (auto _ : state) {
        const double ms = counter.scan(counter.nextItem(TwoUnits));
        if (ms < 0) {
            state.SkipWithError("the scanned line was never painted");
            return;
        }
        state.SetIterationTime(ms / 1e3);
    }
}

template<int Items, bool TwoUnits> void scanFloor(benchmark::State &state)
{
    Counter<Items> &counter = Counter<Items>::shared();
    counter.counter.bringForward();
    for (auto _ : state) {
        const double ms = counter.plain(counter.nextItem(TwoUnits));
        if (ms < 0) {
            state.SkipWithError(ms == -1 ? "the barcode was not found" : "the plain label was never painted");
            return;
        }
        state.SetIterationTime(ms / 1e3);
    }
}

// The demo pharmacy of 20,000 items on the devserver, the till signed in
// to it and reachable, so every lookup of the page goes to the server.
struct OnlineCounter
{
    struct Item
    {
        QString barcode;
        qint64 id = 0;
    };

    std::unique_ptr<korvi::test::DevServer> server;
    std::unique_ptr<korvi::bench::TillDevice> device;
    std::unique_ptr<PageAtCounter> counter;
    QNetworkAccessManager bare;
    QString token;
    // Items sold in one unit, and items sold in several (answered on the
    // unit sheet), each list scanned in turn.
    QList<Item> single;
    QList<Item> several;
    int nextSingle = 0;
    int nextSeveral = 0;
    QString failure;

    static OnlineCounter &shared()
    {
        application();
        static OnlineCounter *made = [] {
            auto *counter = new OnlineCounter;
            // The counter is kept to the end of the process, as the
            // application is, but its server must not outlive the run: it
            // would hold the benchmark's output pipe open.
            std::atexit([] {
                if (made->server)
                    made->server->terminate();
            });
            return counter;
        }();
        return *made;
    }

    OnlineCounter()
    {
#ifdef KORVI_BENCH_DEVSERVER
        if (qEnvironmentVariableIsEmpty("KORVI_DEVSERVER"))
            qputenv("KORVI_DEVSERVER", KORVI_BENCH_DEVSERVER);
#endif
        server = std::make_unique<korvi::test::DevServer>(
            korvi::test::DevServer::Seed::Demo,
            QStringList{QStringLiteral("--demo-items"), QStringLiteral("20000")});
        if (!server->isReady()) {
            failure = QStringLiteral("the devserver did not start: ") + server->errorString();
            return;
        }
        token = server->mintToken(QStringLiteral("07700000001"));
        // Items in stock: the invoice is emptied every fourth scan and no
        // scan repeats an item within one invoice, so one piece is enough.
        // The first items in name order are all sold in several units; the
        // demo's syrups, suspensions, creams, drops and inhalers in one (some
        // of them with none in stock).
        QSet<qint64> seen;
        for (const QString &text : {QString(), QStringLiteral("شراب"), QStringLiteral("معلق"),
                                    QStringLiteral("كريم"), QStringLiteral("قطرة"), QStringLiteral("بخاخ")}) {
            QList<std::pair<QString, QString>> filter{{QStringLiteral("limit"), QStringLiteral("200")}};
            if (!text.isEmpty())
                filter.append({QStringLiteral("q"), text});
            const QJsonObject listed = get(lookupUrl(filter));
            for (const QJsonValue &value : listed.value(QStringLiteral("data")).toArray()) {
                const DesktopPosLine line = DesktopPosLine::fromInventory(value.toObject());
                if (line.stockQuantity() < 1 || line.barcode().isEmpty() || seen.contains(line.inventoryId()))
                    continue;
                seen.insert(line.inventoryId());
                (line.saleUnits().size() == 1 ? single : several)
                    .append({line.barcode(), line.inventoryId()});
            }
        }
        if (single.size() < 8 || several.size() < 8) {
            failure = QStringLiteral("the demo pharmacy has too few items in stock of one kind: %1 in one "
                                     "unit, %2 in several")
                          .arg(single.size())
                          .arg(several.size());
            return;
        }
        device = std::make_unique<korvi::bench::TillDevice>(QString(), server->apiUrl(), token, true);
        counter = std::make_unique<PageAtCounter>(device->api, device->runtime->activeScopeKey());
    }

    // The inventory path with the pharmacy the client names and `extra`.
    QUrl lookupUrl(const QList<std::pair<QString, QString>> &extra) const
    {
        QUrl url(server->apiUrl() + QStringLiteral("/pharmacy/management/inventory"));
        QUrlQuery query;
        for (const auto &[name, value] : extra)
            query.addQueryItem(name, value);
        query.addQueryItem(QStringLiteral("organization_type"), QStringLiteral("pharmacy"));
        query.addQueryItem(QStringLiteral("organization_id"), QStringLiteral("1"));
        query.addQueryItem(QStringLiteral("pharmacy_id"), QStringLiteral("1"));
        url.setQuery(query);
        return url;
    }

    // A bare GET on the kept-alive connection, its answer parsed.
    QJsonObject get(const QUrl &url)
    {
        QNetworkRequest request(url);
        request.setRawHeader("Accept", "application/json");
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply *reply = bare.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    }

    const Item &nextItem(bool severalUnits)
    {
        return severalUnits ? several.at(nextSeveral++ % several.size())
                            : single.at(nextSingle++ % single.size());
    }

    double scan(const Item &item)
    {
        return counter->scan(item.barcode, item.id);
    }

    // The bare lookup of `item` up to the label's paint, in ms.
    double plain(const Item &item)
    {
        const QUrl url = lookupUrl(
            {{QStringLiteral("barcode"), item.barcode}, {QStringLiteral("limit"), QStringLiteral("50")}});
        return counter->plain([&] {
            const QJsonArray found = get(url).value(QStringLiteral("data")).toArray();
            return found.isEmpty()
                       ? QString()
                       : found.first().toObject().value(QStringLiteral("product_name")).toString();
        });
    }
};

template<bool SeveralUnits> void onlineSubject(benchmark::State &state)
{
    OnlineCounter &online = OnlineCounter::shared();
    if (!online.failure.isEmpty()) {
        state.SkipWithError(qPrintable(online.failure));
        return;
    }
    online.counter->bringForward();
    QList<double> shares;
    for (auto _ : state) {
        const OnlineCounter::Item &item = online.nextItem(SeveralUnits);
        const double ms = online.scan(item);
        if (ms < 0) {
            state.SkipWithError("the scanned line was never painted");
            return;
        }
        state.SetIterationTime(ms / 1e3);
        // The same lookup bare, right after, so both meet the same load.
        state.PauseTiming();
        const double bareMs = online.plain(item);
        state.ResumeTiming();
        if (bareMs >= 0)
            shares.append(ms - bareMs);
    }
    if (!shares.isEmpty()) {
        // The median as well: on a loaded machine a few scans meet another
        // process's burst, on either side.
        state.counters["client_share_ms"] =
            std::accumulate(shares.cbegin(), shares.cend(), 0.0) / shares.size();
        std::sort(shares.begin(), shares.end());
        state.counters["client_share_median_ms"] = shares.at(shares.size() / 2);
    }
}

template<bool SeveralUnits> void onlineFloor(benchmark::State &state)
{
    OnlineCounter &online = OnlineCounter::shared();
    if (!online.failure.isEmpty()) {
        state.SkipWithError(qPrintable(online.failure));
        return;
    }
    online.counter->bringForward();
    for (auto _ : state) {
        const double ms = online.plain(online.nextItem(SeveralUnits));
        if (ms < 0) {
            state.SkipWithError(ms == -1 ? "the barcode was not found" : "the plain label was never painted");
            return;
        }
        state.SetIterationTime(ms / 1e3);
    }
}

constexpr int k20k = 20'000;
constexpr int k200k = 200'000;

struct Group
{
    const char *name;
    void (*baseline)(benchmark::State &);
    void (*subject)(benchmark::State &);
};

const bool registered = [] {
    const Group groups[] = {
        {"pos_scan_to_line_20k", scanFloor<k20k, false>, scanSubject<k20k, false>},
        {"pos_scan_unit_choice_20k", scanFloor<k20k, true>, scanSubject<k20k, true>},
        {"pos_scan_to_line_200k", scanFloor<k200k, false>, scanSubject<k200k, false>},
        {"pos_scan_unit_choice_200k", scanFloor<k200k, true>, scanSubject<k200k, true>},
    };
    for (const Group &group : groups) {
        const auto pair = korvi::bench::registerPair(group.name, group.baseline, group.subject);
        for (benchmark::internal::Benchmark *measured : {pair.first, pair.second})
            measured->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
    }
    const Group online[] = {
        {"pos_scan_online_20k", onlineFloor<false>, onlineSubject<false>},
        {"pos_scan_online_unit_choice_20k", onlineFloor<true>, onlineSubject<true>},
    };
    for (const Group &group : online) {
        const auto pair = korvi::bench::registerPair(group.name, group.baseline, group.subject);
        for (benchmark::internal::Benchmark *measured : {pair.first, pair.second})
            measured->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(100);
    }
    return true;
}();

} // namespace
