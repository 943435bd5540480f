#pragma once

#include "devserver/http_response.h"
#include "devserver/json_util.h"

#include <QString>

#include <optional>
#include <vector>

namespace korvi::devserver {

// Misbehaviours of the sync endpoints that tests arm for the next requests,
// beside the generic faults (which drop or replace any answer):
//   push:      "no_results"      2xx whose body has no "results"
//              "foreign_result"  2xx with one result naming another operation id
//              "result"          2xx with a result for the sent id: "status", "http_status", "message",
//                                and, when "field" is given, "errors" naming that field with the message
//              "lease_code"      the lease refusal "code" (any text) with "status" (default 403)
//   bootstrap: "tenant_mismatch" a lease issued for another pharmacy
//              "short_lease"     a lease that ends in "expires_in_seconds" (default 10, 0..15)
// Push knobs leave the operation unapplied. "category" limits a push knob to
// one push path; "count" (default 1) is how many requests it serves.
class SyncKnobs final
{
public:
    enum class Mode {
        NoResults,
        ForeignResult,
        Result,
        LeaseCode,
        TenantMismatch,
        ShortLease,
    };

    struct Knob
    {
        Mode mode = Mode::NoResults;
        QString category;
        int remaining = 1;
        QString code;
        int status = 0;
        QString resultStatus;
        int resultHttpStatus = 0;
        QString message;
        QString field;
        int expiresInSeconds = 10;
    };

    // Returns the field errors, empty when the knob was armed.
    FieldErrors arm(const Json &config);
    void clear();
    // A lease refusal, taken before the push's lease is checked.
    std::optional<Knob> takeLeaseCode(const QString &category);
    // A replaced answer, taken once the push passed its checks.
    std::optional<Knob> takePushAnswer(const QString &category);
    std::optional<Knob> takeBootstrap();

private:
    enum class Stage {
        Lease,
        Answer,
        Bootstrap,
    };

    std::optional<Knob> take(Stage stage, const QString &category);

    std::vector<Knob> m_armed;
};

} // namespace korvi::devserver
