#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// Label/value lines in the order they print. A QJsonObject or QMap would
// sort them by label.
using KorviPrintPairs = QList<std::pair<QString, QString>>;

// How a section is drawn.
enum class KorviPrintSectionLayout {
    // Rows cut or padded to the headers; the summary prints as chips or a box.
    table,
    // [label, value] pairs; headers and summary do not print.
    statementSummary,
    // Date, description, reference, debit, credit, balance.
    statementEntries,
    // Item, quantity, unit price, line total; the summary is the totals box.
    saleReceiptItems,
};

// "KorviPrintSectionLayout." and the value's name.
QString toText(KorviPrintSectionLayout layout);

// One section of a printable document; its cells are already formatted.
struct KorviPrintSection
{
    QString title;
    QStringList headers;
    QList<QStringList> rows;
    KorviPrintPairs summary;
    // Printed in place of the rows when there are none.
    QString emptyMessage;
    KorviPrintSectionLayout layout = KorviPrintSectionLayout::table;
};
