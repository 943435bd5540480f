#pragma once

#include "device_authentication_error.h"
#include "device_authentication_service.h"

#include <QList>
#include <QPromise>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace korvi::platform {

// A scripted device authentication for tests. Every authenticate() takes the
// next step of the script; once the script is used up, the fallback step
// answers. A step may confirm, refuse, fail with a service error or with
// any other error, or never answer until the test says so.
class FakeDeviceAuthenticationService final : public DeviceAuthenticationService
{
public:
    struct Step
    {
        enum class Kind {
            Confirm,
            Refuse,
            ServiceError,
            OtherError,
            NeverAnswer,
        };

        Kind kind = Kind::Confirm;
        DeviceAuthenticationError::Kind errorKind = DeviceAuthenticationError::Kind::Unknown;
        QString description;

        static Step confirm() { return {Kind::Confirm, {}, {}}; }
        static Step refuse() { return {Kind::Refuse, {}, {}}; }
        static Step serviceError(DeviceAuthenticationError::Kind kind, QString description)
        {
            return {Kind::ServiceError, kind, std::move(description)};
        }
        static Step otherError(QString description) { return {Kind::OtherError, {}, std::move(description)}; }
        static Step neverAnswer() { return {Kind::NeverAnswer, {}, {}}; }
    };

    FakeDeviceAuthenticationService() = default;
    ~FakeDeviceAuthenticationService() override;

    QFuture<bool> isDeviceSupported() override;
    QFuture<bool> authenticate(const QString &reason, const DeviceAuthenticationOptions &options) override;

    // The answer of isDeviceSupported (a step, so it can fail or hang too).
    void setSupport(Step step) { m_support = std::move(step); }
    void setSupported(bool supported) { m_support = supported ? Step::confirm() : Step::refuse(); }
    void script(QList<Step> steps) { m_script = std::move(steps); }
    void setFallback(Step step) { m_fallback = std::move(step); }

    // Ends every prompt that has not answered yet, as a late answer.
    void answerPending(bool confirmed);
    int pendingCount() const { return int(m_pending.size()); }

    int authenticateCalls() const { return int(m_reasons.size()); }
    const QStringList &reasons() const { return m_reasons; }
    const std::optional<DeviceAuthenticationOptions> &lastOptions() const { return m_lastOptions; }

private:
    QFuture<bool> answer(const Step &step);

    Step m_support = Step::confirm();
    QList<Step> m_script;
    Step m_fallback = Step::confirm();
    QStringList m_reasons;
    std::optional<DeviceAuthenticationOptions> m_lastOptions;
    std::vector<std::unique_ptr<QPromise<bool>>> m_pending;
};

} // namespace korvi::platform
