/*
 * Checks the metrics that KorviDesktopLayout::resolve() derives from a text scale, a width and a
 * compact flag. QTest feeds each row of resolve_data() to resolve(), whose QTEST lines compare the
 * layout with the row's expected columns by name. Two further slots stand outside the table: one
 * passes a width that is not a number, the other adds up tiles, gaps and paddings. The slots share
 * no state, so they can run in any order.
 */
#include "app/desktop/korvi_desktop_layout.h"

#include <QTest>

#include <limits>

// Layout metrics at the breakpoints of the effective width and the clamps of
// the text scale.
class TestDesktopLayout final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resolve_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<double>("effectiveWidth");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("metricHeight");

        const double nan = std::numeric_limits<double>::quiet_NaN();
        // scale, width, compact -> effective width, columns, wide, padding, gap, metric height
        QTest::newRow("scale above the clamp")
            << 2.0 << 1500.0 << false << 1000.0 << 3 << true << 18 << 12 << 104;
        // The effective width is the width divided by the clamped scale: 0.8 counts as 1 and
        // leaves 1200 as it is, while 2.0 above counts as 1.5, since 1500 / 1.5 = 1000.
        QTest::newRow("scale below the clamp")
            << 0.8 << 1200.0 << false << 1200.0 << 4 << true << 18 << 12 << 94;
        // This row and the next share an effective width of 1000, so only the scale can account
        // for the heights 94 and 104.
        QTest::newRow("scale 1.25 keeps the short tile")
            << 1.25 << 1250.0 << false << 1000.0 << 3 << true << 18 << 12 << 94;
        QTest::newRow("scale 1.3 takes the tall tile")
            << 1.3 << 1300.0 << false << 1000.0 << 3 << true << 18 << 12 << 104;
        QTest::newRow("6 columns from 1540")
            << 1.0 << 1540.0 << false << 1540.0 << 6 << true << 18 << 12 << 94;
        QTest::newRow("4 columns below 1540")
            << 1.0 << 1539.5 << false << 1539.5 << 4 << true << 18 << 12 << 94;
        QTest::newRow("4 columns from 1110")
            << 1.0 << 1110.0 << false << 1110.0 << 4 << true << 18 << 12 << 94;
        QTest::newRow("3 columns below 1110")
            << 1.0 << 1109.0 << false << 1109.0 << 3 << true << 18 << 12 << 94;
        QTest::newRow("wide from 930") << 1.0 << 930.0 << false << 930.0 << 3 << true << 18 << 12 << 94;
        QTest::newRow("narrow below 930") << 1.0 << 929.0 << false << 929.0 << 3 << false << 18 << 12 << 94;
        QTest::newRow("3 columns at 760") << 1.0 << 760.0 << false << 760.0 << 3 << false << 18 << 12 << 94;
        QTest::newRow("2 columns below 760")
            << 1.0 << 759.9 << false << 759.9 << 2 << false << 14 << 12 << 94;
        // 1110 / 1.5 = 740 gives 2 columns, where an unscaled 1110 gives 4.
        QTest::newRow("scaled below 760") << 1.5 << 1110.0 << false << 740.0 << 2 << false << 14 << 12 << 104;
        QTest::newRow("compact keeps columns and wide")
            << 1.0 << 1600.0 << true << 1600.0 << 6 << true << 12 << 9 << 84;
        // Compact wins over both the narrow padding of 14 and the tall tile of 104.
        QTest::newRow("compact and narrow") << 1.5 << 600.0 << true << 400.0 << 2 << false << 12 << 9 << 84;
        QTest::newRow("scale that is not a number counts as 1")
            << nan << 1200.0 << false << 1200.0 << 4 << true << 18 << 12 << 94;
    }
    void resolve()
    {
        QFETCH(double, scale);
        QFETCH(double, width);
        QFETCH(bool, compact);

        const KorviDesktopLayout layout = KorviDesktopLayout::resolve(scale, width, compact);
        QCOMPARE(layout.width, width);
        QTEST(layout.effectiveWidth, "effectiveWidth");
        QTEST(layout.columns, "columns");
        QTEST(layout.wide, "wide");
        QTEST(layout.padding, "padding");
        QTEST(layout.gap, "gap");
        QTEST(layout.metricHeight, "metricHeight");
    }

    void widthThatIsNotANumber()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const KorviDesktopLayout layout = KorviDesktopLayout::resolve(1.0, nan);
        QVERIFY(std::isnan(layout.width));
        // Ordered comparisons with NaN are false. The result pairs the 2 columns of a narrow width
        // with the padding of 18 of a wider one, so turning a comparison round in resolve() can
        // change it.
        QCOMPARE(layout.columns, 2);
        QVERIFY(!layout.wide);
        QCOMPARE(layout.padding, 18);
        QCOMPARE(KorviDesktopLayout::resolve(1.0, nan, true).padding, 12);
    }

    // Tiles fill the row exactly: columns tiles and the gaps between them
    // span the width inside the paddings.
    void tilesFillTheRow()
    {
        // These widths give 2, 3, 4 and 6 columns, and 700 also takes the padding of 14.
        for (const double width : {700.0, 1000.0, 1200.0, 1600.0}) {
            const KorviDesktopLayout layout = KorviDesktopLayout::resolve(1.0, width);
            const double row = layout.columns * layout.tileWidth() + (layout.columns - 1) * layout.gap;
            QCOMPARE(row, width - 2 * layout.padding);
        }
        // Pins the count at 6, which the loop leaves open: 1504 / 6 is about 250.67.
        QCOMPARE(KorviDesktopLayout::resolve(1.0, 1600).tileWidth(), (1600.0 - 36 - 5 * 12) / 6);
    }
};

QTEST_GUILESS_MAIN(TestDesktopLayout)
#include "tst_desktop_layout.moc"
