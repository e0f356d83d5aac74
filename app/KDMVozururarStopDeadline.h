#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

namespace Hux::KDMVozururar {

// The moment of a stop, and the writes to standard output and standard error that it bounds. A stop is the
// program's (a stop signal, the window's close), which holds until the end, or the window's Stop!, which
// holds until its run has ended. Until a stop a write waits as long as its descriptor needs; from then on
// only until the deadline its writer gives, and past it no more: what the descriptor does not take by
// then, or at once later, is left out, so that a pipe that nobody reads cannot hold a stopped run or
// program.
class KDMVozururarStopDeadline {
public:
    using Clock = std::chrono::steady_clock;
    // Maps the stop's moment to the moment from which the rest of a text is left out.
    using Deadline = std::function<Clock::time_point(Clock::time_point stop)>;

    KDMVozururarStopDeadline() = delete;

    // Makes the wake-up through which a stop reaches a write that waits for room. Before any stop can
    // come, once the standard descriptors are held.
    static void prepare();
    // `stopSignalled` turns readable at the first stop signal that the run honours.
    static void watch(int stopSignalled);
    // The stop signal's handler, or the window's close, marks the program's stop: the time after it
    // counts from the signal, not from the first write that notices it. Safe in a signal handler.
    static void signalled() noexcept;
    // The window's Stop! marks the stop of its run, which a later run forgets: that one writes every
    // line again.
    static void runStopped();
    static void forgetRunStop();
    // Forgets every stop, where the process goes on after one (a test that stopped itself).
    static void forget();
    // The moment of the earliest stop that holds.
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
