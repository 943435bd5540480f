/*
 * Decides which server addresses may be used. One classifier, refusalOf(), sorts a URL into a kind
 * of refusal; isAcceptable() reduces that to yes or no, and refusal() turns it into the Arabic
 * sentence for the user. The remaining methods compare two URLs by scheme, host and effective
 * port, and trim a URL into a base for appending paths. No state is kept between calls.
 */
#include "app/services/transport/api_origin.h"

#include "app/ui/formats/left_to_right_run.h"

#include <QHostAddress>

namespace korvi::services {

namespace {

enum class Refusal { None, NotAnAddress, Credentials, Scheme, PlainHttpElsewhere };

// The first check that fails names the reason: a plain http URL with a user name is refused for
// its credentials, not its scheme.
Refusal refusalOf(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return Refusal::NotAnAddress;
    if (!url.userInfo().isEmpty())
        return Refusal::Credentials;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return Refusal::None;
    if (scheme != QLatin1String("http"))
        return Refusal::Scheme;
    return ApiOrigin::isLoopbackHost(url.host()) ? Refusal::None : Refusal::PlainHttpElsewhere;
}

int effectivePort(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // An explicit port wins, so https without a port equals https with port 443; an unknown scheme
    // without one gives -1.
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

} // namespace

bool ApiOrigin::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // setAddress() parses a literal address and looks up no names, so a host name other than
    // localhost is refused even if it resolves to this machine.
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool ApiOrigin::isAcceptable(const QUrl &url)
{
    return refusalOf(url) == Refusal::None;
}

std::optional<QString> ApiOrigin::refusal(const QString &origin)
{
    // Strict parsing leaves a malformed value invalid instead of repairing it, so it is reported
    // as not an address.
    const QUrl url(origin, QUrl::StrictMode);
    QString why;
    switch (refusalOf(url)) {
    case Refusal::None:
        return std::nullopt;
    case Refusal::NotAnAddress:
        why = QStringLiteral("ليس عنواناً كاملاً بمخططه ومضيفه، مثل https://api.example.iq "
                             "أو http://127.0.0.1:8080.");
        break;
    case Refusal::Credentials:
        why = QStringLiteral("يحمل اسم مستخدم أو كلمة مرور، ولا تُكتب بيانات الدخول في العنوان.");
        break;
    case Refusal::Scheme:
        why = QStringLiteral("مخططه «%1» غير مقبول؛ المقبول https، أو http إلى هذا الحاسوب فقط.")
                  .arg(url.scheme());
        break;
    case Refusal::PlainHttpElsewhere:
        why = QStringLiteral("http غير مشفر ولا يُقبل إلا إلى هذا الحاسوب (127.0.0.1 أو localhost)؛ "
                             "استخدم https لأي خادم آخر.");
        break;
    }
    // The value keeps its own left-to-right order inside the Arabic sentence.
    return QStringLiteral("عنوان الخادم في KORVI_API_ORIGIN مرفوض: «%1». ").arg(ui::leftToRightRun(origin)) +
           why + QStringLiteral(" لم يُرسل شيء إلى أي خادم، وسيُغلق البرنامج.");
}

std::optional<QString> ApiOrigin::environmentRefusal()
{
    const QString origin = qEnvironmentVariable("KORVI_API_ORIGIN").trimmed();
    if (origin.isEmpty())
        return std::nullopt;
    return refusal(origin);
}

bool ApiOrigin::isSameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

QUrl ApiOrigin::asBase(const QUrl &url)
{
    QUrl base = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    QString path = base.path(QUrl::FullyEncoded);
    // Strips repeated slashes too; a root path becomes empty.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    base.setPath(path, QUrl::TolerantMode);
    return base;
}

} // namespace korvi::services
