#include "korvi_icons.h"

#include "packages/korvi_mobile_design_system/korvi_fonts.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QRectF>

namespace korvi::design {

namespace {

// The table is the font package's own Sass map, one entry per line:
//     "local_pharmacy": e550,
// The text stays in memory and the names are views into it: the table is
// made at the first icon, on the way to the sign-in page's first frame, and
// has a few thousand lines.
struct CodePointTable
{
    QByteArray text;
    QHash<QByteArrayView, char32_t> byName;
};

CodePointTable readCodePoints()
{
    CodePointTable table;
    QFile file(QStringLiteral(":/korvi_mobile_design_system/icons/codepoints.scss"));
    if (!file.open(QIODevice::ReadOnly))
        return table;
    table.text = file.readAll();
    const QByteArrayView all(table.text);
    table.byName.reserve(all.count('\n') + 1);
    for (qsizetype start = 0; start < all.size();) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0)
            end = all.size();
        const QByteArrayView line = all.sliced(start, end - start).trimmed();
        start = end + 1;
        if (!line.startsWith('"'))
            continue;
        const qsizetype close = line.indexOf('"', 1);
        const qsizetype colon = close < 0 ? -1 : line.indexOf(':', close);
        if (colon < 0)
            continue;
        QByteArrayView hex = line.sliced(colon + 1).trimmed();
        if (hex.endsWith(','))
            hex.chop(1);
        bool ok = false;
        const uint value = hex.trimmed().toUInt(&ok, 16);
        if (ok && value > 0 && value <= 0x10FFFF)
            table.byName.insert(line.sliced(1, close - 1), static_cast<char32_t>(value));
    }
    return table;
}

const CodePointTable &codePoints()
{
    // The resources live in this library; registering the fonts initialises them.
    static const CodePointTable table = [] {
        KorviFonts::registerFonts();
        return readCodePoints();
    }();
    return table;
}

} // namespace

char32_t KorviIcons::codePoint(QStringView name)
{
    return codePoints().byName.value(QByteArrayView(name.toUtf8()), 0);
}

QString KorviIcons::glyph(QStringView name)
{
    return glyph(codePoint(name));
}

QString KorviIcons::glyph(char32_t codePoint)
{
    if (codePoint == 0)
        return {};
    return QString::fromUcs4(&codePoint, 1);
}

QFont KorviIcons::font(qreal pixelSize)
{
    QFont font(KorviFonts::iconFamily());
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    // The glyphs live in the private-use area; another font must never stand in.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

void KorviIcons::paint(QPainter &painter, const QRectF &box, QStringView name, const QColor &color)
{
    const QString text = glyph(name);
    if (text.isEmpty() || box.isEmpty())
        return;
    const qreal side = qMin(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font(side));
    painter.setPen(color);
    // Icons are not mirrored in right-to-left layouts, like the toolkit's own.
    painter.setLayoutDirection(Qt::LeftToRight);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

QPixmap KorviIcons::pixmap(QStringView name, int size, const QColor &color, qreal devicePixelRatio)
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const int physical = qMax(1, qRound(size * ratio));
    QPixmap pixmap(physical, physical);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, QRectF(0, 0, size, size), name, color);
    painter.end();
    return pixmap;
}

QIcon KorviIcons::icon(QStringView name, const QColor &color, int size)
{
    const qreal ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
    QIcon icon;
    const QPixmap image = pixmap(name, size, color, ratio);
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Selected})
        icon.addPixmap(image, mode);
    return icon;
}

} // namespace korvi::design
