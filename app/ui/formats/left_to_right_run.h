#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace korvi::ui {

// The text kept left to right inside a right-to-left line (a phone, a date
// and time, a file path): without the isolate, "0770 123 4567" would show its
// groups in reverse order and "/home/a.csv" its first "/" at the far end.
inline QString leftToRightRun(const QString &text)
{
    return QChar(0x2066) + text + QChar(0x2069);
}

// A value typed by a person (a customer's name, a note) set into a
// right-to-left line: it keeps the direction of its own first letter, so an
// Arabic name reads right to left and "@at", "+964 …" or "-Ali" left to
// right, and its leading signs stay at its start instead of jumping to the
// other end of the line.
inline QString isolatedRun(const QString &text)
{
    return QChar(0x2068) + text + QChar(0x2069);
}

// Parts joined by a separator ("بانادول — Panadol — 500 ملغ"), each part set
// in its own direction and the parts in right-to-left order, the first at
// the right even when it is Latin ("Paracetamol • 24 قرص"). Unisolated,
// "Panadol — 500" reads as one left-to-right run and the "500" leaves the
// "ملغ" it belongs to.
inline QString isolatedParts(const QStringList &parts, const QString &separator)
{
    QString shown(QChar(0x200F));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            shown += separator;
        shown += isolatedRun(parts.at(i));
    }
    return shown;
}

// A text cut to fit and ended with "…", ready for a right-to-left line: one
// without any right-to-left letter ("AmoxicillinClavulanate…") is kept left
// to right, so that its "…" follows its last letter instead of standing
// before its first one. Other texts keep the line's direction.
inline QString elidedRun(const QString &elided)
{
    for (const QChar c : elided) {
        const QChar::Direction direction = c.direction();
        if (direction == QChar::DirR || direction == QChar::DirAL)
            return elided;
    }
    return elided.isEmpty() ? elided : leftToRightRun(elided);
}

// Characters that change how a text looks without being seen themselves:
// controls, direction marks, embeddings, overrides and isolates, zero-width
// characters, the byte-order mark and replacement characters. Neither paper
// nor the screen shows them in a name.
inline bool isHiddenCharacter(char16_t c)
{
    return (c <= 0x08) || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) ||
           c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || c == 0xFFFC || c == 0xFFFD;
}

inline bool isArabicLetter(char16_t c)
{
    return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF);
}

// A text from the server made one clean line: hidden characters removed,
// every run of spaces, tabs and line breaks one space, trimmed.
inline QString cleanedLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        if (isHiddenCharacter(c.unicode()))
            continue;
        if (c.isSpace()) {
            blank = !line.isEmpty();
            continue;
        }
        if (blank)
            line.append(u' ');
        blank = false;
        line.append(c);
    }
    return line;
}

// The direction paper gives a text: left to right when it holds no Arabic
// letter ("+1+2", "-2+3", "\"Vit-C\" 500"), right to left otherwise.
inline bool readsLeftToRight(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (isArabicLetter(c.unicode()))
            return false;
    }
    return true;
}

// A clean text isolated in a direction of its own.
inline QString directedRun(const QString &text, bool leftToRight)
{
    return text.isEmpty() ? text : QChar(leftToRight ? 0x2066 : 0x2067) + text + QChar(0x2069);
}

// A name from the server (an item, a customer, a supplier) ready for a
// right-to-left line, as paper shows it: cleaned (cleanedLine) and isolated
// in its paper direction, so an override or a leading sign inside a name
// cannot make it read as another name.
inline QString nameRun(const QString &text)
{
    const QString line = cleanedLine(text);
    return directedRun(line, readsLeftToRight(line));
}

// An Arabic sentence that contains Latin words, ready to be shown:
// - it is laid out right to left even when it begins with a Latin word
//   ("USB وBluetooth"), where a label would otherwise take the direction of
//   that first letter and put every conjunction on the wrong side of its word;
// - a no-break space parts an Arabic letter from a Latin letter or digit
//   that touches it. The UI font's lone "و" is a small loop with a tail
//   much like its Latin "g"; set against the letters of "PDF" it reads as
//   part of that word ("gPDF"). With the space (one the UI font has, so the line
//   keeps its height) the conjunction stands
//   on its own, and the line cannot break between it and its word;
// - a full stop, comma or colon that ends a Latin word before a space is
//   kept with the Arabic sentence (a right-to-left mark after it): else
//   "ESC/POS. Bluetooth" would join into one left-to-right run that puts
//   the second sentence's first word before the first one's last.
// Texts without Arabic letters are returned unchanged.
inline QString arabicSentence(const QString &text)
{
    const auto isArabic = [](QChar c) { return c.script() == QChar::Script_Arabic && c.isLetter(); };
    const auto isLatin = [](QChar c) {
        return (c.script() == QChar::Script_Latin && c.isLetter()) || (c >= u'0' && c <= u'9');
    };
    QString shown;
    shown.reserve(text.size() + 8);
    bool anyArabic = false;
    bool latinFirst = false;
    bool strongSeen = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!strongSeen && c.isLetter()) {
            strongSeen = true;
            latinFirst = !isArabic(c);
        }
        anyArabic = anyArabic || isArabic(c);
        if (i > 0 && ((isArabic(text.at(i - 1)) && isLatin(c)) || (isLatin(text.at(i - 1)) && isArabic(c))))
            shown.append(QChar(0x00A0));
        shown.append(c);
        const bool endsLatinWord =
            (c == u'.' || c == u',' || c == u':' || c == u';' || c == u'!' || c == u'?') && i > 0 &&
            isLatin(text.at(i - 1)) && i + 1 < text.size() && text.at(i + 1).isSpace();
        if (endsLatinWord)
            shown.append(QChar(0x200F));
    }
    if (!anyArabic)
        return text;
    return latinFirst ? QChar(0x200F) + shown : shown;
}

} // namespace korvi::ui
