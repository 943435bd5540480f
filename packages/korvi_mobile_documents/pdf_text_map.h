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
// incremental update: presentation forms map to their letters, and each
// lam-alef pair is found among the subset's unmapped glyphs (by its
// advance and outline box, compared with the glyphs that shaping "لا",
// "لأ", "لإ", "لآ" gives in the bundled font) and mapped as the pair.
// Readers lay a glyph's several characters out left to right across its
// width, so the pair is written in that visual order on the alef, whose
// width becomes the lam's, and the lam's body maps to nothing. Marks
// (harakat, tanween) get a box that reaches left of where they stand, so
// they read after their letter. The file is
// returned unchanged when it holds nothing to mend or cannot be read.
QByteArray mendArabicTextMapping(const QByteArray &pdf);

} // namespace korvi::documents
