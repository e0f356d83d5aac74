#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLockFile;

namespace Hux::Tools {

// How asking for a lock ended.
enum class LockWait { Held, Refused, CannotMake, TimedOut, Canceled };

struct LockOutcome {
    LockWait state = LockWait::Held;
    // With Refused: names the lock file (escaped) and says what it is or holds.
    std::string refusal;
};

// Takes a QLockFile in steps, so that a caller can wait its own way: asleep between tries, or at the
// window with Cancel. Before every try the lock file is judged without trusting it:
// - one that is no lock (a FIFO, folder, link, device, socket or unreadable file) is refused at once;
// - one that names no process this computer can check (empty, text that is no lock, larger than a
//   lock can be, a process on another computer) is no live holder: once it has stood unchanged for
//   the grace its maker needs to write it, it is taken as stale, or refused when it names another
//   computer, whose process may still hold it;
// - one of a process of this computer that is gone is taken at once (Qt's own rule);
// - one of a live process here is waited for.
// A lock file is never read past the size a lock can have.
class ZORLockTaker {
public:
    enum class Step { Held, Busy, Refused, CannotMake };

    explicit ZORLockTaker(QLockFile& lock);
    ZORLockTaker(const ZORLockTaker&) = delete;
    ZORLockTaker& operator=(const ZORLockTaker&) = delete;

    Step tryOnce();
    // The outcome that a step decides: none while the lock is busy.
    std::optional<LockOutcome> decided(Step step) const;
    // Why the last try was refused.
    const std::string& refusal() const { return m_refusal; }
    // The last try found the lock held by a live process of this computer.
    bool liveHolder() const { return m_liveHolder; }
    const std::string& lockPath() const { return m_path; }
    // The pause before the next try: short at first, then growing to a few tries a second, with some
    // jitter, so that a long wait costs no CPU and a Qt writer polling the same lock gets its turn.
    std::chrono::milliseconds nextPause();

    // Asleep between tries: a live holder is waited for up to waitMs, or for good when it is
    // negative; onFirstWait is called once, as the lock is first found held.
    LockOutcome wait(long long waitMs, const std::function<void()>& onFirstWait = {});

    // The most a lock file written by Qt can hold: a process id, a program name, a host name and two
    // ids, one line each.
    static constexpr std::int64_t s_maxLockSize = 4096;
    static constexpr std::chrono::milliseconds s_grace{2000};

private:
    struct Identity {
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, modified = 0;
        bool operator==(const Identity&) const = default;
    };
    Step unknownHolder(const std::string& what, const Identity& identity, bool otherComputer);
    Step removeStale(const std::string& what, const Identity& identity);

    QLockFile& m_lock;
    std::string m_path;
    std::string m_refusal;
    bool m_liveHolder = false;
    std::chrono::milliseconds m_pause{0};
    std::uint32_t m_jitter;
    // The unknown holder's lock file as first seen, and since when.
    Identity m_unknown;
    std::chrono::steady_clock::time_point m_unknownSince;
};

} // namespace Hux::Tools
