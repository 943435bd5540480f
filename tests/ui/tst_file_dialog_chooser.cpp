// The desktop's open-file dialog behind the file chooser: what it asks for,
// and that every way it can end gives exactly one answer.
#include "app/ui/file_dialog_chooser.h"
#include "app/ui/korvi_qt_translations.h"
#include "platform/standard_folders.h"
#include "tests/support/queued_work.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using korvi::platform::FileChooserRequest;
using korvi::ui::FileDialogChooser;

namespace {

const FileChooserRequest kRequest{
    .title = QStringLiteral("Select catalog import file"),
    .filters = {QStringLiteral("CSV or Excel (*.csv *.xlsx *.CSV *.XLSX)"),
                QStringLiteral("CSV (*.csv *.CSV)")},
};

QFileDialog *openDialog(QWidget &window)
{
    const auto dialogs = window.findChildren<QFileDialog *>();
    return dialogs.size() == 1 ? dialogs.first() : nullptr;
}

} // namespace

class TestFileDialogChooser : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        // A home of its own: the dialog makes the documents folder there.
        QVERIFY(m_home.isValid());
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".config"))));
    }

    void asksForOneExistingFile()
    {
        QWidget window;
        FileDialogChooser chooser(&window);
        QFuture<std::optional<QString>> answer = chooser.chooseExistingFile(kRequest);

        QFileDialog *dialog = openDialog(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), kRequest.title);
        QCOMPARE(dialog->nameFilters(), kRequest.filters);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        // The date column of Qt's own detail view (no system dialog here)
        // is not cut.
        const auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        QVERIFY(details);
        QCOMPARE(details->header()->sectionResizeMode(3), QHeaderView::ResizeToContents);
        // The user's documents, not the folder the process started in.
        QCOMPARE(QDir(dialog->directory()).canonicalPath(),
                 QDir(m_home.filePath(QStringLiteral("Documents"))).canonicalPath());
        QVERIFY(!answer.isFinished());
        dialog->reject();
    }

    // With Qt's Arabic catalogue installed, Qt's own dialogs read Arabic.
    void qtDialogsSpeakArabic()
    {
        QVERIFY2(korvi::ui::installQtArabicTranslations(*QCoreApplication::instance()),
                 qPrintable(korvi::ui::qtTranslationFolders().join(QStringLiteral(", "))));
        const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
        QVERIFY(lookIn != QStringLiteral("Look in:"));
        QVERIFY(lookIn.contains(QChar(0x0627)) || lookIn.contains(QChar(0x0644)));
        QVERIFY(QCoreApplication::translate("QPrintDialog", "Print") != QStringLiteral("Print"));
    }

    // The program installs the catalogue after its window exists, and the
    // unlock prompt opens before the event loop first turns: the window's
    // language change must not bring back Qt's own "OK" and "Cancel" over
    // the words the prompt set.
    void dialogOpenedAfterInstallKeepsItsButtonWords()
    {
        QWidget window;
        QVERIFY(korvi::ui::installQtArabicTranslations(*QCoreApplication::instance()));
        auto *prompt = new QInputDialog(&window);
        prompt->setAttribute(Qt::WA_DeleteOnClose);
        prompt->setTextEchoMode(QLineEdit::Password);
        prompt->setOkButtonText(QStringLiteral("تأكيد"));
        prompt->setCancelButtonText(QStringLiteral("إلغاء"));
        prompt->open();
        QVERIFY(korvi::test::queuedWorkRan());
        const auto *buttons = prompt->findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("تأكيد"));
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("إلغاء"));
        prompt->reject();
    }

    void choiceIsTheAnswer()
    {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("STOCK.CSV"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QWidget window;
        FileDialogChooser chooser(&window);
        QFuture<std::optional<QString>> answer = chooser.chooseExistingFile(kRequest);

        QFileDialog *dialog = openDialog(window);
        QVERIFY(dialog);
        dialog->selectFile(path);
        // accept() is protected in QFileDialog; it is the dialog's own accept that runs.
        static_cast<QDialog *>(dialog)->accept();

        QVERIFY(answer.isFinished());
        QCOMPARE(answer.result(), std::optional<QString>(path));
    }

    void cancelIsNoAnswer()
    {
        QWidget window;
        FileDialogChooser chooser(&window);
        QFuture<std::optional<QString>> answer = chooser.chooseExistingFile(kRequest);

        openDialog(window)->reject();

        QVERIFY(answer.isFinished());
        QCOMPARE(answer.resultCount(), 1);
        QCOMPARE(answer.result(), std::optional<QString>());
    }

    void windowClosedUnderTheDialogIsNoAnswer()
    {
        auto window = std::make_unique<QWidget>();
        FileDialogChooser chooser(window.get());
        QFuture<std::optional<QString>> answer = chooser.chooseExistingFile(kRequest);

        window.reset();

        QVERIFY(answer.isFinished());
        QCOMPARE(answer.resultCount(), 1);
        QCOMPARE(answer.result(), std::optional<QString>());
    }
};

QTEST_MAIN(TestFileDialogChooser)
#include "tst_file_dialog_chooser.moc"
