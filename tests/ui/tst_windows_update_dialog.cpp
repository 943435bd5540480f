#include "app/screens/startup/windows_update_dialog.h"
#include "app/services/windows_update_service.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/update_installer.h"
#include "tests/support/screenshot.h"
#include "tests/support/update_tls_server.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::services::WindowsUpdateInfo;
using korvi::services::WindowsUpdateService;
using korvi::test::UpdateTlsServer;

namespace {

// Stands in for the system installer: it installs nothing and only counts the requests. Support is
// off by default, which lets a test show the dialog on a system that cannot install.
class TestInstaller final : public korvi::platform::UpdateInstaller
{
public:
    explicit TestInstaller(QString directory, bool supported = false)
        : m_directory(std::move(directory))
        , m_supported(supported)
    {}
    bool supported() const override { return m_supported; }
    QString downloadDirectory() const override { return m_directory; }
    // The request is ignored; a test reads the count to prove whether an installation was asked
    // for.
    void start(const korvi::platform::UpdateInstallRequest &) override { ++starts; }
    int starts = 0;

private:
    // Tests pass separate folders under one temporary directory, so a file left by one download
    // cannot be mistaken for another's.
    QString m_directory;
    bool m_supported;
};

// Gives the dialog a way to build its own service. The server is held as a plain pointer and must
// outlive any use of the factory, while the installer is shared, so the test can drop its own
// reference.
WindowsUpdateDialog::ServiceFactory factoryFor(const UpdateTlsServer *server,
                                               std::shared_ptr<TestInstaller> installer)
{
    return [server, installer] {
        auto service = std::make_unique<WindowsUpdateService>();
        // Without a server the service keeps its default TLS setup, which is enough for tests that
        // never download.
        if (server != nullptr)
            service->setTlsConfiguration(server->clientTls());
        service->setInstaller(installer);
        return service;
    };
}

// Builds the sample offer, from 3.11.3 build 26 to 3.12.0 build 31. Callers get their own copy and
// overwrite the address, size or hash when a download has to succeed.
WindowsUpdateInfo offer(bool forced, bool testMode)
{
    WindowsUpdateInfo info;
    info.currentVersion = QStringLiteral("3.11.3");
    info.currentBuild = 26;
    info.latestVersion = QStringLiteral("3.12.0");
    info.latestBuild = 31;
    // 48 MiB and a half: 50331648 + 524288 = 50855936 bytes, which the dialog is expected to show
    // as 48.5 MB.
    info.sizeBytes = 48 * 1048576 + 524288;
    info.downloadUrl = QStringLiteral("https://downloads.korvi-pharma.iq/windows/KorviPharma-3.12.0.zip");
    // Has the length of a SHA-256 in hex but belongs to no real file, so a test that expects
    // verification to pass must replace it.
    info.sha256 = QString(64, QLatin1Char('a'));
    info.publishedAt = QStringLiteral("2026-12-14");
    info.forceUpdate = forced;
    info.testMode = testMode;
    // Seven notes, two more than the dialog is expected to show, so the cut after the fifth can be
    // checked.
    info.releaseNotes = {QStringLiteral("تسريع فتح نقطة البيع عند بدء اليوم"),
                         QStringLiteral("طباعة الفواتير على طابعات 58 ملم بخط أوضح"),
                         QStringLiteral("إصلاح مزامنة المخزون بعد انقطاع الاتصال"),
                         QStringLiteral("تنبيه عند اقتراب انتهاء صلاحية الدواء"),
                         QStringLiteral("تحسينات في تقارير المبيعات اليومية"),
                         QStringLiteral("ملاحظة سادسة لا تظهر"),
                         QStringLiteral("ملاحظة سابعة لا تظهر")};
    return info;
}

// A missing label reads as empty text and not as a crash, so comparing it with a real sentence
// simply fails the test.
QString labelText(QWidget *root, const QString &name)
{
    const auto *label = root->findChild<KorviLabel *>(name);
    return label != nullptr ? label->text() : QString();
}

} // namespace

class TestWindowsUpdateDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_downloads;

private Q_SLOTS:
    // Qt Test runs this once before the tests. The theme must be in place before the first dialog
    // is built, and without the temporary directory the downloads have nowhere to go.
    void initTestCase()
    {
        QVERIFY(KorviTheme::install(*qApp));
        QVERIFY(m_downloads.isValid());
    }

    void anOrdinaryOfferShowsItsFacts()
    {
        QWidget window;
        window.resize(1080, 680);
        window.show();
        // The installer reports support here, because an ordinary offer outside test mode must be
        // installable for its start button to be enabled.
        auto *dialog = new WindowsUpdateDialog(
            offer(false, false),
            factoryFor(nullptr,
                       std::make_shared<TestInstaller>(m_downloads.filePath(QStringLiteral("o")), true)),
            &window);
        // Makes closing also delete the dialog, which is what the guard at the end of the test
        // watches for.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->layoutDirection(), Qt::RightToLeft);
        QVERIFY(dialog->width() <= WindowsUpdateDialog::maxWidth);
        QCOMPARE(labelText(dialog, QStringLiteral("korvi-update-title")), QStringLiteral("تحديث جديد متوفر"));
        // The size is wrapped as a left-to-right run, since the number and its unit would
        // otherwise be reordered inside the Arabic line.
        QCOMPARE(
            labelText(dialog, QStringLiteral("korvi-update-body")),
            QStringLiteral("النسخة الحالية: 3.11.3 (بناء 26)\nالنسخة الجديدة: 3.12.0 (بناء 31)\nالحجم: ") +
                korvi::ui::leftToRightRun(QStringLiteral("48.5 MB")));
        QCOMPARE(labelText(dialog, QStringLiteral("korvi-update-published")),
                 QStringLiteral("تاريخ الإصدار: ") + korvi::ui::leftToRightRun(QStringLiteral("2026-12-14")));
        QCOMPARE(labelText(dialog, QStringLiteral("korvi-update-note-0")),
                 QStringLiteral("• تسريع فتح نقطة البيع عند بدء اليوم"));
        // Notes are numbered from 0, so note 4 is the fifth and last one shown and note 5 must not
        // exist.
        QVERIFY(dialog->findChild<KorviLabel *>(QStringLiteral("korvi-update-note-4")) != nullptr);
        QVERIFY(dialog->findChild<KorviLabel *>(QStringLiteral("korvi-update-note-5")) == nullptr);
        QCOMPARE(dialog->note(),
                 QStringLiteral("سيتم تنزيل التحديث وتثبيته من داخل البرنامج بدون فتح المتصفح."));
        auto *start = dialog->findChild<QPushButton *>(QStringLiteral("korvi-update-start"));
        QCOMPARE(start->text(), QStringLiteral("تحديث الآن"));
        QVERIFY(start->isEnabled());
        auto *later = dialog->findChild<QPushButton *>(QStringLiteral("korvi-update-later"));
        QVERIFY(later != nullptr);
        korvi::test::saveScreenshot(dialog, QStringLiteral("update_dialog_ordinary"));

        // Escape leaves an ordinary offer.
        QPointer<WindowsUpdateDialog> guard(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
        // The deletion is deferred to the event loop, so the guard is polled until it turns null.
        QTRY_VERIFY(!guard);
    }

    // Checks that a forced offer has no later button and survives each usual way of closing a
    // dialog.
    void aForcedOfferCannotBeDismissed()
    {
        QWidget window;
        window.resize(1080, 680);
        window.show();
        WindowsUpdateInfo info = offer(true, false);
        // With no date the dialog must leave the published label out altogether, not show an empty
        // one.
        info.publishedAt.clear();
        info.releaseNotes = {QStringLiteral("هذه النسخة تصلح خللاً في حساب الديون ويجب تثبيتها.")};
        // An empty factory will do, because this test never starts a download.
        auto *dialog = new WindowsUpdateDialog(info, {}, &window);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(labelText(dialog, QStringLiteral("korvi-update-title")),
                 QStringLiteral("تحديث إلزامي متوفر"));
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("korvi-update-later")) == nullptr);
        QVERIFY(dialog->findChild<KorviLabel *>(QStringLiteral("korvi-update-published")) == nullptr);
        korvi::test::saveScreenshot(dialog, QStringLiteral("update_dialog_forced"));

        // Three separate routes out are tried: the key, the dialog's own reject and a close of the
        // widget. Blocking only one of them would leave the others open.
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->reject();
        dialog->close();
        // Lets queued events run first, so a hide that was merely posted would be noticed by the
        // next check.
        QCoreApplication::processEvents();
        QVERIFY(dialog->isVisible());
        // The dialog has refused to close, so it is deleted directly. That also takes it off the
        // window's list of children, and the window will not delete it again.
        delete dialog;
    }

    // The running 3.11.3 is below the minimum 3.12, yet the force flag is off. The flag alone must
    // decide the title and the missing later button.
    void mandatoryByMinimumStillOffersLater()
    {
        WindowsUpdateInfo info = offer(false, false);
        info.minimumVersion = QStringLiteral("3.12");
        // Plain http on purpose: this address must block the download.
        info.downloadUrl = QStringLiteral("http://downloads.korvi-pharma.iq/u.zip");
        WindowsUpdateDialog dialog(info);
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("korvi-update-later")) != nullptr);
        QCOMPARE(labelText(&dialog, QStringLiteral("korvi-update-title")),
                 QStringLiteral("تحديث جديد متوفر"));
        // No https address: nothing to download, and the dialog says why.
        QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("korvi-update-start"))->isEnabled());
        // Passing true rules out a missing installer as the reason, which leaves the address.
        QCOMPARE(dialog.note(), WindowsUpdateDialog::blockedReasonOf(info, true));
        QVERIFY(dialog.note().contains(QStringLiteral("https")));
    }

    void aTestDownloadEndsVerifiedAtFullProgress()
    {
        UpdateTlsServer server;
        QVERIFY2(server.error().isEmpty(), qPrintable(server.error()));
        // The same bytes give the served body, the announced size and the hash, so all three agree
        // and verification can pass.
        const QByteArray bytes(900000, 'u');
        server.answer(QStringLiteral("/files/KorviPharma-test.zip"), {200, bytes});

        WindowsUpdateInfo info = offer(false, true);
        info.downloadUrl = server.url(QStringLiteral("/files/KorviPharma-test.zip"));
        info.sizeBytes = bytes.size();
        info.sha256 =
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        // Support stays off, which shows that a test download does not need a system able to
        // install.
        auto installer = std::make_shared<TestInstaller>(m_downloads.filePath(QStringLiteral("dialog")));
        QWidget window;
        window.resize(1080, 680);
        window.show();
        auto *dialog = new WindowsUpdateDialog(
            info,
            [&server, installer] {
                // The server is captured by reference, so it has to live until the dialog is
                // deleted at the end of the test.
                auto service = std::make_unique<WindowsUpdateService>();
                service->setTlsConfiguration(server.clientTls());
                service->setInstaller(installer);
                return service;
            },
            &window);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto *start = dialog->findChild<QPushButton *>(QStringLiteral("korvi-update-start"));
        QCOMPARE(start->text(), QStringLiteral("اختبار التنزيل"));
        QCOMPARE(dialog->note(), QStringLiteral("وضع اختبار: سيتم تنزيل الملف والتحقق منه فقط بدون تثبيت."));
        QTest::mouseClick(start, Qt::LeftButton);
        // Checked straight after the click with no waiting: the dialog must turn busy at once, so
        // that a second click cannot start another download.
        QVERIFY(dialog->busy());
        QVERIFY(!start->isEnabled());
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("korvi-update-cancel"))->isVisible());
        // Waits up to 60 seconds for download and verification together; the checks below read the
        // final state.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->busy(), 60000);
        QCOMPARE(dialog->note(), WindowsUpdateDialog::testSuccessNote());
        QCOMPARE(dialog->progress(), 1.0);
        // Done, not still downloading.
        QCOMPARE(labelText(dialog, QStringLiteral("korvi-update-progress-label")),
                 WindowsUpdateDialog::downloadDoneText());
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("korvi-update-cancel"))->isVisible());
        // Test mode ends at verification, so the installer must not have been asked even once.
        QCOMPARE(installer->starts, 0);
        QVERIFY(start->isEnabled());
        // The message of the download stands clear of the dialog's buttons
        // for the seconds it shows.
        KorviSnackBar *bar = KorviSnackBar::current(dialog);
        QVERIFY(bar != nullptr && bar->isVisible());
        // The bar's geometry is relative to its parent, so this check and the ones below rely on
        // the dialog being that parent.
        QVERIFY(dialog->rect().contains(bar->geometry()));
        // Buttons may sit in nested widgets, so their corners are mapped to the dialog before
        // comparing. Hidden buttons take no visible space, and buttons inside the bar overlap it
        // by nature, so both are passed over.
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->isVisible() && !bar->isAncestorOf(button))
                QVERIFY2(
                    !QRect(button->mapTo(dialog, QPoint(0, 0)), button->size()).intersects(bar->geometry()),
                    qPrintable(button->text()));
        }
        korvi::test::saveScreenshot(dialog, QStringLiteral("update_dialog_test_done"));
        delete dialog;
    }

    void aFailedDownloadStaysOpenToTryAgain()
    {
        UpdateTlsServer server;
        QVERIFY2(server.error().isEmpty(), qPrintable(server.error()));
        WindowsUpdateInfo info = offer(false, true);
        // No answer is registered for this path, and the test expects the server to reply with
        // 404.
        info.downloadUrl = server.url(QStringLiteral("/files/missing.zip"));
        auto installer = std::make_shared<TestInstaller>(m_downloads.filePath(QStringLiteral("failed")));
        // Declared after the server, so it is destroyed first and the reference in the factory
        // stays valid.
        WindowsUpdateDialog dialog(info, [&server, installer] {
            auto service = std::make_unique<WindowsUpdateService>();
            service->setTlsConfiguration(server.clientTls());
            service->setInstaller(installer);
            return service;
        });
        dialog.show();
        dialog.startUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.busy(), 60000);
        // A sentence; the code only as the detail under it.
        QCOMPARE(dialog.note(),
                 QStringLiteral("فشل التحديث: ملف التحديث غير موجود على الخادم. أبلغ مسؤول النظام."));
        QCOMPARE(labelText(&dialog, QStringLiteral("korvi-update-detail")),
                 QStringLiteral("الرمز: ") +
                     korvi::ui::leftToRightRun(QStringLiteral("UPDATE_DOWNLOAD_HTTP_404")));
        QVERIFY(dialog.isVisible());
        // Both buttons must be usable again, or a failed download would leave the user stuck.
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("korvi-update-start"))->isEnabled());
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("korvi-update-later"))->isEnabled());
    }

    // Where this system cannot install, a forced update says so with what
    // to do, and signing out or quitting is at hand.
    void aForcedUpdateThatCannotInstallLetsTheUserSignOut()
    {
        QWidget window;
        window.resize(1080, 680);
        window.show();
        int signOuts = 0;
        auto installer = std::make_shared<TestInstaller>(m_downloads.filePath(QStringLiteral("forced")));
        // Goes through the function that shows the dialog and not the constructor, so the sign-out
        // callback is passed on as well.
        showWindowsUpdateDialog(&window, offer(true, false), factoryFor(nullptr, installer),
                                [&signOuts] { ++signOuts; });
        auto *dialog = window.findChild<WindowsUpdateDialog *>();
        QVERIFY(dialog != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(!dialog->installable());
        // False stands for a system that cannot install, the case this installer reports.
        QCOMPARE(dialog->note(), WindowsUpdateDialog::blockedReasonOf(offer(true, false), false));
        QVERIFY(dialog->note().contains(QStringLiteral("يدوياً")));
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("korvi-update-start"))->isEnabled());
        auto *quit = dialog->findChild<QPushButton *>(QStringLiteral("korvi-update-quit"));
        QVERIFY(quit != nullptr && quit->isVisible() && quit->isEnabled());
        auto *signOut = dialog->findChild<QPushButton *>(QStringLiteral("korvi-update-sign-out"));
        QVERIFY(signOut != nullptr && signOut->isVisible() && signOut->isEnabled());
        korvi::test::saveScreenshot(dialog, QStringLiteral("update_dialog_forced_cannot_install"));
        // Taken before the click, because the dialog deletes itself after signing out and the
        // plain pointer would then dangle.
        QPointer<WindowsUpdateDialog> guard(dialog);
        QTest::mouseClick(signOut, Qt::LeftButton);
        QCOMPARE(signOuts, 1);
        QTRY_VERIFY(!guard);
    }

    // A trickling download can be stopped: the dialog stays to try again
    // (a forced one offering the way out) and no part of the file is kept.
    void aDownloadCanBeCancelled()
    {
        UpdateTlsServer server;
        QVERIFY2(server.error().isEmpty(), qPrintable(server.error()));
        const QByteArray bytes(400000, 'q');
        UpdateTlsServer::Answer trickle{200, bytes};
        // The answer stalls after 4096 of its 400000 bytes, so the download is certainly
        // unfinished when it is cancelled. The sample hash can stay, as verification is never
        // reached.
        trickle.stallAfter = 4096;
        server.answer(QStringLiteral("/files/KorviPharma-slow.zip"), trickle);
        WindowsUpdateInfo info = offer(true, true);
        info.downloadUrl = server.url(QStringLiteral("/files/KorviPharma-slow.zip"));
        info.sizeBytes = bytes.size();
        const QString folder = m_downloads.filePath(QStringLiteral("cancelled"));
        WindowsUpdateDialog dialog(info, factoryFor(&server, std::make_shared<TestInstaller>(folder)));
        // Gives the forced dialog a sign-out to offer; it may do nothing, since the button is only
        // looked at.
        dialog.setSignOut([] {});
        dialog.show();
        dialog.startUpdate();
        // Progress above zero means that bytes have arrived, about 0.01 if all 4096 are counted.
        QTRY_VERIFY(dialog.progress() > 0);
        const QString path = QDir(folder).filePath(QStringLiteral("KorviPharma-slow.zip"));
        // The partial file must be seen first, or its absence after the cancel would prove
        // nothing.
        QVERIFY(QFile::exists(path));
        auto *cancel = dialog.findChild<QPushButton *>(QStringLiteral("korvi-update-cancel"));
        QVERIFY(cancel->isVisible());
        QTest::mouseClick(cancel, Qt::LeftButton);
        // Stopping finishes through the event loop, so the note and the file are read only once
        // the dialog is idle.
        QTRY_VERIFY(!dialog.busy());
        QCOMPARE(dialog.note(), WindowsUpdateDialog::cancelledNote());
        QVERIFY(!QFile::exists(path));
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("korvi-update-start"))->isEnabled());
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("korvi-update-sign-out"))->isVisible());
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("korvi-update-quit"))->isVisible());
    }

    // An ordinary offer does not hold the window, leaving it ends its
    // download, and a second offer brings the first forward.
    void anOrdinaryOfferLeavesTheWindowFree()
    {
        UpdateTlsServer server;
        QVERIFY2(server.error().isEmpty(), qPrintable(server.error()));
        const QByteArray bytes(400000, 'w');
        UpdateTlsServer::Answer trickle{200, bytes};
        trickle.stallAfter = 4096;
        server.answer(QStringLiteral("/files/KorviPharma-later.zip"), trickle);
        WindowsUpdateInfo info = offer(false, true);
        info.downloadUrl = server.url(QStringLiteral("/files/KorviPharma-later.zip"));
        info.sizeBytes = bytes.size();
        const QString folder = m_downloads.filePath(QStringLiteral("later"));
        QWidget window;
        window.resize(1080, 680);
        window.show();
        const auto factory = factoryFor(&server, std::make_shared<TestInstaller>(folder));
        showWindowsUpdateDialog(&window, info, factory);
        // The second call must find the open dialog and not stack another one on the window.
        showWindowsUpdateDialog(&window, info, factory);
        QCOMPARE(window.findChildren<WindowsUpdateDialog *>().size(), 1);
        auto *dialog = window.findChild<WindowsUpdateDialog *>();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(!dialog->isModal());
        // Asks the whole application, so a modal widget other than this dialog would be caught
        // too.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        dialog->startUpdate();
        QTRY_VERIFY(dialog->progress() > 0);
        const QString path = QDir(folder).filePath(QStringLiteral("KorviPharma-later.zip"));
        QVERIFY(QFile::exists(path));
        auto *later = dialog->findChild<QPushButton *>(QStringLiteral("korvi-update-later"));
        QVERIFY(later->isEnabled());
        QPointer<WindowsUpdateDialog> guard(dialog);
        QTest::mouseClick(later, Qt::LeftButton);
        QTRY_VERIFY(!guard);
        // Polled separately from the dialog, as the file may go slightly later than the dialog
        // itself.
        QTRY_VERIFY(!QFile::exists(path));
    }
};

// Supplies main with an application object and runs the private slots as tests. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestWindowsUpdateDialog)
#include "tst_windows_update_dialog.moc"
