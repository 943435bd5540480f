// The desktop's chart views drawn on images and probed pixel by pixel.
#include "app/desktop/korvi_desktop_bar_list.h"
#include "app/desktop/korvi_desktop_donut.h"
#include "app/desktop/korvi_desktop_line_chart.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Passed to paintChart as the line colour and looked for by the probes. The bar list gets no
// colour from its test, so its filled bars must use the theme's primary by themselves.
const QColor kLine = QColor::fromRgba(korvi::design::KorviTheme::primary);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The image is at least 1 by 1 and a NaN or infinite side counts as 1, because int(NaN) is
// undefined and QPainter cannot paint on a null image. paintChart still gets the size as given:
// QSizeF(NaN, 100) is passed on unchanged and drawn on a 1 by 100 image.
QImage drawChart(const QSizeF &size, const QList<double> &values, const QStringList &labels = {})
{
    QImage image(QSize(std::max(1, int(std::ceil(std::isfinite(size.width()) ? size.width() : 1))),
                       std::max(1, int(std::ceil(std::isfinite(size.height()) ? size.height() : 1)))),
                 QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    KorviDesktopLineChart::paintChart(painter, size, KorviDesktopLineChart::clean(values), labels, kLine,
                                      KorviDesktopLineChart::labelFont());
    return image;
}

// Close to the colour: antialiasing softens the edges only.
bool near(const QColor &a, const QColor &b, int tolerance = 40)
{
    // Each channel is compared by itself and alpha is ignored. With the default tolerance a
    // channel of 100 matches 60 to 140.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// The line chart's geometry is checked through its static functions (pointsFor, labelBoxes,
// clean), then by reading pixels where that geometry says ink should be. QtTest runs a slot once
// per row when a slot of the same name plus _data exists.
class TestDesktopCharts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A lone value has no span to spread over, so it stands at half the width, 200 / 2 = 100.
    // Being the largest value too, it reaches the top of the plot at y 14.
    void oneValueIsAMidWidthDot()
    {
        const QSizeF size(200, 224);
        const QList<QPointF> points = KorviDesktopLineChart::pointsFor(size, {5});
        QCOMPARE(points.size(), 1);
        QCOMPARE(points[0], QPointF(100, 14));
        const QImage image = drawChart(size, {5});
        QVERIFY(near(image.pixelColor(100, 14), kLine));
        // The area has no width: beside the dot the plot stays white.
        QVERIFY(near(image.pixelColor(140, 120), Qt::white, 3));
    }

    // The plot leaves 12 free at each side, 14 above and 30 below: in 300 by 224 the x values are
    // 12, 150 and 288, and y runs from 14 for the largest value down to 194 for zero.
    void zerosLieOnTheBottomLine()
    {
        const QSizeF size(300, 224);
        const QList<QPointF> points = KorviDesktopLineChart::pointsFor(size, {0, 0, 5});
        const double bottom = 14 + (224 - 44);
        QCOMPARE(points, (QList<QPointF>{{12, bottom}, {150, bottom}, {288, 14}}));
        const QImage image = drawChart(size, {0, 0, 5});
        for (const QPointF &point : points)
            QVERIFY2(near(image.pixelColor(point.toPoint()), kLine), qPrintable(QString::number(point.x())));
        // Under the rising segment the gradient tints the plot.
        const QColor under = image.pixelColor(270, 150);
        // At x 270 the segment from (150, 194) to (288, 14) is at about y 37, so y 150 lies in the
        // filled area, well clear of the line and above the base.
        QVERIFY(under != Qt::white);
        QVERIFY(under.green() > under.red());
    }

    void nothingToDrawShowsTheEmptyText_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::newRow("empty") << QList<double>{};
        QTest::newRow("all zero") << QList<double>{0, 0, 0};
        QTest::newRow("not numbers") << QList<double>{kNaN, kNaN};
        QTest::newRow("negative and infinite") << QList<double>{-5, kInf, -kInf};
    }
    void nothingToDrawShowsTheEmptyText()
    {
        QFETCH(QList<double>, values);
        KorviDesktopLineChart chart(values, {"1/3"}, 224, QStringLiteral("لا توجد حركة كافية لعرض المخطط."));
        QVERIFY(chart.showsEmptyMessage());
        chart.resize(300, 224);
        // grab renders the widget without showing it. The tolerance of 20 below is tighter than
        // the default, which keeps the grey text from counting as line colour.
        const QImage image = chart.grab().toImage();
        // No line colour anywhere: only the grey text.
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                QVERIFY(!near(image.pixelColor(x, y), kLine, 20));
        // Unusable values turn into 0 rather than being dropped, so the list keeps its length and
        // each value stays beside its label.
        QCOMPARE(KorviDesktopLineChart::clean({kNaN, -1, kInf, 3}), (QList<double>{0, 0, 0, 3}));
    }

    // Taking 12 from each side of a 20-wide canvas would leave -4, so the plot width has a floor
    // of 1. Four points then stand a third apart, at 12, 12.33, 12.67 and 13, and a lone one in
    // the middle at 12.5.
    void narrowCanvasPutsPointsAt12Or13()
    {
        const QList<QPointF> points = KorviDesktopLineChart::pointsFor(QSizeF(20, 100), {1, 4, 2, 3});
        QCOMPARE(points.size(), 4);
        // The plot is 1 wide: the points stand between x 12 and 13, the first
        // and last exactly on them.
        for (const QPointF &point : points)
            QVERIFY(point.x() >= 12 && point.x() <= 13);
        QCOMPARE(points.first().x(), 12.0);
        QCOMPARE(points.last().x(), 13.0);
        QCOMPARE(KorviDesktopLineChart::pointsFor(QSizeF(20, 100), {3}).first().x(), 12.5);
    }

    void badCanvasDrawsNothing_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("NaN width") << QSizeF(kNaN, 100);
        QTest::newRow("infinite height") << QSizeF(100, kInf);
        QTest::newRow("zero width") << QSizeF(0, 100);
        QTest::newRow("negative height") << QSizeF(100, -3);
    }
    // pointsFor must refuse the size itself, and paintChart must draw neither line nor labels; two
    // labels are passed so that their drawing is covered too.
    void badCanvasDrawsNothing()
    {
        QFETCH(QSizeF, size);
        QVERIFY(KorviDesktopLineChart::pointsFor(size, {1, 2}).isEmpty());
        const QImage image = drawChart(size, {1, 2}, {"a", "b"});
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(image.pixelColor(x, y), QColor(Qt::white));
    }

    // Centred under its point at x 12, a label 48 wide would start at -12, and one at x 288 would
    // end at 312. Both end boxes therefore have to be shifted inside, to 0 and to 300.
    void labelsStayWithin48AndInside()
    {
        const QSizeF size(300, 224);
        const QStringList labels = {QStringLiteral("تسمية طويلة جداً لا تتسع"), QStringLiteral("2/3"),
                                    QStringLiteral("يوم الخميس الأخير من الشهر"), QStringLiteral("extra")};
        const QList<QRectF> boxes =
            KorviDesktopLineChart::labelBoxes(size, {1, 2, 3}, labels, KorviDesktopLineChart::labelFont());
        // Extra labels are ignored.
        QCOMPARE(boxes.size(), 3);
        for (const QRectF &box : boxes) {
            QVERIFY(box.width() <= 48);
            QVERIFY(box.left() >= 0);
            QVERIFY(box.right() <= size.width());
            QCOMPARE(box.top(), 224.0 - 22);
        }
        // The first and last are pushed in from the edges.
        QCOMPARE(boxes[0].left(), 0.0);
        QCOMPARE(boxes[2].right(), 300.0);
        // Missing labels leave points unlabelled.
        QCOMPARE(
            KorviDesktopLineChart::labelBoxes(size, {1, 2, 3}, {"1/3"}, KorviDesktopLineChart::labelFont())
                .size(),
            1);

        // Nothing of a long label is drawn beyond its box.
        const QImage image = drawChart(size, {1, 2, 3}, labels);
        // The rows are the label strip, y 202 to 223. The columns are the gap between the first
        // two boxes, less a pixel or so beside each box where soft glyph edges may reach.
        for (int y = int(224 - 22); y < 224; ++y)
            for (int x = int(std::ceil(boxes[0].right())) + 1; x < int(boxes[1].left()) - 1; ++x)
                QVERIFY(near(image.pixelColor(x, y), Qt::white, 3));
    }

    void barsScaleToTheLargest()
    {
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        auto *list = new KorviDesktopBarList({{QStringLiteral("قيمة الشراء"), 600, QStringLiteral("600 د.ع")},
                                              {QStringLiteral("قيمة البيع"), 900, QStringLiteral("900 د.ع")},
                                              {QStringLiteral("مرتجع"), 0, QStringLiteral("0 د.ع")}},
                                             QStringLiteral("لا توجد بيانات للتوزيع."), &window);
        QVERIFY(!list->showsEmptyMessage());
        QCOMPARE(list->fractions().size(), 3);
        // Each value is divided by the largest, 900: 600 gives 2/3, 900 gives 1 and 0 gives 0.
        QVERIFY(qFuzzyCompare(list->fractions()[0], 2.0 / 3.0));
        QCOMPARE(list->fractions()[1], 1.0);
        QCOMPARE(list->fractions()[2], 0.0);
        window.resize(300, list->sizeHint().height());
        list->resize(300, list->sizeHint().height());
        QCoreApplication::processEvents();
        const QImage image = list->grab().toImage();

        QList<QWidget *> bars;
        // The bars are recognised by their height of 8 alone; another child of that height would
        // break the count. x() and y() are relative to a widget's parent, so the probes hold only
        // while the bars are direct children of the list.
        for (QWidget *child : list->findChildren<QWidget *>())
            if (child->height() == 8)
                bars.append(child);
        std::sort(bars.begin(), bars.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        QCOMPARE(bars.size(), 3);
        // fromStart is the share of the bar measured from its right end. On a bar 300 wide filled
        // to 2/3, ink covers x 100 to 300: 0.6 lands on 120, inside it, and 0.75 on 75, outside.
        auto probe = [&](QWidget *bar, double fromStart) {
            // Right to left: the bar fills from the right edge.
            const int x = bar->x() + int(bar->width() * (1 - fromStart));
            return image.pixelColor(x, bar->y() + 4);
        };
        QVERIFY(near(probe(bars[0], 0.6), kLine));
        QVERIFY(!near(probe(bars[0], 0.75), kLine));
        QVERIFY(near(probe(bars[1], 0.97), kLine));
        QVERIFY(!near(probe(bars[2], 0.5), kLine));
        // The empty bar's row still shows its text.
        QStringList texts;
        for (auto *line : list->findChildren<korvi::design::KorviTextLine *>(QStringLiteral("bar-value")))
            texts.append(line->text());
        QVERIFY(texts.contains(QStringLiteral("0 د.ع")));
    }

    void barListEmptyOrNotNumbers()
    {
        KorviDesktopBarList zeros({{"a", 0, "0"}, {"b", -2, "-2"}},
                                  QStringLiteral("لا توجد بيانات للتوزيع."));
        QVERIFY(zeros.showsEmptyMessage());
        // With no rows there is no text line at all, so the message must not be a KorviTextLine
        // itself.
        QVERIFY(zeros.findChildren<korvi::design::KorviTextLine *>().isEmpty());

        // Not-a-number values are not "0 or less": the rows stay, over empty bars.
        KorviDesktopBarList nans({{"a", kNaN, "؟"}, {"b", kNaN, "؟؟"}},
                                 QStringLiteral("لا توجد بيانات للتوزيع."));
        QVERIFY(!nans.showsEmptyMessage());
        QCOMPARE(nans.fractions(), (QList<double>{0, 0}));
        QCOMPARE(nans.findChildren<korvi::design::KorviTextLine *>(QStringLiteral("bar-value")).size(), 2);
    }

    void donutRing()
    {
        const QRectF square(0, 0, 152, 152);
        const QPoint top(76, 76 - 66);   // radius 66 at twelve o'clock
        const QPoint right(76 + 66, 76); // three o'clock
        const QPoint left(76 - 66, 76);  // nine o'clock
        const QColor ring = QColor::fromRgba(KorviDesktopDonut::ringColor);

        auto paint = [&](const QList<KorviDonutSegment> &segments) {
            QImage image(152, 152, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            KorviDesktopDonut::paintRing(painter, square, segments);
            return image;
        };

        // All zero: only the background ring.
        QImage image = paint({{"a", 0, Qt::red}, {"b", 0, Qt::blue}});
        QVERIFY(near(image.pixelColor(right), ring, 6));
        QVERIFY(near(image.pixelColor(top), ring, 6));

        // A quarter then three quarters, clockwise from the top.
        image =
            paint({{"a", 1, QColor(Qt::red)}, {"neg", -5, QColor(Qt::green)}, {"b", 3, QColor(Qt::blue)}});
        // 1 of 1 + 3 is a quarter, from twelve to three o'clock, with -5 left out of the total.
        // Its middle is at 45 degrees, where 66 * 0.707 is about 47 in both directions. The other
        // 270 degrees are blue, through six and nine o'clock.
        QVERIFY(near(image.pixelColor(QPoint(76 + 47, 76 - 47)), Qt::red));
        QVERIFY(near(image.pixelColor(left), Qt::blue));
        QVERIFY(near(image.pixelColor(QPoint(76, 76 + 66)), Qt::blue));

        KorviDesktopDonut donut({{"a", 0, Qt::red}}, QStringLiteral("0"), QStringLiteral("إجمالي الطلبات"));
        QCOMPARE(donut.size(), QSize(152, 152));
        QCOMPARE(donut.centerText(), QStringLiteral("0"));
    }
};

// Creates the QApplication and runs the slots. The moc file is included below because the Q_OBJECT
// class is defined in this .cpp.
QTEST_MAIN(TestDesktopCharts)
#include "tst_desktop_charts.moc"
