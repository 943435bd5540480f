/*
 * Turns JSON sale records into per-customer debt accounts and a cash summary. The free functions
 * each read one fact from a sale and settle missing or odd values there, so the code that sums
 * works with plain numbers, text and optional dates. The view groups its sales by customer key on
 * first use and keeps the result; customers() then filters, searches and sorts copies of those
 * accounts, while the counts and the debt total read them unfiltered. cashSnapshot() walks the
 * sales again on each call and keeps nothing. Sums saturate instead of overflowing.
 */
#include "desktop_customers_finance.h"

#include "app/models/iso_time.h"
#include "app/models/json_readers.h"
#include "app/pos/checked_arithmetic.h"

#include <QHash>
#include <QMap>

#include <algorithm>

namespace {

// Also works as a marker: MutableCustomer::add compares against it to see that an account has no
// real name yet.
const QString anonymousName = QStringLiteral("عميل نقدي عام");
constexpr qint64 msPerDay = 24 * 60 * 60 * 1000;
constexpr qint64 ageCeilingDays = 100000;

QJsonValue member(const QJsonObject &sale, QLatin1StringView key)
{
    return sale.value(key);
}

// Cash on delivery counts as cash both in the snapshot's cash total and in each day's cash.
bool isCashMethod(const QString &method)
{
    return method == u"cash" || method == u"cash_on_delivery";
}

// Whole days from `from` to `now`, truncated toward zero and held within
// 0 and 100,000 (a date after `now` is 0 days old).
qint64 ageInDays(const QDateTime &from, const QDateTime &now)
{
    return clampSafe(from.msecsTo(now) / msPerDay, 0, ageCeilingDays);
}

// The growing figures of one account while the sales are walked.
struct MutableCustomer
{
    QString key;
    QString name;
    QString phone;
    // Each sale keeps its parsed date beside it, so the sort in freeze() needs no second parse.
    QList<std::pair<QJsonObject, std::optional<QDateTime>>> sales;
    qint64 invoiceCount = 0;
    qint64 creditInvoiceCount = 0;
    qint64 totalIqd = 0;
    qint64 paidIqd = 0;
    qint64 outstandingIqd = 0;
    std::optional<QDateTime> lastSaleAt;
    // A sale's outstanding amount goes into one bucket only, so short of saturation the four
    // buckets add up to outstandingIqd.
    DesktopDebtAging aging;

    void add(const QJsonObject &sale, const QDateTime &now)
    {
        const QString saleName = financeText(member(sale, QLatin1StringView("customer_name")));
        // Only the placeholder gives way, so the first real name wins and later spellings are
        // ignored.
        if (name == anonymousName && !saleName.isEmpty())
            name = saleName;
        const QString salePhone = financeCustomerPhone(sale);
        // A phone with ASCII digits is already set when its account is created. What can still
        // arrive here is a phone without such digits, on an account keyed by name or on the
        // anonymous one.
        if (phone.isEmpty() && !salePhone.isEmpty())
            phone = salePhone;

        const std::optional<QDateTime> soldAt = financeDate(member(sale, QLatin1StringView("sold_at")));
        sales.append({sale, soldAt});
        ++invoiceCount;
        if (financePaymentMethod(sale) == u"credit")
            ++creditInvoiceCount;
        const qint64 outstanding = financeSaleOutstanding(sale);
        totalIqd = saturatingAdd(totalIqd, financeSaleTotal(sale));
        paidIqd = saturatingAdd(paidIqd, financeSalePaid(sale));
        outstandingIqd = saturatingAdd(outstandingIqd, outstanding);

        // Debt without a readable date counts as the youngest. Such a sale still adds to the
        // totals above but never moves lastSaleAt.
        if (!soldAt) {
            aging.upTo30Iqd = saturatingAdd(aging.upTo30Iqd, outstanding);
            return;
        }
        if (!lastSaleAt || *soldAt > *lastSaleAt)
            lastSaleAt = soldAt;
        if (outstanding == 0)
            return;
        // Part days are dropped: a debt of 30 days and 23 hours has age 30 and stays in the first
        // bucket, one of 45 days goes to 31-60, and a sale dated after `now` has age 0.
        const qint64 age = ageInDays(*soldAt, now);
        qint64 &bucket = age <= 30   ? aging.upTo30Iqd
                         : age <= 60 ? aging.days31To60Iqd
                         : age <= 90 ? aging.days61To90Iqd
                                     : aging.over90Iqd;
        bucket = saturatingAdd(bucket, outstanding);
    }

    // Sorts the account's own sales in place, which is why it is not const, then copies the
    // figures out. Call it after the last add().
    DesktopCustomerAccount freeze()
    {
        // The arguments are swapped to get newest first. financeCompareDates ranks a missing date
        // after every real one, so the swap puts undated sales at the front; equal dates keep
        // their input order.
        std::stable_sort(sales.begin(), sales.end(), [](const auto &x, const auto &y) {
            return financeCompareDates(y.second, x.second) < 0;
        });
        DesktopCustomerAccount account;
        account.key = key;
        account.name = name;
        account.phone = phone;
        account.sales.reserve(sales.size());
        for (const auto &entry : sales)
            account.sales.append(entry.first);
        account.invoiceCount = invoiceCount;
        account.creditInvoiceCount = creditInvoiceCount;
        account.totalIqd = totalIqd;
        account.paidIqd = paidIqd;
        account.outstandingIqd = outstandingIqd;
        account.lastSaleAt = lastSaleAt;
        account.aging = aging;
        return account;
    }
};

// The growing figures of one calendar day of the cash table.
struct MutableCashDay
{
    QDate day;
    qint64 invoiceCount = 0;
    qint64 totalIqd = 0;
    qint64 paidIqd = 0;
    qint64 cashIqd = 0;
    qint64 outstandingIqd = 0;

    // The values are matched by position, so their order must follow DesktopCashDay's own.
    DesktopCashDay freeze() const { return {day, invoiceCount, totalIqd, paidIqd, cashIqd, outstandingIqd}; }
};

} // namespace

// --- reading one sale record ---------------------------------------------------

QString financeText(const QJsonValue &value, const QString &fallback)
{
    // Missing, null and blank values all give the fallback: "   " trims to nothing and is treated
    // like an absent field.
    if (value.isUndefined() || value.isNull())
        return fallback;
    const QString text = korvi::json::recordText(value).trimmed();
    return text.isEmpty() ? fallback : text;
}

// Unreadable text gives none, just as a missing value does. The result is in local time because
// cashSnapshot() takes its calendar day straight from it.
std::optional<QDateTime> financeDate(const QJsonValue &value)
{
    const QString text = financeText(value);
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<QDateTime> parsed = korvi::time::parseIso8601(text);
    if (!parsed)
        return std::nullopt;
    return parsed->toLocalTime();
}

// A sale without a status counts as completed. Neither buildCustomers() nor cashSnapshot() calls
// this, so the sales handed to the view are counted whatever their status.
bool financeSaleIsCompleted(const QJsonObject &sale)
{
    return financeText(member(sale, QLatin1StringView("status")), QStringLiteral("completed")).toLower() ==
           u"completed";
}

// A missing method reads as cash. The lower-casing matters, since the callers compare with
// lower-case literals.
QString financePaymentMethod(const QJsonObject &sale)
{
    return financeText(member(sale, QLatin1StringView("payment_method")), QStringLiteral("cash")).toLower();
}

// An unknown method is shown as it stands. The empty case cannot come from financePaymentMethod,
// which falls back to cash.
QString financePaymentLabel(const QString &method)
{
    if (method == u"cash" || method == u"cash_on_delivery")
        return QStringLiteral("نقدي");
    if (method == u"credit")
        return QStringLiteral("آجل");
    if (method == u"wallet")
        return QStringLiteral("محفظة");
    if (method == u"card" || method == u"bank_card")
        return QStringLiteral("بطاقة");
    if (method == u"bank_transfer")
        return QStringLiteral("تحويل مصرفي");
    if (method.isEmpty())
        return QStringLiteral("غير محدد");
    return method;
}

// Not clamped: a negative total passes through, and the paid and outstanding readers each deal
// with it.
qint64 financeSaleTotal(const QJsonObject &sale)
{
    return korvi::json::asInt(member(sale, QLatin1StringView("total_iqd")));
}

// An overpayment counts only up to the total: 12,000 paid on a sale of 10,000 gives 10,000.
qint64 financeSalePaid(const QJsonObject &sale)
{
    // clampSafe, not std::clamp: a total below 0 leaves the range empty, and
    // the lower bound then wins, so such a sale counts as nothing paid.
    return clampSafe(korvi::json::asInt(member(sale, QLatin1StringView("paid_iqd"))), 0,
                     financeSaleTotal(sale));
}

// A total of 10,000 with 4,000 paid leaves 6,000. With a total of -500 the paid part is 0, the
// difference is -500 and the result is 0.
qint64 financeSaleOutstanding(const QJsonObject &sale)
{
    return clampSafe(saturatingSubtract(financeSaleTotal(sale), financeSalePaid(sale)), 0,
                     financeOutstandingCeiling);
}

QString financeCustomerPhone(const QJsonObject &sale)
{
    return financeText(member(sale, QLatin1StringView("customer_phone")));
}

QString financeCustomerName(const QJsonObject &sale)
{
    return financeText(member(sale, QLatin1StringView("customer_name")), anonymousName);
}

// Decides which sales share an account. The phone goes first, reduced to its digits, so "0770 12"
// and "0770-12" both give "phone:077012"; the lower-cased name comes next, and the rest share one
// anonymous key. Sales of one person with and without a phone therefore land in two accounts.
QString financeCustomerKey(const QJsonObject &sale)
{
    QString digits;
    for (const QChar c : financeCustomerPhone(sale)) {
        // ASCII digits only: a phone written wholly in Arabic-Indic digits leaves this empty, and
        // the name decides.
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    if (!digits.isEmpty())
        return QStringLiteral("phone:") + digits;
    // Read without the placeholder fallback of financeCustomerName, or nameless sales would get a
    // name key instead of the anonymous one.
    const QString name = financeText(member(sale, QLatin1StringView("customer_name"))).toLower();
    if (!name.isEmpty())
        return QStringLiteral("name:") + name;
    return QStringLiteral("anonymous");
}

int financePeriodDays(DesktopFinancePeriod period)
{
    switch (period) {
    case DesktopFinancePeriod::sevenDays:
        return 7;
    case DesktopFinancePeriod::thirtyDays:
        return 30;
    case DesktopFinancePeriod::ninetyDays:
        return 90;
    case DesktopFinancePeriod::year:
        return 365;
    }
    // Reached only by a value outside the enumeration.
    return 90;
}

// Today is one of the period's days, so seven days go back only six: from noon on the 10th to noon
// on the 4th, then to the start of the 4th in local time.
QDateTime financePeriodStart(DesktopFinancePeriod period, const QDateTime &now)
{
    const QDateTime back = now.addSecs(-qint64(financePeriodDays(period) - 1) * 24 * 60 * 60);
    return back.toLocalTime().date().startOfDay();
}

QString financePeriodLabel(DesktopFinancePeriod period)
{
    switch (period) {
    case DesktopFinancePeriod::sevenDays:
        return QStringLiteral("آخر 7 أيام");
    case DesktopFinancePeriod::thirtyDays:
        return QStringLiteral("آخر 30 يوماً");
    case DesktopFinancePeriod::ninetyDays:
        return QStringLiteral("آخر 90 يوماً");
    case DesktopFinancePeriod::year:
        return QStringLiteral("آخر سنة");
    }
    return {};
}

QString financeDateOnlyText(const QDate &date)
{
    // Plain %1 markers, unlike %L1, keep ASCII digits in every locale; the 5th of March 2024 gives
    // "2024-03-05".
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// An absent time and an invalid one both give `missing`. Seconds are dropped, not rounded.
QString financeDateTimeText(const std::optional<QDateTime> &time, const QString &missing)
{
    if (!time || !time->isValid())
        return missing;
    const QDateTime local = time->toLocalTime();
    return financeDateOnlyText(local.date()) + QStringLiteral(" %1:%2")
                                                   .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
                                                   .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
}

// Orders dates ascending and ranks a missing date after every real one, with two missing dates
// equal. That keeps the order consistent, as std::stable_sort requires. Callers that swap the
// arguments get newest first, with missing dates at the front.
int financeCompareDates(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b)
{
    if (!a && !b)
        return 0;
    if (!a)
        return 1;
    if (!b)
        return -1;
    return *a < *b ? -1 : *b < *a ? 1 : 0;
}

// --- the view ---------------------------------------------------------------

DesktopCustomerFinanceView::DesktopCustomerFinanceView(QList<QJsonObject> sales, QString query,
                                                       DesktopCustomerFilter filter, DesktopCustomerSort sort,
                                                       QDateTime now)
    : m_sales(std::move(sales))
    , m_query(std::move(query))
    , m_filter(filter)
    , m_sort(sort)
    , m_now(std::move(now))
{}

// The first call builds the list and later calls return the same one, so the reference stays good
// while the view lives. Query, filter and sort play no part here.
const QList<DesktopCustomerAccount> &DesktopCustomerFinanceView::allCustomers() const
{
    if (!m_allCustomers)
        m_allCustomers = buildCustomers();
    return *m_allCustomers;
}

QList<DesktopCustomerAccount> DesktopCustomerFinanceView::buildCustomers() const
{
    QList<MutableCustomer> accounts;
    // Holds positions, not pointers, because appending to `accounts` may move its elements.
    QHash<QString, qsizetype> indexOf;
    for (const QJsonObject &sale : m_sales) {
        const QString key = financeCustomerKey(sale);
        auto found = indexOf.constFind(key);
        if (found == indexOf.constEnd()) {
            MutableCustomer account;
            account.key = key;
            account.name = financeCustomerName(sale);
            account.phone = financeCustomerPhone(sale);
            accounts.append(std::move(account));
            found = indexOf.insert(key, accounts.size() - 1);
        }
        // Runs for the sale that opened the account too: the block above sets only key, name and
        // phone, no figures.
        accounts[*found].add(sale, m_now);
    }
    QList<DesktopCustomerAccount> frozen;
    frozen.reserve(accounts.size());
    for (MutableCustomer &account : accounts)
        frozen.append(account.freeze());
    return frozen;
}

QList<DesktopCustomerAccount> DesktopCustomerFinanceView::customers() const
{
    // Matched as a lower-case substring of "name phone". The phone is searched as it was written,
    // so spaces and dashes in it count.
    const QString query = m_query.trimmed().toLower();
    QList<DesktopCustomerAccount> list;
    for (const DesktopCustomerAccount &account : allCustomers()) {
        bool passes = true;
        switch (m_filter) {
        case DesktopCustomerFilter::all:
            break;
        case DesktopCustomerFilter::outstanding:
            passes = account.outstandingIqd > 0;
            break;
        case DesktopCustomerFilter::settled:
            passes = account.outstandingIqd == 0;
            break;
        // Part days are dropped, so a last sale 30 days and 23 hours ago still passes. An account
        // without any dated sale does not.
        case DesktopCustomerFilter::active30:
            // A last sale after `now` counts as active (its age is negative).
            passes = account.lastSaleAt && account.lastSaleAt->msecsTo(m_now) / msPerDay <= 30;
            break;
        case DesktopCustomerFilter::debtOver90:
            passes = account.aging.over90Iqd > 0;
            break;
        }
        if (!passes)
            continue;
        if (!query.isEmpty() && !(account.name + QLatin1Char(' ') + account.phone).toLower().contains(query))
            continue;
        list.append(account);
    }

    // Accounts without a dated sale come first, since a missing date ranks after every real one
    // and the arguments are swapped.
    const auto latestFirst = [](const DesktopCustomerAccount &a, const DesktopCustomerAccount &b) {
        return financeCompareDates(b.lastSaleAt, a.lastSaleAt) < 0;
    };
    switch (m_sort) {
    case DesktopCustomerSort::outstandingDescending:
        std::stable_sort(list.begin(), list.end(), [&](const auto &a, const auto &b) {
            if (a.outstandingIqd != b.outstandingIqd)
                return a.outstandingIqd > b.outstandingIqd;
            return latestFirst(a, b);
        });
        break;
    case DesktopCustomerSort::latestActivity:
        std::stable_sort(list.begin(), list.end(), latestFirst);
        break;
    case DesktopCustomerSort::totalDescending:
        std::stable_sort(list.begin(), list.end(),
                         [](const auto &a, const auto &b) { return a.totalIqd > b.totalIqd; });
        break;
    // Compares by character code, not by the language's alphabetical rules.
    case DesktopCustomerSort::nameAscending:
        std::stable_sort(list.begin(), list.end(),
                         [](const auto &a, const auto &b) { return a.name < b.name; });
        break;
    }
    return list;
}

qint64 DesktopCustomerFinanceView::customersCount() const
{
    return std::count_if(allCustomers().cbegin(), allCustomers().cend(),
                         [](const DesktopCustomerAccount &account) { return !account.anonymous(); });
}

// Unlike customersCount(), this includes the anonymous account: if only anonymous sales owe money,
// it gives 1 while that count may be 0.
qint64 DesktopCustomerFinanceView::customersWithDebtCount() const
{
    return std::count_if(allCustomers().cbegin(), allCustomers().cend(),
                         [](const DesktopCustomerAccount &account) { return account.outstandingIqd > 0; });
}

qint64 DesktopCustomerFinanceView::totalOutstandingIqd() const
{
    qint64 sum = 0;
    for (const DesktopCustomerAccount &account : allCustomers())
        sum = saturatingAdd(sum, account.outstandingIqd);
    return sum;
}

DesktopCashSnapshot DesktopCustomerFinanceView::cashSnapshot() const
{
    DesktopCashSnapshot snapshot;
    QMap<QDate, MutableCashDay> days;
    for (const QJsonObject &sale : m_sales) {
        const qint64 total = financeSaleTotal(sale);
        const qint64 paid = financeSalePaid(sale);
        const qint64 outstanding = financeSaleOutstanding(sale);
        const QString method = financePaymentMethod(sale);

        // Stays null for an unknown method. Its payment still enters paidIqd, so the method totals
        // can add up to less than paidIqd.
        qint64 *bucket = nullptr;
        if (isCashMethod(method))
            bucket = &snapshot.cashIqd;
        else if (method == u"card" || method == u"bank_card")
            bucket = &snapshot.cardIqd;
        else if (method == u"wallet")
            bucket = &snapshot.walletIqd;
        else if (method == u"bank_transfer")
            bucket = &snapshot.transferIqd;
        else if (method == u"credit")
            bucket = &snapshot.creditPaidIqd;
        if (bucket != nullptr)
            *bucket = saturatingAdd(*bucket, paid);

        ++snapshot.invoiceCount;
        snapshot.totalIqd = saturatingAdd(snapshot.totalIqd, total);
        snapshot.paidIqd = saturatingAdd(snapshot.paidIqd, paid);

        const std::optional<QDateTime> soldAt = financeDate(member(sale, QLatin1StringView("sold_at")));
        // An undated sale is already in the totals above but belongs to no day, so the days can
        // add up to less than the snapshot.
        if (!soldAt)
            continue;
        const QDate date = soldAt->date();
        // Creates a zeroed day on first use; the map keeps the days in date order for the walk
        // below.
        MutableCashDay &day = days[date];
        day.day = date;
        ++day.invoiceCount;
        day.totalIqd = saturatingAdd(day.totalIqd, total);
        day.paidIqd = saturatingAdd(day.paidIqd, paid);
        day.outstandingIqd = saturatingAdd(day.outstandingIqd, outstanding);
        if (isCashMethod(method))
            day.cashIqd = saturatingAdd(day.cashIqd, paid);
    }
    // Taken from the sums, not sale by sale, so a negative total lowers it: unpaid sales of 10,000
    // and -3,000 give 7,000 here, while totalOutstandingIqd() counts 10,000.
    snapshot.outstandingIqd =
        clampSafe(saturatingSubtract(snapshot.totalIqd, snapshot.paidIqd), 0, financeOutstandingCeiling);
    snapshot.days.reserve(days.size());
    // Newest first: the map walked from its end.
    for (auto it = days.cend(); it != days.cbegin();) {
        // Steps back before reading, because the end iterator points past the last day. With no
        // days the loop never runs.
        --it;
        snapshot.days.append(it->freeze());
    }
    return snapshot;
}
