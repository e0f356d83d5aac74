#include "foundation/ZORLockTaker.h"

#include "foundation/ZORFile.h"
#include "foundation/ZORString.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace Hux::Tools {

namespace {

constexpr std::chrono::milliseconds s_firstPause{10};
constexpr std::chrono::milliseconds s_longestPause{200};

// What a lock file says about its holder, as Qt writes it: "pid\nprogram\nhost\nmachine id\nboot id\n".
struct Holder {
    enum class Kind { None, ThisComputer, Unknown, OtherComputer } kind = Kind::None;
    std::string what; // for Unknown and OtherComputer: what the file holds, for a message
};

Holder holderOf(const std::string& path, std::int64_t size) {
    if (size > ZORLockTaker::s_maxLockSize)
        return {Holder::Kind::Unknown,
                "is larger than a lock file can be (" + std::to_string(size) + " bytes)"};
    std::string bytes;
    switch (ZORFile::readRegularFile(path, ZORLockTaker::s_maxLockSize, bytes)) {
    case ZORFile::ReadFailure::None:
        break;
    case ZORFile::ReadFailure::Missing:
        return {};
    case ZORFile::ReadFailure::TooLarge:
        return {Holder::Kind::Unknown, "is larger than a lock file can be"};
    default:
        // Its kind and permission were checked just before: it changed meanwhile; the next try sees.
        return {Holder::Kind::ThisComputer, {}};
    }
    if (bytes.empty())
        return {Holder::Kind::Unknown, "is empty"};
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; lines.size() < 4 && (end = bytes.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(bytes.substr(start, end - start));
    const std::string& pid = lines.empty() ? bytes : lines[0];
    const bool pidOk = lines.size() >= 1 && !pid.empty() && pid.size() <= 18 &&
                       std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                       std::stoll(pid) > 0;
    if (!pidOk)
        return {Holder::Kind::Unknown, "does not read as a lock (it names no process)"};
    const std::string host = lines.size() >= 3 ? lines[2] : std::string();
    bool sameComputer = host.empty() || QString::fromUtf8(host) == QSysInfo::machineHostName();
    if (sameComputer && lines.size() >= 4 && !lines[3].empty()) {
        const QByteArray ours = QSysInfo::machineUniqueId();
        sameComputer = ours.isEmpty() || ours.toStdString() == lines[3];
    }
    if (!sameComputer)
        return {Holder::Kind::OtherComputer, "names a process on another computer (\"" +
                                                 ZORString::printableName(host.empty() ? lines[3] : host) +
                                                 "\"), which this computer cannot check"};
    return {Holder::Kind::ThisComputer, {}};
}

} // namespace

ZORLockTaker::ZORLockTaker(QLockFile& lock)
    : m_lock(lock), m_path(QFile::encodeName(lock.fileName()).toStdString()),
      m_jitter(static_cast<std::uint32_t>(::getpid()) * 2654435761u) {}

ZORLockTaker::Step ZORLockTaker::tryOnce() {
    m_liveHolder = false;
    m_refusal.clear();
    // Qt's lock opens a lock file that it finds to see whether it is stale: a FIFO there would hang
    // it, and a folder or link would keep every writer waiting for good.
    const ZORRetVal usable = ZORFile::checkLockFile(m_path);
    if (usable.isError()) {
        m_refusal = usable.getMessage();
        return Step::Refused;
    }
    // Judged before Qt sees it: Qt reads a lock file whole, however large, and waits on one whose
    // holder it cannot check for as long as it stays.
    struct stat status {};
    if (::lstat(m_path.c_str(), &status) == 0) {
        const Identity identity{
            static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
        const Holder holder = holderOf(m_path, status.st_size);
        if (holder.kind == Holder::Kind::Unknown || holder.kind == Holder::Kind::OtherComputer)
            return unknownHolder(holder.what, identity, holder.kind == Holder::Kind::OtherComputer);
    }
    m_unknown = {};
    if (m_lock.tryLock(0))
        return Step::Held;
    if (m_lock.error() != QLockFile::LockFailedError)
        return Step::CannotMake;
    m_liveHolder = true;
    return Step::Busy;
}

ZORLockTaker::Step ZORLockTaker::unknownHolder(const std::string& what, const Identity& identity,
                                               bool otherComputer) {
    // Its maker may not have written it yet: it counts once it has stood unchanged for the grace,
    // by this wait's clock or by its own time.
    const auto now = std::chrono::steady_clock::now();
    if (!(identity == m_unknown)) {
        m_unknown = identity;
        m_unknownSince = now;
    }
    const std::int64_t ageMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count() -
                               identity.modified / 1000000;
    if (now - m_unknownSince < s_grace && ageMs < s_grace.count())
        return Step::Busy;
    if (otherComputer) {
        m_refusal = "the lock file \"" + ZORString::printableName(m_path) + "\" " + what +
                    ". If no program there uses it any more, please remove it.";
        return Step::Refused;
    }
    return removeStale(what, identity);
}

ZORLockTaker::Step ZORLockTaker::removeStale(const std::string& what, const Identity& identity) {
    // As Qt removes a stale lock: under "<lock>.rmlock", so that two takers never remove a lock
    // that one of them has just made; and only the very file that was judged.
    const std::string removalPath = m_path + ".rmlock";
    const ZORRetVal usable = ZORFile::checkLockFile(removalPath);
    if (usable.isError()) {
        m_refusal = usable.getMessage();
        return Step::Refused;
    }
    QLockFile removal(QFile::decodeName(removalPath.c_str()));
    if (!removal.tryLock(0) && removal.error() == QLockFile::LockFailedError)
        return Step::Busy; // another taker is removing it right now
    struct stat status {};
    const bool same = ::lstat(m_path.c_str(), &status) == 0 &&
                      static_cast<std::uint64_t>(status.st_dev) == identity.device &&
                      static_cast<std::uint64_t>(status.st_ino) == identity.inode &&
                      static_cast<std::int64_t>(status.st_size) == identity.size;
    if (same && ::unlink(m_path.c_str()) != 0 && errno != ENOENT) {
        m_refusal = "the lock file \"" + ZORString::printableName(m_path) + "\" " + what +
                    " and cannot be removed (" + std::strerror(errno) + "). Please remove it.";
        return Step::Refused;
    }
    removal.unlock();
    m_unknown = {};
    if (m_lock.tryLock(0))
        return Step::Held;
    if (m_lock.error() != QLockFile::LockFailedError)
        return Step::CannotMake;
    return Step::Busy;
}

std::chrono::milliseconds ZORLockTaker::nextPause() {
    m_pause = std::clamp(m_pause * 2, s_firstPause, s_longestPause);
    m_jitter = m_jitter * 1664525u + 1013904223u;
    return m_pause + std::chrono::milliseconds((m_jitter >> 16) % (m_pause.count() / 2 + 1));
}

std::optional<LockOutcome> ZORLockTaker::decided(Step step) const {
    switch (step) {
    case Step::Held:
        return LockOutcome{LockWait::Held, {}};
    case Step::Refused:
        return LockOutcome{LockWait::Refused, m_refusal};
    case Step::CannotMake:
        return LockOutcome{LockWait::CannotMake, {}};
    case Step::Busy:
        break;
    }
    return std::nullopt;
}

LockOutcome ZORLockTaker::wait(long long waitMs, const std::function<void()>& onFirstWait) {
    const QDeadlineTimer deadline(waitMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                             : QDeadlineTimer(waitMs));
    bool waited = false;
    for (;;) {
        if (const std::optional<LockOutcome> outcome = decided(tryOnce()))
            return *outcome;
        // Only a live holder runs out a wait: any other lock file is decided within the grace.
        if (m_liveHolder && deadline.hasExpired())
            return {LockWait::TimedOut, {}};
        if (!std::exchange(waited, true) && onFirstWait)
            onFirstWait();
        std::chrono::milliseconds pause = nextPause();
        if (m_liveHolder && !deadline.isForever())
            pause = std::min(pause, std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 1)));
        std::this_thread::sleep_for(pause);
    }
}

} // namespace Hux::Tools
