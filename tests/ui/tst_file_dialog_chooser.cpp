// The desktop's open-file dialog behind the file chooser: what it asks for,
// and that every way it can end gives exactly one answer.
#include "app/ui/file_dialog_chooser.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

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

private Q_SLOTS:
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
        QVERIFY(!answer.isFinished());
        dialog->reject();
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
