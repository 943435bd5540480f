#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// How the pharmacy's statement and credit-status answers are read. The
// statement and credit pages show these figures and every printed document
// of them (the pages' own prints, the reports centre's reports) prints the
// same ones: one reading, so paper never tells another story than the screen.

// One entry of the statement.
struct PharmacyStatementRow
{
    QString date;
    QString description;
    QString documentNumber;
    qint64 debitIqd = 0;
    qint64 creditIqd = 0;
    qint64 balanceIqd = 0;
};

// The statement as the server's answer gives it.
struct PharmacyStatementData
{
    qint64 totalDebit = 0;
    qint64 totalCredit = 0;
    qint64 balance = 0;
    // In the order of entries(answer): row i is read from entry i.
    QList<PharmacyStatementRow> rows;

    // Missing or malformed parts read as empty or 0. An entry without a
    // balance of its own continues the running balance from the entry
    // before it (debit added, credit taken off, saturating at the 64-bit
    // limits).
    static PharmacyStatementData read(const QJsonObject &answer);
    // The entry records of an answer: "entries" itself when it is a list,
    // its "data" when it is a page of them; elements that are no records
    // are left out.
    static QList<QJsonObject> entries(const QJsonObject &answer);
    // The shown form of an entry's time: a date or date-time in local
    // "yyyy-MM-dd HH:mm", "—" when missing, any other text as it came.
    static QString dateText(const QJsonValue &value);
};

// One unpaid credit invoice.
struct PharmacyCreditInvoice
{
    // The invoice number, else the order number, else "فاتورة آجل".
    QString title;
    qint64 remainingIqd = 0;
    QJsonValue dueAt;
    QJsonValue creditState;
};

// The pharmacy's credit line as the credit-status answer gives it: the
// figures live in its "policy" record.
struct PharmacyCreditData
{
    bool enabled = false;
    bool suspended = false;
    qint64 limitIqd = 0;
    qint64 usedIqd = 0;
    // Never below 0.
    qint64 availableIqd = 0;
    qint64 dueDays = 0;
    // What the server says is due, when it says so.
    std::optional<qint64> outstandingIqd;
    QList<PharmacyCreditInvoice> invoices;

    static PharmacyCreditData read(const QJsonObject &answer);
    // "الائتمان موقوف مؤقتاً", "الشراء الآجل مفعّل" or "الشراء الآجل غير مفعّل".
    QString statusText() const;

    // An integer or an integer text; anything else (12.5 included) is 0.
    static qint64 integerOf(const QJsonValue &value);
    // The label of an invoice's credit state.
    static QString creditStateLabel(const QJsonValue &state);
    // The date part of a due time, "غير محدد" when there is none.
    static QString dueText(const QJsonValue &value);
};
