#include "security/DCSCertificateSetLock.h"

#include "foundation/ZORFile.h"

#include <QFile>
#include <chrono>
#include <mutex>
#include <thread>

namespace ZAzuvUdi {

namespace {

std::mutex s_hookMutex;
std::function<void()> s_waitHook;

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

DCSCertificateSetLock::DCSCertificateSetLock(const std::string& lockPath)
    : m_path(lockPath), m_lock(QFile::decodeName(QByteArray::fromStdString(lockPath))) {
    m_lock.setStaleLockTime(0);
}

Hux::ZORRetVal DCSCertificateSetLock::lock() {
    bool waited = false;
    for (;;) {
        // Qt's lock opens a lock file that it finds to see whether it is stale: a FIFO there would
        // hang the start, and a folder or link would keep it waiting for good.
        const Hux::ZORRetVal usable = Hux::Tools::ZORFile::checkLockFile(m_path);
        if (usable.isError())
            return usable;
        if (m_lock.tryLock(0))
            return Hux::ZORRetVal(0, "True.");
        if (m_lock.error() != QLockFile::LockFailedError)
            return Hux::ZORRetVal(1, "No lock file can be made.");
        if (!std::exchange(waited, true))
            waitHook();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void DCSCertificateSetLock::setWaitHook(std::function<void()> hook) {
    const std::lock_guard guard(s_hookMutex);
    s_waitHook = std::move(hook);
}

} // namespace ZAzuvUdi
