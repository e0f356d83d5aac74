#pragma once

#include "foundation/ZORRetVal.h"

#include <QLockFile>
#include <functional>
#include <string>

namespace ZAzuvUdi {

// The lock that a start of the program holds while it makes the tool's own certificate set, and that
// a start which finds only a part of the set waits for. Its holder keeps it while its user chooses a
// password, so it never goes stale by age, only when its process is gone.
class DCSCertificateSetLock {
public:
    explicit DCSCertificateSetLock(const std::string& lockPath);
    DCSCertificateSetLock(const DCSCertificateSetLock&) = delete;
    DCSCertificateSetLock& operator=(const DCSCertificateSetLock&) = delete;

    // Code 0 once held: waits as long as a live process holds the lock, and takes the lock of a
    // process that is gone at once. Code -1 at once for a lock file that is no lock (the message names
    // it and says what it is, to follow a prefix), before every try, so that nothing ever waits on it.
    // Code 1 when no lock file can be made at all (a folder without write permission).
    Hux::ZORRetVal lock();

    // Called in the waiting thread once per lock() as it finds the lock held, before it first waits;
    // tests finish a set there that another process is making.
    static void setWaitHook(std::function<void()> hook);

private:
    std::string m_path;
    QLockFile m_lock;
};

} // namespace ZAzuvUdi
