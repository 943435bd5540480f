#pragma once

#include <QString>

// Digits as people type them: an Arabic keyboard gives Arabic-Indic digits
// (U+0660..U+0669), a Persian one the extended forms (U+06F0..U+06F9). Both
// are the same numbers as ASCII digits, so every number and phone field reads
// them as such before it checks or sends anything.
namespace korvi::ui {

// The text with every Arabic-Indic and extended Arabic-Indic digit replaced by
// its ASCII digit; everything else, and the length, unchanged.
QString latinDigits(QString text);

// A phone number as the server knows it: latinDigits without any white space
// ("٠٧٧٠ ٠٠٠ ٠٠٠١" reads "07700000001").
QString phoneDigits(const QString &text);

} // namespace korvi::ui
