#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// Customers' accounts, their debts and the period's cash, derived on the
// device from one load of the pharmacy's completed sales. The pharmacy keeps
// no customer register: a customer is the name and phone typed at checkout.
// Nothing here does input or output.

enum class DesktopFinancePeriod {
    sevenDays,
    thirtyDays,
    ninetyDays,
    year,
};

enum class DesktopCustomerFilter {
    all,
    outstanding,
    settled,
    active30,
    debtOver90,
};

enum class DesktopCustomerSort {
    outstandingDescending,
    latestActivity,
    totalDescending,
    nameAscending,
};

// Outstanding money by the age of the sale that left it.
struct DesktopDebtAging
{
    qint64 upTo30Iqd = 0;
    qint64 days31To60Iqd = 0;
    qint64 days61To90Iqd = 0;
    qint64 over90Iqd = 0;

    bool operator==(const DesktopDebtAging &) const = default;
};

struct DesktopCustomerAccount
{
    QString key;
    QString name;
    QString phone;
    // Newest first; sales without a date come before every dated one.
    QList<QJsonObject> sales;
    qint64 invoiceCount = 0;
    qint64 creditInvoiceCount = 0;
    qint64 totalIqd = 0;
    qint64 paidIqd = 0;
    qint64 outstandingIqd = 0;
    // Local time; absent when none of the sales has a readable date.
    std::optional<QDateTime> lastSaleAt;
    DesktopDebtAging aging;

    bool anonymous() const { return key == QLatin1String("anonymous"); }
};

struct DesktopCashDay
{
    // The local calendar day.
    QDate day;
    qint64 invoiceCount = 0;
    qint64 totalIqd = 0;
    qint64 paidIqd = 0;
    qint64 cashIqd = 0;
    qint64 outstandingIqd = 0;

    bool operator==(const DesktopCashDay &) const = default;
};

struct DesktopCashSnapshot
{
    qint64 invoiceCount = 0;
    qint64 totalIqd = 0;
    qint64 paidIqd = 0;
    qint64 outstandingIqd = 0;
    qint64 cashIqd = 0;
    qint64 cardIqd = 0;
    qint64 walletIqd = 0;
    qint64 transferIqd = 0;
    qint64 creditPaidIqd = 0;
    // Newest first.
    QList<DesktopCashDay> days;
};

// The largest outstanding amount one sale or a period can show (2^62).
inline constexpr qint64 financeOutstandingCeiling = qint64(1) << 62;

// --- reading one sale record ---------------------------------------------------

// The value's text, trimmed; `fallback` when it is missing or blank.
QString financeText(const QJsonValue &value, const QString &fallback = {});
// The value read as an ISO-8601 date or date-time, in local time; absent
// when it is missing or unreadable.
std::optional<QDateTime> financeDate(const QJsonValue &value);
// A missing or blank status counts as completed; case and blanks ignored. A
// sale this device recorded offline ("pending_sync") counts too: it is
// this device's own sale, awaiting synchronisation.
bool financeSaleIsCompleted(const QJsonObject &sale);
// A sale recorded on this device and not yet sent ("pending_sync").
bool financeSaleAwaitsSync(const QJsonObject &sale);
// Lower case; "cash" when missing.
QString financePaymentMethod(const QJsonObject &sale);
// The Arabic label of a lower-case method; an unknown method is its own label.
QString financePaymentLabel(const QString &method);
qint64 financeSaleTotal(const QJsonObject &sale);
// Held within 0 and the total; 0 when the total reads below 0.
qint64 financeSalePaid(const QJsonObject &sale);
// Total minus paid, held within 0 and 2^62.
qint64 financeSaleOutstanding(const QJsonObject &sale);
QString financeCustomerPhone(const QJsonObject &sale);
// "عميل نقدي عام" when the sale has no name.
QString financeCustomerName(const QJsonObject &sale);
// "phone:" and the phone's ASCII digits; else "name:" and the lower-case
// name; else "anonymous".
QString financeCustomerKey(const QJsonObject &sale);

int financePeriodDays(DesktopFinancePeriod period);
// Local midnight of the first of the period's calendar days ending with `now`'s day.
QDateTime financePeriodStart(DesktopFinancePeriod period, const QDateTime &now);
QString financePeriodLabel(DesktopFinancePeriod period);

// "2025-03-07"
QString financeDateOnlyText(const QDate &date);
// "2025-03-07 14:05" in local time; `missing` when absent.
QString financeDateTimeText(const std::optional<QDateTime> &time, const QString &missing);

// Chronological; a missing date sorts after every date (both missing: 0).
int financeCompareDates(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b);

// --- the view ---------------------------------------------------------------

// One load's sales seen through the page's search, filter and sort. The
// accounts and the cash figures depend on the load alone: they are worked
// out once, on first use, and shared by every view made with withControls,
// so that a redraw (a key typed in the search) only filters, searches and
// sorts the accounts. Sums stop at the 64-bit limits.
class DesktopCustomerFinanceView final
{
public:
    // `sales`: the completed sales of one load in the server's order;
    // `now`: the time of the load, for ageing and activity.
    DesktopCustomerFinanceView(QList<QJsonObject> sales, QString query, DesktopCustomerFilter filter,
                               DesktopCustomerSort sort, QDateTime now);

    // The same load through other controls, sharing what was worked out.
    DesktopCustomerFinanceView withControls(QString query, DesktopCustomerFilter filter,
                                            DesktopCustomerSort sort) const;

    const QList<QJsonObject> &sales() const;
    const QDateTime &now() const;

    // Every account, in the order its key first appeared.
    const QList<DesktopCustomerAccount> &allCustomers() const;
    // The accounts that pass the filter and the search, sorted.
    QList<DesktopCustomerAccount> customers() const;
    // Over all accounts, whatever the filter and search.
    qint64 customersCount() const;
    qint64 customersWithDebtCount() const;
    qint64 totalOutstandingIqd() const;

    DesktopCashSnapshot cashSnapshot() const;

private:
    struct Load;
    struct Accounts;

    DesktopCustomerFinanceView(std::shared_ptr<Load> load, QString query, DesktopCustomerFilter filter,
                               DesktopCustomerSort sort);
    const Accounts &accounts() const;

    std::shared_ptr<Load> m_load;
    QString m_query;
    DesktopCustomerFilter m_filter;
    DesktopCustomerSort m_sort;
};
