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
    // An entry's side it does not state is no movement on that side.
    qint64 debitIqd = 0;
    qint64 creditIqd = 0;
    // Unknown from an entry whose own balance the server sent unreadable
    // until an entry that states its balance again.
    std::optional<qint64> balanceIqd;
};

// The statement as the server's answer gives it.
struct PharmacyStatementData
{
    // Unknown ("—") when the answer's summary does not state them readably.
    std::optional<qint64> totalDebit;
    std::optional<qint64> totalCredit;
    std::optional<qint64> balance;
    // In the order of entries(answer): row i is read from entry i.
    QList<PharmacyStatementRow> rows;

    // Amounts are read by json::moneyValue. A missing or malformed list
    // reads as empty, a missing or malformed figure as unknown. An entry
    // without a balance of its own continues the running balance from the
    // entry before it (debit added, credit taken off, saturating at the
    // 64-bit limits).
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
    std::optional<qint64> remainingIqd;
    QJsonValue dueAt;
    QJsonValue creditState;
};

// The pharmacy's credit line as the credit-status answer gives it: the
// figures live in its "policy" record.
struct PharmacyCreditData
{
    bool enabled = false;
    bool suspended = false;
    // Unknown ("—") where the policy does not state them readably.
    std::optional<qint64> limitIqd;
    std::optional<qint64> usedIqd;
    // Never below 0; the limit less the used amount when the server does
    // not say, unknown when either is.
    std::optional<qint64> availableIqd;
    qint64 dueDays = 0;
    // What the server says is due, when it says so.
    std::optional<qint64> outstandingIqd;
    QList<PharmacyCreditInvoice> invoices;

    static PharmacyCreditData read(const QJsonObject &answer);
    // "الائتمان موقوف مؤقتاً", "الشراء الآجل مفعّل" or "الشراء الآجل غير مفعّل".
    QString statusText() const;

    // A count of days: an integer or an integer text; anything else is 0.
    static qint64 integerOf(const QJsonValue &value);
    // The label of an invoice's credit state.
    static QString creditStateLabel(const QJsonValue &state);
    // The date part of a due time, "غير محدد" when there is none.
    static QString dueText(const QJsonValue &value);
};
