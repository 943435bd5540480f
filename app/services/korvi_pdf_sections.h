#pragma once

#include "app/services/korvi_print_section.h"
#include "packages/korvi_mobile_documents/page_layout.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// The parts of printed PDF pages: colours, texts with their own direction,
// label/value lines, and the drawing of each section by its layout in A4 or
// roll style. Sections arrive cleaned; only the renderer calls these.
namespace korvi::print_pdf {

using documents::BlockPtr;

namespace colour {
inline const QColor teal{15, 101, 95};
inline const QColor navy{22, 50, 74};
inline const QColor slate{83, 101, 115};
inline const QColor grey{100, 119, 130};
inline const QColor band{233, 244, 243};
inline const QColor panel{244, 248, 250};
inline const QColor zebra{247, 249, 250};
inline const QColor emphasis{237, 247, 246};
inline const QColor headerRule{216, 225, 230};
inline const QColor receiptRule{191, 205, 211};
inline const QColor lightRule{225, 231, 235};
inline const QColor chipBorder{215, 225, 229};
inline const QColor grid{220, 228, 232};
inline const QColor rollSummaryBorder{203, 216, 221};
inline const QColor rollRowRule{223, 231, 234};
} // namespace colour

// How the pages of one document look.
struct PageStyle
{
    bool roll = false;
    bool narrow = false;
    bool receipt = false;
};

// A cleaned text in its own direction: left to right when forced, right to
// left when forced off, else as its letters say; aligned as given, else to
// the side its direction starts from.
BlockPtr directedText(const QString &text, double size, bool bold = false, QColor colour = Qt::black,
                      std::optional<bool> forceLtr = {},
                      std::optional<documents::HorizontalAlign> align = {});

struct LabelValueOptions
{
    bool labelFirstInRtl = false;
    bool rightAlignValue = false;
    bool strongValue = false;
    double valueFlex = 6;
};
// "label:" in bold at 4 shares and the value at valueFlex shares, 4 pt apart,
// 1.3 pt above and below.
BlockPtr labelValueRow(const QString &label, const QString &value, double size,
                       LabelValueOptions options = {});

BlockPtr sectionTitle(const QString &title, bool roll);
BlockPtr emptySection(const QString &text, bool roll);

// The blocks of one section, as its layout draws it in the page style.
QList<BlockPtr> sectionByLayout(const KorviPrintSection &section, const PageStyle &style);

} // namespace korvi::print_pdf
