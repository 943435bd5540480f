/*
 * Keeps an ordered list of faults that tests arm, and hands them out to matching requests. arm()
 * builds a Fault from its JSON description, gathering the errors of several fields in one go, and
 * adds to the list only when there are none. take() walks the list in arming order and lets the
 * first matching entry decide, using up its skips and then its count. An entry leaves when its
 * count is spent or clear() empties the list. Nothing is delayed or closed here: the Fault handed
 * back just describes what should happen.
 */
#include "devserver/fault_injector.h"

namespace korvi::devserver {

namespace {

// The comparison is exact, so "Delay" is as unknown as a misspelt name; arm() reports both under
// "kind".
std::optional<FaultInjector::Kind> kindFromName(const QString &name)
{
    if (name == u"delay")
        return FaultInjector::Kind::Delay;
    if (name == u"trickle")
        return FaultInjector::Kind::Trickle;
    if (name == u"close_before")
        return FaultInjector::Kind::CloseBefore;
    if (name == u"apply_then_close")
        return FaultInjector::Kind::ApplyThenClose;
    if (name == u"status")
        return FaultInjector::Kind::Status;
    if (name == u"non_json")
        return FaultInjector::Kind::NonJson;
    return std::nullopt;
}

void addError(FieldErrors &errors, const QString &field, const QString &text)
{
    errors.emplace_back(field, QStringList{text});
}

} // namespace

FieldErrors FaultInjector::arm(const Json &config)
{
    FieldErrors errors;
    const std::optional<QString> method = stringMember(config, "method");
    const std::optional<QString> path = stringMember(config, "path");
    const std::optional<QString> kindName = stringMember(config, "kind");
    if (!method || method->trimmed().isEmpty())
        addError(errors, QStringLiteral("method"), QStringLiteral("طريقة الطلب مطلوبة."));
    if (!path || !path->startsWith(u'/'))
        addError(errors, QStringLiteral("path"), QStringLiteral("المسار مطلوب ويبدأ بـ /."));
    // A missing kind and an unknown one end in the same error. Without a kind the fields that
    // belong to it are not checked, so their errors show up only once the kind is right.
    std::optional<Kind> kind = kindName ? kindFromName(*kindName) : std::nullopt;
    if (!kind)
        addError(errors, QStringLiteral("kind"), QStringLiteral("نوع العطل غير معروف."));

    // Without "count" the fault strikes once. A count that is present but wrong is an error and
    // does not fall back to 1.
    int count = 1;
    if (config.contains("count")) {
        const std::optional<qint64> value = integerMember(config, "count");
        if (!value || *value < 1 || *value > 1000)
            addError(errors, QStringLiteral("count"), QStringLiteral("العدد يجب أن يكون بين 1 و1000."));
        else
            count = int(*value);
    }

    int skip = 0;
    if (config.contains("skip")) {
        const std::optional<qint64> value = integerMember(config, "skip");
        if (!value || *value < 0 || *value > 1000)
            addError(errors, QStringLiteral("skip"), QStringLiteral("عدد التجاوز يجب أن يكون بين 0 و1000."));
        else
            skip = int(*value);
    }

    Fault fault;
    fault.name = kindName.value_or(QString());
    if (kind) {
        fault.kind = *kind;
        switch (*kind) {
        case Kind::Delay: {
            // This field has no default: if no integer comes back, the fault is refused.
            const std::optional<qint64> delay = integerMember(config, "delay_ms");
            if (!delay || *delay < 0 || *delay > 120000)
                addError(errors, QStringLiteral("delay_ms"),
                         QStringLiteral("مدة التأخير يجب أن تكون بين 0 و120000."));
            else
                fault.delayMs = int(*delay);
            break;
        }
        case Kind::Trickle: {
            // Together with "bytes" this sets how long the body takes: 100 bytes sent 1 at a time
            // every 50 ms need about 5 seconds.
            const std::optional<qint64> interval = integerMember(config, "interval_ms");
            if (!interval || *interval < 1 || *interval > 60000)
                addError(errors, QStringLiteral("interval_ms"),
                         QStringLiteral("الفاصل يجب أن يكون بين 1 و60000."));
            else
                fault.intervalMs = int(*interval);
            // Bytes sent each time (default 1).
            if (config.contains("bytes")) {
                const std::optional<qint64> bytes = integerMember(config, "bytes");
                if (!bytes || *bytes < 1 || *bytes > 1048576)
                    addError(errors, QStringLiteral("bytes"),
                             QStringLiteral("عدد البايتات يجب أن يكون بين 1 و1048576."));
                else
                    fault.trickleBytes = int(*bytes);
            }
            break;
        }
        case Kind::Status: {
            // The range starts at 200 because a 1xx status is not a final answer and would leave
            // the client waiting for another.
            const std::optional<qint64> status = integerMember(config, "status");
            if (!status || *status < 200 || *status > 599)
                addError(errors, QStringLiteral("status"),
                         QStringLiteral("رمز الحالة يجب أن يكون بين 200 و599."));
            else
                fault.status = int(*status);
            // The body may be left out and is then empty, but a JSON object is refused: it has to
            // come already written out as a string.
            if (config.contains("body") && !config["body"].is_string())
                addError(errors, QStringLiteral("body"), QStringLiteral("المحتوى يجب أن يكون نصاً."));
            fault.body = stringMember(config, "body").value_or(QString()).toUtf8();
            fault.contentType = stringMember(config, "content_type")
                                    .value_or(QStringLiteral("application/json; charset=utf-8"))
                                    .toUtf8();
            if (config.contains("location") && !config["location"].is_string())
                addError(errors, QStringLiteral("location"), QStringLiteral("العنوان يجب أن يكون نصاً."));
            fault.location = stringMember(config, "location").value_or(QString()).toUtf8();
            break;
        }
        case Kind::NonJson:
            // A success status with an HTML page, for clients that look at the status and then
            // parse the body as JSON.
            fault.status = 200;
            fault.contentType = "text/html; charset=utf-8";
            fault.body = "<!DOCTYPE html><html><head><title>Gateway</title></head>"
                         "<body><h1>Service temporarily unavailable</h1></body></html>";
            break;
        // These two take no further fields; the kind alone says what to do.
        case Kind::CloseBefore:
        case Kind::ApplyThenClose:
            break;
        }
    }
    // Past this return, method and path are known to hold values, which the lines below rely on
    // when they dereference them.
    if (!errors.empty())
        return errors;

    // Matching is by path alone: "/api/v1/orders?page=2" is armed as "/api/v1/orders" and meets
    // that path.
    QString exactPath = *path;
    const qsizetype question = exactPath.indexOf(u'?');
    if (question >= 0)
        exactPath.truncate(question);
    // The method is brought to upper case here because take() compares it byte for byte; "get" is
    // thus armed as "GET".
    m_armed.push_back(Armed{method->trimmed().toUpper().toLatin1(), exactPath, skip, count, fault});
    return errors;
}

void FaultInjector::clear()
{
    m_armed.clear();
}

std::optional<FaultInjector::Fault> FaultInjector::take(const QByteArray &method, const QString &path)
{
    for (auto it = m_armed.begin(); it != m_armed.end(); ++it) {
        if (it->method != method)
            continue;
        // The "*" is cut off and the rest compared as plain text, not by path segment:
        // "/api/v1/orders*" meets "/api/v1/orders/7" and also "/api/v1/orders-old".
        const bool prefix = it->path.endsWith(u'*');
        if (prefix ? !path.startsWith(QStringView(it->path).chopped(1)) : it->path != path)
            continue;
        // A skipped request ends the search, so later entries for the same path neither strike nor
        // count yet. With a first entry of skip 1 and count 1 and a second of count 1, request 1
        // passes, request 2 gets the first fault and request 3 the second.
        if (it->skip > 0) {
            --it->skip;
            return std::nullopt;
        }
        // Copied before the erase below, which destroys the entry and leaves the iterator
        // unusable; the loop must not go on after it.
        Fault fault = it->fault;
        if (--it->remaining <= 0)
            m_armed.erase(it);
        return fault;
    }
    return std::nullopt;
}

} // namespace korvi::devserver
