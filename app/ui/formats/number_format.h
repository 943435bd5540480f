#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The one number format of every count and amount on screen: ASCII digits,
// "," every three digits, a leading "-" below zero, whatever the locale.
QString numberFormat(qint64 value);

// Whole dinars: numberFormat(value) followed by " د.ع".
QString iqFormat(qint64 value);

// Figures a read may not have given: "—" stands for a figure that is not
// known, never 0.
QString unknownFigureText();
// A count in plain digits, or "—".
QString countFigureText(const std::optional<qint64> &value);
// Whole dinars (iqFormat), or "—".
QString moneyFigureText(const std::optional<qint64> &value);
// The count of a list read: the whole count where one is known; else, when
// the list was read, its length, "at least" its `limit` ("50+") when it
// filled that limit; else "—".
QString listCountText(const std::optional<qint64> &whole, bool read, qsizetype length, qsizetype limit);
