/*
 * Draws a finished page layout on a paged device and, for a PDF, edits the bytes the writer
 * produced. The drawn file is collected in memory, passes through the Arabic text mending and then
 * gets its author and subject. Both later steps leave the existing bytes in place and append an
 * update whose trailer points back to the one before it. The layout has to be finished first,
 * since its page count drives the drawing.
 */
#include "pdf_output.h"

#include "pdf_text_map.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

namespace korvi::documents {

namespace {

// A PDF text string: UTF-16BE with its byte-order mark, as hexadecimal.
QByteArray pdfText(const QString &text)
{
    // The mark FEFF tells a reader the string is UTF-16; each unit then takes four digits, so "A"
    // gives <FEFF0041> and empty text <FEFF>.
    QByteArray bytes("<FEFF");
    for (QChar c : text)
        bytes += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return bytes + '>';
}

} // namespace

void paintPages(const PagedLayout &pages, QPagedPaintDevice &device)
{
    QPainter painter(&device);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const double scale = device.logicalDpiX() / 72.0;
    for (int i = 0; i < pages.pageCount(); ++i) {
        // The device starts with its first page open, so asking for one before page 0 would leave
        // a blank page in front.
        if (i > 0)
            device.newPage();
        // scale() multiplies the current transform, so without the restore the second page would
        // be scaled twice.
        painter.save();
        painter.scale(scale, scale);
        pages.paintPage(painter, i);
        painter.restore();
    }
    painter.end();
}

QByteArray writePdf(const PagedLayout &pages, const PdfInfo &info)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // One device unit is then one point, which makes the scale in paintPages 1.
        writer.setResolution(72);
        writer.setTitle(info.title);
        writer.setCreator(info.creator);
        writer.setPageLayout(
            QPageLayout(QPageSize(pages.pageSize(), QPageSize::Point, QString(), QPageSize::ExactMatch),
                        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        paintPages(pages, writer);
    }
    // Mending comes first because it reads only the newest cross-reference table; after
    // addInfoEntries that table lists just the information object, and no font would be found.
    return addInfoEntries(mendArabicTextMapping(bytes), info.author, info.subject);
}

QByteArray addInfoEntries(const QByteArray &pdf, const QString &author, const QString &subject)
{
    // The last trailer and the cross-reference offset after it.
    const qsizetype trailerAt = pdf.lastIndexOf("trailer");
    const qsizetype startAt = pdf.lastIndexOf("startxref");
    if (trailerAt < 0 || startAt < trailerAt)
        return pdf;
    const QString trailer = QString::fromLatin1(pdf.mid(trailerAt, startAt - trailerAt));
    const QString tail = QString::fromLatin1(pdf.mid(startAt));
    static const QRegularExpression sizeRx(QStringLiteral("/Size\\s+(\\d+)"));
    static const QRegularExpression rootRx(QStringLiteral("/Root\\s+(\\d+\\s+\\d+\\s+R)"));
    static const QRegularExpression infoRx(QStringLiteral("/Info\\s+(\\d+)\\s+(\\d+)\\s+R"));
    static const QRegularExpression idRx(QStringLiteral("/ID\\s*(\\[[^\\]]*\\])"));
    static const QRegularExpression startRx(QStringLiteral("startxref\\s+(\\d+)"));
    const auto size = sizeRx.match(trailer);
    const auto root = rootRx.match(trailer);
    const auto start = startRx.match(tail);
    if (!size.hasMatch() || !root.hasMatch() || !start.hasMatch())
        return pdf;
    // /Size is one above the highest object number, so it is the next free one: with /Size 42 the
    // new object is 42 and the new trailer says 43.
    const int objects = size.captured(1).toInt();

    // The writer's own entries (title, creator, producer, date) are kept.
    QByteArray entries;
    const auto info = infoRx.match(trailer);
    if (info.hasMatch()) {
        // At the start of a line: "1 0 obj" must not match the end of "41 0 obj".
        const QByteArray header =
            '\n' + info.captured(1).toLatin1() + ' ' + info.captured(2).toLatin1() + " obj";
        const qsizetype objectAt = pdf.lastIndexOf(header);
        const qsizetype open = objectAt < 0 ? -1 : pdf.indexOf("<<", objectAt);
        const qsizetype end = open < 0 ? -1 : pdf.indexOf("endobj", open);
        const qsizetype close = end < 0 ? -1 : pdf.lastIndexOf(">>", end);
        if (open >= 0 && close > open)
            entries = pdf.mid(open + 2, close - open - 2).trimmed();
    }
    // Old values are removed so that no key stands twice in the dictionary; in a literal string a
    // backslash takes the next character with it, so an escaped parenthesis does not end the
    // match.
    static const QRegularExpression ownRx(
        QStringLiteral("/(Author|Subject)\\s*(<[^>]*>|\\((?:[^)\\\\]|\\\\.)*\\))"));
    entries = QString::fromLatin1(entries).remove(ownRx).toLatin1();

    QByteArray out = pdf;
    if (!out.endsWith('\n'))
        out += '\n';
    const qsizetype objectOffset = out.size();
    out += QByteArray::number(objects) + " 0 obj\n<<\n" + entries + "\n/Author " + pdfText(author) +
           "\n/Subject " + pdfText(subject) + "\n>>\nendobj\n";
    const qsizetype xrefOffset = out.size();
    // A table entry is exactly 20 bytes, hence the zero padding and the space before the line end.
    out += "xref\n" + QByteArray::number(objects) + " 1\n" +
           QByteArray::number(objectOffset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<<\n/Size " + QByteArray::number(objects + 1) + "\n/Root " +
           root.captured(1).toLatin1() + "\n/Info " + QByteArray::number(objects) + " 0 R\n";
    const auto id = idRx.match(trailer);
    if (id.hasMatch())
        out += "/ID " + id.captured(1).toLatin1() + '\n';
    out += "/Prev " + start.captured(1).toLatin1() + "\n>>\nstartxref\n" + QByteArray::number(xrefOffset) +
           "\n%%EOF\n";
    return out;
}

} // namespace korvi::documents
