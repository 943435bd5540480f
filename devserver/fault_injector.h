#pragma once

#include "devserver/http_response.h"
#include "devserver/json_util.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace korvi::devserver {

// Faults armed by tests for the next requests to one method and path.
class FaultInjector final
{
public:
    enum class Kind {
        Delay,
        Trickle,
        CloseBefore,
        ApplyThenClose,
        Status,
        NonJson,
    };

    struct Fault
    {
        Kind kind = Kind::Delay;
        QString name;
        int delayMs = 0;
        int intervalMs = 0;
        int trickleBytes = 1;
        int status = 0;
        QByteArray body;
        QByteArray contentType;
        // The Location header of a "status" answer, when given (a redirect).
        QByteArray location;
    };

    // Arms from {"method", "path", "count", "skip", "kind", ...}; returns the
    // field errors, empty when the fault was armed. "skip" requests of the
    // method and path pass untouched first (so a fault can meet a request
    // sent over a connection an earlier one opened). A path ending in "*"
    // is met by every path that begins with what goes before the "*".
    FieldErrors arm(const Json &config);
    void clear();
    // The fault for this request, counting it against the armed number.
    std::optional<Fault> take(const QByteArray &method, const QString &path);

private:
    struct Armed
    {
        QByteArray method;
        QString path;
        int skip = 0;
        int remaining = 0;
        Fault fault;
    };

    std::vector<Armed> m_armed;
};

} // namespace korvi::devserver
