#pragma once

#include <QString>
#include <QtGlobal>

// The one number format of every count and amount on screen: ASCII digits,
// "," every three digits, a leading "-" below zero, whatever the locale.
QString numberFormat(qint64 value);

// Whole dinars: numberFormat(value) followed by " د.ع".
QString iqFormat(qint64 value);
