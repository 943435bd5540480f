/*
 * Joins the pages of a JSON listing into one list of rows. Each round starts with
 * checkBeforeRequest() on the URL to fetch; the fetched body then goes to takePage(), which
 * appends the new rows and returns the next URL, or none when the listing is over. Requested URLs,
 * row identities, the page count and the last page number carry over between rounds, to drop
 * duplicate rows and to stop a listing that loops or does not advance. A next link from the server
 * passes through safeNextUrl(), which holds it to the first request's origin, path and filters.
 */
#include "app/services/transport/api_page_collector.h"

#include "app/services/transport/api_exception.h"
#include "app/services/transport/api_format_exception.h"
#include "app/services/transport/api_query.h"

#include <QJsonDocument>

#include <nlohmann/json.hpp>

#include <array>

namespace korvi::services {

namespace {

using OrderedJson = nlohmann::ordered_json;

const OrderedJson &nullJson()
{
    static const OrderedJson value;
    return value;
}

// A non-object or a missing key yields the shared null instead of throwing, so lookups can be
// nested without checks. Otherwise the reference points into `object` and must not outlive it.
const OrderedJson &member(const OrderedJson &object, const char *key)
{
    if (!object.is_object()) {
        return nullJson();
    }
    const auto found = object.find(key);
    return found == object.end() ? nullJson() : *found;
}

// A string comes back without quotes, any other value as compact JSON. The replace handler keeps
// dump() from throwing on invalid UTF-8.
QString textOf(const OrderedJson &value)
{
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    return QString::fromStdString(value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

const OrderedJson &firstNonNull(std::initializer_list<const OrderedJson *> candidates)
{
    for (const OrderedJson *candidate : candidates) {
        if (!candidate->is_null()) {
            return *candidate;
        }
    }
    return nullJson();
}

// An integer unchanged; anything else by integer parsing of its text, so
// "3" reads as 3 while 3.0 and "3.0" count as unknown.
std::optional<qint64> paginationNumber(const OrderedJson &envelope, const OrderedJson &body, const char *key)
{
    // The envelope is asked before the root, and in each the key itself before the one under
    // "meta".
    const OrderedJson &value = firstNonNull({&member(envelope, key), &member(member(envelope, "meta"), key),
                                             &member(body, key), &member(member(body, "meta"), key)});
    if (value.is_null()) {
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    bool ok = false;
    const qint64 parsed = textOf(value).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

QString nextLink(const OrderedJson &envelope, const OrderedJson &body)
{
    const OrderedJson &value =
        firstNonNull({&member(envelope, "next_page_url"), &member(member(envelope, "links"), "next"),
                      &member(body, "next_page_url"), &member(member(body, "links"), "next")});
    return value.is_null() ? QString() : textOf(value).trimmed();
}

// The key's name is part of the identity, so id 7 and order_id 7 stay distinct. A row with none of
// these keys is identified by its whole text, in which the order of members counts.
QString rowIdentity(const OrderedJson &row)
{
    static constexpr std::array<const char *, 5> keys{"id", "public_id", "uuid", "order_id", "order_number"};
    for (const char *key : keys) {
        const OrderedJson &value = member(row, key);
        if (value.is_null()) {
            continue;
        }
        const QString text = textOf(value).trimmed();
        if (!text.isEmpty()) {
            return QLatin1String(key) + QLatin1Char(':') + text;
        }
    }
    return QStringLiteral("json:") + textOf(row);
}

int effectivePort(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

void setQuery(QUrl &url, const ApiQuery &query)
{
    if (query.isEmpty()) {
        // A null string removes the query together with its question mark.
        url.setQuery(QString());
    } else {
        url.setQuery(QString::fromLatin1(query.toEncoded()));
    }
}

} // namespace

ApiPageCollector::ApiPageCollector(QUrl firstUrl, int pageLimit, QString unreadableText)
    : m_firstUrl(std::move(firstUrl))
    , m_pageLimit(pageLimit)
    , m_unreadableText(std::move(unreadableText))
{}

void ApiPageCollector::checkBeforeRequest(const QUrl &url)
{
    // Counts pages that takePage() accepted: with a limit of 100, the 101st request throws.
    if (m_pagesFetched >= m_pageLimit) {
        throw ApiException(
            QStringLiteral("تجاوزت الاستجابة الحد الآمن لعدد الصفحات. ضيّق البحث ثم أعد المحاولة."), 508);
    }
    const QString key = url.toString(QUrl::FullyEncoded);
    if (m_requestedUrls.contains(key)) {
        throw ApiException(QStringLiteral("أعاد الخادم رابط صفحة مكرراً؛ أُوقف التحميل لمنع حلقة لا نهائية."),
                           508);
    }
    // Recorded before the fetch, so passing the same URL again throws even if its request failed.
    m_requestedUrls.insert(key);
}

std::optional<QUrl> ApiPageCollector::takePage(const QByteArray &body)
{
    const OrderedJson root = OrderedJson::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        throw ApiFormatException(m_unreadableText);
    }
    const OrderedJson &outerData = member(root, "data");
    // Rows may sit in the root's "data" or one level deeper, in an object under "data" that has
    // its own "data" array; that inner object then serves as the envelope.
    const OrderedJson &envelope =
        outerData.is_object() && member(outerData, "data").is_array() ? outerData : root;

    const OrderedJson &data = member(envelope, "data");
    // A missing or null "data" counts as a page without rows; any other non-array is an error.
    if (!data.is_null() && !data.is_array()) {
        throw ApiFormatException(m_unreadableText);
    }
    if (data.is_array()) {
        for (const OrderedJson &element : data) {
            if (!element.is_object()) {
                continue;
            }
            const QString identity = rowIdentity(element);
            // The first copy of a row is kept, also when a later page repeats it.
            if (m_rowIdentities.contains(identity)) {
                continue;
            }
            m_rowIdentities.insert(identity);
            const QByteArray text = QByteArray::fromStdString(
                element.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
            m_rows.append(QJsonDocument::fromJson(text).object());
        }
    }

    const std::optional<qint64> current = paginationNumber(envelope, root, "current_page");
    const std::optional<qint64> last = paginationNumber(envelope, root, "last_page");
    // Page 2 after page 2, or after page 3, throws. This page's rows have already been appended by
    // then.
    if (current && m_lastCurrentPage && *current <= *m_lastCurrentPage) {
        throw ApiException(QStringLiteral("لم يتقدم ترقيم صفحات الخادم؛ أُوقف التحميل لمنع تكرار البيانات."),
                           508);
    }
    ++m_pagesFetched;
    // On page 5 of 5 the listing ends even if the answer still carries a next link.
    if (current && last && *current >= *last) {
        return std::nullopt;
    }

    std::optional<QUrl> next;
    const QString link = nextLink(envelope, root);
    // The server's link is preferred. Without one, page 2 of 5 leads to the first URL with page
    // set to 3. With no link and either number missing, `next` stays empty and the listing ends.
    if (!link.isEmpty()) {
        next = safeNextUrl(m_firstUrl, link);
    } else if (current && last) {
        QUrl url = m_firstUrl;
        ApiQuery query = ApiQuery::fromEncoded(m_firstUrl.query(QUrl::FullyEncoded).toLatin1());
        query.set(QStringLiteral("page"), QString::number(*current + 1));
        setQuery(url, query);
        next = url;
    }
    // A page without a number leaves the last known one in place for the next comparison.
    if (current) {
        m_lastCurrentPage = current;
    }
    return next;
}

QUrl ApiPageCollector::safeNextUrl(const QUrl &firstUrl, const QString &link)
{
    QUrl url(link, QUrl::StrictMode);
    if (!url.isValid()) {
        throw ApiException(QStringLiteral("أعاد الخادم رابط صفحة تالية غير صالح."), 502);
    }
    // A relative link, such as one holding only a query, takes its missing parts from the first
    // URL.
    if (url.scheme().isEmpty()) {
        url = firstUrl.resolved(url);
    }
    // The encoded paths must be identical, so a link to another path on the same host is refused
    // as well.
    const bool inside = url.scheme().compare(firstUrl.scheme(), Qt::CaseInsensitive) == 0 &&
                        url.host().compare(firstUrl.host(), Qt::CaseInsensitive) == 0 &&
                        effectivePort(url) == effectivePort(firstUrl) && url.userInfo().isEmpty() &&
                        url.path(QUrl::FullyEncoded) == firstUrl.path(QUrl::FullyEncoded);
    if (!inside) {
        throw ApiException(QStringLiteral("رفض التطبيق رابط الصفحة التالية لأنه خارج مسار واجهة النظام."),
                           502);
    }
    // The link only chooses the page; filters and the organisation query
    // stay those of the first request.
    ApiQuery query = ApiQuery::fromEncoded(url.query(QUrl::FullyEncoded).toLatin1());
    const ApiQuery firstQuery = ApiQuery::fromEncoded(firstUrl.query(QUrl::FullyEncoded).toLatin1());
    for (const ApiQuery::Item &item : firstQuery.items()) {
        // Copying these two from the first request would undo the link's choice of page.
        if (item.first != QLatin1String("page") && item.first != QLatin1String("cursor")) {
            query.set(item.first, item.second);
        }
    }
    setQuery(url, query);
    // checkBeforeRequest() compares whole URLs, so a differing fragment would make a repeated page
    // look new.
    url.setFragment(QString());
    return url;
}

} // namespace korvi::services
