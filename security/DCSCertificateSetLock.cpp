#include "security/DCSCertificateSetLock.h"

#include "foundation/ZORFile.h"

#include <QFile>
#include <mutex>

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
    std::string refusal;
    switch (Hux::Tools::ZORFile::takeLock(m_lock, m_path, -1, &refusal, waitHook)) {
    case Hux::Tools::ZORFile::LockWait::Held:
        return Hux::ZORRetVal(0, "True.");
    case Hux::Tools::ZORFile::LockWait::NoLock:
        return Hux::ZORRetVal(-1, refusal);
    default:
        return Hux::ZORRetVal(1, "No lock file can be made.");
    }
}

void DCSCertificateSetLock::setWaitHook(std::function<void()> hook) {
    const std::lock_guard guard(s_hookMutex);
    s_waitHook = std::move(hook);
}

} // namespace ZAzuvUdi
