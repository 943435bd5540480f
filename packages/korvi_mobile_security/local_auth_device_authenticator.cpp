/*
 * Runs a two-step exchange with the platform service, first the support query and then the prompt,
 * and folds values, stored errors and silence into one result. answerOf() waits for each future
 * and turns a missing answer into an exception; statusOf() sorts the service's own errors. Both
 * steps draw on a single deadline, and the handlers in authenticate() catch what either step
 * raises.
 */
#include "local_auth_device_authenticator.h"

#include "platform/device_authentication_error.h"
#include "platform/device_authentication_service.h"

#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QFutureWatcher>

#include <stdexcept>

namespace korvi::security {

namespace {

using platform::DeviceAuthenticationError;
using Status = KorviDeviceAuthenticationStatus;

// As a std::runtime_error it reaches the std::exception handler in authenticate() and becomes
// Failed with this text.
class NoAnswer final : public std::runtime_error
{
public:
    NoAnswer()
        : std::runtime_error("the device authentication service did not answer in time")
    {}
};

// The future's value, its stored failure raised, or NoAnswer once the
// deadline passed (the future is then cancelled). A future that the service
// cancelled without a value counts as no answer: reading its value would be
// undefined.
QCoro::Task<bool> answerOf(QFuture<bool> future, QDeadlineTimer deadline)
{
    if (!future.isFinished()) {
        QFutureWatcher<bool> watcher;
        watcher.setFuture(future);
        // qCoro() takes a negative time-out as no limit at all, so the value is kept at 0 or
        // above.
        const auto remaining = std::chrono::milliseconds(qMax<qint64>(0, deadline.remainingTime()));
        auto finished = qCoro(&watcher, &QFutureWatcherBase::finished, remaining);
        const auto done = co_await std::move(finished);
        // The future is checked again because an answer may arrive just as the wait runs out; it
        // then still counts.
        if (!done && !future.isFinished()) {
            future.cancel();
            throw NoAnswer();
        }
    }
    if (future.resultCount() == 0) {
        future.waitForFinished(); // raises the stored failure, if any
        throw NoAnswer();
    }
    co_return future.result();
}

// No error kind maps to Authenticated, so an error cannot open the lock. NotEnrolled gives
// Unavailable, whose message points to the server sign-in; LockedOut gives Failed, which asks for
// another try.
Status statusOf(DeviceAuthenticationError::Kind kind)
{
    switch (kind) {
    case DeviceAuthenticationError::Kind::UserCanceled:
    case DeviceAuthenticationError::Kind::SystemCanceled:
    case DeviceAuthenticationError::Kind::UserFallback:
        return Status::Cancelled;
    case DeviceAuthenticationError::Kind::PasscodeNotSet:
    case DeviceAuthenticationError::Kind::NotEnrolled:
    case DeviceAuthenticationError::Kind::NotAvailable:
        return Status::Unavailable;
    case DeviceAuthenticationError::Kind::TemporarilyUnavailable:
    case DeviceAuthenticationError::Kind::LockedOut:
    case DeviceAuthenticationError::Kind::Unknown:
        break;
    }
    return Status::Failed;
}

platform::DeviceAuthenticationOptions promptOptions()
{
    platform::DeviceAuthenticationOptions options;
    options.useErrorDialogs = false;
    options.stickyAuth = true;
    options.sensitiveTransaction = true;
    options.biometricOnly = false;
    return options;
}

} // namespace

LocalAuthDeviceAuthenticator::LocalAuthDeviceAuthenticator(platform::DeviceAuthenticationService &service,
                                                           std::chrono::milliseconds limit)
    : m_service(service)
    , m_limit(limit)
{}

// The reason is taken by value so that it lives in the coroutine frame across the waits. The
// service is held by reference and must outlive a pending call.
QCoro::Task<KorviDeviceAuthenticationResult> LocalAuthDeviceAuthenticator::authenticate(QString reason)
{
    // The limit covers both steps together: with 120000 ms, a support answer after 500 ms leaves
    // 119500 ms for the prompt.
    const QDeadlineTimer deadline(m_limit);
    try {
        auto supportedTask = answerOf(m_service.isDeviceSupported(), deadline);
        const bool supported = co_await std::move(supportedTask);
        if (!supported)
            co_return KorviDeviceAuthenticationResult{Status::Unavailable, std::nullopt};
        auto answerTask = answerOf(m_service.authenticate(reason, promptOptions()), deadline);
        const bool confirmed = co_await std::move(answerTask);
        // A plain false from the service, without an error, counts as Failed and carries no
        // message.
        co_return KorviDeviceAuthenticationResult{confirmed ? Status::Authenticated : Status::Failed,
                                                  std::nullopt};
    } catch (const DeviceAuthenticationError &error) {
        co_return KorviDeviceAuthenticationResult{statusOf(error.kind()), error.description()};
    } catch (const std::exception &error) {
        co_return KorviDeviceAuthenticationResult{Status::Failed, QString::fromUtf8(error.what())};
    } catch (...) {
        co_return KorviDeviceAuthenticationResult{Status::Failed, QStringLiteral("unknown error")};
    }
}

} // namespace korvi::security
