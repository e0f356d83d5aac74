#include "security/DCSCertificateSetLock.h"

#include "foundation/ZORFile.h"
#include "foundation/ZORShared.h"
#include "foundation/ZORString.h"

#include <QFile>
#include <QFileInfo>
#include <iostream>

namespace ZAzuvUdi {

namespace {

Hux::Tools::ZORShared<std::function<void()>> s_waitHook;
Hux::Tools::ZORShared<DCSCertificateSetLock::Waiter> s_waiter;

} // namespace

DCSCertificateSetLock DCSCertificateSetLock::take(const std::string& lockPath) {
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
        if (const std::function<void()> hook = s_waitHook.get())
            hook();
        const Waiter waiter = s_waiter.get();
        taken.m_outcome = waiter ? waiter(taker) : taker.wait(-1);
    }
    if (taken.m_outcome.state == Hux::Tools::LockWait::CannotMake)
        std::cerr << "The own certificate set is changed without a lock: "
                  << Hux::ZORString::printableName(folder) << std::endl;
    return taken;
}

void DCSCertificateSetLock::setWaiter(Waiter waiter) {
    s_waiter.set(std::move(waiter));
}

void DCSCertificateSetLock::setWaitHook(std::function<void()> hook) {
    s_waitHook.set(std::move(hook));
}

} // namespace ZAzuvUdi
