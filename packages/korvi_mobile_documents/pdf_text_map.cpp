/*
 * Corrects how the Arabic text of a PDF reads when it is copied or searched, without changing how
 * it looks. For the composite fonts in the file it decodes the glyph-to-text map and turns
 * presentation forms back into letters. For the bundled Arabic faces it also compares the glyph
 * shapes of the embedded subset with those of the font file, which names lam-alef glyphs the map
 * lacks, and gives zero-width alefs and marks a small negative width. Changed objects are gathered
 * by number and appended in one update. What the bundled fonts contribute is worked out once and
 * shared by later calls.
 */
#include "pdf_text_map.h"

#include "print_fonts.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QMap>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>

#include <array>
#include <cmath>
#include <optional>

namespace korvi::documents {

namespace {

// ---------------------------------------------------------------- TrueType

quint16 u16(const QByteArray &bytes, qsizetype at)
{
    // A read outside the data gives 0, so the table parsers can follow an offset from a damaged
    // font and reject the result by its zero values.
    if (at < 0 || at + 2 > bytes.size())
        return 0;
    return quint16((uchar(bytes[at]) << 8) | uchar(bytes[at + 1]));
}

// Glyph boxes need the sign, since they reach below the baseline and left of the origin: 0xFFFE is
// -2.
qint16 s16(const QByteArray &bytes, qsizetype at)
{
    return qint16(u16(bytes, at));
}

quint32 u32(const QByteArray &bytes, qsizetype at)
{
    return (quint32(u16(bytes, at)) << 16) | u16(bytes, at + 2);
}

// What identifies a glyph well enough across Qt's subsetting, which
// rebuilds every outline: its advance and the box of its points, in units
// of the font's em.
struct GlyphShape
{
    int advance = 0;
    // The smallest x and y, then the largest x and y; unset for a glyph without an outline, such
    // as a space.
    std::optional<std::array<int, 4>> box;
};

struct FontShapes
{
    int unitsPerEm = 0;
    QList<GlyphShape> glyphs;
};

// Walks the font's table directory, which starts after a 12-byte header and has 16 bytes for a
// table: tag, checksum, offset and length. The result is empty both when the tag is absent and
// when the table would run past the end of the font, so callers test for emptiness or size.
QByteArray tableOf(const QByteArray &font, const char *tag)
{
    const int count = u16(font, 4);
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = 12 + 16 * qsizetype(i);
        if (font.mid(entry, 4) == QByteArray(tag, 4)) {
            const quint32 offset = u32(font, entry + 8);
            const quint32 length = u32(font, entry + 12);
            if (qsizetype(offset) + qsizetype(length) > font.size())
                return {};
            return font.mid(offset, length);
        }
    }
    return {};
}

// Takes advances and boxes straight from the tables without decoding outlines. The glyf table may
// be missing, in which case no glyph has a box; the other four are required, and nullopt is
// returned without them.
std::optional<FontShapes> shapesOf(const QByteArray &font)
{
    const QByteArray head = tableOf(font, "head");
    const QByteArray hhea = tableOf(font, "hhea");
    const QByteArray hmtx = tableOf(font, "hmtx");
    const QByteArray loca = tableOf(font, "loca");
    const QByteArray glyf = tableOf(font, "glyf");
    if (head.size() < 54 || hhea.size() < 36 || hmtx.isEmpty() || loca.isEmpty())
        return std::nullopt;
    FontShapes shapes;
    shapes.unitsPerEm = u16(head, 18);
    const bool longOffsets = s16(head, 50) != 0;
    const int metrics = u16(hhea, 34);
    // The loca table has one offset more than there are glyphs, so that the last glyph has an end
    // too: 202 bytes of short offsets are 101 entries and 100 glyphs.
    const qsizetype glyphs = (longOffsets ? loca.size() / 4 : loca.size() / 2) - 1;
    if (shapes.unitsPerEm <= 0 || metrics <= 0 || glyphs <= 0)
        return std::nullopt;
    // Short offsets are stored halved, so they are doubled here to give bytes.
    const auto offset = [&](qsizetype g) -> qsizetype {
        return longOffsets ? qsizetype(u32(loca, 4 * g)) : 2 * qsizetype(u16(loca, 2 * g));
    };
    for (qsizetype g = 0; g < glyphs; ++g) {
        GlyphShape shape;
        // Glyphs beyond the last metric share its advance: with 3 metrics, glyph 10 reads entry 2.
        // An entry has 4 bytes, the advance and the left bearing.
        shape.advance = u16(hmtx, 4 * std::min<qsizetype>(g, metrics - 1));
        const qsizetype from = offset(g);
        // Equal offsets mean a glyph without an outline. Otherwise its data opens with a 10-byte
        // header, the contour count followed by the four box values, and all of it must lie inside
        // the table.
        if (offset(g + 1) > from && from + 10 <= glyf.size())
            shape.box = std::array<int, 4>{s16(glyf, from + 2), s16(glyf, from + 4), s16(glyf, from + 6),
                                           s16(glyf, from + 8)};
        shapes.glyphs.append(shape);
    }
    return shapes;
}

// Whether two glyphs, each in its own font's units, have the same shape.
bool sameShape(const GlyphShape &a, int aEm, const GlyphShape &b, int bEm)
{
    // Three units of a 2048 em: rounding on either side, never a glyph's
    // real difference.
    const double tolerance = 3.0 / 2048;
    // Both values are divided by their own em, so fonts of different units can be compared: 500 of
    // 1000 and 1024 of 2048 are both 0.5, and 1027 of 2048 is just within the tolerance.
    const auto near = [&](int x, int y) { return std::abs(double(x) / aEm - double(y) / bEm) <= tolerance; };
    if (!near(a.advance, b.advance) || a.box.has_value() != b.box.has_value())
        return false;
    if (!a.box)
        return true;
    for (int i = 0; i < 4; ++i) {
        if (!near((*a.box)[i], (*b.box)[i]))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- Lam-alef

// The glyphs shaping gives one lam-alef in the bundled font: the lam's
// body and the alef drawn over it, or one glyph for both.
struct LamAlef
{
    QString text;
    // Unset when one glyph draws both letters; `alef` then holds that glyph.
    std::optional<quint32> body;
    quint32 alef = 0;
};

// Lets Qt shape each lam-alef and records the glyph numbers that come out. They index the bundled
// font file, not a PDF's subset, so they can only be used together with the shapes read from the
// same bytes. Four alefs in two positions give at most eight entries; a combination that shapes to
// some other number of glyphs is left out.
QList<LamAlef> lamAlefsOf(const QByteArray &fontBytes, bool bold)
{
    const QByteArray head = tableOf(fontBytes, "head");
    QFont font;
    font.setFamilies({arabicPrintFamily()});
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setPixelSize(100);
    font.setHintingPreference(QFont::PreferNoHinting);
    QList<LamAlef> found;
    const QString lam(QChar(0x0644));
    // The plain alef, then alef with hamza above, with hamza below and with madda.
    for (const char16_t alef : {u'\u0627', u'\u0623', u'\u0625', u'\u0622'}) {
        // Alone and after a joining letter: each has glyphs of its own.
        for (const QString &before : {QString(), QStringLiteral("\u0628")}) {
            QTextLayout layout(before + lam + QChar(alef), font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            // The bundled file itself, not a fallback face.
            if (runs.size() != 1 || runs.first().rawFont().fontTable("head") != head)
                continue;
            // The letter put in front is there only to make the lam join; its glyph is taken off
            // so that just those of the lam-alef are counted.
            QList<quint32> glyphs = runs.first().glyphIndexes();
            if (!before.isEmpty() && !glyphs.isEmpty())
                glyphs.removeFirst();
            LamAlef pair;
            pair.text = lam + QChar(alef);
            if (glyphs.size() == 2) {
                pair.body = glyphs[0];
                pair.alef = glyphs[1];
            } else if (glyphs.size() == 1) {
                pair.alef = glyphs[0];
            } else {
                continue;
            }
            found.append(pair);
        }
    }
    return found;
}

// What one bundled Arabic font contributes: its shapes and its lam-alefs.
struct ArabicFont
{
    FontShapes shapes;
    QList<LamAlef> lamAlefs;
};

// Built on the first call and kept for the life of the process, since reading and shaping the
// fonts for each document would repeat the same work. A file that cannot be opened or parsed is
// skipped, and text in that face then gets no lam-alef repair.
const QHash<QString, ArabicFont> &arabicFonts()
{
    static const QHash<QString, ArabicFont> fonts = [] {
        QHash<QString, ArabicFont> loaded;
        // Registration comes before the loop because lamAlefsOf asks for the font by its family
        // name.
        registerPrintFonts();
        for (const QString &path : bundledPrintFontFiles()) {
            const QString name = QFileInfo(path).completeBaseName();
            if (!name.startsWith(QStringLiteral("NotoNaskhArabic")))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            std::optional<FontShapes> shapes = shapesOf(bytes);
            if (!shapes)
                continue;
            // The key is the file name without its extension, and it has to equal the font name
            // the PDF gives after its subset prefix, since that is how the font is looked up.
            loaded.insert(name, {*shapes, lamAlefsOf(bytes, name.endsWith(QStringLiteral("-Bold")))});
        }
        return loaded;
    }();
    return fonts;
}

// ---------------------------------------------------------------- PDF

// The objects of a file as its writer left it: one cross-reference table.
class PdfFile
{
public:
    // Reads the one table that the last startxref points to and does not follow /Prev, so objects
    // listed only in an earlier table stay unknown. When the table cannot be found the object list
    // remains empty, and the document then passes through unchanged.
    explicit PdfFile(const QByteArray &pdf)
        : m_pdf(pdf)
    {
        const qsizetype start = pdf.lastIndexOf("startxref");
        if (start < 0)
            return;
        bool ok = false;
        const qsizetype table =
            pdf.mid(start + 9, 24).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
        if (!ok || table < 0 || !pdf.mid(table, 4).startsWith("xref"))
            return;
        const QList<QByteArray> lines = pdf.mid(table, pdf.indexOf("trailer", table) - table).split('\n');
        int next = -1;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            // Two fields open a section with its first object number and a count; three are an
            // entry with offset, generation and state. After "0 3" the next entries belong to
            // objects 0, 1 and 2.
            if (fields.size() == 2) {
                next = fields[0].toInt();
            } else if (fields.size() == 3 && next >= 0) {
                if (fields[2] == "n")
                    m_offsets.insert(next, fields[0].toLongLong());
                // Free entries are not stored but still use up a number, so the count moves on for
                // them as well.
                ++next;
            }
        }
    }

    QList<int> objects() const { return m_offsets.keys(); }

    // The object's dictionary (from "<<" to its ">>"), empty when it has none.
    QByteArray dictionary(int number) const
    {
        const qsizetype at = bodyOf(number);
        if (at < 0)
            return {};
        const qsizetype open = m_pdf.indexOf("<<", at);
        const qsizetype end = m_pdf.indexOf("endobj", at);
        // A "<<" past this object's endobj belongs to a later object; this happens for an object
        // that is only a number, such as a stream's length.
        if (open < 0 || (end >= 0 && open > end))
            return {};
        int depth = 0;
        for (qsizetype i = open; i + 1 < m_pdf.size(); ++i) {
            if (m_pdf[i] == '<' && m_pdf[i + 1] == '<') {
                ++depth;
                // Both characters of the pair are consumed, so ">>>>" closes two levels; stepping
                // by one would see three pairs in it and end the dictionary too early.
                ++i;
            } else if (m_pdf[i] == '>' && m_pdf[i + 1] == '>') {
                --depth;
                ++i;
                if (depth == 0)
                    return m_pdf.mid(open, i + 1 - open);
            }
        }
        return {};
    }

    // The bytes of the object's stream as stored (still filtered).
    QByteArray stream(int number) const
    {
        const QByteArray dict = dictionary(number);
        const qsizetype at = bodyOf(number);
        if (dict.isEmpty())
            return {};
        qsizetype data = m_pdf.indexOf(dict, at) + dict.size();
        while (data < m_pdf.size() && QByteArrayView(" \r\n").contains(m_pdf[data]))
            ++data;
        if (!m_pdf.mid(data, 6).startsWith("stream"))
            return {};
        data += 6;
        // Just one line end after the keyword is skipped, since any further byte already belongs
        // to the data.
        if (m_pdf.mid(data, 2) == "\r\n")
            data += 2;
        else if (data < m_pdf.size() && m_pdf[data] == '\n')
            ++data;
        static const QRegularExpression directRx(QStringLiteral("/Length\\s+(\\d+)(?!\\s+\\d+\\s+R)"));
        static const QRegularExpression indirectRx(QStringLiteral("/Length\\s+(\\d+)\\s+0\\s+R"));
        const QString text = QString::fromLatin1(dict);
        qsizetype length = -1;
        // The reference form is tried first, because the direct pattern could take part of its
        // digits for a length. "/Length 15 0 R" names object 15, whose body is the number itself.
        if (const auto ref = indirectRx.match(text); ref.hasMatch()) {
            const qsizetype value = bodyOf(ref.captured(1).toInt());
            if (value >= 0)
                length = m_pdf.mid(value, 32).simplified().split(' ').value(0).toLongLong();
        } else if (const auto direct = directRx.match(text); direct.hasMatch()) {
            length = direct.captured(1).toLongLong();
        }
        // A length that is missing or runs past the file gives an empty stream rather than a
        // shortened one.
        if (length < 0 || data + length > m_pdf.size())
            return {};
        return m_pdf.mid(data, length);
    }

private:
    // Just past "n 0 obj".
    qsizetype bodyOf(int number) const
    {
        const auto found = m_offsets.constFind(number);
        if (found == m_offsets.cend())
            return -1;
        const qsizetype at = m_pdf.indexOf("obj", *found);
        return at < 0 ? -1 : at + 3;
    }

    // A reference, not a copy: the bytes given to the constructor must outlive this object.
    const QByteArray &m_pdf;
    QHash<int, qsizetype> m_offsets;
};

// The optional bracket lets the same pattern read an array such as "/DescendantFonts [7 0 R]", of
// which the first entry is taken. The result is -1 when the key is absent or is not a reference of
// generation 0.
int referenceIn(const QByteArray &dictionary, const QString &key)
{
    const QRegularExpression rx(QStringLiteral("/%1\\s*\\[?\\s*(\\d+)\\s+0\\s+R").arg(key));
    const auto match = rx.match(QString::fromLatin1(dictionary));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QByteArray inflate(const QByteArray &data, qsizetype expected)
{
    // qUncompress reads zlib data after a 4-byte big-endian size.
    const quint32 size = quint32(std::clamp<qsizetype>(expected, 1, 64 * 1024 * 1024));
    QByteArray framed;
    framed.append(char(size >> 24)).append(char(size >> 16)).append(char(size >> 8)).append(char(size));
    framed.append(data);
    return qUncompress(framed);
}

// Four digits make one UTF-16 unit, so "06440627" reads as lam and alef; an incomplete unit at the
// end is dropped.
QString textOfHex(const QByteArray &hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(char16_t((uchar(bytes[i]) << 8) | uchar(bytes[i + 1]))));
    return text;
}

QByteArray hexOfText(const QString &text)
{
    QByteArray hex;
    for (const QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex;
}

// The glyph-to-text entries of a ToUnicode map (bfchar and bfrange).
QMap<int, QString> readToUnicode(const QByteArray &cmap)
{
    // Scans for the few tokens that matter instead of interpreting the map's PostScript. Strings
    // outside a bfchar or bfrange section, such as the code space limits, are ignored because
    // `part` is none there.
    QMap<int, QString> map;
    static const QRegularExpression tokenRx(QStringLiteral("<([0-9A-Fa-f]*)>|\\[|\\]|beginbfchar|"
                                                           "endbfchar|beginbfrange|endbfrange"));
    enum class Part { none, chars, ranges } part = Part::none;
    QList<QByteArray> pending;
    bool inArray = false;
    QList<QString> array;
    auto it = tokenRx.globalMatch(QString::fromLatin1(cmap));
    while (it.hasNext()) {
        const auto token = it.next();
        const QString word = token.captured(0);
        if (word == QStringLiteral("beginbfchar")) {
            part = Part::chars;
            pending.clear();
        } else if (word == QStringLiteral("beginbfrange")) {
            part = Part::ranges;
            pending.clear();
        } else if (word.startsWith(QStringLiteral("end"))) {
            part = Part::none;
        } else if (word == QStringLiteral("[")) {
            inArray = true;
            array.clear();
        } else if (word == QStringLiteral("]")) {
            inArray = false;
            // The array form lists one text for each glyph, counted up from the first; the range's
            // last number is not consulted.
            if (part == Part::ranges && pending.size() == 2) {
                const int first = pending[0].toInt(nullptr, 16);
                for (qsizetype i = 0; i < array.size(); ++i)
                    map.insert(first + int(i), array[i]);
            }
            pending.clear();
        } else if (inArray) {
            // Tested before the section kind, so that strings inside an array are not counted as
            // the third value of a range.
            array.append(textOfHex(token.captured(1).toLatin1()));
        } else if (part == Part::chars) {
            pending.append(token.captured(1).toLatin1());
            if (pending.size() == 2) {
                map.insert(pending[0].toInt(nullptr, 16), textOfHex(pending[1]));
                pending.clear();
            }
        } else if (part == Part::ranges) {
            pending.append(token.captured(1).toLatin1());
            if (pending.size() == 3) {
                const int first = pending[0].toInt(nullptr, 16);
                const int last = pending[1].toInt(nullptr, 16);
                QString text = textOfHex(pending[2]);
                // In the plain form the last unit of the text goes up with the glyph: <0010>
                // <0012> <0041> maps 0x10 to A, 0x11 to B and 0x12 to C. An empty text ends the
                // loop, as it has no last unit to raise.
                for (int g = first; g <= last && !text.isEmpty(); ++g) {
                    map.insert(g, text);
                    text[text.size() - 1] = QChar(char16_t(text.back().unicode() + 1));
                }
                pending.clear();
            }
        }
    }
    return map;
}

QByteArray writeToUnicode(const QMap<int, QString> &map)
{
    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    QList<int> glyphs = map.keys();
    // A bfchar section may hold at most 100 entries, so 250 glyphs go out as 100, 100 and 50.
    for (qsizetype from = 0; from < glyphs.size(); from += 100) {
        const qsizetype count = std::min<qsizetype>(100, glyphs.size() - from);
        cmap += QByteArray::number(count) + " beginbfchar\n";
        for (qsizetype i = from; i < from + count; ++i)
            cmap += '<' + QByteArray::number(glyphs[i], 16).rightJustified(4, '0').toUpper() + "> <" +
                    hexOfText(map.value(glyphs[i])) + ">\n";
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

// A /W array: "c [w1 w2 ...]" and "first last w".
QMap<int, int> readWidths(const QByteArray &dictionary, qsizetype *from, qsizetype *to)
{
    // `from` and `to` receive the span of the array, from its key to just past the closing
    // bracket, so the caller can put a new one in its place. They are left untouched when there is
    // no array, and the caller relies on that by starting them at -1.
    QMap<int, int> widths;
    const qsizetype key = dictionary.indexOf("/W");
    const qsizetype open = key < 0 ? -1 : dictionary.indexOf('[', key);
    if (open < 0)
        return widths;
    QList<QByteArray> tokens;
    int depth = 0;
    QByteArray number;
    qsizetype i = open;
    for (; i < dictionary.size(); ++i) {
        const char c = dictionary[i];
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
            number += c;
            continue;
        }
        if (!number.isEmpty())
            tokens.append(number);
        number.clear();
        if (c == '[') {
            ++depth;
            // The outer bracket is not stored as a token; only an inner one matters, as it marks a
            // list of single widths.
            if (depth > 1)
                tokens.append("[");
        } else if (c == ']') {
            --depth;
            if (depth == 0)
                break;
            tokens.append("]");
        }
    }
    *from = key;
    *to = i + 1;
    // "5 [600 700] 9 11 500" gives glyph 5 the width 600, glyph 6 the width 700 and glyphs 9 to 11
    // the width 500. A cut-off group at the end stops the loop.
    for (qsizetype t = 0; t < tokens.size();) {
        const int first = tokens[t].toInt();
        if (t + 1 < tokens.size() && tokens[t + 1] == "[") {
            t += 2;
            for (int g = first; t < tokens.size() && tokens[t] != "]"; ++t, ++g)
                widths.insert(g, qRound(tokens[t].toDouble()));
            ++t;
        } else if (t + 2 < tokens.size()) {
            const int last = tokens[t + 1].toInt();
            for (int g = first; g <= last; ++g)
                widths.insert(g, qRound(tokens[t + 2].toDouble()));
            t += 3;
        } else {
            break;
        }
    }
    return widths;
}

QByteArray writeWidths(const QMap<int, int> &widths)
{
    // Neighbouring glyphs share one list, and a gap in the numbers starts a new one: widths for 5,
    // 6 and 9 are written as a list from 5 and a list from 9. A `next` of -1 means that no list is
    // open yet.
    QByteArray w = "/W [";
    int next = -1;
    for (auto it = widths.cbegin(); it != widths.cend(); ++it) {
        if (it.key() != next) {
            if (next >= 0)
                w += "]\n";
            w += QByteArray::number(it.key()) + " [";
        }
        w += QByteArray::number(it.value()) + ' ';
        next = it.key() + 1;
    }
    if (next >= 0)
        w += ']';
    return w + ']';
}

// Widths given to glyphs that have none, in thousandths of the em: the box
// reaches left of where the glyph stands, so a reader that orders by boxes
// reads it after the letter it stands on, yet not past the next word. The
// alef of a lam-alef stands at the start of the lam's body; tanween stands
// on a word's last alef; other marks over letters anywhere in a word.
constexpr int alefWidth = -100;

int markWidthOf(char16_t mark)
{
    return mark == 0x064B ? -150 : -200;
}

bool isArabicMark(char16_t c)
{
    return (c >= 0x064B && c <= 0x065F) || c == 0x0670;
}

bool isPresentationForm(char16_t c)
{
    return (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// The file with `objects` (number to "<< ... >>" with its stream, if any)
// replacing the writer's own, as an incremental update.
QByteArray appendUpdate(const QByteArray &pdf, const QMap<int, QByteArray> &objects)
{
    const qsizetype trailerAt = pdf.lastIndexOf("trailer");
    const qsizetype startAt = pdf.lastIndexOf("startxref");
    if (objects.isEmpty() || trailerAt < 0 || startAt < trailerAt)
        return pdf;
    // The objects are replaced under their old numbers, so the old /Size still holds and is copied
    // with the root, information and identifier entries.
    const QString trailer = QString::fromLatin1(pdf.mid(trailerAt, startAt - trailerAt));
    static const QRegularExpression keepRx(QStringLiteral(
        "/(Size\\s+\\d+|Root\\s+\\d+\\s+\\d+\\s+R|Info\\s+\\d+\\s+\\d+\\s+R|ID\\s*\\[[^\\]]*\\])"));
    static const QRegularExpression startRx(QStringLiteral("startxref\\s+(\\d+)"));
    const auto start = startRx.match(QString::fromLatin1(pdf.mid(startAt)));
    if (!start.hasMatch())
        return pdf;
    QByteArray out = pdf;
    if (!out.endsWith('\n'))
        out += '\n';
    QMap<int, qsizetype> offsets;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        // The offset is noted before the object is appended, so it points at the first digit of
        // the object's number.
        offsets.insert(it.key(), out.size());
        out += QByteArray::number(it.key()) + " 0 obj\n" + it.value() + "\nendobj\n";
    }
    const qsizetype xrefAt = out.size();
    out += "xref\n";
    // Each object gets a section of its own with a count of 1, because the replaced numbers need
    // not follow one another.
    for (auto it = offsets.cbegin(); it != offsets.cend(); ++it)
        out += QByteArray::number(it.key()) + " 1\n" +
               QByteArray::number(it.value()).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<<\n";
    auto kept = keepRx.globalMatch(trailer);
    while (kept.hasNext())
        out += '/' + kept.next().captured(1).toLatin1() + '\n';
    // The link to the former table is how a reader still finds the objects that were not replaced.
    out += "/Prev " + start.captured(1).toLatin1() + "\n>>\nstartxref\n" + QByteArray::number(xrefAt) +
           "\n%%EOF\n";
    return out;
}

} // namespace

// Expects the file as the writer left it, before any other update, because only its newest
// cross-reference table is read. A font whose parts cannot be found or read is skipped on its own,
// and when nothing changes the input is returned as it is.
QByteArray mendArabicTextMapping(const QByteArray &pdf)
{
    const QHash<QString, ArabicFont> &fonts = arabicFonts();
    const PdfFile file(pdf);
    QMap<int, QByteArray> replaced;
    // The subset prefix of six capitals and a plus sign is dropped, so
    // "ABCDEF+NotoNaskhArabic-Bold" is looked up as the plain file name.
    static const QRegularExpression baseFontRx(
        QStringLiteral("/BaseFont\\s*/(?:[A-Z]{6}\\+)?([^\\s/\\[<>()]+)"));
    static const QRegularExpression length1Rx(QStringLiteral("/Length1\\s+(\\d+)"));
    for (const int number : file.objects()) {
        const QByteArray font = file.dictionary(number);
        // A composite font comes in two levels: this dictionary has the text map, and its
        // descendant has the widths and the way to the embedded font file.
        if (!font.contains("/Type0") || !font.contains("/ToUnicode"))
            continue;
        const int toUnicode = referenceIn(font, QStringLiteral("ToUnicode"));
        const int descendant = referenceIn(font, QStringLiteral("DescendantFonts"));
        if (toUnicode < 0 || descendant < 0)
            continue;
        QByteArray cmapBytes = file.stream(toUnicode);
        if (file.dictionary(toUnicode).contains("/FlateDecode"))
            cmapBytes = inflate(cmapBytes, 1 << 16);
        QMap<int, QString> map = readToUnicode(cmapBytes);
        // A map that could not be read is left as the writer made it.
        if (map.isEmpty())
            continue;
        bool changed = false;
        // Presentation forms back to their letters; a tab (the space
        // glyph's first character) to a space.
        for (auto it = map.begin(); it != map.end(); ++it) {
            QString text = it.value();
            QString mended;
            for (const QChar c : text) {
                // Compatibility normalisation gives back the plain letters: U+FEDF becomes lam,
                // and the ligature U+FEFB becomes lam and alef, so one glyph may end up with two
                // letters.
                if (isPresentationForm(c.unicode()))
                    mended += QString(c).normalized(QString::NormalizationForm_KC);
                else if (c == QLatin1Char('\t'))
                    mended += QLatin1Char(' ');
                else
                    mended += c;
            }
            if (mended != text) {
                it.value() = mended;
                changed = true;
            }
        }

        QByteArray cidFont = file.dictionary(descendant);
        const auto name = baseFontRx.match(QString::fromLatin1(font));
        const auto arabic = fonts.constFind(name.hasMatch() ? name.captured(1) : QString());
        // Other fonts keep the clean-up above but get no glyph comparison and no new widths.
        if (arabic != fonts.cend() && !arabic->lamAlefs.isEmpty()) {
            const int descriptor = referenceIn(cidFont, QStringLiteral("FontDescriptor"));
            const int fontFile =
                descriptor < 0 ? -1 : referenceIn(file.dictionary(descriptor), QStringLiteral("FontFile2"));
            const QByteArray fileDictionary = fontFile < 0 ? QByteArray() : file.dictionary(fontFile);
            QByteArray subsetBytes = file.stream(fontFile);
            if (fileDictionary.contains("/FlateDecode")) {
                const auto length1 = length1Rx.match(QString::fromLatin1(fileDictionary));
                // /Length1 is the unpacked size of the font file; without it 1 MiB is assumed.
                subsetBytes =
                    inflate(subsetBytes, length1.hasMatch() ? length1.captured(1).toLongLong() : 1 << 20);
            }
            const std::optional<FontShapes> subset = shapesOf(subsetBytes);
            qsizetype wFrom = -1;
            qsizetype wTo = -1;
            QMap<int, int> widths = readWidths(cidFont, &wFrom, &wTo);
            bool widthsChanged = false;
            // Shapes can only be compared when the subset was parsed, and without a width array
            // there would be no place to write a changed width back to.
            if (subset && wFrom >= 0) {
                const FontShapes &original = arabic->shapes;
                // Glyphs of the same shape look the same, so each maps to
                // what that shape reads as; a shape that two parts with
                // different letters share is left unmapped.
                const auto matches = [&](const GlyphShape &shape, quint32 glyph) {
                    return glyph < quint32(original.glyphs.size()) &&
                           sameShape(shape, subset->unitsPerEm, original.glyphs[glyph], original.unitsPerEm);
                };
                // Glyph 0 is the font's sign for a missing character, so it is never given a text.
                for (int g = 1; g < subset->glyphs.size(); ++g) {
                    // Only what the writer could not map is mapped here.
                    if (map.contains(g))
                        continue;
                    const GlyphShape &shape = subset->glyphs[g];
                    QString text;
                    bool alef = false;
                    bool ambiguous = false;
                    for (const LamAlef &pair : arabic->lamAlefs) {
                        QString read;
                        bool isAlef = false;
                        if (pair.body && matches(shape, *pair.body)) {
                            read = pair.text.left(1);
                        } else if (!pair.body && matches(shape, pair.alef)) {
                            // One glyph for both letters.
                            read = pair.text;
                        } else if (pair.body && matches(shape, pair.alef)) {
                            read = pair.text.mid(1);
                            isAlef = true;
                        } else {
                            continue;
                        }
                        // The bodies in all pairs read as lam and so agree with each other. If one
                        // shape serves both as plain alef and as alef with hamza, the readings
                        // differ, and the flag then stays set even when later pairs agree again.
                        ambiguous = ambiguous || (!text.isEmpty() && text != read);
                        text = read;
                        alef = isAlef;
                    }
                    if (text.isEmpty() || ambiguous)
                        continue;
                    map.insert(g, text);
                    changed = true;
                    // The alef stands where the lam's body starts, with no
                    // width: a box reaching a little to the left makes it
                    // read after the lam.
                    if (alef && widths.value(g, -1) == 0) {
                        // Only a width recorded as zero gets here; a glyph absent from the array
                        // counts as -1 and keeps the font's default.
                        widths.insert(g, alefWidth);
                        widthsChanged = true;
                    }
                }
            }
            // A mark stands over its letter and has no width; readers order
            // it by its box, which then lies right of its letter's start and
            // reads before it ("شكرًا" for "شكراً"). Reaching a little to
            // the left, it reads after its letter and before the next one.
            for (auto it = map.cbegin(); it != map.cend() && wFrom >= 0; ++it) {
                // The text must be the mark alone, so a glyph that draws a letter together with
                // its mark keeps its width. This loop sees the mended texts and also runs when the
                // subset's shapes could not be read.
                if (it.value().size() == 1 && isArabicMark(it.value().front().unicode()) &&
                    widths.value(it.key(), -1) == 0) {
                    widths.insert(it.key(), markWidthOf(it.value().front().unicode()));
                    widthsChanged = true;
                }
            }
            // Only the array is exchanged; the rest of the descendant's dictionary is carried over
            // byte for byte.
            if (widthsChanged)
                replaced.insert(descendant, cidFont.left(wFrom) + writeWidths(widths) + cidFont.mid(wTo));
        }
        if (changed) {
            const QByteArray cmap = writeToUnicode(map);
            // The new map is stored without compression, so its dictionary names no filter and
            // /Length is the plain size; the line end before "endstream" is not counted.
            replaced.insert(toUnicode, "<< /Length " + QByteArray::number(cmap.size()) + " >>\nstream\n" +
                                           cmap + "\nendstream");
        }
    }
    return appendUpdate(pdf, replaced);
}

} // namespace korvi::documents
