#pragma once

#include "foundation/ZORLockTaker.h"

#include <QLockFile>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace ZAzuvUdi {

// The lock that a start of the program holds while it makes the tool's own certificate set, that an
// import holds while it replaces it, and that whatever reads the set for a decision (a start, a run that
// uses the set, an export) takes meanwhile, so that it never reads a set that is being changed.
// Its holder keeps it while its user chooses a password, so it never goes stale by age, only when its
// process is gone. One object either holds the lock or says why the change must not go on.
class DCSCertificateSetLock {
public:
    // What the lock is taken for: only a change is said to go on without a lock where none can be had.
    enum class Purpose { Change, Read };
    // Takes the lock, waiting as the program waits at this moment (see setWaiter): this may run the
    // window's event loop and call the wait hook. An empty path
    // names no lock: the change goes on without one, as it does where no lock file can be made (a
    // folder without write permission).
    static DCSCertificateSetLock take(const std::string& lockPath, Purpose purpose = Purpose::Change);
    DCSCertificateSetLock(DCSCertificateSetLock&&) = default;
    DCSCertificateSetLock& operator=(DCSCertificateSetLock&&) = default;

    // The change may go on: the lock is held, or no lock can be had here.
    bool mayChange() const {
        return m_outcome.state == Hux::Tools::LockWait::Held ||
               m_outcome.state == Hux::Tools::LockWait::CannotMake;
    }
    bool canceled() const { return m_outcome.state == Hux::Tools::LockWait::Canceled; }
    // A live holder kept the lock past the wait.
    bool timedOut() const { return m_outcome.state == Hux::Tools::LockWait::TimedOut; }
    // The lock file was refused before any wait: it is no lock at all (a FIFO, folder, link...), or a
    // holder that cannot be checked left it long ago.
    bool refusedAtOnce() const { return m_outcome.state == Hux::Tools::LockWait::Refused && !m_waited; }
    // The lock was found busy and waited for.
    bool waited() const { return m_waited; }
    // Why the change must not go on: the lock file is no lock, names a holder that cannot be checked,
    // or its holder kept it past the wait (the message names it and says what it is, to follow a
    // prefix).
    const std::string& refusal() const { return m_outcome.refusal; }

    // How a wait is spent once the lock is found busy (held by a live process, or a lock file still in
    // its grace, which the taker decides within seconds). The default, at the command line, sleeps
    // between tries, says on standard error what it waits for once it has lasted about a second, and
    // ends TimedOut once the run's waits have lasted the wait limit in all: a later wait of the run gets
    // only what is left. The window shows what it waits for, with Cancel. The waiter gets the taker to
    // go on trying with.
    using Waiter = std::function<Hux::Tools::LockOutcome(Hux::Tools::ZORLockTaker& taker)>;
    static void setWaiter(Waiter waiter);
    // The default waiter, for an installed one where it cannot wait its own way (a thread without
    // widgets).
    static Hux::Tools::LockOutcome waitAsleep(Hux::Tools::ZORLockTaker& taker);
    // The default waiter's limit for all the waits of a run; shortened only by tests that expect the wait
    // to end, and a new limit starts the run's waits anew.
    static constexpr std::chrono::milliseconds s_waitLimit{60000};
    static void setWaitLimit(std::chrono::milliseconds limit);

    // Called in the waiting thread once per wait as it finds the lock held, before it first waits;
    // tests finish a set there that another process is making.
    static void setWaitHook(std::function<void()> hook);

private:
    DCSCertificateSetLock() = default;

    std::unique_ptr<QLockFile> m_lock;
    Hux::Tools::LockOutcome m_outcome;
    bool m_waited = false;
};

} // namespace ZAzuvUdi
