/*
 * Checks how the host starts: the window's first geometry, its scaling to a monitor's DPI, the
 * conversion of program arguments to UTF-8 byte arrays, and the loading of the application module
 * into the window. The first tests call the host's functions in the test process, with data tables
 * for the DPI and UTF-8 cases. Two later tests run the built program as a child process and judge
 * it by its exit status and its stderr. The paths of the program, the module and the icon come in
 * as the macros KORVI_HOST_PROGRAM, KORVI_MODULE_PATH and KORVI_HOST_ICON.
 */
#include "host/entry_arguments.h"
#include "host/host_start.h"
#include "host/host_window.h"
#include "host/module_loader.h"
#include "host/win32_host.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// QTest stores table columns by meta-type, so addColumn and QFETCH accept these two structs only
// once they are declared here.
Q_DECLARE_METATYPE(korvi::host::PixelRect)
Q_DECLARE_METATYPE(korvi::host::PixelSize)

// The host's window, its arithmetic for each monitor's DPI, its arguments
// and its hand-over to the application module.
class TestHost final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowGeometry()
    {
        HostWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Korvi Pharma | Pharmacy Management"));
        QCOMPARE(window.geometry(), QRect(10, 10, 1440, 900));
        QCOMPARE(window.minimumSize(), QSize(1080, 680));
        QVERIFY(!window.isVisible()); // shown only once the module has filled it
    }

    // Lengths scale by dpi / 96 and drop the fraction: at 120 the offset 10 becomes 12.5 and is
    // expected as 12, while 1440 becomes exactly 1800.
    void dpiTable_data()
    {
        QTest::addColumn<unsigned>("dpi");
        QTest::addColumn<korvi::host::PixelRect>("opening");
        QTest::addColumn<korvi::host::PixelSize>("minimum");
        QTest::newRow("96, 100 %") << 96u << korvi::host::PixelRect{10, 10, 1440, 900}
                                   << korvi::host::PixelSize{1080, 680};
        QTest::newRow("120, 125 %") << 120u << korvi::host::PixelRect{12, 12, 1800, 1125}
                                    << korvi::host::PixelSize{1350, 850};
        QTest::newRow("144, 150 %") << 144u << korvi::host::PixelRect{15, 15, 2160, 1350}
                                    << korvi::host::PixelSize{1620, 1020};
        // 110 / 96 has no exact binary fraction: 1440 * 110 / 96 is exactly
        // 1650, which floating-point scaling can truncate to 1649.
        QTest::newRow("110, truncated")
            << 110u << korvi::host::PixelRect{11, 11, 1650, 1031} << korvi::host::PixelSize{1237, 779};
    }

    void dpiTable()
    {
        QFETCH(unsigned, dpi);
        QFETCH(korvi::host::PixelRect, opening);
        QFETCH(korvi::host::PixelSize, minimum);
        QVERIFY(korvi::host::openingRectForDpi(dpi) == opening);
        QVERIFY(korvi::host::minimumTrackingSizeForDpi(dpi) == minimum);
    }

    // With a count of 4 the result has three entries: argv[0] is dropped, and the empty last
    // argument keeps its place instead of being skipped.
    void argumentsAfterTheProgramName()
    {
        // argv holds a bare pointer into this array, so it has to stay alive and unchanged until
        // the arguments are collected.
        const QByteArray arabic = QStringLiteral("صيدلية النور").toUtf8();
        const char *argv[] = {"/opt/korvi/korvi_pharma_management", "--demo", arabic.constData(), "",
                              nullptr};
        QCOMPARE(collectEntryArguments(4, argv), QByteArrayList({"--demo", arabic, ""}));

        const char *programOnly[] = {"program", nullptr};
        QVERIFY(collectEntryArguments(1, programOnly).isEmpty());
        // A count of zero comes with a null argv, so the count must be looked at before any
        // element is read.
        QVERIFY(collectEntryArguments(0, nullptr).isEmpty());
    }

    // An argument that is not UTF-8 is handed on as an empty text, in its
    // place, rather than as text with replacement characters.
    void argumentThatIsNotUtf8IsEmpty()
    {
        // The literal is split because a hex escape takes every hex digit that follows: "\xffb"
        // would be read as one escape. The byte 0xff occurs in no UTF-8 text.
        const char *argv[] = {"program",
                              "a\xff"
                              "b",
                              "ok", nullptr};
        QCOMPARE(collectEntryArguments(3, argv), QByteArrayList({"", "ok"}));
    }

    // The refused rows cover the separate rules of UTF-8: c0 af and e0 80 af spell "/" in more
    // bytes than needed, ed a0 80 is the surrogate U+D800, and f4 90 80 80 is U+110000, one past
    // the largest code point.
    void utf8Check_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("ascii") << QByteArray("--demo") << true;
        QTest::newRow("arabic") << QStringLiteral("صيدلية").toUtf8() << true;
        QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x92\x8a") << true;
        QTest::newRow("largest code point") << QByteArray("\xf4\x8f\xbf\xbf") << true;
        QTest::newRow("latin-1 byte") << QByteArray("caf\xe9") << false;
        QTest::newRow("lone continuation") << QByteArray("\x80") << false;
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
        QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << false;
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
        QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
        QTest::newRow("cut short") << QByteArray("\xd8") << false;
        QTest::newRow("cut short in the middle") << QByteArray("\xe2\x82"
                                                               "a")
                                                 << false;
    }

    void utf8Check()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        // The view is built with an explicit length, so the check depends on the size and not on a
        // terminating zero.
        QCOMPARE(korvi::host::isValidUtf8(std::string_view(bytes.constData(), std::size_t(bytes.size()))),
                 valid);
    }

    // Success shows in four ways: status 0, no error text, widgets placed inside the window, and a
    // right-to-left layout direction. That direction belongs to the application, and nothing in
    // this class sets it back for the tests that follow.
    void loadsTheModuleBesideTheProgram()
    {
        HostWindow window;
        ModuleLoader loader(QString::fromUtf8(KORVI_MODULE_PATH));
        QCOMPARE(loader.run(&window, {"--flag"}), 0);
        QVERIFY(loader.errorString().isEmpty());
        QVERIFY(!window.findChildren<QWidget *>().isEmpty());
        QCOMPARE(QApplication::layoutDirection(), Qt::RightToLeft);
    }

    // A failed load has to leave the window without child widgets as well as return 1 with an
    // error text.
    void missingModuleFails()
    {
        HostWindow window;
        ModuleLoader loader(QStringLiteral("/nonexistent/data/app.so"));
        QCOMPARE(loader.run(&window, {}), 1);
        QVERIFY(!loader.errorString().isEmpty());
        QVERIFY(window.findChildren<QWidget *>().isEmpty());
    }

    // The same missing path taken through startHost, which passes on the status 1 and must not
    // show the empty window.
    void missingModuleShowsNothing()
    {
        HostWindow window;
        ModuleLoader loader(QStringLiteral("/nonexistent/data/app.so"));
        QCOMPARE(startHost(window, loader, {}), 1);
        QVERIFY(!window.isVisible());
    }

    // The built program, alone in a folder without data/app.so.
    void builtProgramWithoutItsModuleEndsWithOne()
    {
        // Declared before the process, so the folder is removed only after the QProcess object is
        // gone.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString program = folder.filePath(QStringLiteral("korvi_pharma_management"));
        QVERIFY(QFile::copy(QString::fromUtf8(KORVI_HOST_PROGRAM), program));

        QProcess process;
        // setProcessEnvironment replaces the whole inherited environment, so the child starts from
        // a copy of it with one value changed. The offscreen platform lets it run without a
        // display.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(program, {QStringLiteral("--demo")});
        // False after two minutes, and also when the program could not be started at all.
        QVERIFY(process.waitForFinished(120000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(process.readAllStandardError().contains("cannot start the application module"));
    }

    // The built program given an origin it refuses ends with one, naming the
    // value on stderr, before it could reach the built-in server instead.
    void refusedOriginEndsTheProgram_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::newRow("plain http on the LAN") << QStringLiteral("http://10.1.2.3:8080");
        QTest::newRow("no scheme") << QStringLiteral("127.0.0.1:36671");
    }

    void refusedOriginEndsTheProgram()
    {
        QFETCH(QString, origin);
        // The child gets a home of its own, so it neither reads nor changes the settings of the
        // person running the tests. The XDG folders are set too, because inherited values would
        // take precedence over HOME.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("KORVI_API_ORIGIN"), origin);
        process.setProcessEnvironment(environment);
        process.start(QString::fromUtf8(KORVI_HOST_PROGRAM), {});
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        // Status 1 is also how a program without its module ends, so the texts on stderr are what
        // tie this exit to the refused origin.
        QVERIFY2(errors.contains(origin), qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("مرفوض")), qPrintable(errors));
    }

    // Icon 101 of the Windows program: seven square sizes of the brand mark.
    void windowsIconHasSevenSizes()
    {
        // The sizes are collected in the order the images have in the icon, so the final
        // comparison fixes their order as well as their values.
        QImageReader reader(QString::fromUtf8(KORVI_HOST_ICON));
        QCOMPARE(reader.imageCount(), 7);
        QList<int> sizes;
        for (int i = 0; i < reader.imageCount(); ++i) {
            QVERIFY(reader.jumpToImage(i));
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
            QCOMPARE(image.width(), image.height());
            QVERIFY(image.hasAlphaChannel());
            sizes.append(image.width());
        }
        QCOMPARE(sizes, QList<int>({16, 24, 32, 48, 64, 128, 256}));
    }
};

// The test class is defined in this source file, so its generated meta-object code has to be
// included below; QTest finds the test slots through it.
QTEST_MAIN(TestHost)
#include "tst_host.moc"
