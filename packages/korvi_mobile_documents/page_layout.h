#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

// A small page layout engine over QPainter and QTextLayout. Blocks are laid
// out once for a width, then painted on any device: a PDF writer, a printer
// or an image. Every length is in points (1/72 inch), y grows downwards, and
// every horizontal list is given in its visual order from left to right (the
// caller of a right-to-left page reverses its columns itself).
namespace korvi::documents {

struct TextStyle
{
    double size = 8.0;
    bool bold = false;
    QColor color = QColor(0, 0, 0);
    // A weight from 100 to 900 in place of `bold`'s; 0 keeps bold's.
    int weight = 0;
    // A family in place of the print fonts (the thermal roll draws in the
    // application's face); empty keeps them.
    QString family;
    // Each line exactly this many times the size high, its glyphs centred
    // in it; 0 keeps the font's own line spacing.
    double lineHeight = 0;
};

// The print font at `size` points: the Arabic family first, the Latin one as
// the second family, so signs and Latin letters the Arabic face lacks are
// still drawn.
QFont printFont(double size, bool bold);
// The font of a text style at `size`.
QFont styleFont(const TextStyle &style, double size);

// A range of the flow, relative to its top, that a page break should not cut.
// A firm range (a line of text, bars, a picture) is never cut unless it is
// taller than a page; a soft one (a table row, a card) only moves whole to the
// next page when it fits on one.
struct KeepRange
{
    double top = 0;
    double bottom = 0;
    bool firm = false;
};

class Block;

// A table header painted again at the top of every page that starts inside
// the table's body.
struct RepeatedHeader
{
    double bodyTop = 0;
    double tableBottom = 0;
    const Block *header = nullptr;
};

class Block
{
public:
    virtual ~Block() = default;

    // Lays the block out for `width` and returns its height.
    double layout(double width);
    double width() const { return m_width; }
    double height() const { return m_height; }

    // Paints the block with its top left corner at `topLeft`; only the parts
    // that start within [visibleTop, visibleBottom) of the block's own
    // coordinates are drawn, so a page holds exactly its own lines.
    virtual void paint(QPainter &painter, QPointF topLeft, double visibleTop, double visibleBottom) const = 0;
    void paint(QPainter &painter, QPointF topLeft) const { paint(painter, topLeft, -1e9, 1e9); }

    // The widest the block would like to be (for tables sized to content).
    virtual double naturalWidth() const { return 0; }
    // The narrowest it can be laid out without making its text smaller or
    // cutting a word: its widest word.
    virtual double minimumWidth() const { return naturalWidth(); }

    virtual void collectKeeps(double top, QList<KeepRange> &keeps) const;
    virtual void collectRepeats(double top, QList<RepeatedHeader> &repeats) const;

    // Texts of the block in reading order (tests and diagnostics).
    virtual void collectTexts(QStringList &texts) const;
    // The smallest factor any of its paragraphs was drawn at (a word wider
    // than its line is drawn smaller); 1 when every text has its own size.
    virtual double smallestTextScale() const { return 1; }

protected:
    virtual double doLayout(double width) = 0;

private:
    double m_width = 0;
    double m_height = 0;
};

using BlockPtr = std::shared_ptr<Block>;

enum class TextDirection { leftToRight, rightToLeft };
enum class HorizontalAlign { left, center, right };

// A paragraph with its own reading direction and alignment, wrapped at word
// boundaries and, for an unbroken run longer than the width, anywhere.
class Paragraph final : public Block
{
public:
    Paragraph(QString text, TextStyle style, TextDirection direction, HorizontalAlign align);

    void paint(QPainter &painter, QPointF topLeft, double visibleTop, double visibleBottom) const override;
    double naturalWidth() const override;
    double minimumWidth() const override;
    void collectKeeps(double top, QList<KeepRange> &keeps) const override;
    void collectTexts(QStringList &texts) const override;
    double smallestTextScale() const override;
    const QString &text() const { return m_text; }
    int lineCount() const;

protected:
    double doLayout(double width) override;

private:
    double measure(const QString &text) const;

    QString m_text;
    TextStyle m_style;
    TextDirection m_direction;
    HorizontalAlign m_align;
    std::shared_ptr<QTextLayout> m_layout;
    mutable std::optional<double> m_natural;
    double m_scale = 1;
};

// Empty vertical space.
class Gap final : public Block
{
public:
    explicit Gap(double height)
        : m_gap(height)
    {}
    void paint(QPainter &, QPointF, double, double) const override {}

protected:
    double doLayout(double) override { return m_gap; }

private:
    double m_gap;
};

// A horizontal line across the width.
class Rule final : public Block
{
public:
    Rule(double thickness, QColor color)
        : m_thickness(thickness)
        , m_color(color)
    {}
    void paint(QPainter &painter, QPointF topLeft, double visibleTop, double visibleBottom) const override;

protected:
    double doLayout(double) override { return m_thickness; }

private:
    double m_thickness;
    QColor m_color;
};

struct BoxStyle
{
    QMarginsF padding;
    // Space outside the box, above and below it.
    double marginTop = 0;
    double marginBottom = 0;
    QColor background = Qt::transparent;
    QColor border = Qt::transparent;
    double borderWidth = 0;
    double radius = 0;
    // Moved whole to the next page when it fits on one.
    bool keepTogether = false;
    // The widest child decides the natural width (a chip); else the width given.
    double naturalExtra = 0;
};

// Children stacked from top to bottom inside padding, on an optional
// rounded, bordered background.
class Box final : public Block
{
public:
    explicit Box(QList<BlockPtr> children = {}, BoxStyle style = {});
    void add(BlockPtr child) { m_children.append(std::move(child)); }
    const QList<BlockPtr> &children() const { return m_children; }

    void paint(QPainter &painter, QPointF topLeft, double visibleTop, double visibleBottom) const override;
    double naturalWidth() const override;
    double minimumWidth() const override;
    void collectKeeps(double top, QList<KeepRange> &keeps) const override;
    void collectRepeats(double top, QList<RepeatedHeader> &repeats) const override;
    void collectTexts(QStringList &texts) const override;
    double smallestTextScale() const override;

protected:
    double doLayout(double width) override;

private:
    QList<BlockPtr> m_children;
    BoxStyle m_style;
    QList<double> m_tops;
};

// Cells side by side, each taking its share of the width after the gaps;
// the row is as tall as its tallest cell.
class Row final : public Block
{
public:
    struct Cell
    {
        BlockPtr block;
        double share = 1;
    };
    Row(QList<Cell> cells, double gap = 0);

    void paint(QPainter &painter, QPointF topLeft, double visibleTop, double visibleBottom) const override;
    double naturalWidth() const override;
    void collectKeeps(double top, QList<KeepRange> &keeps) const override;
    void collectRepeats(double top, QList<RepeatedHeader> &repeats) const override;
    void collectTexts(QStringList &texts) const override;
    double smallestTextScale() const override;

protected:
    double doLayout(double width) override;

private:
    QList<Cell> m_cells;
    double m_gap;
    QList<double> m_lefts;
};

// Items of their natural width placed in lines that wrap, with `spacing`
// between items and `runSpacing` between lines; each line stands at the
// given side.
class WrapFlow final : public Block
{
public:
    WrapFlow(QList<BlockPtr> items, double spacing, double runSpacing, HorizontalAlign align,
             bool rightToLeft);

    void paint(QPainter &painter, QPointF topLeft, double visibleTop, double visibleBottom) const override;
    void collectKeeps(double top, QList<KeepRange> &keeps) const override;
    void collectTexts(QStringList &texts) const override;
    double smallestTextScale() const override;

protected:
    double doLayout(double width) override;

private:
    QList<BlockPtr> m_items;
    double m_spacing;
    double m_runSpacing;
    HorizontalAlign m_align;
    bool m_rightToLeft;
    QList<QPointF> m_positions;
};

// A picture fitted inside a box of at most maxWidth x maxHeight, centred.
class Picture final : public Block
{
public:
    Picture(QImage image, double maxWidth, double maxHeight);
    void paint(QPainter &painter, QPointF topLeft, double visibleTop, double visibleBottom) const override;
    void collectKeeps(double top, QList<KeepRange> &keeps) const override;

protected:
    double doLayout(double width) override;

private:
    QImage m_image;
    double m_maxWidth;
    double m_maxHeight;
    QSizeF m_size;
};

// Bars of a one-dimensional code: the dark runs given in modules out of
// `modules`, drawn with one module width for every bar, never stretched:
// the module is the width (at most maxWidth) over the modules, and bars
// whose module would be thinner than minModule are not drawn at all (the
// block is then empty and the caller's text stands alone).
class Bars final : public Block
{
public:
    struct Run
    {
        int start = 0;
        int width = 0;
    };
    Bars(QList<Run> runs, int modules, double maxWidth, double barHeight, double minModule);
    void paint(QPainter &painter, QPointF topLeft, double visibleTop, double visibleBottom) const override;
    void collectKeeps(double top, QList<KeepRange> &keeps) const override;
    bool drawn() const { return m_module > 0; }
    double module() const { return m_module; }
    // For a raster printed dot for dot: a whole number of dots per module,
    // at most `most`, and bars standing on whole dots; a code that needs
    // less than one dot per module is not drawn.
    void setWholeDots(int most) { m_wholeDots = most; }

protected:
    double doLayout(double width) override;

private:
    QList<Run> m_runs;
    int m_modules;
    double m_maxWidth;
    double m_barHeight;
    double m_minModule;
    double m_module = 0;
    int m_wholeDots = 0;
};

struct TableStyle
{
    QColor headerBackground = Qt::transparent;
    QColor zebra = Qt::transparent;
    // Full grid: outer border, lines between rows and between columns.
    double gridWidth = 0;
    QColor gridColor;
    // Rules between body rows only, and one under the table (rolls).
    double rowRuleWidth = 0;
    QColor rowRuleColor;
    double bottomRuleWidth = 0;
    QColor bottomRuleColor;
    bool repeatHeader = false;
    // When set, the column that wraps in what the others leave (a receipt's
    // item name); the shares are then ignored. Every other column is as
    // wide as its widest line, or as its widest word where the lines would
    // leave the wrapping column less than a third of the width, so no text
    // is drawn smaller to fit while the words fit at all.
    int wrapColumn = -1;
};

// Rows of cells in columns; the columns' width shares are given, or, when
// empty, come from the cells' natural widths. Cell blocks carry their own
// padding and alignment. Rows are kept whole on a page when they fit.
class Table final : public Block
{
public:
    Table(QList<double> shares, QList<BlockPtr> header, QList<QList<BlockPtr>> rows, TableStyle style);

    void paint(QPainter &painter, QPointF topLeft, double visibleTop, double visibleBottom) const override;
    void collectKeeps(double top, QList<KeepRange> &keeps) const override;
    void collectRepeats(double top, QList<RepeatedHeader> &repeats) const override;
    void collectTexts(QStringList &texts) const override;
    double smallestTextScale() const override;
    const QList<double> &columnWidths() const { return m_widths; }

protected:
    double doLayout(double width) override;

private:
    class HeaderRow;
    void paintRow(QPainter &painter, QPointF topLeft, const QList<BlockPtr> &cells, double height,
                  const QColor &background, double visibleTop, double visibleBottom) const;
    void paintVerticals(QPainter &painter, QPointF topLeft, double top, double bottom) const;
    QList<double> widthsAroundWrapColumn(qsizetype columns, double width) const;

    QList<double> m_shares;
    QList<BlockPtr> m_header;
    QList<QList<BlockPtr>> m_rows;
    TableStyle m_style;
    QList<double> m_widths;
    double m_headerHeight = 0;
    QList<double> m_rowTops;
    QList<double> m_rowHeights;
    BlockPtr m_headerBlock;
};

// Pages of one size: a header at the top of every page, a footer made for
// each page at the bottom, and bodies that each begin on a new page and flow
// over as many pages as they need. Breaks fall between lines and, where a
// row or card fits on a page, between rows; the layout always advances.
// The information entries of a PDF file.
struct PdfInfo
{
    QString title;
    QString subject;
    QString author;
    QString creator;
};

class PagedLayout
{
public:
    using FooterMaker = std::function<BlockPtr(int pageNumber, int pageCount)>;

    PagedLayout(QSizeF pageSize, QMarginsF margins);

    void setHeader(BlockPtr header) { m_header = std::move(header); }
    // What a PDF file of these pages says about itself, wherever it is made.
    void setInfo(PdfInfo info) { m_info = std::move(info); }
    const PdfInfo &info() const { return m_info; }
    void setFooter(FooterMaker footer) { m_footer = std::move(footer); }
    // A body on new pages; `bottom` stands at the foot of the body's last
    // page (on a page of its own when it does not fit under the body).
    void addBody(QList<BlockPtr> blocks, QList<BlockPtr> bottom = {});

    // Lays everything out and cuts the pages. Call once, before painting.
    void finish();

    int pageCount() const { return int(m_pages.size()); }
    QSizeF pageSize() const { return m_pageSize; }
    // Paints page `index` (from 0) in points on a painter whose unit is the point.
    void paintPage(QPainter &painter, int index) const;
    // The page at `dotsPerInch` on white.
    QImage renderPage(int index, double dotsPerInch) const;

private:
    struct Body
    {
        BlockPtr content;
        BlockPtr bottom;
        QList<KeepRange> keeps;
        QList<RepeatedHeader> repeats;
    };
    PdfInfo m_info;
    struct Page
    {
        int body = 0;
        double from = 0;
        double to = 0;
        const Block *repeatedHeader = nullptr;
        bool withBottom = false;
    };
    double bodyWidth() const;
    void cutBody(int index, double available);

    QSizeF m_pageSize;
    QMarginsF m_margins;
    BlockPtr m_header;
    FooterMaker m_footer;
    QList<Body> m_bodies;
    QList<Page> m_pages;
    QList<BlockPtr> m_footers;
    double m_footerHeight = 0;
};

} // namespace korvi::documents
