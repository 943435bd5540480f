/*
 * Runs one table of 64-bit integers through numberFormat and iqFormat, the second expected to give
 * the same grouped digits plus the dinar suffix, and checks apart from the table that an Arabic
 * default locale leaves those digits and commas alone.
 */
#include "app/ui/formats/number_format.h"

#include <QTest>
#include <limits>

class TestNumberFormat final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formats_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("grouped");

        QTest::newRow("zero") << qint64(0) << QStringLiteral("0");
        QTest::newRow("below a thousand") << qint64(999) << QStringLiteral("999");
        QTest::newRow("a thousand") << qint64(1000) << QStringLiteral("1,000");
        QTest::newRow("hundred thousand") << qint64(100000) << QStringLiteral("100,000");
        QTest::newRow("small negative") << qint64(-5) << QStringLiteral("-5");
        QTest::newRow("negative thousands") << qint64(-1500) << QStringLiteral("-1,500");
        QTest::newRow("negative millions") << qint64(-1234567) << QStringLiteral("-1,234,567");
        QTest::newRow("largest")
            << std::numeric_limits<qint64>::max() << QStringLiteral("9,223,372,036,854,775,807");
        // The smallest value has no positive counterpart in 64 bits: its magnitude is one more
        // than the row above, so negating it before grouping would overflow.
        QTest::newRow("smallest")
            << std::numeric_limits<qint64>::min() << QStringLiteral("-9,223,372,036,854,775,808");
    }

    void formats()
    {
        QFETCH(qint64, value);
        QFETCH(QString, grouped);
        QCOMPARE(numberFormat(value), grouped);
        // The dinar amount keeps the sign in front of the digits.
        QCOMPARE(iqFormat(value), grouped + QStringLiteral(" د.ع"));
    }

    void ignoresLocale()
    {
        // An Arabic default locale must not turn the digits into Arabic-Indic ones.
        const QLocale previous;
        // A default-constructed QLocale copies the process-wide default, so `previous` has to be
        // taken before this call.
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Iraq));
        QCOMPARE(iqFormat(250000), QStringLiteral("250,000 د.ع"));
        QLocale::setDefault(previous);
    }
};

QTEST_GUILESS_MAIN(TestNumberFormat)
#include "tst_number_format.moc"
