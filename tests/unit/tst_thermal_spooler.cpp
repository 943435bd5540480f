#include "app/services/thermal/windows_spooler.h"

#include <QTest>

#include <string>
#include <vector>

// Away from Windows the spooler's calls answer "not available": they never
// claim a job went out, never report printers, and carry no Windows code.
// Under Windows they are driven inside Wine (tests/wine).
class TstThermalSpooler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersNotAvailable()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has the spooler");
#endif
        QVERIFY(!korvi::thermal::spoolerAvailable());

        std::vector<std::string> names{"left over"};
        const korvi::thermal::SpoolerOutcome listed = korvi::thermal::listSpoolerPrinters(names);
        QVERIFY(!listed.ok);
        QVERIFY(names.empty());
        QCOMPARE(listed.errorCode, 0ul);
        QVERIFY(listed.message.find("not available") != std::string::npos);

        const korvi::thermal::SpoolerOutcome sent =
            korvi::thermal::sendRawSpoolerJob("Receipts", std::vector<unsigned char>{0x1b, 0x40});
        QVERIFY(!sent.ok);
        QCOMPARE(sent.errorCode, 0ul);
        QVERIFY(sent.message.find("not available") != std::string::npos);
    }
};

QTEST_GUILESS_MAIN(TstThermalSpooler)
#include "tst_thermal_spooler.moc"
