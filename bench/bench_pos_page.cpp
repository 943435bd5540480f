// A scanned barcode through the real point-of-sale page while the server is
// known to be unreachable, from the scanner's Enter in the search field to
// the first paint of the new line on the invoice, over a local copy of
// 20,000 and of 200,000 items. The aim is one 16 ms frame.
// - "pos_scan_to_line_20k" / "_200k": an item sold in one unit.
// - "pos_scan_unit_choice_20k" / "_200k": an item sold in two units: the
//   unit sheet opens and its first unit is clicked the moment it shows, so
//   the figure is both of the page's answers without the cashier's own time.
// Baseline: a bare indexed SQLite lookup of the same barcode in a plain
// table of the same records, its payload parsed and the name set on a
// label of a shown window, up to that label's paint.
// Every fourth scan starts a new invoice (not timed): the invoice of a
// 1450 x 900 page shows four lines, and a line added below them is not
// scrolled into view, so it would never be painted.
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

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>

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

// Ends a local event loop at the first paint of a chosen widget, and
// answers a unit sheet as soon as it shows.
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
    // awaited one; the milliseconds from `start` to that paint, or -1 when
    // it never came.
    double measure(const std::function<void()> &start, std::function<bool(QObject *)> painted)
    {
        m_painted = std::move(painted);
        m_done = false;
        QEventLoop loop;
        m_loop = &loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(20'000);
        QElapsedTimer clock;
        clock.start();
        start();
        if (!m_done)
            loop.exec();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        m_loop = nullptr;
        m_painted = nullptr;
        return m_done ? ms : -1;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done && m_painted && m_painted(watched)) {
            m_done = true;
            if (m_loop != nullptr)
                m_loop->quit();
        } else if (event->type() == QEvent::Show) {
            if (auto *sheet = qobject_cast<DesktopPosUnitSheet *>(watched)) {
                // The cashier's click on the first unit as soon as the sheet
                // shows. (An Enter this soon after the scanner's own would be
                // taken for the end of another scan and kept from the sheet.)
                const QPointer<DesktopPosUnitSheet> shown(sheet);
                QTimer::singleShot(0, [shown] {
                    if (shown && !shown->entries().isEmpty())
                        QTest::mouseClick(shown->entries().first(), Qt::LeftButton);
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
};

// The point of sale over a local copy of `Items` items in a window of
// 1450 x 900, with a plain label beside it in a window of its own for the
// baseline. Made once on first use.
template<int Items> struct Counter
{
    OfflineCounter device{Items, twoUnitsWhenOdd};
    InventoryFloor floor{QDir(device.dir.path()).filePath(QStringLiteral("floor.db")), Items,
                         twoUnitsWhenOdd};
    std::unique_ptr<QWidget> window;
    DesktopPosPage *page = nullptr;
    std::unique_ptr<QWidget> plainWindow;
    QLabel *plainLabel = nullptr;
    PaintWatch &watch = PaintWatch::shared();
    int scans = 0;
    int single = 0;
    int pair = -1;

    Counter()
    {
        // A counter of another size made before stands aside.
        for (QWidget *shown : QApplication::topLevelWidgets())
            shown->hide();
        window = std::make_unique<QWidget>();
        window->setLayoutDirection(Qt::RightToLeft);
        window->resize(1450, 900);
        page = new DesktopPosPage(device.api, device.runtime->activeScopeKey(), nullptr, window.get());
        page->setGeometry(QRect(QPoint(0, 0), window->size()));
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        (void)QTest::qWaitFor([this] { return !page->isSearching() && !page->results().isEmpty(); }, 20'000);
        (void)QTest::qWaitFor([this] { return window->findChildren<DesktopPosEntrance *>().isEmpty(); },
                              5'000);

        plainWindow = std::make_unique<QWidget>();
        plainWindow->setLayoutDirection(Qt::RightToLeft);
        plainWindow->resize(600, 200);
        plainLabel = new QLabel(plainWindow.get());
        (new QVBoxLayout(plainWindow.get()))->addWidget(plainLabel);
        plainWindow->show();
        (void)QTest::qWaitForWindowExposed(plainWindow.get());
    }

    static Counter &shared()
    {
        application();
        // Kept to the end of the process, as the application is: widgets
        // torn down after Qt's own statics would crash on the way out.
        static Counter *counter = new Counter;
        return *counter;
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

    // Runs the events queued by the last scan (the line's motion, the
    // results shown) so the next one starts from a quiet page.
    void settle()
    {
        (void)QTest::qWaitFor([this] { return !page->isSearching(); }, 20'000);
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
    }

    // One scan of item `index` up to its line's first paint, in ms.
    double scan(int index)
    {
        if (++scans % 4 == 0) {
            page->checkout()->setCart(DesktopPosCart());
            settle();
        }
        QLineEdit *field = page->searchPanel()->field();
        field->setFocus();
        for (const QChar c : inventoryBarcode(index))
            QTest::keyClick(field, c.toLatin1());
        const double ms = watch.measure([field] { QTest::keyClick(field, Qt::Key_Return); },
                                        [index](QObject *painted) {
                                            for (QObject *at = painted; at != nullptr; at = at->parent()) {
                                                if (auto *tile = qobject_cast<DesktopPosLineTile *>(at))
                                                    return tile->line().inventoryId() == index;
                                            }
                                            return false;
                                        });
        if (ms < 0)
            qWarning("scan of %d: %d lines, error %s, field '%s', results %d", index,
                     int(page->checkout()->cart().lines().size()),
                     qPrintable(page->searchError().value_or(QString())), qPrintable(field->text()),
                     int(page->results().size()));
        settle();
        return ms;
    }

    // The floor's lookup of item `index` up to the label's paint, in ms.
    double plain(int index)
    {
        const QByteArray barcode = inventoryBarcode(index).toUtf8();
        bool found = false;
        const double ms = watch.measure(
            [&] {
                const QJsonObject record = floor.byBarcode(barcode);
                found = !record.isEmpty();
                plainLabel->setText(record.value(QStringLiteral("product_name")).toString());
            },
            [this](QObject *painted) { return painted == plainLabel; });
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
        return found ? ms : -1;
    }
};

template<int Items, bool TwoUnits> void scanSubject(benchmark::State &state)
{
    Counter<Items> &counter = Counter<Items>::shared();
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
    for (auto _ : state) {
        const double ms = counter.plain(counter.nextItem(TwoUnits));
        if (ms < 0) {
            state.SkipWithError("the barcode was not found");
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
    return true;
}();

} // namespace
