#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

namespace Hux::KDMVozururar {

// The moment of the command line's stop signal, and the writes to standard output and standard error
// that it bounds. Until the signal a write waits as long as its descriptor needs; from then on only until
// the deadline its writer gives, and past it no more: what the descriptor does not take by then, or at
// once later, is left out, so that a pipe that nobody reads cannot hold a stopped run.
class KDMVozururarStopDeadline {
public:
    using Clock = std::chrono::steady_clock;
    // Maps the stop's moment to the moment from which the rest of a text is left out.
    using Deadline = std::function<Clock::time_point(Clock::time_point stop)>;

    KDMVozururarStopDeadline() = delete;

    // `stopSignalled` turns readable at the first stop signal that the run honours.
    static void watch(int stopSignalled);
    // The stop signal's handler marks the moment: the time after the signal counts from the signal,
    // not from the first write that notices it. Safe in a signal handler.
    static void signalled() noexcept;
    // The moment of the stop signal, once one came.
    static std::optional<Clock::time_point> stopTime();

    enum class Outcome { Written, LeftOut, Failed };
    struct Result {
        Outcome outcome;
        std::size_t written;
        // With Failed, the system's reason (errno).
        int error = 0;
    };
    // Writes the text to `descriptor`. A wait for room wakes at the stop signal; a write itself never
    // waits, as it takes no more than a pipe takes whole once poll said there is room.
    static Result write(int descriptor, const char* text, std::size_t size, const Deadline& deadline);
};

} // namespace Hux::KDMVozururar
