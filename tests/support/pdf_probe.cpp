/*
 * Each function writes the PDF bytes into a temporary folder of its own, runs command-line tools
 * on that copy through run(), and most parse what the tool prints. The folder goes away when the
 * function returns, so no path into it may be handed out. Exit codes are not looked at: a tool
 * that is absent or rejects the file shows up as empty or partial results, not as an error.
 */
#include "pdf_probe.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace korvi::test {

namespace {

// Warns when the program could not start, crashed or ran past two minutes, yet still returns
// whatever reached standard output. A non-zero exit code gives no warning.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        qWarning("%s did not finish", qPrintable(program));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The file is closed when this returns, so the tool started next sees all the bytes. The name is
// fixed, so a folder holds one document at a time.
QString saved(const QTemporaryDir &dir, const QByteArray &pdf)
{
    const QString path = dir.filePath(QStringLiteral("document.pdf"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(pdf);
    return path;
}

} // namespace

PdfInfo pdfInfo(const QByteArray &pdf)
{
    QTemporaryDir dir;
    const QString path = saved(dir, pdf);
    PdfInfo info;
    // Asking for a page range makes pdfinfo print one numbered size line per page, which is the
    // form pageSize matches; the high last page covers the whole document.
    const QString text =
        run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                        QStringLiteral("100000"), path});
    static const QRegularExpression pageSize(
        QStringLiteral("^Page\\s+\\d+\\s+size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    static const QRegularExpression field(QStringLiteral("^([A-Za-z ]+):\\s*(.*)$"));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const auto size = pageSize.match(line);
        if (size.hasMatch()) {
            // "Page    1 size:  595.28 x 841.89 pts" becomes QSizeF(595.28, 841.89).
            info.pageSizes.append(QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble()));
            continue;
        }
        const auto entry = field.match(line);
        if (entry.hasMatch())
            info.fields.insert(entry.captured(1).trimmed(), entry.captured(2).trimmed());
    }
    // Stays 0 when pdfinfo printed no page count, for example because it failed.
    info.pages = info.fields.value(QStringLiteral("Pages")).toInt();
    return info;
}

QStringList embeddedFonts(const QByteArray &pdf)
{
    QTemporaryDir dir;
    const QString text = run(QStringLiteral("pdffonts"), {saved(dir, pdf)});
    QStringList fonts;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The first two lines are the table's heading and its rule of dashes.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        // Counting from the end is needed because a type can hold spaces: "ABCDEF+Sans CID
        // TrueType Identity-H yes yes yes 12 0" has nine columns, and index 4 is "emb".
        const QStringList columns = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // name type [encoding...] emb sub uni object id: "emb" is the fifth
        // column from the end.
        if (columns.size() < 6 || columns[columns.size() - 5] != QStringLiteral("yes"))
            continue;
        QString name = columns.first();
        // A subset prefix is six letters and a plus, so "ABCDEF+Sans" gives "Sans"; a plus
        // anywhere else belongs to the name.
        const qsizetype plus = name.indexOf(QLatin1Char('+'));
        if (plus == 6)
            name = name.mid(plus + 1);
        fonts.append(name);
    }
    return fonts;
}

QString pdfText(const QByteArray &pdf, int first, int last, bool layout)
{
    QTemporaryDir dir;
    QStringList arguments;
    if (layout)
        arguments << QStringLiteral("-layout");
    arguments << QStringLiteral("-enc") << QStringLiteral("UTF-8") << QStringLiteral("-f")
              << QString::number(first);
    if (last > 0)
        arguments << QStringLiteral("-l") << QString::number(last);
    // The closing "-" sends the text to standard output, where run() reads it; otherwise pdftotext
    // would write a file.
    arguments << saved(dir, pdf) << QStringLiteral("-");
    QString text = run(QStringLiteral("pdftotext"), arguments).normalized(QString::NormalizationForm_KC);
    static const QRegularExpression marks(QStringLiteral("[\\x{202A}-\\x{202E}]"));
    return text.remove(marks);
}

QString pdfCopiedText(const QByteArray &pdf)
{
    QTemporaryDir dir;
    QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                     saved(dir, pdf), QStringLiteral("-")});
    static const QRegularExpression marks(QStringLiteral("[\\x{202A}-\\x{202E}]"));
    return text.remove(marks);
}

QList<QStringList> barcodesByPage(const QByteArray &pdf, int dpi)
{
    QTemporaryDir dir;
    const QString path = saved(dir, pdf);
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), path,
                                     dir.filePath(QStringLiteral("page"))});
    QStringList pages = QDir(dir.path()).entryList({QStringLiteral("page-*.png")}, QDir::Files, QDir::Name);
    // pdftoppm pads the numbers to the width of the last one, so the names sort.
    QList<QStringList> codes;
    for (const QString &page : pages) {
        const QString text = run(QStringLiteral("zbarimg"),
                                 {QStringLiteral("-q"), QStringLiteral("--raw"), dir.filePath(page)});
        // A page without a readable code still adds an empty list, so index 0 remains page 1.
        codes.append(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    }
    return codes;
}

void savePdfPages(const QByteArray &pdf, const QString &name, int dpi)
{
    const QString folder = qEnvironmentVariable("KORVI_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QFile copy(QDir(folder).filePath(name + QStringLiteral(".pdf")));
    if (copy.open(QIODevice::WriteOnly))
        copy.write(pdf);
    QTemporaryDir dir;
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                     saved(dir, pdf), QDir(folder).filePath(name)});
}

} // namespace korvi::test
