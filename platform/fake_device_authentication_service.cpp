/*
 * Plays back scripted answers as QFutures. isDeviceSupported and authenticate both pick a Step and
 * pass it to answer(), which turns it into a future that is already finished or one parked in
 * m_pending. Parked promises end in answerPending or, failing that, in the destructor. Only
 * authenticate uses up the script and records its arguments.
 */
#include "fake_device_authentication_service.h"

#include <stdexcept>

namespace korvi::platform {

FakeDeviceAuthenticationService::~FakeDeviceAuthenticationService()
{
    // A waiter must never be left on a future that no one can finish.
    for (const std::unique_ptr<QPromise<bool>> &promise : m_pending) {
        promise->setException(std::make_exception_ptr(
            DeviceAuthenticationError(DeviceAuthenticationError::Kind::SystemCanceled,
                                      QStringLiteral("the fake service was destroyed"))));
        promise->finish();
    }
}

QFuture<bool> FakeDeviceAuthenticationService::isDeviceSupported()
{
    return answer(m_support);
}

QFuture<bool> FakeDeviceAuthenticationService::authenticate(const QString &reason,
                                                            const DeviceAuthenticationOptions &options)
{
    // Recorded before the step is chosen, so calls that fail or never answer count in
    // authenticateCalls() too.
    m_reasons.append(reason);
    m_lastOptions = options;
    const Step step = m_script.isEmpty() ? m_fallback : m_script.takeFirst();
    return answer(step);
}

void FakeDeviceAuthenticationService::answerPending(bool confirmed)
{
    // The list is emptied before any promise finishes, because finishing may run code that asks
    // again and adds to m_pending during the loop.
    std::vector<std::unique_ptr<QPromise<bool>>> pending = std::move(m_pending);
    m_pending.clear();
    for (const std::unique_ptr<QPromise<bool>> &promise : pending) {
        promise->addResult(confirmed);
        promise->finish();
    }
}

QFuture<bool> FakeDeviceAuthenticationService::answer(const Step &step)
{
    auto promise = std::make_unique<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    switch (step.kind) {
    case Step::Kind::Confirm:
    case Step::Kind::Refuse:
        promise->addResult(step.kind == Step::Kind::Confirm);
        break;
    case Step::Kind::ServiceError:
        promise->setException(
            std::make_exception_ptr(DeviceAuthenticationError(step.errorKind, step.description)));
        break;
    case Step::Kind::OtherError:
        promise->setException(std::make_exception_ptr(std::runtime_error(step.description.toStdString())));
        break;
    // Returns before the shared finish() below; the stored promise keeps the future running.
    case Step::Kind::NeverAnswer:
        m_pending.push_back(std::move(promise));
        return future;
    }
    promise->finish();
    return future;
}

} // namespace korvi::platform
