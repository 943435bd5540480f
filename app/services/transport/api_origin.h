#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace korvi::services {

// Which origins the clients may talk to.
class ApiOrigin final
{
public:
    ApiOrigin() = delete;

    // https anywhere; plain http only to this machine (the local development
    // server), so that a token never crosses a network in the clear.
    static bool isAcceptable(const QUrl &url);
    // The origin given in KORVI_API_ORIGIN, as the user typed it: none when
    // it may be used, otherwise an Arabic sentence that names the value and
    // says why it is refused. The program does not start on a refused
    // origin rather than talk to another server than the one named.
    static std::optional<QString> refusal(const QString &origin);
    // refusal() of the environment's KORVI_API_ORIGIN; none when it is unset.
    static std::optional<QString> environmentRefusal();
    // 127.0.0.0/8, ::1 and "localhost".
    static bool isLoopbackHost(const QString &host);
    // Scheme and host compared case-insensitively, ports with the scheme's default.
    static bool isSameOrigin(const QUrl &a, const QUrl &b);
    // The URL as a base that paths are appended to: no query, no fragment
    // and no trailing slash ("https://host/" and "https://host" alike).
    static QUrl asBase(const QUrl &url);
};

} // namespace korvi::services
