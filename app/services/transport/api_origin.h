#pragma once

#include <QUrl>

namespace korvi::services {

// Which origins the clients may talk to.
class ApiOrigin final
{
public:
    ApiOrigin() = delete;

    // https anywhere; plain http only to this machine (the local development
    // server), so that a token never crosses a network in the clear.
    static bool isAcceptable(const QUrl &url);
    // 127.0.0.0/8, ::1 and "localhost".
    static bool isLoopbackHost(const QString &host);
    // Scheme and host compared case-insensitively, ports with the scheme's default.
    static bool isSameOrigin(const QUrl &a, const QUrl &b);
    // The URL as a base that paths are appended to: no query, no fragment
    // and no trailing slash ("https://host/" and "https://host" alike).
    static QUrl asBase(const QUrl &url);
};

} // namespace korvi::services
