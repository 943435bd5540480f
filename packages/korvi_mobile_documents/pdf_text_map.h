#pragma once

#include <QByteArray>
#include <QString>

namespace korvi::documents {

// Qt's PDF writer tells readers which text each glyph of an embedded font
// stands for (the font's ToUnicode map) by looking the glyph up in the
// font's character map only. Arabic suffers twice: a letter drawn in a
// joined form maps to its presentation form (U+FExx), not to the letter,
// and Noto Naskh Arabic draws lam-alef as two glyphs that no character
// reaches (the lam's body and the alef), so "لا" is lost from the text
// altogether: "الإجمالي" is copied as "ا…جمالي".
//
// This mends the maps of the file's Noto Naskh Arabic fonts in an
// incremental update: presentation forms map to their letters, and the two
// glyphs of each lam-alef are found among the subset's unmapped glyphs (by
// their advance and outline box, compared with the glyphs that shaping
// "لا", "لأ", "لإ", "لآ" gives in the bundled font) and mapped one letter
// each, lam then alef, as every glyph of the file maps to one letter in
// reading order. Glyphs without width (that alef, and marks such as
// tanween) get a box reaching a little to the left, since readers that
// order text by boxes (poppler's pdftotext) would otherwise read them
// before the letter they stand on. The file is returned unchanged when it
// holds nothing to mend or cannot be read.
QByteArray mendArabicTextMapping(const QByteArray &pdf);

} // namespace korvi::documents
