/*
 * Checks the bytes MultipartForm produces by taking them apart again with a small parser. One test
 * compares the escaping of header parameters directly, and the other encodes a whole form and
 * compares each part's headers and content after parse() has split the body.
 */
#include "app/services/transport/multipart_form.h"

#include <QTest>

using korvi::services::MultipartForm;

namespace {

// Header lines are stored without their line ends, while the content is kept byte for byte.
struct Part
{
    QList<QByteArray> headers;
    QByteArray content;
};

// Splits a body the way a server does: by the boundary of its content type,
// headers up to the first empty line.
QList<Part> parse(const MultipartForm::Encoded &encoded)
{
    // Everything after the marker is taken as the boundary, so it must be the last parameter and
    // unquoted.
    const QByteArray marker = QByteArrayLiteral("boundary=");
    const QByteArray boundary =
        "--" + encoded.contentType.mid(encoded.contentType.indexOf(marker) + marker.size());
    QList<Part> parts;
    QByteArray rest = encoded.body;
    const QByteArray opening = boundary + "\r\n";
    const QByteArray closing = boundary + "--\r\n";
    const QByteArray separator = "\r\n" + boundary + "\r\n";
    // A badly framed body gives no parts, which the caller's size comparison reports before it
    // indexes any.
    if (!rest.startsWith(opening) || !rest.endsWith(closing)) {
        return parts;
    }
    rest = rest.mid(boundary.size() + 2);
    // Removes the boundary, two dashes and CRLF, but leaves the CRLF that precedes the closing
    // boundary.
    rest.chop(boundary.size() + 4);
    qsizetype from = 0;
    while (from < rest.size()) {
        qsizetype end = rest.indexOf(separator, from);
        const bool last = end < 0;
        // The last part has no separator after it, so the leftover CRLF is cut off here by the 2.
        const QByteArray chunk = last ? rest.mid(from, rest.size() - from - 2) : rest.mid(from, end - from);
        const qsizetype blank = chunk.indexOf("\r\n\r\n");
        parts.append(Part{chunk.left(blank).split('\n'), chunk.mid(blank + 4)});
        for (QByteArray &header : parts.last().headers) {
            header = header.trimmed();
        }
        from = last ? rest.size() : end + boundary.size() + 4;
    }
    return parts;
}

} // namespace

// The multipart body of the receipt upload, built by the client itself.
class TestMultipartForm final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void escapesQuotedParameters_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("escaped");
        QTest::newRow("plain") << "receipt.pdf" << QByteArray("receipt.pdf");
        QTest::newRow("Arabic stays UTF-8") << "إيصال.pdf" << QString::fromUtf8("إيصال.pdf").toUtf8();
        QTest::newRow("quote") << "a\"b.pdf" << QByteArray("a%22b.pdf");
        // The C++ literal stands for a backslash followed by a quote, and each is percent-encoded
        // on its own.
        QTest::newRow("backslash") << "a\\\".pdf" << QByteArray("a%5C%22.pdf");
        QTest::newRow("line breaks") << "a\r\nb" << QByteArray("a%0D%0Ab");
        QTest::newRow("other controls") << QString::fromLatin1("a\tb\x01\x7f") << QByteArray("a%09b%01%7F");
    }

    void escapesQuotedParameters()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, escaped);
        QCOMPARE(MultipartForm::quotedParameter(value), escaped);
    }

    // A file name crafted to close the quotes and add a header of its own
    // stays inside its parameter.
    void fileNameCannotInjectHeaders()
    {
        MultipartForm form;
        form.addField(QStringLiteral("note"), QStringLiteral("وصلت كاملة"));
        // The file name's line breaks are encoded, but those in the content type are dropped,
        // which joins its two lines into one value. The content holds CRLF and dashes to show that
        // such bytes do not end the part.
        form.addFile(
            QStringLiteral("receipt"), QStringLiteral("x.pdf\"\r\nContent-Type: text/html\r\n\r\n<script>"),
            QByteArrayLiteral("application/pdf\r\nX-Evil: 1"), QByteArrayLiteral("%PDF-1.4\r\n--\r\n"));
        const MultipartForm::Encoded encoded = form.encode();
        QVERIFY(encoded.contentType.startsWith("multipart/form-data; boundary="));

        const QList<Part> parts = parse(encoded);
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0].headers, QList<QByteArray>{"Content-Disposition: form-data; name=\"note\""});
        QCOMPARE(parts[0].content, QStringLiteral("وصلت كاملة").toUtf8());
        QCOMPARE(parts[1].headers,
                 (QList<QByteArray>{"Content-Disposition: form-data; name=\"receipt\"; "
                                    "filename=\"x.pdf%22%0D%0AContent-Type: text/html%0D%0A%0D%0A<script>\"",
                                    "Content-Type: application/pdfX-Evil: 1"}));
        QCOMPARE(parts[1].content, QByteArrayLiteral("%PDF-1.4\r\n--\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestMultipartForm)
#include "tst_multipart_form.moc"
