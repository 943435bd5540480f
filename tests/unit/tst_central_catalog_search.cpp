// How a central-catalogue search text is classed: a barcode is at least six
// ASCII letters, digits, "_", "." or "-" and nothing else; everything else,
// the empty text included, is a name.
#include "app/services/central_catalog_search.h"

#include <QtTest>

using korvi::services::isCatalogBarcodeQuery;

class TestCentralCatalogSearch final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void classifiesTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("barcode");
        QTest::newRow("six digits") << QStringLiteral("123456") << true;
        QTest::newRow("letters, dash, digits") << QStringLiteral("ABC-123") << true;
        QTest::newRow("EAN-13") << QStringLiteral("6251234500017") << true;
        QTest::newRow("underscore and dot") << QStringLiteral("ab_c.12") << true;
        // A one-word Latin name has a barcode's shape; the search retries it
        // as a name when it finds nothing.
        QTest::newRow("latin word") << QStringLiteral("amoxicillin") << true;
        QTest::newRow("five digits") << QStringLiteral("12345") << false;
        QTest::newRow("two words") << QStringLiteral("panadol extra") << false;
        QTest::newRow("arabic name") << QStringLiteral("باراسيتامول") << false;
        QTest::newRow("arabic-indic digits") << QStringLiteral("١٢٣٤٥٦٧") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("slash") << QStringLiteral("123/456") << false;
        QTest::newRow("final line break") << QStringLiteral("123456\n") << false;
        QTest::newRow("leading line break") << QStringLiteral("\n123456") << false;
    }

    void classifiesTheText()
    {
        QFETCH(QString, text);
        QFETCH(bool, barcode);
        QCOMPARE(isCatalogBarcodeQuery(text), barcode);
    }
};

QTEST_GUILESS_MAIN(TestCentralCatalogSearch)
#include "tst_central_catalog_search.moc"
