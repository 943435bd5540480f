#include "host/entry_arguments.h"
#include "host/host_window.h"
#include "host/module_loader.h"

#include <QApplication>
#include <QTest>

// The host's window and its hand-over to the application module.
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

    void argumentsAfterTheProgramName()
    {
        const QByteArrayList arguments =
            collectEntryArguments({QStringLiteral("/opt/korvi/korvi_pharma_management"), QStringLiteral("--demo"),
                                   QStringLiteral("صيدلية النور")});
        QCOMPARE(arguments, QByteArrayList({"--demo", QStringLiteral("صيدلية النور").toUtf8()}));
        QVERIFY(collectEntryArguments({QStringLiteral("program")}).isEmpty());
    }

    void loadsTheModuleBesideTheProgram()
    {
        HostWindow window;
        ModuleLoader loader(QString::fromUtf8(KORVI_MODULE_PATH));
        QCOMPARE(loader.run(&window, {"--flag"}), 0);
        QVERIFY(loader.errorString().isEmpty());
        QVERIFY(!window.findChildren<QWidget *>().isEmpty());
        QCOMPARE(QApplication::layoutDirection(), Qt::RightToLeft);
    }

    void missingModuleFails()
    {
        HostWindow window;
        ModuleLoader loader(QStringLiteral("/nonexistent/data/app.so"));
        QCOMPARE(loader.run(&window, {}), 1);
        QVERIFY(!loader.errorString().isEmpty());
        QVERIFY(window.findChildren<QWidget *>().isEmpty());
    }
};

QTEST_MAIN(TestHost)
#include "tst_host.moc"
