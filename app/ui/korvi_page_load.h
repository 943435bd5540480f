#pragma once

#include "app/models/read_answer.h"
#include "app/offline/one_shot_completion.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace korvi::platform {
class Scheduler;
}

namespace korvi::ui {

// How long a page's reads wait together for the server before the figures
// the device holds answer them (a server that has just stopped answering
// would otherwise cost each read its own time limit).
inline constexpr std::chrono::milliseconds pageAnswerLimit{1500};

// A read failure's sentence for a page: the failure's own user sentence, or
// a general one (an internal failure's text is not for the screen).
QString pageReadFailureText(const std::exception_ptr &failure);
// Whether the server refused this member the read (403): what it would have
// filled reads "—", never "none".
bool pageReadRefused(const std::exception_ptr &failure);

// What one read of a page's load gave: its answer (with where it came from
// and whether it is whole), or its failure.
template<typename T> struct PageRead
{
    std::optional<ReadAnswer<T>> answer;
    // "label: sentence"; empty when the read answered.
    QString failure;
    // The sentence alone, for a page that shows its one read's failure.
    QString sentence;
    bool refused = false;

    bool known() const { return answer.has_value(); }
    // The value, or `fallback` when the read failed: a caller that shows a
    // figure from it asks known() first.
    T valueOr(T fallback) const { return answer ? answer->value : std::move(fallback); }
    bool fromServer() const { return answer && answer->fromServer(); }
    bool fromLocalCopy() const { return answer && answer->fromLocalCopy(); }
    bool kept() const { return answer && answer->source == FigureSource::KeptServerAnswer; }
};

// One load of a page: its reads start together, share one limit (the
// management reads answer from the device when it passes, see
// PharmacyManagementApi's `patience`; a read of a client without a local copy
// is given up then, when another read of the load has answered from the
// device), and each failure is filed with its label the moment it happens,
// so the lines follow the order of the failures. Copies share the load.
class PageLoad final
{
public:
    explicit PageLoad(platform::Scheduler &scheduler, std::chrono::milliseconds limit = pageAnswerLimit);

    // The patience to hand the management reads of this load.
    std::chrono::milliseconds limit() const { return m_state->limit; }

    // A read that says where its answer came from.
    template<typename T> QCoro::Task<PageRead<T>> read(QString label, QCoro::Task<ReadAnswer<T>> task)
    {
        return settle(m_state, std::move(label), std::move(task));
    }
    // A read of a client without a local copy: the server's answer, whole.
    // An optional read's failure is filed apart (optionalFailures).
    template<typename T>
    QCoro::Task<PageRead<T>> serverRead(QString label, QCoro::Task<T> task, bool optional = false)
    {
        return settleServer(m_state, std::move(label), std::move(task), optional);
    }

    // "label: sentence" of every failed read, in the order they failed.
    QStringList failures() const { return m_state->failures; }
    QStringList optionalFailures() const { return m_state->optionalFailures; }
    // Whether any read answered from the local copy (the local notice) or
    // from the server's stored earlier answer.
    bool anyFromLocalCopy() const { return m_state->fromLocalCopy; }
    bool anyKept() const { return m_state->kept; }

private:
    struct State
    {
        platform::Scheduler *scheduler = nullptr;
        std::chrono::milliseconds limit{};
        QStringList failures;
        QStringList optionalFailures;
        bool fromLocalCopy = false;
        bool kept = false;
        // Completed when a read of the load answered from the device.
        std::shared_ptr<offline::OneShotCompletion> fellBack = std::make_shared<offline::OneShotCompletion>();
    };

    template<typename T>
    static void file(State &state, const QString &label, const std::exception_ptr &failure, PageRead<T> &read,
                     bool optional = false)
    {
        read.sentence = pageReadFailureText(failure);
        read.failure = label + QStringLiteral(": ") + read.sentence;
        read.refused = pageReadRefused(failure);
        (optional ? state.optionalFailures : state.failures).append(read.failure);
    }

    template<typename T>
    static QCoro::Task<PageRead<T>> settle(std::shared_ptr<State> state, QString label,
                                           QCoro::Task<ReadAnswer<T>> task)
    {
        PageRead<T> read;
        std::exception_ptr failure;
        try {
            ReadAnswer<T> answer = co_await std::move(task);
            read.answer.emplace(std::move(answer));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            file(*state, label, failure, read);
        } else if (!read.answer->fromServer()) {
            (read.answer->fromLocalCopy() ? state->fromLocalCopy : state->kept) = true;
            state->fellBack->complete();
        }
        co_return read;
    }

    // Waits for `done`, or for the load to fall back once its limit passed.
    static QCoro::Task<bool> waitForAnswer(std::shared_ptr<State> state,
                                           std::shared_ptr<offline::OneShotCompletion> done);

    template<typename T>
    static QCoro::Task<PageRead<T>> settleServer(std::shared_ptr<State> state, QString label,
                                                 QCoro::Task<T> task, bool optional)
    {
        struct Slot
        {
            std::optional<T> value;
            std::exception_ptr failure;
            std::shared_ptr<offline::OneShotCompletion> done = std::make_shared<offline::OneShotCompletion>();
        };
        auto slot = std::make_shared<Slot>();
        // Runs on by itself: a read given up still ends, and its time-out
        // still tells the reachability.
        auto run = [](QCoro::Task<T> work, std::shared_ptr<Slot> into) -> QCoro::Task<> {
            try {
                T value = co_await std::move(work);
                into->value.emplace(std::move(value));
            } catch (...) {
                into->failure = std::current_exception();
            }
            into->done->complete();
        };
        run(std::move(task), slot);
        auto waited = waitForAnswer(state, slot->done);
        const bool answered = co_await std::move(waited);
        PageRead<T> read;
        std::exception_ptr failure = slot->failure;
        if (!answered)
            failure = givenUpFailure();
        if (failure)
            file(*state, label, failure, read, optional);
        else
            read.answer.emplace(ReadAnswer<T>{std::move(*slot->value), FigureSource::Server, {}});
        co_return read;
    }

    // The failure of a read the load stopped waiting for.
    static std::exception_ptr givenUpFailure();

    std::shared_ptr<State> m_state;
};

// The numbers of a page's loads: only the latest may change the page.
class PageLoads final
{
public:
    quint64 begin() { return ++m_latest; }
    quint64 latest() const { return m_latest; }
    bool isLatest(quint64 load) const { return load == m_latest; }
    // Any running load is stale from now on.
    void drop() { ++m_latest; }

private:
    quint64 m_latest = 0;
};

} // namespace korvi::ui
