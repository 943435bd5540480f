// Latin values and words inside Arabic lines, checked on what the widgets
// draw: the runs of text a label or a table paints, put in their order on
// the line, must hold each value as it is written; the plain, unisolated
// line is drawn too, to show the check tells the two apart.
#include "app/desktop/korvi_desktop_module_catalog.h"
#include "app/screens/customers/desktop_customer_table_model.h"
#include "app/screens/inventory/catalog_activation_dialog.h"
#include "app/screens/inventory/catalog_suggestions_status_dialog.h"
#include "app/screens/inventory/desktop_inventory_delegates.h"
#include "app/screens/inventory/desktop_inventory_table_model.h"
#include "app/screens/overview/desktop_overview_figures.h"
#include "app/screens/sales/desktop_pos_held_invoices_dialog.h"
#include "app/screens/startup/windows_update_dialog.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QApplication>
#include <QDateTime>
#include <QGlyphRun>
#include <QHeaderView>
#include <QJsonObject>
#include <QPaintEngine>
#include <QPainter>
#include <QRawFont>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTextLayout>
#include <QTimeZone>

#include <algorithm>
#include <limits>
#include <memory>

using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::ui::leftToRightRun;

namespace {

// One run of text as the widget drew it: where it starts and what it says,
// in reading order within the run.
struct DrawnRun
{
    qreal x = 0;
    qreal width = 0;
    QString text;
    bool rightToLeft = false;
};

// A paint device that keeps the text runs a widget draws and nothing else.
class TextRecorder final : public QPaintDevice
{
public:
    explicit TextRecorder(const QSize &size)
        : m_size(size)
    {}

    QPaintEngine *paintEngine() const override { return &m_engine; }
    const QList<DrawnRun> &runs() const { return m_engine.runs; }

    // The drawn line as it stands from left to right, each right-to-left run
    // reversed, with a blank between runs that do not touch.
    QString visualLine() const
    {
        QList<DrawnRun> ordered = m_engine.runs;
        std::sort(ordered.begin(), ordered.end(),
                  [](const DrawnRun &a, const DrawnRun &b) { return a.x < b.x; });
        QString line;
        qreal end = -1;
        for (const DrawnRun &run : std::as_const(ordered)) {
            QString text = run.text;
            if (run.rightToLeft)
                std::reverse(text.begin(), text.end());
            if (end >= 0 && run.x > end + 1)
                line += u' ';
            line += text;
            end = run.x + run.width;
        }
        return line;
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmNumColors:
            return std::numeric_limits<int>::max();
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine final : public QPaintEngine
    {
    public:
        Engine()
            : QPaintEngine(QPaintEngine::AllFeatures)
        {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & QPaintEngine::DirtyTransform)
                m_transform = state.transform();
        }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawRects(const QRectF *, int) override {}
        void drawLines(const QLineF *, int) override {}
        void drawEllipse(const QRectF &) override {}
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            const QPointF at = m_transform.map(p);
            runs.append(
                {at.x(), item.width(), item.text(), item.renderFlags().testFlag(QTextItem::RightToLeft)});
        }
        Type type() const override { return QPaintEngine::User; }

        QList<DrawnRun> runs;

    private:
        QTransform m_transform;
    };

    QSize m_size;
    mutable Engine m_engine;
};

constexpr int lineWidth = 900;

// What a label of the screens' kind draws for the text, left to right.
QString drawnLabel(const QString &text)
{
    QWidget holder;
    holder.setLayoutDirection(Qt::RightToLeft);
    KorviLabel *label = korvi::ui::textLabel(text, 700, 15, KorviTheme::onSurface, &holder);
    label->setWordWrap(false);
    label->setGeometry(0, 0, lineWidth, 44);
    holder.resize(lineWidth, 44);
    TextRecorder recorder(holder.size());
    QPainter painter(&recorder);
    holder.render(&painter);
    painter.end();
    return recorder.visualLine();
}

// What a right-to-left table draws in its first column, left to right.
QString drawnCell(QAbstractItemModel *model)
{
    QTableView view;
    view.setLayoutDirection(Qt::RightToLeft);
    view.setModel(model);
    for (int column = 1; column < model->columnCount(); ++column)
        view.setColumnHidden(column, true);
    view.horizontalHeader()->hide();
    view.verticalHeader()->hide();
    view.setColumnWidth(0, 400);
    view.resize(400, view.rowHeight(0));
    TextRecorder recorder(view.viewport()->size());
    QPainter painter(&recorder);
    view.viewport()->render(&painter);
    painter.end();
    return recorder.visualLine();
}

// What a right-to-left inventory table draws in its name column, cut to
// `width`, left to right.
QString drawnInventoryName(const QString &name, int width)
{
    DesktopInventoryTableModel model;
    model.setRows({QJsonObject{{"id", 1}, {"product_name", name}, {"stock_quantity", 5}}},
                  QDate(2026, 12, 16));
    QTableView view;
    view.setLayoutDirection(Qt::RightToLeft);
    view.setModel(&model);
    view.setItemDelegate(new DesktopInventoryTableDelegate(&view));
    for (int column = 0; column < model.columnCount(); ++column)
        view.setColumnHidden(column, column != DesktopInventoryTableModel::NameColumn);
    view.horizontalHeader()->hide();
    view.verticalHeader()->hide();
    view.setColumnWidth(DesktopInventoryTableModel::NameColumn, width);
    view.verticalHeader()->setDefaultSectionSize(DesktopInventoryTableDelegate::rowHeight);
    view.resize(width, DesktopInventoryTableDelegate::rowHeight);
    TextRecorder recorder(view.viewport()->size());
    QPainter painter(&recorder);
    view.viewport()->render(&painter);
    painter.end();
    return recorder.visualLine();
}

// The drawn line without its invisible marks (the isolates), one blank
// wherever runs stand apart.
QString withoutMarks(QString line)
{
    line.removeIf([](QChar c) { return c.category() == QChar::Other_Format; });
    return line.simplified();
}

QString reversed(QString text)
{
    std::reverse(text.begin(), text.end());
    return text;
}

} // namespace

class TestMixedText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(KorviTheme::install(*qApp));
        QCOMPARE(QApplication::layoutDirection(), Qt::RightToLeft);
    }

    void valuesKeepTheirOrderInArabicLines_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("value");

        const QString path = QStringLiteral("/home/pharmacy/Downloads/inventory-2026-12-16.csv");
        QTest::newRow("export path") << QStringLiteral("تم حفظ ملف CSV في: ") + leftToRightRun(path)
                                     << QStringLiteral("تم حفظ ملف CSV في: ") + path << path;

        const QString shownDate = QDateTime(QDate(2026, 12, 16), QTime(7, 14, 39, 573), Qt::UTC)
                                      .toLocalTime()
                                      .toString(QStringLiteral("yyyy/MM/dd HH:mm"));
        QTest::newRow("suggestion date")
            << CatalogSuggestionsStatusDialog::detailsOf({{"created_at", "2026-12-16T07:14:39.573Z"}})
            << QStringLiteral("التاريخ: ") + shownDate << shownDate;

        QTest::newRow("reports period")
            << QStringLiteral("الفترة: ") + leftToRightRun(QStringLiteral("2026-12-01")) +
                   QStringLiteral(" إلى ") + leftToRightRun(QStringLiteral("2026-12-16"))
            << QStringLiteral("الفترة: 2026-12-01 إلى 2026-12-16") << QStringLiteral("2026-12-01");

        QTest::newRow("sales against the mean")
            << korvi::overview::deltaText(-50.0) << QStringLiteral("-50.0% عن متوسط الفترة")
            << QStringLiteral("-50.0%");
        QTest::newRow("sales above the mean")
            << korvi::overview::deltaText(25.0) << QStringLiteral("+25.0% عن متوسط الفترة")
            << QStringLiteral("+25.0%");

        const QString released = QStringLiteral("2026-12-14T09:30:00Z");
        QTest::newRow("update release date") << WindowsUpdateDialog::publishedText(released)
                                             << QStringLiteral("تاريخ الإصدار: ") + released << released;

        QTest::newRow("hold key") << DesktopPosHeldInvoicesDialog::emptyMessage() << QString()
                                  << QStringLiteral("F6");

        // A catalogue product's title: the English name alone between its
        // dashes, the strength's figure kept with its unit.
        const QJsonObject zinc{
            {"trade_name_ar", "زنك 50 ملغ"}, {"trade_name_en", "Zinc 50 mg"}, {"strength", "50 ملغ"}};
        QTest::newRow("catalogue title") << catalogProductShownTitle(zinc) << catalogProductTitle(zinc)
                                         << QStringLiteral("— Zinc 50 mg —");
        const QJsonObject panadol{{"scientific_name_en", "Paracetamol"}, {"pack_size", "24 قرص"}};
        QTest::newRow("catalogue details")
            << catalogProductShownSubtitle(panadol) << catalogProductSubtitle(panadol)
            << QStringLiteral(" • Paracetamol");
    }

    void valuesKeepTheirOrderInArabicLines()
    {
        QFETCH(QString, shown);
        QFETCH(QString, plain);
        QFETCH(QString, value);
        const QString drawn = withoutMarks(drawnLabel(shown));
        QVERIFY2(drawn.contains(value), qPrintable(drawn));
        // Without the isolate the same line is drawn out of order.
        if (!plain.isEmpty()) {
            const QString unisolated = drawnLabel(plain);
            QVERIFY2(!unisolated.contains(value), qPrintable(unisolated));
        }
    }

    void namesKeepTheirSignsInTheCustomersTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Qt::LayoutDirection>("ownDirection");
        QTest::addColumn<bool>("plainDiffers");
        QTest::newRow("at sign") << QStringLiteral("@at") << Qt::LeftToRight << true;
        QTest::newRow("plus and digits") << QStringLiteral("+964 770 123 4567") << Qt::LeftToRight << true;
        QTest::newRow("minus") << QStringLiteral("-Ali") << Qt::LeftToRight << true;
        QTest::newRow("arabic after a sign") << QStringLiteral("@علي") << Qt::RightToLeft << false;
        QTest::newRow("arabic name") << QStringLiteral("علي حسن") << Qt::RightToLeft << false;
    }

    void namesKeepTheirSignsInTheCustomersTable()
    {
        QFETCH(QString, name);
        QFETCH(Qt::LayoutDirection, ownDirection);
        QFETCH(bool, plainDiffers);
        DesktopCustomerTableModel model;
        DesktopCustomerAccount account;
        account.key = QStringLiteral("k");
        account.name = name;
        model.setAccounts({account});
        // Read left to right, a Latin name stands as written, an Arabic one
        // reversed.
        const QString expected = ownDirection == Qt::LeftToRight ? name : reversed(name);
        const QString drawn = drawnCell(&model);
        QVERIFY2(drawn.contains(expected), qPrintable(drawn));
        QStandardItemModel plain(1, 1);
        plain.setItem(0, 0, new QStandardItem(name));
        if (plainDiffers) {
            const QString unisolated = drawnCell(&plain);
            QVERIFY2(!unisolated.contains(expected), qPrintable(unisolated));
        }
    }

    // The "و" before a Latin word is Cairo's own lone "و", the same glyph
    // as in a line of Arabic alone, drawn in a right-to-left run of Cairo:
    // no other font stands in for it and no left-to-right run takes it in.
    void conjunctionIsCairosOwnGlyph_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("glued") << QStringLiteral("USB وBluetooth وESC/POS");
        QTest::newRow("as shown") << korvi::ui::arabicSentence(QStringLiteral("USB وBluetooth وESC/POS"));
        QTest::newRow("before PDF") << korvi::ui::arabicSentence(QStringLiteral("والمخزون وPDF وExcel"));
    }

    void conjunctionIsCairosOwnGlyph()
    {
        QFETCH(QString, text);
        const QFont font = korvi::design::KorviTypography::font(700, 15);
        const auto runsOf = [&font](const QString &line) {
            QTextLayout layout(line, font);
            QTextOption option;
            option.setTextDirection(Qt::RightToLeft);
            layout.setTextOption(option);
            layout.beginLayout();
            layout.createLine().setLineWidth(2000);
            layout.endLayout();
            return layout.glyphRuns();
        };
        // The lone "و" of an Arabic line.
        const QList<QGlyphRun> arabic = runsOf(QStringLiteral("و ب"));
        QCOMPARE(arabic.size(), 1);
        const quint32 lone = arabic.first().glyphIndexes().first();
        const QString family = arabic.first().rawFont().familyName();
        QCOMPARE(family, QStringLiteral("Cairo"));

        int conjunctions = 0;
        for (const QGlyphRun &run : runsOf(text)) {
            // The leading right-to-left mark draws nothing, in whatever font.
            if (run.boundingRect().width() < 0.5)
                continue;
            QCOMPARE(run.rawFont().familyName(), family);
            if (run.glyphIndexes().contains(lone)) {
                QVERIFY(run.isRightToLeft());
                conjunctions += int(run.glyphIndexes().count(lone));
            }
        }
        // Each "و" before a Latin word is one of them.
        const int beforeLatin = int(text.count(QRegularExpression(QStringLiteral("و\\x{00A0}?[A-Za-z]"))));
        QVERIFY(beforeLatin >= 2);
        QVERIFY2(conjunctions >= beforeLatin, qPrintable(QString::number(conjunctions)));
    }

    // Two Latin words parted only by the full stop that ends the first
    // sentence: read from the right, the first sentence's word comes first.
    void sentencesStayInOrderAcrossAFullStop()
    {
        const QString text = QStringLiteral("لتجنب مشكلات ترميز ESC/POS. Bluetooth يحتاج اقتران الطابعة");
        const QString drawn = drawnLabel(korvi::ui::arabicSentence(text));
        const qsizetype first = drawn.indexOf(QStringLiteral("ESC/POS"));
        const qsizetype second = drawn.indexOf(QStringLiteral("Bluetooth"));
        QVERIFY2(first >= 0 && second >= 0, qPrintable(drawn));
        QVERIFY2(second < first, qPrintable(drawn));
        // As written, the two words join into one left-to-right run.
        const QString plain = drawnLabel(text);
        QVERIFY2(plain.indexOf(QStringLiteral("ESC/POS")) < plain.indexOf(QStringLiteral("Bluetooth")),
                 qPrintable(plain));
        // A number's decimal point is left alone.
        QCOMPARE(korvi::ui::arabicSentence(QStringLiteral("الجرعة 2.5 ملغ")),
                 QStringLiteral("الجرعة 2.5 ملغ"));
    }

    // A name too long for its cell is cut with "…": a Latin name reads
    // from its first letter and ends in the "…", on its right; an Arabic one
    // ends at the left, as it reads.
    void cutNamesEndInTheirEllipsis_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("latin");
        QTest::newRow("latin name") << QStringLiteral(
                                           "AmoxicillinClavulanatePotassiumExtendedRelease875mgTablets")
                                    << true;
        QTest::newRow("latin words") << QStringLiteral("Amoxicillin Clavulanate Potassium Extended Release")
                                     << true;
        QTest::newRow("arabic name")
            << QStringLiteral("أموكسيسيلين كلافولانات بوتاسيوم ممتد المفعول 875 ملغ أقراص مغلفة") << false;
    }

    void cutNamesEndInTheirEllipsis()
    {
        QFETCH(QString, name);
        QFETCH(bool, latin);
        const QChar ellipsis(0x2026);
        const QString drawn = withoutMarks(drawnInventoryName(name, 220)).trimmed();
        QVERIFY2(drawn.contains(ellipsis), qPrintable(drawn));
        if (latin) {
            QVERIFY2(drawn.startsWith(QStringLiteral("Amoxicillin")), qPrintable(drawn));
            QVERIFY2(drawn.endsWith(ellipsis), qPrintable(drawn));
        } else {
            QVERIFY2(drawn.startsWith(ellipsis), qPrintable(drawn));
        }
    }

    // "و" right before a Latin word: the line reads right to left whatever its
    // first word, and the conjunction's loop stands apart from the word's
    // letters instead of touching them like a Latin "g".
    void conjunctionStandsApartFromLatinWords_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("wordsFromTheRight");
        QTest::newRow("printers module")
            << KorviDesktopModuleCatalog::byId(QStringLiteral("printers")).description
            << QStringList{QStringLiteral("USB"), QStringLiteral("Bluetooth"), QStringLiteral("ESC/POS")};
        QTest::newRow("reports module")
            << KorviDesktopModuleCatalog::byId(QStringLiteral("reports")).description
            << QStringList{QStringLiteral("PDF"), QStringLiteral("Excel")};
    }

    void conjunctionStandsApartFromLatinWords()
    {
        QFETCH(QString, shown);
        QFETCH(QStringList, wordsFromTheRight);
        const QString drawn = drawnLabel(shown);
        qsizetype previous = drawn.size();
        for (const QString &word : wordsFromTheRight) {
            const qsizetype at = drawn.indexOf(word);
            QVERIFY2(at >= 0, qPrintable(drawn));
            // Read from the right: each word stands left of the one before.
            QVERIFY2(at + word.size() <= previous, qPrintable(drawn));
            previous = at;
            // What stands right of the word is a blank, then (but for the
            // first word) the conjunction: never the conjunction itself.
            qsizetype after = at + word.size();
            while (after < drawn.size() && drawn.at(after).category() == QChar::Other_Format)
                ++after;
            if (after < drawn.size())
                QVERIFY2(drawn.at(after).isSpace(), qPrintable(drawn));
        }
        // The plain text, a first Latin word and all, is drawn left to right
        // with each conjunction glued to its word: what the check refuses.
        const QString plain = QString(shown).remove(QChar(0x200F)).remove(QChar(0x00A0));
        const QString unseparated = drawnLabel(plain);
        QVERIFY2(unseparated.contains(QStringLiteral("و") + wordsFromTheRight.at(1)) ||
                     unseparated.contains(wordsFromTheRight.at(1) + QStringLiteral("و")),
                 qPrintable(unseparated));
    }
};

QTEST_MAIN(TestMixedText)
#include "tst_mixed_text.moc"
