/*
 * Checks how bytes are cut into pieces for a Bluetooth LE characteristic, and how a receipt image
 * becomes the sends that are cut this way. The writer under test waits on a FakeScheduler, while a
 * zero-interval QTimer advances that scheduler from the event loop, so pauses are measured in fake
 * milliseconds. FakeCharacteristic notes what arrived and when. The second slot chains both
 * halves: imageJob builds the sends, and writeInPieces carries the first of them.
 */
#include "app/services/thermal/korvi_ble_bridge.h"
#include "app/services/thermal/korvi_esc_pos_commands.h"
#include "platform/scheduler.h"
#include "task_outcome.h"

#include <QTest>
#include <QTimer>

using korvi::test::outcomeOf;
using namespace std::chrono_literals;

namespace {

// A characteristic that keeps each piece with the fake time it came at.
class FakeCharacteristic final : public KorviBleWriteTarget
{
public:
    explicit FakeCharacteristic(const korvi::platform::FakeClock &clock)
        : m_clock(clock)
    {}
    QList<QByteArray> pieces;
    QList<qint64> times;

    // Finishes without waiting, so a write costs no fake time and the differences between the
    // recorded times come from the writer's own pauses.
    QCoro::Task<> write(QByteArray piece) override
    {
        pieces.append(piece);
        times.append(m_clock.monotonicMs());
        co_return;
    }

private:
    // Held by reference: the clock has to outlive the characteristic, so the tests declare it
    // first.
    const korvi::platform::FakeClock &m_clock;
};

} // namespace

class TstThermalBle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void piecesAndPauses_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("longData");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<QList<qint64>>("times");
        QTest::newRow("drawer, short") << 5 << false << QList<int>{5} << QList<qint64>{0};
        // A piece holds at most 47 bytes: 100 = 47 + 47 + 6. Short data goes out without pauses,
        // long data with 10 ms between pieces.
        QTest::newRow("two pieces and a rest, short")
            << 100 << false << QList<int>{47, 47, 6} << QList<qint64>{0, 0, 0};
        QTest::newRow("two pieces and a rest, long")
            << 100 << true << QList<int>{47, 47, 6} << QList<qint64>{0, 10, 20};
        // 94 = 2 * 47, so no empty third piece may follow.
        QTest::newRow("exactly two pieces, long") << 94 << true << QList<int>{47, 47} << QList<qint64>{0, 10};
    }

    void piecesAndPauses()
    {
        QFETCH(int, size);
        QFETCH(bool, longData);
        QFETCH(QList<int>, sizes);
        QFETCH(QList<qint64>, times);
        korvi::platform::FakeClock clock;
        korvi::platform::FakeScheduler scheduler(clock);
        FakeCharacteristic characteristic(clock);
        const qint64 start = clock.monotonicMs();
        // Each byte holds its own index, so a lost, doubled or swapped piece shows when the pieces
        // are joined again.
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i);
        // Fake time moves only while the writer waits.
        QTimer mover;
        // Steps of 1 ms let a pause end on its exact millisecond; a coarser step could record a
        // later time than the table expects.
        QObject::connect(&mover, &QTimer::timeout, [&scheduler] { scheduler.advance(1ms); });
        mover.start(0);
        const auto written =
            outcomeOf(KorviBleBridge::writeInPieces(characteristic, bytes, longData, scheduler));
        mover.stop();
        QVERIFY(!written.error);
        QList<int> pieceSizes;
        QByteArray joined;
        for (const QByteArray &piece : characteristic.pieces) {
            pieceSizes.append(int(piece.size()));
            joined.append(piece);
        }
        QCOMPARE(pieceSizes, sizes);
        QVERIFY(joined == bytes);
        // The clock need not start at zero, so times are counted from the start read before the
        // write.
        QList<qint64> relative;
        for (qint64 t : characteristic.times)
            relative.append(t - start);
        QCOMPARE(relative, times);
    }

    void aReceiptGoesOutInStripsThenTheCutAlone()
    {
        QImage image(384, 95, QImage::Format_Grayscale8);
        image.fill(255);
        for (int y = 0; y < image.height(); ++y)
            image.scanLine(y)[y] = 0;
        const QList<QByteArray> sends = korvi::escpos::imageJob(image, KorviPrinterTransport::ble, true);
        QCOMPARE(sends.size(), 2);
        QCOMPARE(sends[1], korvi::escpos::cutAfterPrint());
        // Four strips (30, 30, 30, 5 rows) of 48 bytes a row, each with its
        // 10 command bytes, and ESC a 1 before the first only.
        QCOMPARE(sends[0].size(), 3 + 4 * 10 + 95 * 48);
        QCOMPARE(sends[0].count(QByteArray("\x1b\x61\x31", 3)), 1);
        // The length is given because the literal holds zero bytes, at which a plain QByteArray
        // constructor would stop. The pattern ends before the row count, so it matches the full
        // strips and the short one alike.
        QCOMPARE(sends[0].count(QByteArray("\x1c\x2e\x1d\x76\x30\x00\x30\x00", 8)), 4);
        QVERIFY(sends[0].contains(QByteArray("\x1d\x76\x30\x00\x30\x00\x05\x00", 8)));

        korvi::platform::FakeClock clock;
        korvi::platform::FakeScheduler scheduler(clock);
        FakeCharacteristic characteristic(clock);
        QTimer mover;
        QObject::connect(&mover, &QTimer::timeout, [&scheduler] { scheduler.advance(5ms); });
        mover.start(0);
        QVERIFY(!outcomeOf(KorviBleBridge::writeInPieces(characteristic, sends[0], true, scheduler)).error);
        mover.stop();
        // Rounds up: (4603 + 46) / 47 = 98 pieces, 97 full ones and a last one of 44 bytes.
        QCOMPARE(characteristic.pieces.size(), qsizetype((sends[0].size() + 46) / 47));
        QVERIFY(characteristic.pieces.join() == sends[0]);
    }
};

QTEST_MAIN(TstThermalBle)
#include "tst_thermal_ble.moc"
