/*
 * Lays text, pictures, bars and tables out in points and cuts them into pages. Block::layout()
 * fixes a width and yields the height; paint() and the collect methods rely on the positions it
 * stored, so it has to run first. Containers pass these calls down and shift the coordinates into
 * those of the child. PagedLayout::finish() lays out the bodies, gathers the ranges that should
 * stay whole and the table headers to repeat, and records each page as a slice of a body.
 * paintPage() then paints the body shifted up, and blocks skip what lies outside the slice.
 */
#include "page_layout.h"

#include "print_fonts.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace korvi::documents {

namespace {

// Text is laid out on a device of 720 dots per inch and drawn scaled down by
// ten: at one dot per point, glyph metrics would be rounded to whole points.
constexpr double kTextScale = 10.0;
// Slack for sums of doubles, so that an edge that should equal a page cut is not taken to lie just
// beside it.
constexpr double kEpsilon = 0.01;

// A one-pixel image that serves for its resolution alone: 720 / 0.0254 gives 28346 dots per metre.
// It is static, so the returned pointer stays valid until the program ends.
const QPaintDevice *textDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        const int dotsPerMeter = qRound(72.0 * kTextScale / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return &device;
}

// For things painted whole on one page. The range is half open: with a cut at 700, something
// starting at 700 is refused by the page that ends there and accepted by the page that begins
// there, so it is neither lost nor painted twice.
bool startsWithin(double top, double visibleTop, double visibleBottom)
{
    return top >= visibleTop - kEpsilon && top < visibleBottom - kEpsilon;
}

// For things that may run over several pages. Touching edges do not count, and so something
// without height at the very start of the range does not overlap it; Box::paint() treats that case
// separately.
bool overlaps(double top, double bottom, double visibleTop, double visibleBottom)
{
    return top < visibleBottom - kEpsilon && bottom > visibleTop + kEpsilon;
}

void fillRounded(QPainter &painter, const QRectF &rect, const QColor &background, const QColor &border,
                 double borderWidth, double radius)
{
    // A fully transparent border counts as none, so it does not shrink the filled area either.
    const bool hasBorder = borderWidth > 0 && border.alpha() > 0;
    if (background.alpha() == 0 && !hasBorder)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(background.alpha() > 0 ? QBrush(background) : QBrush(Qt::NoBrush));
    if (hasBorder) {
        QPen pen(border, borderWidth);
        // Mitred joins keep the corners of a square frame sharp.
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
    } else {
        painter.setPen(Qt::NoPen);
    }
    // The border lies inside the rectangle.
    const double inset = hasBorder ? borderWidth / 2 : 0;
    // A pen is centred on its path. Moving the path in by half the width, 0.5 for a border of 1,
    // puts the outer edge of the stroke on the rectangle.
    const QRectF inner = rect.adjusted(inset, inset, -inset, -inset);
    if (radius > 0)
        painter.drawRoundedRect(inner, radius, radius);
    else
        painter.drawRect(inner);
    painter.restore();
}

void drawLine(QPainter &painter, QPointF from, QPointF to, double width, const QColor &color)
{
    // Needed because Qt draws a pen of width 0 as a hairline, not as nothing.
    if (width <= 0)
        return;
    painter.save();
    QPen pen(color, width);
    // A flat cap ends the line at its end points; the default square cap would add half the width
    // at both ends.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(from, to);
    painter.restore();
}

} // namespace

// Registers the fonts at each call, before their families are named. The Arabic family comes first
// and the Latin one supplies glyphs it lacks. Hinting is off because text is laid out at ten times
// its size and scaled down, where shapes fitted to a pixel grid would be of no use.
QFont printFont(double size, bool bold)
{
    registerPrintFonts();
    QFont font;
    font.setFamilies({arabicPrintFamily(), latinPrintFamily()});
    font.setPointSizeF(size);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

QFont styleFont(const TextStyle &style, double size)
{
    QFont font = printFont(size, style.bold);
    // A family of the style's own takes the place of the Arabic one, while the Latin family stays
    // as the fallback.
    if (!style.family.isEmpty())
        font.setFamilies({style.family, latinPrintFamily()});
    // A weight above 0 overrides the bold flag; 0 leaves the choice to it. Clamping keeps the
    // value within Qt's 100 to 900.
    if (style.weight > 0)
        font.setWeight(QFont::Weight(std::clamp(style.weight, 100, 900)));
    return font;
}

// ---------------------------------------------------------------- Block

double Block::layout(double width)
{
    // Stored before doLayout(), so that an implementation can already call width(). The height is
    // valid only afterwards, and a new layout() replaces both.
    m_width = width;
    m_height = doLayout(width);
    return m_height;
}

// Empty defaults for blocks with nothing to report. A block without a keep range may be cut at any
// height. A container has to pass the calls on to its children, or what they report is lost.
void Block::collectKeeps(double, QList<KeepRange> &) const {}
void Block::collectRepeats(double, QList<RepeatedHeader> &) const {}
void Block::collectTexts(QStringList &) const {}

// ---------------------------------------------------------------- Paragraph

Paragraph::Paragraph(QString text, TextStyle style, TextDirection direction, HorizontalAlign align)
    : m_text(std::move(text))
    , m_style(style)
    , m_direction(direction)
    , m_align(align)
{
    // QTextLayout breaks lines only at the line separator.
    m_text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

static QTextOption paragraphOption(TextDirection direction, HorizontalAlign align, bool wrap)
{
    QTextOption option;
    option.setTextDirection(direction == TextDirection::leftToRight ? Qt::LeftToRight : Qt::RightToLeft);
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (align == HorizontalAlign::center)
        horizontal = Qt::AlignHCenter;
    else if (align == HorizontalAlign::right)
        horizontal = Qt::AlignRight;
    // AlignAbsolute makes left mean left: without it Qt would swap left and right in a
    // right-to-left paragraph.
    option.setAlignment(horizontal | Qt::AlignAbsolute);
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    // Design metrics are the font's unrounded widths, so measured and drawn text keep the same
    // proportions.
    option.setUseDesignMetrics(true);
    return option;
}

// Works in tenths of a point inside and returns points. Each attempt replaces m_layout, so the
// last one made is the one that paint() draws and collectKeeps() reports.
double Paragraph::doLayout(double width)
{
    const double lineWidth = std::max(1.0, width) * kTextScale;
    const auto layOut = [&](double size, bool anywhere, bool *overflows) {
        auto layout = std::make_shared<QTextLayout>(m_text, styleFont(m_style, size),
                                                    const_cast<QPaintDevice *>(textDevice()));
        QTextOption option = paragraphOption(m_direction, m_align, true);
        if (!anywhere)
            option.setWrapMode(QTextOption::WordWrap);
        layout->setTextOption(option);
        // Keeps the shaped lines after endLayout(), since the same layout is read again for the
        // keep ranges and for painting.
        layout->setCacheEnabled(true);
        layout->beginLayout();
        double y = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(lineWidth);
            if (m_style.lineHeight > 0) {
                const double step = size * m_style.lineHeight * kTextScale;
                line.setPosition(QPointF(0, y + (step - line.height()) / 2));
                y += step;
            } else {
                line.setPosition(QPointF(0, y));
                y += line.height();
            }
            // With breaks at words only, a word too long for the line sticks out of it, which is
            // how the caller learns that this size does not fit.
            if (overflows && line.naturalTextWidth() > lineWidth + kEpsilon)
                *overflows = true;
        }
        layout->endLayout();
        m_layout = layout;
        return y / kTextScale;
    };
    if (m_direction == TextDirection::rightToLeft) {
        // A joined Arabic word cut inside reads badly: a word wider than the
        // line is drawn a little smaller instead, down to 70 %, and cut only
        // when even that does not fit.
        for (const double scale : {1.0, 0.85, 0.7}) {
            // The whole paragraph shrinks, not just the long word, and a fixed line step shrinks
            // with it. A word of 110 points on a line of 100 overflows at 1.0 but takes 93.5 at
            // 0.85, so the second attempt is kept.
            bool overflows = false;
            const double height = layOut(m_style.size * scale, false, &overflows);
            m_scale = scale;
            if (!overflows)
                return height;
        }
    }
    // Left-to-right text comes straight here; right-to-left text arrives when even 0.7 was too
    // wide. Long words may now break anywhere. The scale is 1 because the text is at full size,
    // even if a word has been cut.
    m_scale = 1;
    return layOut(m_style.size, true, nullptr);
}

int Paragraph::lineCount() const
{
    return m_layout ? m_layout->lineCount() : 0;
}

// The width of the longest line in points, at the style's full size and without wrapping. Line
// separators still start new lines.
double Paragraph::measure(const QString &text) const
{
    QTextLayout measure(text, styleFont(m_style, m_style.size), const_cast<QPaintDevice *>(textDevice()));
    measure.setTextOption(paragraphOption(m_direction, m_align, false));
    measure.beginLayout();
    double widest = 0;
    for (QTextLine line = measure.createLine(); line.isValid(); line = measure.createLine()) {
        // A width no real text reaches, so that the line is as long as its content.
        line.setLineWidth(1e7);
        widest = std::max(widest, line.naturalTextWidth());
    }
    measure.endLayout();
    // A hair of room so that the same text never wraps at its own width.
    return widest / kTextScale + 0.5;
}

double Paragraph::naturalWidth() const
{
    // Measured on the first request and kept, since tables and flows ask for it at each layout.
    if (!m_natural)
        m_natural = measure(m_text);
    return *m_natural;
}

// The widest single word: the narrowest column in which no word has to be cut or shrunk. Text
// without words gives 0.
double Paragraph::minimumWidth() const
{
    double widest = 0;
    // U+2028 is listed because the constructor turned the newlines into it.
    static const QRegularExpression blanks(QStringLiteral("[\\s\\x{2028}]+"));
    for (const QString &word : m_text.split(blanks, Qt::SkipEmptyParts))
        widest = std::max(widest, measure(word));
    return widest;
}

void Paragraph::paint(QPainter &painter, QPointF topLeft, double visibleTop, double visibleBottom) const
{
    if (!m_layout)
        return;
    painter.save();
    painter.translate(topLeft);
    // The layout is ten times too large, so the painter is scaled down for the drawing. Line
    // positions are divided by the same factor wherever they are compared with page coordinates.
    painter.scale(1 / kTextScale, 1 / kTextScale);
    painter.setPen(m_style.color);
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        // A line belongs to the page its top lies on and is drawn there in full. cutBody() places
        // cuts so that a line is not split.
        if (startsWithin(line.y() / kTextScale, visibleTop, visibleBottom))
            line.draw(&painter, QPointF(0, 0));
    }
    painter.restore();
}

void Paragraph::collectKeeps(double top, QList<KeepRange> &keeps) const
{
    if (!m_layout)
        return;
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        // Firm ranges: a page cut must not go through a line of text, whatever the size of the
        // block around it.
        keeps.append({top + line.y() / kTextScale, top + (line.y() + line.height()) / kTextScale, true});
    }
}

double Paragraph::smallestTextScale() const
{
    return m_scale;
}

void Paragraph::collectTexts(QStringList &texts) const
{
    // Works on a copy, as m_text has to keep its line separators for the layout.
    QString text = m_text;
    texts.append(text.replace(QChar::LineSeparator, QLatin1Char('\n')));
}

// ---------------------------------------------------------------- Rule

void Rule::paint(QPainter &painter, QPointF topLeft, double visibleTop, double visibleBottom) const
{
    // Not shared between pages: the rule is painted in full where its top edge lies.
    if (!startsWithin(0, visibleTop, visibleBottom))
        return;
    painter.fillRect(QRectF(topLeft, QSizeF(width(), m_thickness)), m_color);
}

// ---------------------------------------------------------------- Box

Box::Box(QList<BlockPtr> children, BoxStyle style)
    : m_children(std::move(children))
    , m_style(style)
{}

double Box::doLayout(double width)
{
    // Padding narrows the children on both sides, but they get at least 1 point, so a box thinner
    // than its padding can still be laid out.
    const double inner = std::max(1.0, width - m_style.padding.left() - m_style.padding.right());
    // Tops count from the top of the box, margin included: a margin of 4 and a padding of 6 put
    // the first child at 10.
    double y = m_style.marginTop + m_style.padding.top();
    m_tops.clear();
    for (const BlockPtr &child : m_children) {
        m_tops.append(y);
        y += child->layout(inner);
    }
    return y + m_style.padding.bottom() + m_style.marginBottom;
}

double Box::naturalWidth() const
{
    double widest = 0;
    for (const BlockPtr &child : m_children)
        widest = std::max(widest, child->naturalWidth());
    // What the box adds around its widest child. minimumWidth() adds the same, so the two results
    // differ by the children alone.
    return widest + m_style.padding.left() + m_style.padding.right() + m_style.naturalExtra;
}

double Box::minimumWidth() const
{
    double widest = 0;
    for (const BlockPtr &child : m_children)
        widest = std::max(widest, child->minimumWidth());
    return widest + m_style.padding.left() + m_style.padding.right() + m_style.naturalExtra;
}

void Box::paint(QPainter &painter, QPointF topLeft, double visibleTop, double visibleBottom) const
{
    const double boxTop = m_style.marginTop;
    const double boxBottom = height() - m_style.marginBottom;
    // A box without height overlaps no page, so it is let through here and its children are tested
    // one by one below.
    if (!overlaps(boxTop, boxBottom, visibleTop, visibleBottom) && boxBottom > boxTop)
        return;
    // The frame is painted at its full height on each page the box touches and the page's clip
    // cuts it. A card that runs over two pages therefore shows no border at the cut.
    fillRounded(painter, QRectF(topLeft.x(), topLeft.y() + boxTop, width(), boxBottom - boxTop),
                m_style.background, m_style.border, m_style.borderWidth, m_style.radius);
    for (int i = 0; i < m_children.size(); ++i) {
        const BlockPtr &child = m_children[i];
        const double top = m_tops[i];
        // A child without height goes to the page its top lies on, since overlaps() would refuse
        // it at the very edge of a page.
        if (!overlaps(top, top + child->height(), visibleTop, visibleBottom) &&
            !(child->height() <= 0 && startsWithin(top, visibleTop, visibleBottom)))
            continue;
        // The visible range moves into the child's coordinates: for a child at 120, a range of 100
        // to 800 becomes -20 to 680.
        child->paint(painter, topLeft + QPointF(m_style.padding.left(), top), visibleTop - top,
                     visibleBottom - top);
    }
}

void Box::collectKeeps(double top, QList<KeepRange> &keeps) const
{
    // Not firm: a card taller than the room on a page may still be cut, and then the ranges of its
    // children decide where.
    if (m_style.keepTogether)
        keeps.append({top + m_style.marginTop, top + height() - m_style.marginBottom, false});
    for (int i = 0; i < m_children.size(); ++i)
        m_children[i]->collectKeeps(top + m_tops[i], keeps);
}

void Box::collectRepeats(double top, QList<RepeatedHeader> &repeats) const
{
    for (int i = 0; i < m_children.size(); ++i)
        m_children[i]->collectRepeats(top + m_tops[i], repeats);
}

double Box::smallestTextScale() const
{
    // Starts at 1, so a box with no children, or with none that shrank, reports full size.
    double smallest = 1;
    for (const BlockPtr &child : m_children)
        smallest = std::min(smallest, child->smallestTextScale());
    return smallest;
}

void Box::collectTexts(QStringList &texts) const
{
    for (const BlockPtr &child : m_children)
        child->collectTexts(texts);
}

// ---------------------------------------------------------------- Row

Row::Row(QList<Cell> cells, double gap)
    : m_cells(std::move(cells))
    , m_gap(gap)
{}

double Row::doLayout(double width)
{
    double shares = 0;
    for (const Cell &cell : m_cells)
        shares += cell.share;
    // The gaps come off first and the shares divide the rest. Shares of 1 and 2 in 310 points with
    // a gap of 10 give cells of 100 and 200, at 0 and 110.
    const double free = std::max(1.0, width - m_gap * std::max<qsizetype>(0, m_cells.size() - 1));
    double x = 0;
    double tallest = 0;
    m_lefts.clear();
    for (const Cell &cell : m_cells) {
        // Shares that add up to 0 would divide by zero; the cells then get no width.
        const double cellWidth = shares > 0 ? free * cell.share / shares : 0;
        m_lefts.append(x);
        tallest = std::max(tallest, cell.block->layout(cellWidth));
        x += cellWidth + m_gap;
    }
    return tallest;
}

double Row::naturalWidth() const
{
    // The sum of what the cells need, whatever their shares. At this very width a cell can still
    // wrap if its share is smaller than its need.
    double sum = m_gap * std::max<qsizetype>(0, m_cells.size() - 1);
    for (const Cell &cell : m_cells)
        sum += cell.block->naturalWidth();
    return sum;
}

void Row::paint(QPainter &painter, QPointF topLeft, double visibleTop, double visibleBottom) const
{
    // The cells start at the row's top, so the visible range is passed on unchanged and only the
    // left edge differs.
    for (int i = 0; i < m_cells.size(); ++i)
        m_cells[i].block->paint(painter, topLeft + QPointF(m_lefts[i], 0), visibleTop, visibleBottom);
}

void Row::collectKeeps(double top, QList<KeepRange> &keeps) const
{
    for (const Cell &cell : m_cells)
        cell.block->collectKeeps(top, keeps);
}

void Row::collectRepeats(double top, QList<RepeatedHeader> &repeats) const
{
    for (const Cell &cell : m_cells)
        cell.block->collectRepeats(top, repeats);
}

double Row::smallestTextScale() const
{
    double smallest = 1;
    for (const Cell &cell : m_cells)
        smallest = std::min(smallest, cell.block->smallestTextScale());
    return smallest;
}

void Row::collectTexts(QStringList &texts) const
{
    for (const Cell &cell : m_cells)
        cell.block->collectTexts(texts);
}

// ---------------------------------------------------------------- WrapFlow

WrapFlow::WrapFlow(QList<BlockPtr> items, double spacing, double runSpacing, HorizontalAlign align,
                   bool rightToLeft)
    : m_items(std::move(items))
    , m_spacing(spacing)
    , m_runSpacing(runSpacing)
    , m_align(align)
    , m_rightToLeft(rightToLeft)
{}

// Fills runs from the first item on and places each run before starting the next. The items are
// laid out here too, at the width they will be painted with.
double WrapFlow::doLayout(double width)
{
    m_positions = QList<QPointF>(m_items.size());
    double y = 0;
    int first = 0;
    while (first < m_items.size()) {
        // One line: as many items as fit, at least one.
        double used = 0;
        double tallest = 0;
        int last = first;
        QList<double> widths;
        for (; last < m_items.size(); ++last) {
            // An item wider than the flow is narrowed to it, so it fits on a run of its own.
            const double itemWidth = std::min(width, m_items[last]->naturalWidth());
            const double needed = used + (last > first ? m_spacing : 0) + itemWidth;
            // The first item of a run is accepted unconditionally, otherwise the outer loop would
            // not advance. With a width of 100 and a spacing of 10, items of 40, 40 and 30 need
            // 40, 90 and 130, so the third starts a new run.
            if (last > first && needed > width + kEpsilon)
                break;
            used = needed;
            widths.append(itemWidth);
            tallest = std::max(tallest, m_items[last]->layout(itemWidth));
        }
        // The left edge of the run as a whole; the reading direction only changes the order inside
        // it.
        double offset = 0;
        if (m_align == HorizontalAlign::right)
            offset = width - used;
        else if (m_align == HorizontalAlign::center)
            offset = (width - used) / 2;
        double x = 0;
        for (int i = first; i < last; ++i) {
            const double itemWidth = widths[i - first];
            // From right to left the first item stands at the right end. In a run of 90 with items
            // of 40 and a spacing of 10, the first starts at 50 and the second at 0.
            const double left = m_rightToLeft ? offset + used - x - itemWidth : offset + x;
            m_positions[i] = QPointF(left, y);
            x += itemWidth + m_spacing;
        }
        y += tallest;
        first = last;
        // Space between runs only, none after the last one.
        if (first < m_items.size())
            y += m_runSpacing;
    }
    return y;
}

void WrapFlow::paint(QPainter &painter, QPointF topLeft, double visibleTop, double visibleBottom) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        const QPointF at = m_positions[i];
        m_items[i]->paint(painter, topLeft + at, visibleTop - at.y(), visibleBottom - at.y());
    }
}

void WrapFlow::collectKeeps(double top, QList<KeepRange> &keeps) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        const double itemTop = top + m_positions[i].y();
        // Items of a run share their top, so a cut moved above one of them lies above the whole
        // run.
        keeps.append({itemTop, itemTop + m_items[i]->height(), false});
        m_items[i]->collectKeeps(itemTop, keeps);
    }
}

double WrapFlow::smallestTextScale() const
{
    double smallest = 1;
    for (const BlockPtr &item : m_items)
        smallest = std::min(smallest, item->smallestTextScale());
    return smallest;
}

void WrapFlow::collectTexts(QStringList &texts) const
{
    for (const BlockPtr &item : m_items)
        item->collectTexts(texts);
}

// ---------------------------------------------------------------- Picture

Picture::Picture(QImage image, double maxWidth, double maxHeight)
    : m_image(std::move(image))
    , m_maxWidth(maxWidth)
    , m_maxHeight(maxHeight)
{}

double Picture::doLayout(double width)
{
    if (m_image.isNull() || m_image.width() <= 0 || m_image.height() <= 0) {
        // An empty size marks a picture that cannot be drawn; paint() and collectKeeps() test for
        // it.
        m_size = QSizeF();
        return 0;
    }
    const double boxWidth = std::min(width, m_maxWidth);
    // The smaller factor keeps the proportions within both limits: 200 x 100 pixels in a box of 50
    // x 50 get 0.25 and become 50 x 25. The factor may exceed 1, so a small picture is enlarged.
    const double scale = std::min(boxWidth / m_image.width(), m_maxHeight / m_image.height());
    m_size = QSizeF(m_image.width() * scale, m_image.height() * scale);
    return m_size.height();
}

void Picture::paint(QPainter &painter, QPointF topLeft, double visibleTop, double visibleBottom) const
{
    if (m_size.isEmpty() || !startsWithin(0, visibleTop, visibleBottom))
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Centred in the width given by the layout and drawn in one piece.
    painter.drawImage(QRectF(topLeft + QPointF((width() - m_size.width()) / 2, 0), m_size), m_image);
    painter.restore();
}

void Picture::collectKeeps(double top, QList<KeepRange> &keeps) const
{
    // Firm, because paint() puts the whole picture on one page; a cut through it would lose the
    // lower part to the clip.
    if (!m_size.isEmpty())
        keeps.append({top, top + m_size.height(), true});
}

// ---------------------------------------------------------------- Bars

Bars::Bars(QList<Run> runs, int modules, double maxWidth, double barHeight, double minModule)
    : m_runs(std::move(runs))
    , m_modules(modules)
    , m_maxWidth(maxWidth)
    , m_barHeight(barHeight)
    , m_minModule(minModule)
{}

double Bars::doLayout(double width)
{
    // Zero stands for bars that cannot be drawn. It is set first so that each early return leaves
    // no module width from an earlier layout.
    m_module = 0;
    if (m_modules <= 0 || m_runs.isEmpty())
        return 0;
    double module = std::min(width, m_maxWidth) / m_modules;
    // On a device with whole dots the module is rounded down to a whole number and limited to
    // m_wholeDots: 380 / 120 = 3.17 becomes 3. The tiny addition keeps a 3 stored as 2.9999999999
    // from falling to 2.
    if (m_wholeDots > 0)
        module = std::min(double(m_wholeDots), std::floor(module + 1e-9));
    // Bars finer than the minimum are left out altogether and the block takes no height. The
    // second test catches a module rounded down to 0.
    if (module + 1e-9 < m_minModule || module <= 0)
        return 0;
    m_module = module;
    return m_barHeight;
}

void Bars::paint(QPainter &painter, QPointF topLeft, double visibleTop, double visibleBottom) const
{
    if (m_module <= 0 || !startsWithin(0, visibleTop, visibleBottom))
        return;
    // The bars are centred in the block. With whole-dot modules the left edge is rounded as well,
    // which puts all bar edges on whole numbers.
    double left = topLeft.x() + (width() - m_module * m_modules) / 2;
    if (m_wholeDots > 0)
        left = std::round(left);
    painter.save();
    // Smoothing would blur the edges of the bars and change their apparent widths.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const Run &run : m_runs)
        painter.fillRect(QRectF(left + run.start * m_module, topLeft.y(), run.width * m_module, m_barHeight),
                         Qt::black);
    painter.restore();
}

void Bars::collectKeeps(double top, QList<KeepRange> &keeps) const
{
    if (m_module > 0)
        keeps.append({top, top + m_barHeight, true});
}

// ---------------------------------------------------------------- Table

// The table's header row as a block of its own, painted again at the top of
// the pages the table continues on.
class Table::HeaderRow final : public Block
{
public:
    explicit HeaderRow(const Table *table)
        : m_table(table)
    {}
    // Paints the header in full whatever range is passed: the limits of -1e9 and 1e9 let the cells
    // draw all their lines. The cells are the table's own blocks, used here at another position.
    void paint(QPainter &painter, QPointF topLeft, double, double) const override
    {
        m_table->paintRow(painter, topLeft, m_table->m_header, m_table->m_headerHeight,
                          m_table->m_style.headerBackground, -1e9, 1e9);
        const TableStyle &style = m_table->m_style;
        if (style.gridWidth > 0) {
            const double w = m_table->width();
            const double h = m_table->m_headerHeight;
            painter.save();
            QPen pen(style.gridColor, style.gridWidth);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // The frame is moved in by half the pen's width, so it stays inside the header's area,
            // which paintPage() reserves by its height.
            const double inset = style.gridWidth / 2;
            painter.drawRect(
                QRectF(topLeft.x() + inset, topLeft.y() + inset, w - style.gridWidth, h - style.gridWidth));
            painter.restore();
            m_table->paintVerticals(painter, topLeft, 0, h);
        }
    }

protected:
    // The table has laid the cells out already, so m_headerHeight must be set before this runs.
    // Another layout of the cells here would be a second owner of their widths.
    double doLayout(double) override { return m_table->m_headerHeight; }

private:
    // Not owned. The table holds this block in m_headerBlock, so the pointer is good only while
    // the table stays where it is.
    const Table *m_table;
};

Table::Table(QList<double> shares, QList<BlockPtr> header, QList<QList<BlockPtr>> rows, TableStyle style)
    : m_shares(std::move(shares))
    , m_header(std::move(header))
    , m_rows(std::move(rows))
    , m_style(style)
{}

// The other columns get their natural width and the wrap column the rest, at least a third of the
// table. At 300 wide the others may take 200. If they want 150 and 100 and their words need 60 and
// 90, they can give 90 and 10; the missing 50 is half of that, so they end at 105 and 95 and the
// wrap column gets 100.
QList<double> Table::widthsAroundWrapColumn(qsizetype columns, double width) const
{
    const auto widest = [&](qsizetype column, bool byWord) {
        double most = 0;
        const auto measure = [&](const QList<BlockPtr> &cells) {
            // Rows may have fewer cells than the table has columns.
            if (column < cells.size())
                most = std::max(most, byWord ? cells[column]->minimumWidth() : cells[column]->naturalWidth());
        };
        measure(m_header);
        for (const QList<BlockPtr> &row : m_rows)
            measure(row);
        return std::ceil(most);
    };
    const double room = width - width / 3;
    QList<double> widths(columns, 0.0);
    double taken = 0;
    for (qsizetype c = 0; c < columns; ++c) {
        if (c != m_style.wrapColumn) {
            widths[c] = widest(c, false);
            taken += widths[c];
        }
    }
    // Lines that do not fit wrap at their words: each column gives up its
    // share of what is missing, by what it can give without cutting a word.
    if (taken > room) {
        QList<double> gains(columns, 0.0);
        double gainable = 0;
        for (qsizetype c = 0; c < columns; ++c) {
            if (c != m_style.wrapColumn) {
                gains[c] = std::max(0.0, widths[c] - widest(c, true));
                gainable += gains[c];
            }
        }
        const double missing = taken - room;
        // At most 1, so that no column falls below its widest word in this step.
        const double part = gainable > 0 ? std::min(1.0, missing / gainable) : 0;
        for (qsizetype c = 0; c < columns; ++c) {
            widths[c] -= gains[c] * part;
            taken -= gains[c] * part;
        }
    }
    if (taken > room) {
        // Even the words do not fit: shared out as they need, and the
        // paragraphs draw what is left over smaller.
        for (qsizetype c = 0; c < columns; ++c)
            widths[c] = widths[c] * room / taken;
        taken = room;
    }
    // Uses wrapColumn as an index unchecked; doLayout() calls this only after testing its range.
    widths[m_style.wrapColumn] = std::max(0.0, width - taken);
    return widths;
}

// Settles the column widths, then the row heights, then the block for the repeated header. The
// widths come from the wrap column if it is valid, else from the given shares if there is one per
// column, else from the content.
double Table::doLayout(double width)
{
    qsizetype columns = m_header.size();
    for (const QList<BlockPtr> &row : m_rows)
        columns = std::max(columns, row.size());
    QList<double> shares = m_shares;
    if (m_style.wrapColumn >= 0 && m_style.wrapColumn < columns) {
        shares = widthsAroundWrapColumn(columns, width);
    } else if (shares.size() != columns) {
        // Sized to content: a column that needs no more than an even share
        // keeps what it needs; the others share the rest by their needs.
        QList<double> natural(columns, 0.0);
        const auto measure = [&](const QList<BlockPtr> &cells) {
            for (qsizetype c = 0; c < cells.size(); ++c)
                natural[c] = std::max(natural[c], cells[c]->naturalWidth());
        };
        measure(m_header);
        for (const QList<BlockPtr> &row : m_rows)
            measure(row);
        double total = 0;
        for (double &n : natural) {
            // Keeps a column without content from vanishing.
            n = std::max(n, 12.0);
            total += n;
        }
        shares = natural;
        // At 300 wide, needs of 50, 200 and 250 face an even share of 100. The first keeps 50; the
        // other two divide 250 in the ratio 200 to 250 and get about 111 and 139. When the total
        // fits, the needs serve as shares and are stretched to the full width below.
        if (total > width && columns > 0) {
            const double even = width / columns;
            double fixed = 0;
            double flexible = 0;
            for (double n : natural)
                (n <= even ? fixed : flexible) += n;
            const double rest = std::max(0.0, width - fixed);
            for (double &s : shares)
                if (s > even && flexible > 0)
                    s = rest * s / flexible;
        }
    }
    // Shares are ratios in any unit: 1 and 3 in a table 200 wide give 50 and 150.
    double shareSum = 0;
    for (double s : shares)
        shareSum += s;
    m_widths.clear();
    for (double s : shares)
        m_widths.append(shareSum > 0 ? width * s / shareSum : 0);

    // A row is as tall as its tallest cell. Cells without a column of their own are not laid out,
    // and paintRow() stops at the same limit.
    const auto layoutRow = [&](const QList<BlockPtr> &cells) {
        double tallest = 0;
        for (qsizetype c = 0; c < cells.size() && c < m_widths.size(); ++c)
            tallest = std::max(tallest, cells[c]->layout(m_widths[c]));
        return tallest;
    };
    m_headerHeight = m_header.isEmpty() ? 0 : layoutRow(m_header);
    // Row tops count from the top of the table, so the first row starts below the header.
    double y = m_headerHeight;
    m_rowTops.clear();
    m_rowHeights.clear();
    for (const QList<BlockPtr> &row : m_rows) {
        const double h = layoutRow(row);
        m_rowTops.append(y);
        m_rowHeights.append(h);
        y += h;
    }
    // Built last, because its height is m_headerHeight. Each layout makes a new block, so pointers
    // from an earlier collectRepeats() are no longer good; finish() collects again after laying
    // out.
    m_headerBlock = std::make_shared<HeaderRow>(this);
    m_headerBlock->layout(width);
    return y;
}

void Table::paintRow(QPainter &painter, QPointF topLeft, const QList<BlockPtr> &cells, double height,
                     const QColor &background, double visibleTop, double visibleBottom) const
{
    // The fill covers the full row height even when the row continues on the next page; the clip
    // limits it.
    if (background.alpha() > 0)
        painter.fillRect(QRectF(topLeft, QSizeF(width(), height)), background);
    double x = 0;
    for (qsizetype c = 0; c < cells.size() && c < m_widths.size(); ++c) {
        cells[c]->paint(painter, topLeft + QPointF(x, 0), visibleTop, visibleBottom);
        x += m_widths[c];
    }
}

void Table::paintVerticals(QPainter &painter, QPointF topLeft, double top, double bottom) const
{
    double x = 0;
    // Stops before the last column: these are the lines between columns, and the outer frame is
    // drawn by the callers.
    for (qsizetype c = 0; c + 1 < m_widths.size(); ++c) {
        x += m_widths[c];
        drawLine(painter, topLeft + QPointF(x, top), topLeft + QPointF(x, bottom), m_style.gridWidth,
                 m_style.gridColor);
    }
}

void Table::paint(QPainter &painter, QPointF topLeft, double visibleTop, double visibleBottom) const
{
    if (!m_header.isEmpty() && overlaps(0, m_headerHeight, visibleTop, visibleBottom))
        paintRow(painter, topLeft, m_header, m_headerHeight, m_style.headerBackground, visibleTop,
                 visibleBottom);
    for (int r = 0; r < m_rows.size(); ++r) {
        const double top = m_rowTops[r];
        const double h = m_rowHeights[r];
        if (!overlaps(top, top + h, visibleTop, visibleBottom))
            continue;
        // The second, fourth and further even rows are shaded. Counting by table row, not by page
        // row, carries the pattern across page breaks.
        const QColor background = r % 2 == 1 ? m_style.zebra : QColor(Qt::transparent);
        paintRow(painter, topLeft + QPointF(0, top), m_rows[r], h, background, visibleTop - top,
                 visibleBottom - top);
        if (m_style.rowRuleWidth > 0 && r + 1 < m_rows.size())
            drawLine(painter, topLeft + QPointF(0, top + h), topLeft + QPointF(width(), top + h),
                     m_style.rowRuleWidth, m_style.rowRuleColor);
    }
    if (m_style.rowRuleWidth > 0 && !m_rows.isEmpty() && !m_header.isEmpty())
        drawLine(painter, topLeft + QPointF(0, m_headerHeight), topLeft + QPointF(width(), m_headerHeight),
                 m_style.rowRuleWidth, m_style.rowRuleColor);
    // Lines are centred on their edge, so half the width falls outside the table. This one sits at
    // the foot of the whole table, and on earlier pages the clip hides it.
    if (m_style.bottomRuleWidth > 0)
        drawLine(painter, topLeft + QPointF(0, height()), topLeft + QPointF(width(), height()),
                 m_style.bottomRuleWidth, m_style.bottomRuleColor);
    if (m_style.gridWidth > 0) {
        // Horizontal lines at every row edge, verticals between columns and
        // the outer frame; the painter's clip keeps them to the page.
        const double w = width();
        drawLine(painter, topLeft, topLeft + QPointF(w, 0), m_style.gridWidth, m_style.gridColor);
        double y = m_headerHeight;
        if (!m_header.isEmpty())
            drawLine(painter, topLeft + QPointF(0, y), topLeft + QPointF(w, y), m_style.gridWidth,
                     m_style.gridColor);
        for (int r = 0; r < m_rows.size(); ++r) {
            y = m_rowTops[r] + m_rowHeights[r];
            drawLine(painter, topLeft + QPointF(0, y), topLeft + QPointF(w, y), m_style.gridWidth,
                     m_style.gridColor);
        }
        drawLine(painter, topLeft, topLeft + QPointF(0, height()), m_style.gridWidth, m_style.gridColor);
        drawLine(painter, topLeft + QPointF(w, 0), topLeft + QPointF(w, height()), m_style.gridWidth,
                 m_style.gridColor);
        paintVerticals(painter, topLeft, 0, height());
    }
}

void Table::collectKeeps(double top, QList<KeepRange> &keeps) const
{
    for (const BlockPtr &cell : m_header)
        cell->collectKeeps(top, keeps);
    // The header stays with the first row.
    if (!m_header.isEmpty() && !m_rows.isEmpty())
        keeps.append({top, top + m_headerHeight + m_rowHeights.first(), false});
    for (int r = 0; r < m_rows.size(); ++r) {
        const double rowTop = top + m_rowTops[r];
        // A row stays whole if it fits on a page. The firm ranges of its cells follow, so a taller
        // row is cut between lines of text.
        keeps.append({rowTop, rowTop + m_rowHeights[r], false});
        for (const BlockPtr &cell : m_rows[r])
            cell->collectKeeps(rowTop, keeps);
    }
}

void Table::collectRepeats(double top, QList<RepeatedHeader> &repeats) const
{
    // The range starts below the header: a page that begins before that point shows the original
    // header and needs no copy.
    if (m_style.repeatHeader && !m_header.isEmpty() && !m_rows.isEmpty())
        repeats.append({top + m_headerHeight, top + height(), m_headerBlock.get()});
}

double Table::smallestTextScale() const
{
    double smallest = 1;
    for (const BlockPtr &cell : m_header)
        smallest = std::min(smallest, cell->smallestTextScale());
    for (const QList<BlockPtr> &row : m_rows)
        for (const BlockPtr &cell : row)
            smallest = std::min(smallest, cell->smallestTextScale());
    return smallest;
}

void Table::collectTexts(QStringList &texts) const
{
    for (const BlockPtr &cell : m_header)
        cell->collectTexts(texts);
    for (const QList<BlockPtr> &row : m_rows)
        for (const BlockPtr &cell : row)
            cell->collectTexts(texts);
}

// ---------------------------------------------------------------- PagedLayout

PagedLayout::PagedLayout(QSizeF pageSize, QMarginsF margins)
    : m_pageSize(pageSize)
    , m_margins(margins)
{}

double PagedLayout::bodyWidth() const
{
    return std::max(1.0, m_pageSize.width() - m_margins.left() - m_margins.right());
}

// A body starts on a page of its own. The bottom blocks go just above the footer on its last page.
// Nothing is laid out until finish().
void PagedLayout::addBody(QList<BlockPtr> blocks, QList<BlockPtr> bottom)
{
    Body body;
    body.content = std::make_shared<Box>(std::move(blocks));
    body.bottom = std::make_shared<Box>(std::move(bottom));
    m_bodies.append(std::move(body));
}

// Has to run after the header, footer and bodies are set and before a page is painted. It clears
// its earlier results, so it can run again after a change.
void PagedLayout::finish()
{
    const double width = bodyWidth();
    const double headerHeight = m_header ? m_header->layout(width) : 0;
    m_footerHeight = 0;
    if (m_footer) {
        // One sample footer sets the height reserved on all pages, so the real footers should be
        // no taller than the one for page 1 of 1.
        BlockPtr sample = m_footer(1, 1);
        m_footerHeight = sample ? sample->layout(width) : 0;
    }
    // Whatever the header and footer take, a page keeps some room, so the
    // body always advances.
    const double available = std::max(24.0, m_pageSize.height() - m_margins.top() - m_margins.bottom() -
                                                headerHeight - m_footerHeight);
    m_pages.clear();
    for (int i = 0; i < m_bodies.size(); ++i) {
        Body &body = m_bodies[i];
        body.content->layout(width);
        body.bottom->layout(width);
        body.keeps.clear();
        body.repeats.clear();
        // Positions count from the top of the body, as do the page cuts. The layout above must
        // come first, and cutBody() needs both lists.
        body.content->collectKeeps(0, body.keeps);
        body.content->collectRepeats(0, body.repeats);
        cutBody(i, available);
    }
    m_footers.clear();
    for (int i = 0; i < m_pages.size(); ++i) {
        // Footers name the page count, so they can be made only once all bodies are cut. A missing
        // footer is stored as null to keep the list in step with the pages.
        BlockPtr footer = m_footer ? m_footer(i + 1, int(m_pages.size())) : nullptr;
        if (footer)
            footer->layout(width);
        m_footers.append(footer);
    }
}

// Walks down the body and appends one page per slice. Even an empty body gets a page, since
// nothing left over fits at once.
void PagedLayout::cutBody(int index, double available)
{
    const Body &body = m_bodies[index];
    const double total = body.content->height();
    const double bottomHeight = body.bottom->height();
    double from = 0;
    for (;;) {
        // A page that starts inside the rows of a table gets that table's header on top. With
        // nested tables the last match in the list is used.
        const Block *repeated = nullptr;
        for (const RepeatedHeader &repeat : body.repeats)
            if (repeat.bodyTop < from - kEpsilon && from < repeat.tableBottom - kEpsilon)
                repeated = repeat.header;
        // The copy takes room from the page. A header of half a page or more is not repeated, so
        // more than half the room is left for the body and the cut keeps advancing.
        double room = available;
        if (repeated && repeated->height() < available / 2)
            room -= repeated->height();
        else
            repeated = nullptr;
        if (total - from <= room + kEpsilon) {
            // With 700 of room and 600 left, a bottom of 150 does not fit into the remaining 100.
            // The body then ends on this page and an extra page with an empty slice carries the
            // bottom alone.
            const bool bottomFits = bottomHeight <= room - (total - from) + kEpsilon;
            m_pages.append({index, from, total, repeated, bottomFits});
            if (!bottomFits)
                m_pages.append({index, total, total, nullptr, true});
            return;
        }
        double cut = from + room;
        // Move the cut up to the start of whatever it would split: a line
        // always, a row or card when it fits on a page. Every start taken
        // lies below `from`, so the page is never empty.
        for (bool moved = true; moved;) {
            // Moving the cut up can bring it into another range, so the search repeats until none
            // is split. A cut at 700 through a row from 650 to 720 moves to 650; if a card runs
            // from 600 to 660, it moves on to 600. The cut only goes up, so the loop ends.
            moved = false;
            for (const KeepRange &keep : body.keeps) {
                // Ranges starting at the top of the page are passed over: moving the cut there
                // would leave the page empty.
                if (keep.top > from + kEpsilon && keep.top < cut - kEpsilon && keep.bottom > cut + kEpsilon &&
                    (keep.firm || keep.bottom - keep.top <= room + kEpsilon)) {
                    cut = keep.top;
                    moved = true;
                }
            }
        }
        m_pages.append({index, from, cut, repeated, false});
        from = cut;
    }
}

// Draws in points from the page's top left corner, so the painter has to be scaled beforehand. The
// index must be that of a page made by finish().
void PagedLayout::paintPage(QPainter &painter, int index) const
{
    const Page &page = m_pages.at(index);
    const Body &body = m_bodies.at(page.body);
    const double left = m_margins.left();
    const double width = bodyWidth();
    double y = m_margins.top();
    if (m_header) {
        m_header->paint(painter, QPointF(left, y));
        y += m_header->height();
    }
    if (page.repeatedHeader) {
        page.repeatedHeader->paint(painter, QPointF(left, y));
        y += page.repeatedHeader->height();
    }
    if (page.to > page.from) {
        painter.save();
        // The clip hides the parts of frames, fills and rules that belong to other pages. It is 2
        // points wider on both sides because outer grid lines stand half outside the table.
        painter.setClipRect(QRectF(left - 2, y, width + 4, page.to - page.from + 0.25), Qt::IntersectClip);
        // The body is shifted so that the slice starts at y: with a slice from 700 and y at 40 it
        // is painted at -660, and what lies at 700 lands on 40.
        body.content->paint(painter, QPointF(left, y - page.from), page.from, page.to);
        painter.restore();
    }
    // Measured from the foot of the page, so footer and bottom blocks keep their place on a page
    // that is not full.
    const double footerTop = m_pageSize.height() - m_margins.bottom() - m_footerHeight;
    if (page.withBottom && body.bottom->height() > 0)
        body.bottom->paint(painter, QPointF(left, footerTop - body.bottom->height()));
    if (const BlockPtr &footer = m_footers.value(index))
        footer->paint(painter, QPointF(left, footerTop));
}

QImage PagedLayout::renderPage(int index, double dotsPerInch) const
{
    const double scale = dotsPerInch / 72.0;
    // Rounded up, so a fraction of a pixel at the right or lower edge still gets its own row or
    // column.
    QImage image(qCeil(m_pageSize.width() * scale), qCeil(m_pageSize.height() * scale), QImage::Format_RGB32);
    const int dotsPerMeter = qRound(dotsPerInch / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    // A new QImage holds undefined pixels, so the paper has to be filled in before anything is
    // painted.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // From here on one unit is a point: at 144 dots per inch the scale is 2 and a point covers two
    // pixels.
    painter.scale(scale, scale);
    paintPage(painter, index);
    // Ends the painting before the image is handed out, while the painter is still in scope.
    painter.end();
    return image;
}

} // namespace korvi::documents
