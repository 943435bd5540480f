/*
 * Turns one load of sale records into per-customer accounts with aged debt, and into cash totals
 * by payment method and by local day. The free functions read a single record and set the
 * fallbacks and clamps; the grouping and the cash pass both go through them, so the two agree on
 * what a sale is worth. A view holds only its search, filter and sort, and points at a shared load
 * that fills its accounts and cash figures on first use. After that, a change of controls costs
 * one pass over the finished accounts plus a sort of row numbers. The sales are not filtered by
 * status here, so whoever builds the view must pass completed ones.
 */
#include "desktop_customers_finance.h"

#include "app/models/checked_arithmetic.h"
#include "app/models/iso_time.h"
#include "app/models/json_readers.h"

#include <QHash>
#include <QMap>

#include <algorithm>

namespace {

// Serves both as the displayed fallback and as the mark of an account that has no name yet:
// MutableCustomer::add replaces a name equal to this text with the first real one.
const QString anonymousName = QStringLiteral("عميل نقدي عام");
constexpr qint64 msPerDay = 24 * 60 * 60 * 1000;
// Lies far above the last ageing limit of 90 days, so holding an age to it never changes the
// bucket a debt falls in.
constexpr qint64 ageCeilingDays = 100000;

QJsonValue member(const QJsonObject &sale, QLatin1StringView key)
{
    return sale.value(key);
}

// Compares exactly, so the method must already be in lower case, as financePaymentMethod returns
// it.
bool isCashMethod(const QString &method)
{
    return method == u"cash" || method == u"cash_on_delivery";
}

// Whole days from `fromMs` to `nowMs` (milliseconds since the epoch),
// truncated toward zero and held within 0 and 100,000 (a date after `now` is
// 0 days old).
qint64 ageInDays(qint64 fromMs, qint64 nowMs)
{
    // Counts elapsed 24-hour spans, not calendar days: a sale made 30 days and 23 hours ago is 30
    // days old and still falls in the first ageing bucket.
    return clampSafe(saturatingSubtract(nowMs, fromMs) / msPerDay, 0, ageCeilingDays);
}

// The sale's time as written, not yet turned into local time: comparing and
// ageing need only its instant, and the local conversion is the costly part
// of reading a date.
std::optional<QDateTime> saleInstant(const QJsonObject &sale)
{
    const QString text = financeText(sale.value(QLatin1StringView("sold_at")));
    if (text.isEmpty())
        return std::nullopt;
    return korvi::time::parseIso8601(text);
}

// financeCompareDates(b, a) < 0 over instants: the newer first, and a
// missing date before every present one.
bool newerFirst(const std::optional<qint64> &a, const std::optional<qint64> &b)
{
    // Two missing dates give false both ways, which makes them equal. The sorts need that for a
    // valid ordering, and being stable they then keep the earlier order.
    if (!a || !b)
        return !a && b;
    return *b < *a;
}

// The growing figures of one account while the sales are walked.
struct MutableCustomer
{
    QString key;
    QString name;
    QString phone;
    // Each sale travels with its instant so that sorting in freeze does not parse the dates again;
    // the instant is empty when the date is missing or unreadable.
    QList<std::pair<QJsonObject, std::optional<qint64>>> sales;
    qint64 invoiceCount = 0;
    qint64 creditInvoiceCount = 0;
    qint64 totalIqd = 0;
    qint64 paidIqd = 0;
    qint64 outstandingIqd = 0;
    std::optional<QDateTime> lastSaleAt;
    std::optional<qint64> lastSaleMs;
    DesktopDebtAging aging;

    // Must run once per sale, in load order: the first real name and the first phone stay, and
    // later spellings are ignored.
    void add(const QJsonObject &sale, qint64 nowMs)
    {
        const QString saleName = financeText(member(sale, QLatin1StringView("customer_name")));
        if (name == anonymousName && !saleName.isEmpty())
            name = saleName;
        const QString salePhone = financeCustomerPhone(sale);
        // Can only fill in a phone for an account not keyed by phone, for example one keyed by
        // name whose later sale carries a phone text without ASCII digits.
        if (phone.isEmpty() && !salePhone.isEmpty())
            phone = salePhone;

        const std::optional<QDateTime> soldAt = saleInstant(sale);
        const std::optional<qint64> soldMs =
            soldAt ? std::optional<qint64>(soldAt->toMSecsSinceEpoch()) : std::nullopt;
        sales.append({sale, soldMs});
        ++invoiceCount;
        if (financePaymentMethod(sale) == u"credit")
            ++creditInvoiceCount;
        // Already clamped per sale, so an overpaid or negative sale adds 0 and cannot reduce what
        // the customer owes on another sale.
        const qint64 outstanding = financeSaleOutstanding(sale);
        totalIqd = saturatingAdd(totalIqd, financeSaleTotal(sale));
        paidIqd = saturatingAdd(paidIqd, financeSalePaid(sale));
        outstandingIqd = saturatingAdd(outstandingIqd, outstanding);

        // An undated sale has no age, so its debt goes to the youngest bucket. That keeps the
        // buckets adding up to the outstanding sum, while the last-sale time is left alone.
        if (!soldMs) {
            aging.upTo30Iqd = saturatingAdd(aging.upTo30Iqd, outstanding);
            return;
        }
        // The strict comparison keeps the first of several sales at the same instant. Both fields
        // change together, since one is for comparing and the other for display.
        if (!lastSaleMs || *soldMs > *lastSaleMs) {
            lastSaleMs = soldMs;
            lastSaleAt = soldAt;
        }
        if (outstanding == 0)
            return;
        const qint64 age = ageInDays(*soldMs, nowMs);
        // Upper limits are inclusive: 30 days goes to the first bucket, 31 to the second, 90 to
        // the third and 91 to the last. The reference lets the single addition below update
        // whichever was chosen.
        qint64 &bucket = age <= 30   ? aging.upTo30Iqd
                         : age <= 60 ? aging.days31To60Iqd
                         : age <= 90 ? aging.days61To90Iqd
                                     : aging.over90Iqd;
        bucket = saturatingAdd(bucket, outstanding);
    }

    // Call it after the last add. It sorts the collected sales in place, then copies the figures
    // into the public account type.
    DesktopCustomerAccount freeze()
    {
        // Stability keeps sales with equal or missing instants in the order of the load.
        std::stable_sort(sales.begin(), sales.end(),
                         [](const auto &x, const auto &y) { return newerFirst(x.second, y.second); });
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
        // One local conversion per account, not one per sale.
        if (lastSaleAt)
            account.lastSaleAt = lastSaleAt->toLocalTime();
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

    // Fills DesktopCashDay by position. The amounts share one type, so reordering the fields there
    // would swap columns without a compile error.
    DesktopCashDay freeze() const { return {day, invoiceCount, totalIqd, paidIqd, cashIqd, outstandingIqd}; }
};

} // namespace

// --- reading one sale record ---------------------------------------------------

QString financeText(const QJsonValue &value, const QString &fallback)
{
    if (value.isUndefined() || value.isNull())
        return fallback;
    const QString text = korvi::json::recordText(value).trimmed();
    // Text made only of blanks is empty after trimming, so it takes the fallback just as a missing
    // value does.
    return text.isEmpty() ? fallback : text;
}

std::optional<QDateTime> financeDate(const QJsonValue &value)
{
    const QString text = financeText(value);
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<QDateTime> parsed = korvi::time::parseIso8601(text);
    if (!parsed)
        return std::nullopt;
    // Callers take the calendar day from this result, so the conversion decides the day: a late
    // evening sale in UTC can belong to the next local day.
    return parsed->toLocalTime();
}

bool financeSaleIsCompleted(const QJsonObject &sale)
{
    const QString status =
        financeText(member(sale, QLatin1StringView("status")), QStringLiteral("completed")).toLower();
    return status == u"completed" || status == u"pending_sync";
}

bool financeSaleAwaitsSync(const QJsonObject &sale)
{
    // Has no "completed" fallback, unlike the check above: a missing status becomes empty text and
    // so does not count as awaiting.
    return financeText(member(sale, QLatin1StringView("status"))).toLower() == u"pending_sync";
}

QString financePaymentMethod(const QJsonObject &sale)
{
    // Because of the fallback the result is never empty, and a sale without a method is added to
    // the cash figures.
    return financeText(member(sale, QLatin1StringView("payment_method")), QStringLiteral("cash")).toLower();
}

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
    // Reached only when a caller passes its own empty text, since financePaymentMethod does not
    // return one.
    if (method.isEmpty())
        return QStringLiteral("غير محدد");
    return method;
}

qint64 financeSaleTotal(const QJsonObject &sale)
{
    return korvi::json::asInt(member(sale, QLatin1StringView("total_iqd")));
}

// Money above the total is not counted: a total of 10,000 with 12,000 paid gives 10,000.
qint64 financeSalePaid(const QJsonObject &sale)
{
    // clampSafe, not std::clamp: a total below 0 leaves the range empty, and
    // the lower bound then wins, so such a sale counts as nothing paid.
    return clampSafe(korvi::json::asInt(member(sale, QLatin1StringView("paid_iqd"))), 0,
                     financeSaleTotal(sale));
}

qint64 financeSaleOutstanding(const QJsonObject &sale)
{
    // A total of 10,000 with 4,000 paid leaves 6,000. A total of -500 counts as 0 paid, and the
    // difference of -500 is raised to 0.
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

// Decides which sales share an account. "0770-123 4567" and "0770 1234567" both become
// "phone:07701234567", whatever names they carry; a number written with a country code gives a
// different key.
QString financeCustomerKey(const QJsonObject &sale)
{
    QString digits;
    for (const QChar c : financeCustomerPhone(sale)) {
        // Other digit scripts are skipped, so a phone written entirely in them leaves no digits
        // and the sale falls through to its name.
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    if (!digits.isEmpty())
        return QStringLiteral("phone:") + digits;
    const QString name = financeText(member(sale, QLatin1StringView("customer_name"))).toLower();
    if (!name.isEmpty())
        return QStringLiteral("name:") + name;
    // All sales with neither digits nor a name share this one account.
    // DesktopCustomerAccount::anonymous() tests for this exact text, and the "name:" prefix keeps
    // a customer really called "anonymous" apart from it.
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
    // Reached only by a value outside the enumerators, which then counts as ninety days.
    return 90;
}

QDateTime financePeriodStart(DesktopFinancePeriod period, const QDateTime &now)
{
    // One day fewer than the period, because today is counted: seven days seen from 10 March go
    // back six days, to the start of 4 March.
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
    // Month and day are padded to two digits, so for four-digit years the text sorts in date
    // order. Plain %1 markers keep the digits independent of the locale.
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString financeDateTimeText(const std::optional<QDateTime> &time, const QString &missing)
{
    // A present but invalid time is treated like an absent one, so no malformed date text is
    // produced.
    if (!time || !time->isValid())
        return missing;
    const QDateTime local = time->toLocalTime();
    return financeDateOnlyText(local.date()) + QStringLiteral(" %1:%2")
                                                   .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
                                                   .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
}

// Swapping the arguments for a newest-first order also moves missing dates from the end to the
// front, which is the order newerFirst follows.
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

// What one load's sales give whatever the controls, worked out once.
struct DesktopCustomerFinanceView::Accounts
{
    // The three lists run in parallel: the same row number means the same account in each, so they
    // must be filled together and never sorted separately.
    QList<DesktopCustomerAccount> list;
    // Per account: the instant of its last sale, and the lower-case text
    // the search looks in.
    QList<std::optional<qint64>> lastSaleMs;
    QStringList searchText;
};

// Owned jointly by the views made from one another through withControls. Sales and time stay as
// given, while the two optional results are filled later, even from const methods of the view,
// because constness does not reach through the shared pointer.
struct DesktopCustomerFinanceView::Load
{
    QList<QJsonObject> sales;
    QDateTime now;
    std::optional<Accounts> accounts;
    std::optional<DesktopCashSnapshot> cash;

    Accounts group() const;
    DesktopCashSnapshot cashFigures() const;
};

// Starts a new load with both results empty, so nothing is computed until a caller asks for
// accounts or cash.
DesktopCustomerFinanceView::DesktopCustomerFinanceView(QList<QJsonObject> sales, QString query,
                                                       DesktopCustomerFilter filter, DesktopCustomerSort sort,
                                                       QDateTime now)
    : DesktopCustomerFinanceView(std::make_shared<Load>(Load{std::move(sales), std::move(now), {}, {}}),
                                 std::move(query), filter, sort)
{}

DesktopCustomerFinanceView::DesktopCustomerFinanceView(std::shared_ptr<Load> load, QString query,
                                                       DesktopCustomerFilter filter, DesktopCustomerSort sort)
    : m_load(std::move(load))
    , m_query(std::move(query))
    , m_filter(filter)
    , m_sort(sort)
{}

DesktopCustomerFinanceView DesktopCustomerFinanceView::withControls(QString query,
                                                                    DesktopCustomerFilter filter,
                                                                    DesktopCustomerSort sort) const
{
    // Passes on the pointer, not the sales, so the results are shared whichever view computes them
    // first. The load's time is kept too, and ages do not move on between redraws.
    return DesktopCustomerFinanceView(m_load, std::move(query), filter, sort);
}

const QList<QJsonObject> &DesktopCustomerFinanceView::sales() const
{
    return m_load->sales;
}

const QDateTime &DesktopCustomerFinanceView::now() const
{
    return m_load->now;
}

const DesktopCustomerFinanceView::Accounts &DesktopCustomerFinanceView::accounts() const
{
    // Computed once and never reset, so the returned reference holds as long as some view keeps
    // the load. The first call writes without a lock; views sharing a load must not make it from
    // two threads at once.
    if (!m_load->accounts)
        m_load->accounts = m_load->group();
    return *m_load->accounts;
}

const QList<DesktopCustomerAccount> &DesktopCustomerFinanceView::allCustomers() const
{
    return accounts().list;
}

DesktopCustomerFinanceView::Accounts DesktopCustomerFinanceView::Load::group() const
{
    const qint64 nowMs = now.toMSecsSinceEpoch();
    QList<MutableCustomer> accounts;
    // Maps a key to a position in the list, not to an address, because appending can move the
    // accounts in memory. The list itself preserves the order of first appearance.
    QHash<QString, qsizetype> indexOf;
    for (const QJsonObject &sale : sales) {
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
        // Runs for the sale that created the account as well: the new account has a name and phone
        // but zero figures. Keys A, B, A give two accounts, the first with two invoices.
        accounts[*found].add(sale, nowMs);
    }
    Accounts grouped;
    grouped.list.reserve(accounts.size());
    grouped.lastSaleMs.reserve(accounts.size());
    grouped.searchText.reserve(accounts.size());
    for (MutableCustomer &account : accounts) {
        grouped.lastSaleMs.append(account.lastSaleMs);
        grouped.list.append(account.freeze());
        const DesktopCustomerAccount &frozen = grouped.list.constLast();
        // Name and phone are joined by one blank, so a search can span both: "Ali" with "0770"
        // becomes "ali 0770", which "ali 07" finds.
        grouped.searchText.append((frozen.name + QLatin1Char(' ') + frozen.phone).toLower());
    }
    return grouped;
}

// Works on row numbers: filter and search select rows, the sort orders them, and accounts are
// copied only at the end. That avoids moving whole accounts, with their sales, during the sort.
QList<DesktopCustomerAccount> DesktopCustomerFinanceView::customers() const
{
    const Accounts &all = accounts();
    const qint64 nowMs = m_load->now.toMSecsSinceEpoch();
    // Lowered like the stored search text, so case does not matter. A blank query is empty after
    // trimming and lets every row through.
    const QString query = m_query.trimmed().toLower();
    QList<qsizetype> rows;
    for (qsizetype row = 0; row < all.list.size(); ++row) {
        const DesktopCustomerAccount &account = all.list.at(row);
        const std::optional<qint64> &last = all.lastSaleMs.at(row);
        bool passes = true;
        switch (m_filter) {
        case DesktopCustomerFilter::all:
            break;
        case DesktopCustomerFilter::outstanding:
            passes = account.outstandingIqd > 0;
            break;
        case DesktopCustomerFilter::settled:
            // Outstanding sums are never negative, so each account is either settled or
            // outstanding, never both.
            passes = account.outstandingIqd == 0;
            break;
        case DesktopCustomerFilter::active30:
            // A last sale after `now` counts as active (its age is negative).
            passes = last && saturatingSubtract(nowMs, *last) / msPerDay <= 30;
            break;
        case DesktopCustomerFilter::debtOver90:
            passes = account.aging.over90Iqd > 0;
            break;
        }
        if (!passes)
            continue;
        if (!query.isEmpty() && !all.searchText.at(row).contains(query))
            continue;
        rows.append(row);
    }

    // The explicit reference return type matters: without it the lambda would copy an account on
    // every comparison.
    const auto account = [&](qsizetype row) -> const DesktopCustomerAccount & { return all.list.at(row); };
    const auto latestFirst = [&](qsizetype a, qsizetype b) {
        return newerFirst(all.lastSaleMs.at(a), all.lastSaleMs.at(b));
    };
    // The sorts are stable and start from order of first appearance, so accounts that tie keep
    // that order.
    switch (m_sort) {
    case DesktopCustomerSort::outstandingDescending:
        std::stable_sort(rows.begin(), rows.end(), [&](qsizetype a, qsizetype b) {
            // Larger debts come first; equal ones fall back to the latest sale, where accounts
            // without a date lead.
            if (account(a).outstandingIqd != account(b).outstandingIqd)
                return account(a).outstandingIqd > account(b).outstandingIqd;
            return latestFirst(a, b);
        });
        break;
    case DesktopCustomerSort::latestActivity:
        std::stable_sort(rows.begin(), rows.end(), latestFirst);
        break;
    case DesktopCustomerSort::totalDescending:
        std::stable_sort(rows.begin(), rows.end(),
                         [&](qsizetype a, qsizetype b) { return account(a).totalIqd > account(b).totalIqd; });
        break;
    case DesktopCustomerSort::nameAscending:
        // Compares names by character code, not by the rules of a language, so upper-case Latin
        // letters come before lower-case ones.
        std::stable_sort(rows.begin(), rows.end(),
                         [&](qsizetype a, qsizetype b) { return account(a).name < account(b).name; });
        break;
    }
    QList<DesktopCustomerAccount> list;
    list.reserve(rows.size());
    for (const qsizetype row : rows)
        list.append(all.list.at(row));
    return list;
}

// Leaves out the shared anonymous account, since it stands for no particular customer.
qint64 DesktopCustomerFinanceView::customersCount() const
{
    return std::count_if(allCustomers().cbegin(), allCustomers().cend(),
                         [](const DesktopCustomerAccount &account) { return !account.anonymous(); });
}

// Includes the anonymous account when it owes money. With unpaid anonymous sales alone this gives
// 1 while customersCount gives 0.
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
    // Cached in the load like the accounts, but independently of them: asking for cash does not
    // group the customers. The caller receives a copy.
    if (!m_load->cash)
        m_load->cash = m_load->cashFigures();
    return *m_load->cash;
}

DesktopCashSnapshot DesktopCustomerFinanceView::Load::cashFigures() const
{
    DesktopCashSnapshot snapshot;
    QMap<QDate, MutableCashDay> days;
    for (const QJsonObject &sale : sales) {
        const qint64 total = financeSaleTotal(sale);
        const qint64 paid = financeSalePaid(sale);
        const qint64 outstanding = financeSaleOutstanding(sale);
        const QString method = financePaymentMethod(sale);

        // Stays null for an unrecognised method. Its payment still enters the paid total, so the
        // method figures can add up to less than that total.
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

        // Converts each sale to local time, unlike the account grouping, because the calendar day
        // is needed here and not just the instant.
        const std::optional<QDateTime> soldAt = financeDate(member(sale, QLatin1StringView("sold_at")));
        // An undated sale is already in the overall totals but belongs to no day, so the day rows
        // can add up to less than the snapshot.
        if (!soldAt)
            continue;
        const QDate date = soldAt->date();
        // Creates a zeroed entry the first time a date is seen; the map keeps its entries in date
        // order.
        MutableCashDay &day = days[date];
        day.day = date;
        ++day.invoiceCount;
        day.totalIqd = saturatingAdd(day.totalIqd, total);
        day.paidIqd = saturatingAdd(day.paidIqd, paid);
        day.outstandingIqd = saturatingAdd(day.outstandingIqd, outstanding);
        if (isCashMethod(method))
            day.cashIqd = saturatingAdd(day.cashIqd, paid);
    }
    // Taken from the sums, not from the per-sale amounts: unpaid totals of 100 and -40 give 60
    // here, while the days and accounts add 100 and 0.
    snapshot.outstandingIqd =
        clampSafe(saturatingSubtract(snapshot.totalIqd, snapshot.paidIqd), 0, financeOutstandingCeiling);
    snapshot.days.reserve(days.size());
    // Newest first: the map walked from its end.
    for (auto it = days.cend(); it != days.cbegin();) {
        // Steps back before reading, because the end position holds no entry; with no dated sales
        // the loop does not run.
        --it;
        snapshot.days.append(it->freeze());
    }
    return snapshot;
}
