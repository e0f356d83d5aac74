#include "security/DCSCertificateSetLock.h"

#include "foundation/ZORFile.h"
#include "foundation/ZORString.h"

#include <QFile>
#include <QFileInfo>
#include <iostream>
#include <mutex>

namespace ZAzuvUdi {

namespace {

std::mutex s_hookMutex;
std::function<void()> s_waitHook;
DCSCertificateSetLock::Waiter s_waiter;

void waitHook() {
    std::function<void()> hook;
    {
        const std::lock_guard guard(s_hookMutex);
        hook = s_waitHook;
    }
    if (hook)
        hook();
}

} // namespace

DCSCertificateSetLock::DCSCertificateSetLock(const std::string& lockPath) {
    if (lockPath.empty())
        return;
    const std::string folder = QFileInfo(QString::fromStdString(lockPath)).absolutePath().toStdString();
    Hux::Tools::ZORFile::makePrivatePath(folder);
    m_lock = std::make_unique<QLockFile>(QFile::decodeName(QByteArray::fromStdString(lockPath)));
    m_lock->setStaleLockTime(0);
    Hux::Tools::ZORLockTaker taker(*m_lock);
    // A lock that is free, or one that is no lock, is decided at once; only a held one is waited for.
    if (const std::optional<Hux::Tools::LockOutcome> outcome = taker.decided(taker.tryOnce())) {
        m_outcome = *outcome;
    } else {
        waitHook();
        Waiter waiter;
        {
            const std::lock_guard guard(s_hookMutex);
            waiter = s_waiter;
        }
        m_outcome = waiter ? waiter(taker) : taker.wait(-1);
    }
    if (m_outcome.state == Hux::Tools::LockWait::CannotMake)
        std::cerr << "The own certificate set is changed without a lock: "
                  << Hux::ZORString::printableName(folder) << std::endl;
}

void DCSCertificateSetLock::setWaiter(Waiter waiter) {
    const std::lock_guard guard(s_hookMutex);
    s_waiter = std::move(waiter);
}

void DCSCertificateSetLock::setWaitHook(std::function<void()> hook) {
    const std::lock_guard guard(s_hookMutex);
    s_waitHook = std::move(hook);
}

} // namespace ZAzuvUdi
