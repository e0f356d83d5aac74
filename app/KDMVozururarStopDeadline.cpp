#include "app/KDMVozururarStopDeadline.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace Hux::KDMVozururar {

namespace {

std::atomic<int> s_stopSignalled{-1};
// The stop's moment in clock ticks; 0 while no stop came.
std::atomic<KDMVozururarStopDeadline::Clock::rep> s_stopTicks{0};
static_assert(std::atomic<KDMVozururarStopDeadline::Clock::rep>::is_always_lock_free);
// Standard output and standard error may be one pipe: the room that poll saw is taken by one write.
std::mutex s_writing;

bool hasRoom(int descriptor) {
    pollfd output{descriptor, POLLOUT, 0};
    return ::poll(&output, 1, 0) != 0;
}

} // namespace

void KDMVozururarStopDeadline::watch(int stopSignalled) {
    s_stopSignalled = stopSignalled;
}

void KDMVozururarStopDeadline::signalled() noexcept {
    Clock::rep none = 0;
    s_stopTicks.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
}

std::optional<KDMVozururarStopDeadline::Clock::time_point> KDMVozururarStopDeadline::stopTime() {
    if (s_stopTicks.load() == 0) {
        pollfd signal{s_stopSignalled.load(), POLLIN, 0};
        if (signal.fd < 0 || ::poll(&signal, 1, 0) != 1 || !(signal.revents & POLLIN))
            return std::nullopt;
        signalled();
    }
    return Clock::time_point(Clock::duration(s_stopTicks.load()));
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
            pollfd waits[] = {{descriptor, POLLOUT, 0}, {s_stopSignalled.load(), POLLIN, 0}};
            const int ready = ::poll(waits, 2, -1);
            if ((ready < 0 && errno == EINTR) || (waits[1].revents & POLLIN))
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
