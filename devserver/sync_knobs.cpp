/*
 * Turns a test's JSON into a queue of armed knobs and hands them out to later sync requests. arm()
 * checks the settings and appends a knob when no field is wrong; the three take calls map to a
 * stage and share take(), which serves the oldest knob fitting that stage and category. Serving
 * uses up one of the knob's remaining requests and drops it at zero, so m_armed holds just the
 * knobs still waiting.
 */
#include "devserver/sync_knobs.h"

namespace korvi::devserver {

namespace {

std::optional<SyncKnobs::Mode> modeFromName(const QString &name)
{
    if (name == u"no_results")
        return SyncKnobs::Mode::NoResults;
    if (name == u"foreign_result")
        return SyncKnobs::Mode::ForeignResult;
    if (name == u"result")
        return SyncKnobs::Mode::Result;
    if (name == u"lease_code")
        return SyncKnobs::Mode::LeaseCode;
    if (name == u"tenant_mismatch")
        return SyncKnobs::Mode::TenantMismatch;
    if (name == u"short_lease")
        return SyncKnobs::Mode::ShortLease;
    return std::nullopt;
}

void addError(FieldErrors &errors, const char *field, const QString &text)
{
    errors.emplace_back(QString::fromLatin1(field), QStringList{text});
}

} // namespace

FieldErrors SyncKnobs::arm(const Json &config)
{
    FieldErrors errors;
    // A missing mode becomes an empty name, which matches no mode and is refused like an unknown
    // one. The checks further down depend on the mode, so this error returns alone.
    const std::optional<Mode> mode = modeFromName(stringMember(config, "mode").value_or(QString()));
    if (!mode) {
        addError(errors, "mode", QStringLiteral("نمط المزامنة غير معروف."));
        return errors;
    }
    Knob knob;
    knob.mode = *mode;
    // An absent "count" leaves the Knob default of 1, while one that is present but not an integer
    // is an error.
    if (config.contains("count")) {
        const std::optional<qint64> count = integerMember(config, "count");
        if (!count || *count < 1 || *count > 1000)
            addError(errors, "count", QStringLiteral("العدد يجب أن يكون بين 1 و1000."));
        else
            knob.remaining = int(*count);
    }
    knob.category = stringMember(config, "category").value_or(QString());
    if (!knob.category.isEmpty() && knob.category != u"sales" && knob.category != u"inventory" &&
        knob.category != u"profile")
        addError(errors, "category", QStringLiteral("الفئة إحدى sales أو inventory أو profile."));
    knob.message = stringMember(config, "message").value_or(QString());

    // Each mode reads its own settings; those meant for another mode are ignored without an error.
    switch (knob.mode) {
    case Mode::Result: {
        knob.resultStatus = stringMember(config, "status").value_or(QStringLiteral("failed"));
        const std::optional<qint64> status = integerMember(config, "http_status");
        if (config.contains("http_status") && (!status || *status < 100 || *status > 599))
            addError(errors, "http_status", QStringLiteral("رمز الحالة يجب أن يكون بين 100 و599."));
        // An out-of-range value may still be stored here, but the error recorded above keeps the
        // knob from being armed.
        knob.resultHttpStatus = int(status.value_or(500));
        knob.field = stringMember(config, "field").value_or(QString()).trimmed();
        break;
    }
    case Mode::LeaseCode: {
        knob.code = stringMember(config, "code").value_or(QStringLiteral("OFFLINE_LEASE_INVALID"));
        const std::optional<qint64> status = integerMember(config, "status");
        if (config.contains("status") && (!status || *status < 400 || *status > 599))
            addError(errors, "status", QStringLiteral("رمز الحالة يجب أن يكون بين 400 و599."));
        knob.status = int(status.value_or(403));
        break;
    }
    case Mode::ShortLease: {
        const std::optional<qint64> seconds = integerMember(config, "expires_in_seconds");
        if (config.contains("expires_in_seconds") && (!seconds || *seconds < 0 || *seconds > 15))
            addError(errors, "expires_in_seconds", QStringLiteral("المدة يجب أن تكون بين 0 و15 ثانية."));
        knob.expiresInSeconds = int(seconds.value_or(10));
        break;
    }
    case Mode::NoResults:
    case Mode::ForeignResult:
    case Mode::TenantMismatch:
        break;
    }
    if (errors.empty())
        m_armed.push_back(knob);
    return errors;
}

void SyncKnobs::clear()
{
    m_armed.clear();
}

std::optional<SyncKnobs::Knob> SyncKnobs::takeLeaseCode(const QString &category)
{
    return take(Stage::Lease, category);
}

std::optional<SyncKnobs::Knob> SyncKnobs::takePushAnswer(const QString &category)
{
    return take(Stage::Answer, category);
}

std::optional<SyncKnobs::Knob> SyncKnobs::takeBootstrap()
{
    return take(Stage::Bootstrap, QString());
}

std::optional<SyncKnobs::Knob> SyncKnobs::take(Stage stage, const QString &category)
{
    // Several modes share a stage, so a knob of another stage is skipped and keeps its place in
    // the queue.
    const auto stageOf = [](Mode mode) {
        switch (mode) {
        case Mode::LeaseCode:
            return Stage::Lease;
        case Mode::TenantMismatch:
        case Mode::ShortLease:
            return Stage::Bootstrap;
        case Mode::NoResults:
        case Mode::ForeignResult:
        case Mode::Result:
            break;
        }
        return Stage::Answer;
    };
    for (auto it = m_armed.begin(); it != m_armed.end(); ++it) {
        if (stageOf(it->mode) != stage)
            continue;
        // A knob without a category serves any push path. Bootstrap requests have no category, so
        // one set on a bootstrap knob has no effect.
        if (stage != Stage::Bootstrap && !it->category.isEmpty() && it->category != category)
            continue;
        // The copy is made first because erase destroys the element. With "count" 2 the first take
        // lowers remaining to 1 and the second erases the knob.
        Knob knob = *it;
        if (--it->remaining <= 0)
            m_armed.erase(it);
        return knob;
    }
    return std::nullopt;
}

} // namespace korvi::devserver
