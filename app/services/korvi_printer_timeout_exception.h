#pragma once

#include <exception>

// The direct route gave up waiting for the printer. A type of its own, so
// the dispatcher answers with its time-out sentence without guessing from
// an error's words.
class KorviPrinterTimeoutException : public std::exception
{
public:
    const char *what() const noexcept override { return "the thermal printer did not answer in time"; }
};
