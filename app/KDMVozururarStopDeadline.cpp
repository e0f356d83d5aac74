#include "app/KDMVozururarStopDeadline.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace Hux::KDMVozururar {

namespace {

std::atomic<int> s_stopSignalled{-1};
// The program's stop and the run's, in clock ticks; 0 while none holds.
std::atomic<KDMVozururarStopDeadline::Clock::rep> s_stopTicks{0};
std::atomic<KDMVozururarStopDeadline::Clock::rep> s_runStopTicks{0};
static_assert(std::atomic<KDMVozururarStopDeadline::Clock::rep>::is_always_lock_free);
// Read end and write end: each stop that holds has one byte in it, so it is readable exactly while one
// holds, and forgetting the run's stop takes its byte back without swallowing the program's.
int s_wakeUp[2] = {-1, -1};
// The run's stop is marked and forgotten by the window's threads, never by a signal handler.
std::mutex s_runStop;
// Standard output and standard error may be one pipe: the room that poll saw is taken by one write.
std::mutex s_writing;

KDMVozururarStopDeadline::Clock::rep nowTicks() noexcept {
    return KDMVozururarStopDeadline::Clock::now().time_since_epoch().count();
}

// Safe in a signal handler.
void wakeWriters() noexcept {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_wakeUp[1], &byte, 1);
    errno = saved;
}

void takeWakeUpBack() {
    char byte;
    [[maybe_unused]] const ssize_t taken = ::read(s_wakeUp[0], &byte, 1);
}

bool hasRoom(int descriptor) {
    pollfd output{descriptor, POLLOUT, 0};
    return ::poll(&output, 1, 0) != 0;
}

} // namespace

void KDMVozururarStopDeadline::prepare() {
    if (s_wakeUp[0] < 0 && ::pipe2(s_wakeUp, O_CLOEXEC | O_NONBLOCK) != 0)
        s_wakeUp[0] = s_wakeUp[1] = -1;
}

void KDMVozururarStopDeadline::watch(int stopSignalled) {
    s_stopSignalled = stopSignalled;
}

void KDMVozururarStopDeadline::signalled() noexcept {
    Clock::rep none = 0;
    if (s_stopTicks.compare_exchange_strong(none, nowTicks()))
        wakeWriters();
}

void KDMVozururarStopDeadline::runStopped() {
    const std::lock_guard<std::mutex> lock(s_runStop);
    if (s_runStopTicks.load() != 0)
        return;
    s_runStopTicks = nowTicks();
    wakeWriters();
}

void KDMVozururarStopDeadline::forgetRunStop() {
    const std::lock_guard<std::mutex> lock(s_runStop);
    if (s_runStopTicks.exchange(0) != 0)
        takeWakeUpBack();
}

void KDMVozururarStopDeadline::forget() {
    const std::lock_guard<std::mutex> lock(s_runStop);
    s_stopTicks = 0;
    s_runStopTicks = 0;
    char bytes[16];
    while (::read(s_wakeUp[0], bytes, sizeof bytes) > 0) {
    }
}

std::optional<KDMVozururarStopDeadline::Clock::time_point> KDMVozururarStopDeadline::stopTime() {
    if (s_stopTicks.load() == 0) {
        pollfd signal{s_stopSignalled.load(), POLLIN, 0};
        if (signal.fd >= 0 && ::poll(&signal, 1, 0) == 1 && (signal.revents & POLLIN))
            signalled();
    }
    std::optional<Clock::time_point> earliest;
    for (const Clock::rep ticks : {s_stopTicks.load(), s_runStopTicks.load()}) {
        const Clock::time_point stop{Clock::duration(ticks)};
        if (ticks != 0 && (!earliest || stop < *earliest))
            earliest = stop;
    }
    return earliest;
}

KDMVozururarStopDeadline::Result KDMVozururarStopDeadline::write(int descriptor, const char* text,
                                                                 std::size_t size, const Deadline& deadline) {
    std::size_t written = 0;
    while (written < size) {
        // Past the deadline only what the descriptor takes at once is written.
        bool past = false;
        if (const std::optional<Clock::time_point> stop = stopTime()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline(*stop) - Clock::now());
            past = left.count() <= 0;
            pollfd output{descriptor, POLLOUT, 0};
            const int ready = ::poll(&output, 1, past ? 0 : static_cast<int>(left.count()));
            if (ready == 0 && past)
                return {Outcome::LeftOut, written};
            if (ready == 0 || (ready < 0 && errno == EINTR))
                continue;
        } else {
            pollfd waits[] = {
                {descriptor, POLLOUT, 0}, {s_stopSignalled.load(), POLLIN, 0}, {s_wakeUp[0], POLLIN, 0}};
            const int ready = ::poll(waits, 3, -1);
            if ((ready < 0 && errno == EINTR) || (waits[1].revents & POLLIN) || (waits[2].revents & POLLIN))
                continue;
        }
        // A closed or invalid descriptor is for the write to report.
        const std::lock_guard<std::mutex> lock(s_writing);
        if (!hasRoom(descriptor)) {
            if (past)
                return {Outcome::LeftOut, written};
            continue;
        }
        const ssize_t done =
            ::write(descriptor, text + written, std::min<std::size_t>(size - written, PIPE_BUF));
        if (done < 0 && errno != EINTR && errno != EAGAIN)
            return {Outcome::Failed, written, errno};
        if (done > 0)
            written += static_cast<std::size_t>(done);
        else if (past)
            return {Outcome::LeftOut, written};
    }
    return {Outcome::Written, written};
}

} // namespace Hux::KDMVozururar
