#pragma once

#include <optional>
#include <utility>

namespace korvi {

// Where the figures of a read came from.
enum class FigureSource {
    // The server's answer to this read.
    Server,
    // Read from, or tallied on, this device's local copy (the server's last
    // lists with this device's unsent changes laid over them).
    LocalCopy,
    // The server's answer to an earlier read, stored on this device: the
    // server's figures, but not this moment's.
    KeptServerAnswer,
};

// What a read gives a page: the value, where it came from and whether it is
// whole. A list read that filled its row limit holds only the first `cap`
// records of possibly more: its length is not a count.
template<typename T> struct ReadAnswer
{
    T value{};
    FigureSource source = FigureSource::Server;
    std::optional<int> cap;
    // The whole number of records the read matches, where the server said
    // (a capped list read's answer may carry it; a local answer never does).
    std::optional<long long> total;

    bool fromServer() const { return source == FigureSource::Server; }
    bool fromLocalCopy() const { return source == FigureSource::LocalCopy; }
    bool whole() const { return !cap; }

    template<typename F> auto map(F &&f) const &
    {
        using U = decltype(f(value));
        return ReadAnswer<U>{std::forward<F>(f)(value), source, cap, total};
    }
};

// The cap of a list read with `limit` rows at most that gave `size` rows.
inline std::optional<int> capOf(long long size, int limit)
{
    return size >= limit ? std::optional<int>(limit) : std::nullopt;
}

} // namespace korvi
