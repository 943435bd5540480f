/*
 * Answers a made-up paged list whose layout and irregularities can be set, so a client's way of
 * walking through pages can be tried against differing servers. configure checks the settings and
 * takes them over together, and reset returns to the defaults. For each request, answer works out
 * the page and the last page, gets the rows from rowsFor and the link from nextLink, and lays them
 * out in the chosen shape. Rows are computed from their ids, so equal settings and requests give
 * equal answers.
 */
#include "devserver/paging_simulator.h"

namespace korvi::devserver {

namespace {

const QString pagesPath = QStringLiteral("/api/v1/test/pages");

void addError(FieldErrors &errors, const QString &field, const QString &text)
{
    errors.emplace_back(field, QStringList{text});
}

} // namespace

// Replaces the whole object, so a setting added later is reset as well.
void PagingSimulator::reset()
{
    *this = PagingSimulator();
}

// Starts from a default object, so a key left out returns to its default and does not keep an
// earlier setting. Checking goes on after an error, so one call can report several fields; an
// empty result means the settings are in force.
FieldErrors PagingSimulator::configure(const Json &config)
{
    FieldErrors errors;
    PagingSimulator next;

    const QString shape = stringMember(config, "shape").value_or(QStringLiteral("flat"));
    if (shape == u"flat")
        next.m_shape = Shape::Flat;
    else if (shape == u"resource")
        next.m_shape = Shape::Resource;
    else if (shape == u"wrapped")
        next.m_shape = Shape::Wrapped;
    else if (shape == u"plain")
        next.m_shape = Shape::Plain;
    else
        addError(errors, QStringLiteral("shape"), QStringLiteral("شكل الصفحات غير معروف."));

    const QString style = stringMember(config, "next").value_or(QStringLiteral("absolute"));
    const std::pair<const char16_t *, NextStyle> styles[] = {
        {u"absolute", NextStyle::Absolute},        {u"query_only", NextStyle::QueryOnly},
        {u"path_only", NextStyle::PathOnly},       {u"none", NextStyle::None},
        {u"foreign_host", NextStyle::ForeignHost}, {u"foreign_path", NextStyle::ForeignPath},
        {u"unparsable", NextStyle::Unparsable},    {u"repeat", NextStyle::Repeat},
    };
    bool knownStyle = false;
    for (const auto &[name, value] : styles) {
        if (style == QStringView(name)) {
            next.m_next = value;
            knownStyle = true;
        }
    }
    if (!knownStyle)
        addError(errors, QStringLiteral("next"), QStringLiteral("نوع رابط الصفحة التالية غير معروف."));

    // An absent key leaves the default, and both bounds are themselves allowed.
    const auto readInt = [&](const char *key, int low, int high, int &target) {
        if (!config.contains(key))
            return;
        const std::optional<qint64> value = integerMember(config, key);
        if (!value || *value < low || *value > high)
            addError(errors, QString::fromLatin1(key), QStringLiteral("القيمة خارج المدى المسموح."));
        else
            target = int(*value);
    };
    // A total of 0 gives an empty list, but per_page starts at 1 because answer divides by it.
    // last_page starts at 1 as well, since only a positive value counts as an override there.
    readInt("total", 0, 1000000, next.m_total);
    readInt("per_page", 1, 10000, next.m_perPage);
    readInt("last_page", 1, 1000000, next.m_lastPageOverride);
    readInt("bad_page", 1, 1000000, next.m_badPage);

    // The test with contains has to come first, because operator[] on a const Json needs an
    // existing key. Numbers or texts such as 1 or "true" are errors.
    const auto readFlag = [&](const char *key, bool &target) {
        if (!config.contains(key))
            return;
        if (!config[key].is_boolean())
            addError(errors, QString::fromLatin1(key), QStringLiteral("القيمة يجب أن تكون منطقية."));
        else
            target = config[key].get<bool>();
    };
    readFlag("stuck", next.m_stuck);
    readFlag("numbers_as_text", next.m_numbersAsText);
    readFlag("duplicate_rows", next.m_duplicateRows);

    next.m_dataType = stringMember(config, "data_type").value_or(QStringLiteral("list"));
    const QStringList dataTypes{"list", "string", "number", "object", "null"};
    if (!dataTypes.contains(next.m_dataType))
        addError(errors, QStringLiteral("data_type"), QStringLiteral("نوع البيانات غير معروف."));

    // A single bad field leaves the earlier settings wholly in place.
    if (errors.empty())
        *this = next;
    return errors;
}

// Used for current_page and last_page only; per_page and total stay numbers.
Json PagingSimulator::pageValue(int page, int lastPage) const
{
    Q_UNUSED(lastPage)
    if (m_numbersAsText)
        return std::to_string(page);
    return page;
}

// Ids run on across pages: with 10 a page and a total of 25, page 3 holds 21 to 25. Page 4 would
// start at 31, above the last id, and is empty.
Json PagingSimulator::rowsFor(int page) const
{
    Json rows = Json::array();
    const int first = (page - 1) * m_perPage + 1;
    const int last = qMin(page * m_perPage, m_total);
    // Puts the last row of the page before in front, so page 2 holds ids 10 to 20, eleven rows.
    // Nothing is repeated once that id lies above the total.
    if (m_duplicateRows && page > 1 && first - 1 <= m_total && first > 1) {
        const int repeated = first - 1;
        rows.push_back(Json{{"id", repeated},
                            {"name", toStd(QStringLiteral("صنف تجريبي %1").arg(repeated))},
                            {"price_iqd", 250 * repeated}});
    }
    for (int id = first; id <= last; ++id)
        rows.push_back(Json{
            {"id", id}, {"name", toStd(QStringLiteral("صنف تجريبي %1").arg(id))}, {"price_iqd", 250 * id}});
    return rows;
}

Json PagingSimulator::nextLink(const HttpRequest &request, int page, int lastPage) const
{
    // lastPage may be the configured override, so the links can lead on to empty pages or end
    // before the rows do.
    if (page >= lastPage || m_next == NextStyle::None)
        return nullptr;
    // Repeat names page 2 each time, so a client that follows the link on page 2 gets page 2
    // again.
    const int target = m_next == NextStyle::Repeat ? 2 : page + 1;
    QByteArray host = request.header("host");
    if (host.isEmpty())
        host = "127.0.0.1";
    const QString origin = QStringLiteral("http://") + QString::fromLatin1(host);
    const QString query = QStringLiteral("?page=") + QString::number(target);
    switch (m_next) {
    case NextStyle::Absolute:
    case NextStyle::Repeat:
        return toStd(origin + pagesPath + query);
    case NextStyle::QueryOnly:
        return toStd(query);
    case NextStyle::PathOnly:
        return toStd(pagesPath + query);
    case NextStyle::ForeignHost:
        return toStd(QStringLiteral("http://pages.example.invalid") + pagesPath + query);
    case NextStyle::ForeignPath:
        return toStd(origin + QStringLiteral("/api/v1/test/other-pages") + query);
    case NextStyle::Unparsable:
        return toStd(QStringLiteral("http://[bad-host") + pagesPath + query);
    case NextStyle::None:
        break;
    }
    return nullptr;
}

HttpResponse PagingSimulator::answer(const HttpRequest &request) const
{
    // Values that are unreadable or below 1 are skipped, and of several usable ones the last wins.
    int page = 1;
    for (const auto &[key, value] : request.queryItems()) {
        if (key == u"page") {
            bool ok = false;
            const int parsed = value.toInt(&ok);
            if (ok && parsed >= 1)
                page = parsed;
        }
    }
    // Rounds up: 25 rows at 10 a page give (25 + 9) / 10 = 3. An empty list still has one page.
    const int computedLast = qMax(1, (m_total + m_perPage - 1) / m_perPage);
    const int lastPage = m_lastPageOverride > 0 ? m_lastPageOverride : computedLast;
    // A stuck server keeps claiming page 1 whatever was asked.
    const int reported = m_stuck ? 1 : page;

    Json data = rowsFor(page);
    // Only the configured page gets the wrong type, so a client can have read good pages before
    // it.
    if (page == m_badPage && m_dataType != u"list") {
        if (m_dataType == u"string")
            data = "not a list";
        else if (m_dataType == u"number")
            data = 42;
        else if (m_dataType == u"object")
            data = Json{{"items", rowsFor(page)}};
        else
            data = nullptr;
    }
    // A stuck answer has no link, but its rows and last_page still follow the request and the
    // settings.
    const Json next = m_stuck ? Json(nullptr) : nextLink(request, page, lastPage);

    Json body = Json::object();
    switch (m_shape) {
    case Shape::Flat:
        body["data"] = data;
        body["current_page"] = pageValue(reported, lastPage);
        body["last_page"] = pageValue(lastPage, lastPage);
        body["per_page"] = m_perPage;
        body["total"] = m_total;
        body["next_page_url"] = next;
        break;
    case Shape::Resource:
        body["data"] = data;
        body["meta"] = Json{{"current_page", pageValue(reported, lastPage)},
                            {"last_page", pageValue(lastPage, lastPage)},
                            {"per_page", m_perPage},
                            {"total", m_total}};
        body["links"] = Json{{"next", next}};
        break;
    // The flat layout sits one level deeper, so the rows are found under "data" inside "data".
    case Shape::Wrapped: {
        Json inner = Json::object();
        inner["data"] = data;
        inner["current_page"] = pageValue(reported, lastPage);
        inner["last_page"] = pageValue(lastPage, lastPage);
        inner["per_page"] = m_perPage;
        inner["total"] = m_total;
        inner["next_page_url"] = next;
        body["data"] = std::move(inner);
        break;
    }
    // Puts the rows of all computed pages into one list, without numbers or a link, so neither the
    // page asked for nor the last_page override changes it. With another data type set, the page's
    // own data is used: the wrong value on the bad page, ordinary rows elsewhere.
    case Shape::Plain: {
        Json all = Json::array();
        for (int p = 1; p <= computedLast; ++p) {
            for (Json &row : rowsFor(p))
                all.push_back(std::move(row));
        }
        body["data"] = (m_dataType != u"list") ? data : all;
        break;
    }
    }
    return HttpResponse::json(200, body);
}

} // namespace korvi::devserver
