#include "tests/support/StuckFifoWatch.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace TestSupport {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Watch {
    std::mutex mutex;
    std::multiset<std::string> folders;
    std::atomic<bool> released{false};
};

// Never destroyed: the watching thread may still look at it while the process ends.
Watch& watch() {
    static Watch* const instance = new Watch;
    return *instance;
}

// A FIFO made anew may get the inode of one removed before it; its change time tells them apart.
struct Fifo {
    dev_t device;
    ino_t inode;
    std::pair<time_t, long> changed;
    bool operator<(const Fifo& other) const {
        return std::tie(device, inode, changed) < std::tie(other.device, other.inode, other.changed);
    }
};

// Says that someone waited, then lets them go on. The kernel counts a reader or writer as soon as its
// open() begins, also while it still waits for the other end.
void release(const std::string& path, const std::function<void()>& report) {
    // A waiting reader: a writer's non-blocking open succeeds only then. The reader goes on when this
    // closes, with the end of the file, so the report comes first.
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) {
        report();
        ::close(writer);
        return;
    }
    // A waiting writer goes on as this opens; what it writes is read and dropped for a moment, after
    // which its writes fail.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0)
        return;
    char buffer[4096];
    bool reported = false;
    for (int round = 0; round < 50; ++round) {
        const ssize_t got = ::read(reader, buffer, sizeof buffer);
        if (got == 0)
            break; // no writer (any more)
        if (!std::exchange(reported, true))
            report();
        if (got < 0 && errno != EAGAIN)
            break;
        if (got < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(reader);
}

void watchLoop(std::chrono::seconds patience) {
    std::map<Fifo, Clock::time_point> firstSeen;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::set<std::string> folders;
        {
            std::lock_guard<std::mutex> lock(watch().mutex);
            folders.insert(watch().folders.begin(), watch().folders.end());
        }
        const Clock::time_point now = Clock::now();
        std::map<Fifo, Clock::time_point> present;
        for (const std::string& folder : folders) {
            std::error_code error;
            for (auto it = fs::recursive_directory_iterator(
                     folder, fs::directory_options::skip_permission_denied, error);
                 !error && it != fs::end(it); it.increment(error)) {
                // The type comes with the folder's listing; only FIFOs are looked at further.
                std::error_code ignored;
                struct stat info {};
                if (it->symlink_status(ignored).type() != fs::file_type::fifo ||
                    ::lstat(it->path().c_str(), &info) != 0 || !S_ISFIFO(info.st_mode))
                    continue;
                const Fifo fifo{info.st_dev, info.st_ino, {info.st_ctim.tv_sec, info.st_ctim.tv_nsec}};
                const auto seen = firstSeen.find(fifo);
                const Clock::time_point since = seen == firstSeen.end() ? now : seen->second;
                present[fifo] = since;
                if (now - since <= patience)
                    continue;
                release(it->path(), [&] {
                    const std::string message = "Someone still waited at the FIFO " + it->path().string() +
                                                " " + std::to_string(patience.count()) +
                                                " s after it was made; it is opened from outside to end the "
                                                "wait.";
                    std::cerr << message << std::endl;
                    ADD_FAILURE() << message;
                    watch().released = true;
                });
            }
        }
        firstSeen.swap(present);
    }
}

} // namespace

void StuckFifoWatch::start(std::chrono::seconds patience) {
    std::thread(watchLoop, patience).detach();
}

bool StuckFifoWatch::releasedAny() {
    return watch().released;
}

void StuckFifoWatch::add(const std::string& folder) {
    std::lock_guard<std::mutex> lock(watch().mutex);
    watch().folders.insert(folder);
}

void StuckFifoWatch::remove(const std::string& folder) {
    std::lock_guard<std::mutex> lock(watch().mutex);
    const auto found = watch().folders.find(folder);
    if (found != watch().folders.end())
        watch().folders.erase(found);
}

} // namespace TestSupport
