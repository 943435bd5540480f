// A name from the server reads on screen as it reads on paper: the point of
// sale's line, the inventory table and detail panel and the stocktake's
// lines draw the characters print keeps, in the order print sets them,
// whatever overrides, controls or leading signs the name holds. The order
// is read from what the painter is asked to draw.
#include "app/screens/inventory/desktop_inventory_delegates.h"
#include "app/screens/inventory/desktop_inventory_detail.h"
#include "app/screens/inventory/desktop_inventory_table_model.h"
#include "app/screens/inventory/desktop_stocktake_list_model.h"
#include "app/screens/sales/desktop_pos_line_tile.h"
#include "app/services/korvi_print_service.h"
#include "app/ui/formats/left_to_right_run.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QJsonObject>
#include <QLayout>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTextLayout>

#include <algorithm>

namespace {

// A paint engine that keeps the text items it is asked to draw with their
// place; each item is one run of one direction.
class TextRecorder final : public QPaintEngine
{
public:
    struct Run
    {
        double x;
        double y;
        QString text;
        bool rightToLeft;
    };
    QList<Run> runs;

    TextRecorder()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        const QPointF at = painter()->transform().map(p);
        runs.append({at.x(), at.y(), item.text(), item.renderFlags().testFlag(QTextItem::RightToLeft)});
    }
    Type type() const override { return QPaintEngine::User; }

    // The characters from left to right, line by line; direction and
    // isolate marks, which show nothing, left out.
    QString visual() const
    {
        QList<Run> sorted = runs;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Run &a, const Run &b) {
            return qAbs(a.y - b.y) > 1 ? a.y < b.y : a.x < b.x;
        });
        QString shown;
        for (const Run &run : std::as_const(sorted)) {
            QString text = run.text;
            if (run.rightToLeft)
                std::reverse(text.begin(), text.end());
            for (const QChar c : std::as_const(text)) {
                if (c.category() != QChar::Other_Format)
                    shown.append(c);
            }
        }
        return shown;
    }
};

class RecordingDevice final : public QPaintDevice
{
public:
    TextRecorder recorder;
    QPaintEngine *paintEngine() const override { return const_cast<TextRecorder *>(&recorder); }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return 2000;
        case PdmHeight:
            return 400;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }
};

// The name as paper shows it: cleaned by print and laid out in the
// direction print gives it.
QString printedOrder(const QString &name, const QFont &font)
{
    const QString cleaned = KorviPrintService::sanitizeTextForPrint(name);
    RecordingDevice device;
    QPainter painter(&device);
    painter.setFont(font);
    QTextLayout layout(cleaned, font);
    QTextOption option;
    option.setTextDirection(KorviPrintService::valuePrefersLtr(cleaned) ? Qt::LeftToRight : Qt::RightToLeft);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    layout.draw(&painter, QPointF(0, 0));
    painter.end();
    return device.recorder.visual();
}

// One stocktake line with the name, its card laid out at a counter's width.
struct StocktakeCardHost
{
    QWidget host;
    DesktopStocktakeListModel model;
    DesktopStocktakeCard *card = nullptr;

    explicit StocktakeCardHost(const QString &name)
    {
        host.setLayoutDirection(Qt::RightToLeft);
        model.setDraft(DesktopStocktakeDraft::fromInventory(
            {QJsonObject{
                {"id", 1}, {"product_name", name}, {"barcode", "6291100000017"}, {"stock_quantity", 4}}},
            QDateTime(QDate(2026, 1, 1), QTime(9, 0))));
        card = new DesktopStocktakeCard(&host);
        host.resize(900, DesktopStocktakeCard::height);
        card->resize(host.size());
        host.show();
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(&host);
        card->showLine(model.index(0));
        card->layout()->activate();
    }
};

} // namespace

class TstNamesAsPrinted : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        korvi::design::KorviTheme::install(*qApp);
        QApplication::setLayoutDirection(Qt::RightToLeft);
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("override") << QStringLiteral("دواء \u202Egnp.exe فحص");
        QTest::newRow("leading plus") << QStringLiteral("+1+2");
        QTest::newRow("leading minus") << QStringLiteral("-2+3");
        QTest::newRow("quotes and dashes") << QStringLiteral("\"Vit-C\" - 500 (x2)");
        QTest::newRow("controls") << QStringLiteral("Para\u0007ceta\u0001mol 500");
        QTest::newRow("arabic with latin") << QStringLiteral("أموكسيسيلين Amoxil 500");
        QTest::newRow("isolates") << QStringLiteral("\u2067Zinc\u2069 زنك");
    }

    void names()
    {
        QFETCH(QString, name);

        // The point of sale's line.
        KorviProductUnit::Fields unit;
        unit.unitPriceIqd = 150;
        DesktopPosLine::Fields fields;
        fields.inventoryId = 7;
        fields.productName = name;
        fields.stockQuantity = 10;
        fields.unit = KorviProductUnit(unit);
        QWidget host;
        host.setLayoutDirection(Qt::RightToLeft);
        auto *tile = new DesktopPosLineTile(DesktopPosLine(fields), &host);
        tile->resize(900, 80);
        host.resize(900, 80);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_VERIFY(!tile->shownName().isEmpty());
        korvi::design::KorviLabel *label = nullptr;
        for (korvi::design::KorviLabel *candidate : tile->findChildren<korvi::design::KorviLabel *>()) {
            if (candidate->text() == tile->shownName())
                label = candidate;
        }
        QVERIFY(label != nullptr);
        RecordingDevice line;
        label->render(&line);
        QCOMPARE(line.recorder.visual(), printedOrder(name, label->font()));

        // The inventory table's name cell.
        DesktopInventoryTableModel model;
        model.setRows({QJsonObject{{"id", 1}, {"product_name", name}, {"stock_quantity", 3}}},
                      QDate(2026, 1, 1));
        DesktopInventoryTableDelegate delegate;
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 600, DesktopInventoryTableDelegate::rowHeight);
        option.direction = Qt::RightToLeft;
        option.font = QApplication::font();
        RecordingDevice cell;
        {
            QPainter painter(&cell);
            delegate.paint(&painter, option, model.index(0, DesktopInventoryTableModel::NameColumn));
        }
        QFont bold = option.font;
        bold.setWeight(QFont::Bold);
        QCOMPARE(cell.recorder.visual(), printedOrder(name, bold));

        // The inventory's detail panel.
        DesktopInventoryDetail detail;
        detail.setLayoutDirection(Qt::RightToLeft);
        detail.setItem(QJsonObject{{"id", 1}, {"product_name", name}, {"stock_quantity", 3}});
        detail.resize(DesktopInventoryDetail::panelWidth, 700);
        detail.show();
        QVERIFY(QTest::qWaitForWindowExposed(&detail));
        RecordingDevice panel;
        detail.nameLabel()->render(&panel);
        QCOMPARE(panel.recorder.visual(), printedOrder(name, detail.nameLabel()->font()));

        // A stocktake line, which the stocktake sheet prints.
        StocktakeCardHost stocktake(name);
        RecordingDevice count;
        stocktake.card->nameLabel()->render(&count);
        QCOMPARE(count.recorder.visual(), printedOrder(name, stocktake.card->nameLabel()->font()));
    }

    // The detail panel shows a long name whole, wrapped inside the panel,
    // so two items whose names differ only at their end can be told apart.
    void detailPanelShowsLongNamesWhole()
    {
        const QString name = QStringLiteral("صنف 1 أقراص مغلفة للاستعمال الفموي عبوة كبيرة ").repeated(3) +
                             QStringLiteral("AmoxicillinClavulanate875mg رقم 002");
        DesktopInventoryDetail detail;
        detail.setLayoutDirection(Qt::RightToLeft);
        detail.setItem(QJsonObject{{"id", 2}, {"product_name", name}, {"stock_quantity", 3}});
        detail.resize(DesktopInventoryDetail::panelWidth, 860);
        detail.show();
        QVERIFY(QTest::qWaitForWindowExposed(&detail));
        korvi::design::KorviLabel *label = detail.nameLabel();
        QString shown;
        for (const QChar c : label->text()) {
            if (!korvi::ui::isHiddenCharacter(c.unicode()) && !c.isSpace())
                shown.append(c);
        }
        QString whole = korvi::ui::cleanedLine(name);
        whole.remove(u' ');
        QCOMPARE(shown, whole);
        QVERIFY(label->text().count(u'\n') >= 2);
        QVERIFY(detail.width() == DesktopInventoryDetail::panelWidth);
        for (const QString &line : label->text().split(u'\n'))
            QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->width(), qPrintable(line));
        korvi::test::saveScreenshot(&detail, QStringLiteral("inventory-detail-long-name"));
    }

    // A stocktake line's name stands on one line beside its barcode, and a
    // name longer than its room ends in "…": a line break or a tab in it
    // never pushes a second line over the barcode.
    void stocktakeNamesKeepOneLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cut");
        QTest::newRow("tab and line break") << QStringLiteral("Para\tcetamol\n500 ملغ\r\nأقراص") << false;
        QTest::newRow("long arabic") << QStringLiteral("صنف طويل جداً ").repeated(15) << true;
        QTest::newRow("long latin") << QStringLiteral("Amoxicillin Clavulanate ").repeated(9) << true;
    }

    void stocktakeNamesKeepOneLine()
    {
        QFETCH(QString, name);
        QFETCH(bool, cut);
        StocktakeCardHost stocktake(name);
        korvi::design::KorviLabel *label = stocktake.card->nameLabel();
        const QString shown = label->text();
        QVERIFY2(!shown.contains(u'\n') && !shown.contains(u'\t') && !shown.contains(u'\r'),
                 qPrintable(shown));
        QCOMPARE(shown.endsWith(QStringLiteral("…") + QChar(0x2069)), cut);
        QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->width());
        // Above the barcode, not over it.
        QVERIFY(label->geometry().bottom() < stocktake.card->detailLabel()->geometry().top());
        QVERIFY(stocktake.card->rect().contains(label->geometry()));
    }
};

QTEST_MAIN(TstNamesAsPrinted)
#include "tst_names_as_printed.moc"
