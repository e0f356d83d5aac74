#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLockFile;
struct stat;

namespace Hux::Tools {

// How asking for a lock ended.
enum class LockWait { Held, Refused, CannotMake, TimedOut, Canceled };

struct LockOutcome {
    LockWait state = LockWait::Held;
    // With Refused and TimedOut: names the lock file (escaped) and says what it is or holds.
    std::string refusal;
};

// What a lock file says about the one who holds it, as last seen.
struct LockHolder {
    enum class Kind {
        None,          // no lock file, or one not read yet
        ThisComputer,  // a process of this computer, which Qt checks; live while the lock stays busy
        Unknown,       // names no process this computer can check: empty, no lock, too large
        OtherComputer, // a process of another computer, or of one of the same name with another id
    };
    Kind kind = Kind::None;
    long long pid = 0;
    // The program's file name as the lock file gives it; may be empty.
    std::string program;
    // For Unknown and OtherComputer: what the file holds, to follow the lock file's name in a message.
    std::string what;
    // The file's own, to tell one file that names no holder from another.
    std::uint64_t device = 0, inode = 0;
    // For ThisComputer: the process has ended, or its id runs another program, and no native lock on
    // the file says otherwise. Its file keeps a wait only while it cannot be removed yet; no message
    // calls it another program.
    bool gone = false;

    // A live holder that is this very program (another start of it).
    bool isThisProgram() const;
};

// Takes a QLockFile in steps, so that a caller can wait its own way: asleep between tries, or at the
// window with Cancel. Before every try the lock file is judged without trusting it:
// - one that is no lock (a FIFO, folder, link, device, socket or unreadable file) is refused at once;
// - one that names no process this computer can check (empty, text that is no lock, larger than a
//   lock can be, a process on another computer) is no live holder: once the grace its maker needs to
//   write it has passed since it was first seen (whatever it holds meanwhile), or since its own time,
//   it is taken as stale, or refused when it names another computer, whose process may still hold it;
// - one of a process of this computer that is gone, or whose process id now runs another program, is
//   taken at once (Qt's own rule);
// - one of a live process here is waited for.
// Qt is asked only to make a lock where none stands: a stale lock is removed here, never by Qt. Judging
// and removing a stale lock file is done by one taker of this program at a time, under a native lock
// (flock) on the folder that holds it, which nobody removes; and as Qt removes one, under
// "<lock>.rmlock", which keeps plain Qt programs out meanwhile. A taker holds the folder's lock only for
// a moment: one that stays busy for the grace is another program's, and the removal goes on without it,
// as on a file system without native locks. Only the very file judged is removed, and only while no
// holder keeps Qt's native lock on it, which the taker then holds itself (as Qt's own removal does)
// while the file's name still leads to it, so that no taker ever removes a lock file that another has
// made. The ".rmlock", which a program killed while removing a lock or a synced folder may leave, is
// judged by the same rules, and while it keeps the wait, holder() and every message name it; a stale
// one is removed in the same way without a further file, so no lock file of ours is opened unjudged, at
// any depth.
// A lock file is never read past the size a lock can have.
class ZORLockTaker {
public:
    explicit ZORLockTaker(QLockFile& lock);
    ~ZORLockTaker();
    ZORLockTaker(const ZORLockTaker&) = delete;
    ZORLockTaker& operator=(const ZORLockTaker&) = delete;

    // One try: how it ended, or nothing while the lock is busy (holder() says who keeps it).
    std::optional<LockOutcome> attempt();
    // Whom the last try found in the file that keeps the wait (holderPath()).
    const LockHolder& holder() const;
    // That file (escaped) and what holds it, as a message says it: `the lock file "…" names process
    // 12 ("prog") of this computer`.
    std::string holderText() const;
    const std::string& lockPath() const { return m_lockFile.path; }
    // The file that keeps the wait: the lock file, or its ".rmlock" while that one does.
    const std::string& holderPath() const;
    // The pause before the next try: short at first, then growing to a few tries a second, with some
    // jitter, so that a long wait costs no CPU and a Qt writer polling the same lock gets its turn.
    std::chrono::milliseconds nextPause();

    // Says what a wait waits for, once it has lasted a while: `left` is the most it may still last,
    // negative without a limit.
    using Announce = std::function<void(const ZORLockTaker& taker, std::chrono::milliseconds left)>;
    static constexpr std::chrono::milliseconds s_announceAfter{1000};

    // Asleep between tries, for up to waitMs in all whatever the lock file does meanwhile (one try when
    // it is 0), or for as long as a live holder keeps it when waitMs is negative; onFirstWait is called
    // once, as the lock is first found busy, and announce once the wait has lasted announceAfter. Ends
    // TimedOut with holderText() as its refusal.
    LockOutcome wait(long long waitMs, const std::function<void()>& onFirstWait = {},
                     const Announce& announce = {},
                     std::chrono::milliseconds announceAfter = s_announceAfter);

    // The most a lock file written by Qt can hold: a process id, a program name, a host name and two
    // ids, one line each.
    static constexpr std::int64_t s_maxLockSize = 4096;
    static constexpr std::chrono::milliseconds s_grace{2000};

private:
    struct Identity {
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, modified = 0;
        // The same file, not changed since: what may be removed as judged.
        bool sameFile(const Identity& other) const {
            return device == other.device && inode == other.inode && size == other.size &&
                   modified == other.modified;
        }
    };
    // One of the two files a try may judge: the lock, or the ".rmlock" under which a stale one is
    // removed.
    struct Watched {
        std::string path;
        LockHolder holder;
        // Since when a file that names no holder this computer can check has stood there.
        std::optional<std::chrono::steady_clock::time_point> uncheckableSince;
    };
    // What judging one of them found, or what removing it left: no file (or it is removed now), one
    // that keeps the wait, a stale one, or one that is refused.
    struct Verdict {
        enum Kind { Absent, Busy, Stale, Refused } kind = Absent;
        Identity identity; // of a stale file
        std::string refusal;
    };
    static Identity identityOf(const struct stat& status);
    static Verdict judge(Watched& file);
    Verdict removeStale(const Identity& identity);
    static Verdict remove(Watched& file, const Identity& identity);
    std::optional<LockOutcome> tryQt();
    static std::string textOf(const Watched& file);

    QLockFile& m_lock;
    Watched m_lockFile;
    // Made as Qt makes its own, while a stale lock is removed.
    std::unique_ptr<QLockFile> m_removalLock;
    Watched m_removalFile;
    // Since when every try has found the folder's lock busy, and whether the last try was kept by it.
    std::optional<std::chrono::steady_clock::time_point> m_folderBusySince;
    bool m_keptByFolder = false;
    // The one of them that keeps the wait.
    const Watched* m_keeper = &m_lockFile;
    std::chrono::milliseconds m_pause{0};
    std::uint32_t m_jitter;
};

} // namespace Hux::Tools
