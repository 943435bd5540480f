// The check on the print fonts' bytes, and a damaged font refusing every
// print for the rest of the process.
#include "app/services/korvi_print_exception.h"
#include "app/services/korvi_print_service.h"
#include "packages/korvi_mobile_documents/print_fonts.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The slot that loads a damaged font comes last because Qt Test runs slots in declaration order
// and its refusal outlives the slot. A test that prints must not be added after it.
class TestPrintPdfFonts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fontBytesCheck_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("sound");
        // The length is explicit because the first byte is zero: without it the literal would be
        // read as an empty C string and the signature lost.
        const QByteArray trueType("\x00\x01\x00\x00", 4);
        // 89,996 filler bytes plus a four-byte signature make exactly 90,000, the smallest size
        // these rows accept; one byte less is refused even with a good signature.
        const QByteArray body(90000 - 4, 'x');
        QTest::newRow("TrueType, 90,000 bytes") << trueType + body << true;
        QTest::newRow("OpenType, 90,000 bytes") << QByteArray("OTTO") + body << true;
        QTest::newRow("TrueType, 89,999 bytes") << trueType + body.left(body.size() - 1) << false;
        QTest::newRow("web font signature") << QByteArray("wOFF") + body << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void fontBytesCheck()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, sound);
        QCOMPARE(korvi::documents::printFontBytesLookSound(bytes), sound);
    }

    void theBundledFontsPassTheCheck()
    {
        for (const QString &path : korvi::documents::bundledPrintFontFiles()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(korvi::documents::printFontBytesLookSound(file.readAll()), qPrintable(path));
        }
    }

    void aDamagedFontRefusesEveryPrintOfTheProcess()
    {
        QTemporaryDir dir;
        const QString truncated = dir.filePath(QStringLiteral("NotoNaskhArabic-Regular.ttf"));
        QFile file(truncated);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A correct signature on a file of only 1,004 bytes, so it is the length that gives the
        // damage away.
        file.write(QByteArray("\x00\x01\x00\x00", 4) + QByteArray(1000, '\0'));
        file.close();
        QStringList files = korvi::documents::bundledPrintFontFiles();
        // The expected message names Noto Naskh Arabic, so this relies on that font being first in
        // the bundled list.
        files[0] = truncated;
        KorviPrintService::useFontFilesBeforeFirstPrint(files);

        KorviPrintSection section;
        section.title = QStringLiteral("قسم");
        section.rows = {{QStringLiteral("1")}};
        const QString expected =
            QStringLiteral("خط Noto Naskh Arabic المضمّن غير متاح أو تالف. أعد تثبيت التطبيق من مصدر رسمي.");
        // The second round runs after the font list was reset and warmed up, which shows that the
        // first failure is remembered and reported with the same message.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                KorviPrintService::buildDocument(
                    std::nullopt, {}, KorviPrintService::pageFormatFor(KorviPaperSize::a4), {section},
                    KorviPrintSettings(), std::nullopt, QStringLiteral("t"));
                QFAIL("printed with a damaged font");
            } catch (const KorviPrintException &e) {
                QCOMPARE(e.message(), expected);
            }
            // Even the sound bundled fonts do not bring printing back.
            KorviPrintService::useFontFilesBeforeFirstPrint({});
            KorviPrintService::warmup();
        }
    }
};

QTEST_MAIN(TestPrintPdfFonts)
#include "tst_print_pdf_fonts.moc"
