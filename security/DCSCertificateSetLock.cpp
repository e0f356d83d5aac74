#include "security/DCSCertificateSetLock.h"

#include "foundation/ZORFile.h"
#include "foundation/ZORShared.h"
#include "foundation/ZORString.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <iostream>

namespace ZAzuvUdi {

namespace {

Hux::Tools::ZORShared<std::function<void()>> s_waitHook;
Hux::Tools::ZORShared<DCSCertificateSetLock::Waiter> s_waiter;
std::atomic<long long> s_waitLimitMs{DCSCertificateSetLock::s_waitLimit.count()};
// What the default waiter's waits of this run have lasted together.
std::atomic<long long> s_waitedMs{0};

std::string seconds(std::chrono::milliseconds time) {
    const long long count = std::max<long long>((time.count() + 999) / 1000, 1);
    return std::to_string(count) + (count == 1 ? " second" : " seconds");
}

} // namespace

DCSCertificateSetLock DCSCertificateSetLock::take(const std::string& lockPath, Purpose purpose) {
    DCSCertificateSetLock taken;
    if (lockPath.empty())
        return taken;
    const std::string folder = QFileInfo(QString::fromStdString(lockPath)).absolutePath().toStdString();
    Hux::Tools::ZORFile::makePrivatePath(folder);
    taken.m_lock = std::make_unique<QLockFile>(QFile::decodeName(QByteArray::fromStdString(lockPath)));
    taken.m_lock->setStaleLockTime(0);
    Hux::Tools::ZORLockTaker taker(*taken.m_lock);
    // A lock that is free, or one that is no lock, is decided at once; only a busy one is waited for.
    if (std::optional<Hux::Tools::LockOutcome> outcome = taker.attempt()) {
        taken.m_outcome = std::move(*outcome);
    } else {
        taken.m_waited = true;
        if (const std::function<void()> hook = s_waitHook.get())
            hook();
        const Waiter waiter = s_waiter.get();
        taken.m_outcome = waiter ? waiter(taker) : waitAsleep(taker);
    }
    if (taken.m_outcome.state == Hux::Tools::LockWait::CannotMake && purpose == Purpose::Change)
        std::cerr << "The own certificate set is changed without a lock: "
                  << Hux::ZORString::printableName(folder) << std::endl;
    return taken;
}

// At the command line: asleep between tries, saying what it waits for after about a second, and for
// no longer than the limit in all over the run's waits (its start-up reading, then its reading for use),
// since a holder at the window keeps the lock while its user chooses a password.
Hux::Tools::LockOutcome DCSCertificateSetLock::waitAsleep(Hux::Tools::ZORLockTaker& taker) {
    using std::chrono::milliseconds;
    const milliseconds limit(s_waitLimitMs.load());
    const milliseconds left = std::max(limit - milliseconds(s_waitedMs.load()), milliseconds(0));
    const auto since = std::chrono::steady_clock::now();
    Hux::Tools::LockOutcome outcome =
        left > milliseconds(0)
            ? taker.wait(left.count(), {},
                         [](const Hux::Tools::ZORLockTaker& waiting, milliseconds untilTheEnd) {
                             std::cerr
                                 << "Waiting for the tool's own certificate set: " << waiting.holderText()
                                 << ". The wait ends within " << seconds(untilTheEnd) << "." << std::endl;
                         })
            : Hux::Tools::LockOutcome{Hux::Tools::LockWait::TimedOut, taker.holderText()};
    s_waitedMs += std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - since).count();
    if (outcome.state == Hux::Tools::LockWait::TimedOut) {
        s_waitedMs = std::max<long long>(s_waitedMs.load(), limit.count());
        outcome.refusal += left < limit
                               ? ", and the run's wait for it ran out after " + seconds(limit) + " in all."
                               : ", and the wait for it ran out after " + seconds(limit) + ".";
    }
    return outcome;
}

void DCSCertificateSetLock::setWaiter(Waiter waiter) {
    s_waiter.set(std::move(waiter));
}

void DCSCertificateSetLock::setWaitLimit(std::chrono::milliseconds limit) {
    s_waitLimitMs = limit.count();
    s_waitedMs = 0;
}

void DCSCertificateSetLock::setWaitHook(std::function<void()> hook) {
    s_waitHook.set(std::move(hook));
}

} // namespace ZAzuvUdi
