#include "app/ui/korvi_page_load.h"

#include "app/models/failure_text.h"
#include "app/services/transport/api_exception.h"

namespace korvi::ui {

namespace {

// A read that the page stopped waiting for once its other reads had
// answered from the device.
class PageReadGivenUp final : public std::exception, public UserFacingFailure
{
public:
    const QString &message() const noexcept override { return m_message; }
    const char *what() const noexcept override { return "the page stopped waiting for a read"; }

private:
    QString m_message = QStringLiteral("لم يُجب الخادم ضمن المهلة.");
};

} // namespace

QString pageReadFailureText(const std::exception_ptr &failure)
{
    const QString text = userMessageOf(failure).value_or(QString()).trimmed();
    return text.isEmpty() ? QStringLiteral("تعذر قراءة البيانات.") : text;
}

bool pageReadRefused(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const services::ApiException &e) {
        return e.statusCode() == 403;
    } catch (...) {
        return false;
    }
}

PageLoad::PageLoad(platform::Scheduler &scheduler, std::chrono::milliseconds limit)
    : m_state(std::make_shared<State>())
{
    m_state->scheduler = &scheduler;
    m_state->limit = limit;
}

std::exception_ptr PageLoad::givenUpFailure()
{
    return std::make_exception_ptr(PageReadGivenUp());
}

QCoro::Task<bool> PageLoad::waitForAnswer(std::shared_ptr<State> state,
                                          std::shared_ptr<offline::OneShotCompletion> done)
{
    auto inTime = offline::OneShotCompletion::waitForAll({done}, state->limit, *state->scheduler);
    if (co_await std::move(inTime))
        co_return true;
    // Past the limit: the read is waited for while the load's other reads
    // come from the server, and given up once one came from the device.
    auto either = std::make_shared<offline::OneShotCompletion>();
    for (const std::shared_ptr<offline::OneShotCompletion> &event : {done, state->fellBack}) {
        if (event->isCompleted())
            either->complete();
        else
            QObject::connect(event.get(), &offline::OneShotCompletion::completed, either.get(),
                             [end = either.get()] { end->complete(); });
    }
    auto ended = offline::OneShotCompletion::waitForAll({either}, std::nullopt, *state->scheduler);
    co_await std::move(ended);
    co_return done->isCompleted();
}

} // namespace korvi::ui
