#include "foundation/ZORLockTaker.h"

#include "foundation/ZORFile.h"
#include "foundation/ZORString.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Hux::Tools {

namespace {

constexpr std::chrono::milliseconds s_firstPause{10};
constexpr std::chrono::milliseconds s_longestPause{200};

// This program's file name as Qt writes it into the lock files it makes: the name of /proc/self/exe.
const std::string& ownProgram() {
    static const std::string name = [] {
        char target[PATH_MAX];
        const ssize_t size = ::readlink("/proc/self/exe", target, sizeof(target) - 1);
        if (size <= 0)
            return std::string();
        const std::string path(target, static_cast<std::size_t>(size));
        return path.substr(path.rfind('/') + 1);
    }();
    return name;
}

// What a lock file says about its holder, as Qt writes it: "pid\nprogram\nhost\nmachine id\nboot id\n".
LockHolder holderOf(const std::string& path, std::int64_t size) {
    using Kind = LockHolder::Kind;
    if (size > ZORLockTaker::s_maxLockSize)
        return {
            Kind::Unknown, 0, {}, "is larger than a lock file can be (" + std::to_string(size) + " bytes)"};
    std::string bytes;
    switch (ZORFile::readRegularFile(path, ZORLockTaker::s_maxLockSize, bytes)) {
    case ZORFile::ReadFailure::None:
        break;
    case ZORFile::ReadFailure::Missing:
        return {};
    case ZORFile::ReadFailure::TooLarge:
        return {Kind::Unknown, 0, {}, "is larger than a lock file can be"};
    default:
        // Its kind and permission were checked just before: it changed meanwhile; Qt's try sees.
        return {Kind::ThisComputer};
    }
    if (bytes.empty())
        return {Kind::Unknown, 0, {}, "is empty"};
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; lines.size() < 4 && (end = bytes.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(bytes.substr(start, end - start));
    const bool pidOk =
        !lines.empty() && !lines[0].empty() && lines[0].size() <= 18 &&
        std::all_of(lines[0].begin(), lines[0].end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        std::stoll(lines[0]) > 0;
    if (!pidOk)
        return {Kind::Unknown, 0, {}, "does not read as a lock (it names no process)"};
    LockHolder holder{Kind::ThisComputer, std::stoll(lines[0]), lines.size() >= 2 ? lines[1] : std::string()};
    const std::string host = lines.size() >= 3 ? lines[2] : std::string();
    const std::string machine = lines.size() >= 4 ? lines[3] : std::string();
    const QString ourHost = QSysInfo::machineHostName();
    if (!host.empty() && QString::fromUtf8(host) != ourHost) {
        holder.kind = Kind::OtherComputer;
        holder.what = "names a process on another computer (" + ZORString::quotedName(host) +
                      "), which this computer cannot check";
    } else if (const QByteArray ours = QSysInfo::machineUniqueId();
               !machine.empty() && !ours.isEmpty() && ours.toStdString() != machine) {
        holder.kind = Kind::OtherComputer;
        holder.what = host.empty()
                          ? "names a process on another computer (machine id " +
                                ZORString::quotedName(machine) + "), which this computer cannot check"
                          : "names a process on a computer of the same name (" + ZORString::quotedName(host) +
                                ") with another machine id, which this computer cannot check";
    }
    return holder;
}

} // namespace

bool LockHolder::isThisProgram() const {
    return kind == Kind::ThisComputer && !program.empty() && program == ownProgram();
}

ZORLockTaker::ZORLockTaker(QLockFile& lock) : ZORLockTaker(lock, false) {}

ZORLockTaker::ZORLockTaker(QLockFile& lock, bool isRemoval)
    : m_lock(lock), m_path(QFile::encodeName(lock.fileName()).toStdString()), m_isRemoval(isRemoval),
      m_jitter(static_cast<std::uint32_t>(::getpid()) * 2654435761u) {}

ZORLockTaker::~ZORLockTaker() = default;

const LockHolder& ZORLockTaker::holder() const {
    return m_onRemoval ? m_removal->holder() : m_holder;
}

const std::string& ZORLockTaker::holderPath() const {
    return m_onRemoval ? m_removal->holderPath() : m_path;
}

std::optional<ZORLockTaker::Identity> ZORLockTaker::identityOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return Identity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                    static_cast<std::int64_t>(status.st_size),
                    static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

std::optional<LockOutcome> ZORLockTaker::attempt() {
    m_holder = {};
    m_onRemoval = false;
    // Qt's lock opens a lock file that it finds to see whether it is stale: a FIFO there would hang
    // it, and a folder or link would keep every writer waiting for good.
    const ZORRetVal usable = ZORFile::checkLockFile(m_path);
    if (usable.isError())
        return refused(usable.getMessage());
    // Judged before Qt sees it: Qt reads a lock file whole, however large, and waits on one whose
    // holder it cannot check for as long as it stays.
    if (const std::optional<Identity> identity = identityOf(m_path)) {
        m_holder = holderOf(m_path, identity->size);
        m_holder.device = identity->device;
        m_holder.inode = identity->inode;
        if (m_holder.kind == LockHolder::Kind::Unknown || m_holder.kind == LockHolder::Kind::OtherComputer)
            return uncheckable(*identity);
    }
    m_uncheckableSince.reset();
    return tryQt();
}

std::optional<LockOutcome> ZORLockTaker::tryQt() {
    // Where a lock file stands, Qt reads "<lock>.rmlock" whole as soon as its own rules find the lock
    // stale, before this code could look at it: one that is no lock would hang that try (a FIFO, a
    // link to a device), and one larger than a lock can be would be read to its end. So it is judged
    // first.
    const std::string removalPath = m_path + ".rmlock";
    struct stat removal {};
    if (::lstat(m_path.c_str(), &removal) == 0) {
        if (const ZORRetVal usable = ZORFile::checkLockFile(removalPath); usable.isError())
            return refused(usable.getMessage());
        if (!m_isRemoval && ::lstat(removalPath.c_str(), &removal) == 0 && removal.st_size > s_maxLockSize) {
            const std::optional<LockOutcome> taken = takeRemoval();
            if (!taken || taken->state == LockWait::Refused)
                return taken;
            releaseRemoval();
        }
    }
    if (m_lock.tryLock(0))
        return LockOutcome{LockWait::Held, {}};
    if (m_lock.error() != QLockFile::LockFailedError)
        return LockOutcome{LockWait::CannotMake, {}};
    // Qt removes the lock of a process that is gone under "<lock>.rmlock" and gives up while that file
    // stays, for as long as its own rules say: here it is judged like the lock itself first.
    if (m_isRemoval || !holderIsGone() || ::lstat(removalPath.c_str(), &removal) != 0)
        return std::nullopt;
    std::optional<LockOutcome> taken = takeRemoval();
    if (!taken || taken->state == LockWait::Refused)
        return taken;
    releaseRemoval();
    if (m_lock.tryLock(0))
        return LockOutcome{LockWait::Held, {}};
    if (m_lock.error() != QLockFile::LockFailedError)
        return LockOutcome{LockWait::CannotMake, {}};
    return std::nullopt;
}

bool ZORLockTaker::holderIsGone() const {
    return m_holder.kind == LockHolder::Kind::ThisComputer && m_holder.pid > 0 &&
           m_holder.pid <= std::numeric_limits<pid_t>::max() &&
           ::kill(static_cast<pid_t>(m_holder.pid), 0) != 0 && errno == ESRCH;
}

std::optional<LockOutcome> ZORLockTaker::takeRemoval() {
    if (!m_removal) {
        m_removalLock = std::make_unique<QLockFile>(QFile::decodeName((m_path + ".rmlock").c_str()));
        m_removalLock->setStaleLockTime(0);
        m_removal.reset(new ZORLockTaker(*m_removalLock, true));
    }
    std::optional<LockOutcome> taken = m_removal->attempt();
    m_onRemoval = !taken;
    return taken;
}

void ZORLockTaker::releaseRemoval() {
    if (m_removalLock && m_removalLock->isLocked())
        m_removalLock->unlock();
}

std::optional<LockOutcome> ZORLockTaker::uncheckable(const Identity& identity) {
    // Its maker may not have written it yet: it counts once it has stood for the grace since this wait
    // first saw such a file (a file that keeps changing gets no new grace), or by its own time.
    const auto now = std::chrono::steady_clock::now();
    if (!m_uncheckableSince)
        m_uncheckableSince = now;
    const std::int64_t ageMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count() -
                               identity.modified / 1000000;
    if (now - *m_uncheckableSince < s_grace && ageMs < s_grace.count())
        return std::nullopt;
    if (m_holder.kind == LockHolder::Kind::OtherComputer)
        return refused(holderText() + ". If no program there uses it any more, please remove it.");
    return removeStale(identity);
}

std::optional<LockOutcome> ZORLockTaker::removeStale(const Identity& identity) {
    // As Qt removes a stale lock: under "<lock>.rmlock", so that two takers never remove a lock
    // that one of them has just made; and only the very file that was judged. A stale ".rmlock" itself
    // is removed without a further file: only the very file judged goes.
    if (!m_isRemoval) {
        const std::optional<LockOutcome> removal = takeRemoval();
        if (!removal || removal->state == LockWait::Refused)
            return removal; // busy: another taker is removing it right now, or a stale one is judged
    }
    const std::optional<Identity> now = identityOf(m_path);
    if (now && now->sameFile(identity) && ::unlink(m_path.c_str()) != 0 && errno != ENOENT) {
        const int error = errno;
        releaseRemoval();
        return refused(holderText() + " and cannot be removed (" + std::strerror(error) +
                       "). Please remove it.");
    }
    releaseRemoval();
    m_uncheckableSince.reset();
    return tryQt();
}

std::string ZORLockTaker::holderText() const {
    if (m_onRemoval)
        return m_removal->holderText();
    std::string text = "the lock file " + ZORString::quotedName(m_path) + " ";
    switch (m_holder.kind) {
    case LockHolder::Kind::Unknown:
    case LockHolder::Kind::OtherComputer:
        return text + m_holder.what;
    case LockHolder::Kind::ThisComputer:
        if (m_holder.pid > 0)
            return text + "names process " + std::to_string(m_holder.pid) +
                   (m_holder.program.empty() ? std::string()
                                             : " (" + ZORString::quotedName(m_holder.program) + ")") +
                   " of this computer";
        break;
    case LockHolder::Kind::None:
        break;
    }
    return text + "is held by a process of this computer";
}

std::chrono::milliseconds ZORLockTaker::nextPause() {
    m_pause = std::clamp(m_pause * 2, s_firstPause, s_longestPause);
    m_jitter = m_jitter * 1664525u + 1013904223u;
    return m_pause + std::chrono::milliseconds((m_jitter >> 16) % (m_pause.count() / 2 + 1));
}

LockOutcome ZORLockTaker::wait(long long waitMs, const std::function<void()>& onFirstWait,
                               const Announce& announce, std::chrono::milliseconds announceAfter) {
    const QDeadlineTimer deadline(waitMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                             : QDeadlineTimer(waitMs));
    const auto started = std::chrono::steady_clock::now();
    bool waited = false;
    bool announced = !announce;
    for (;;) {
        if (std::optional<LockOutcome> outcome = attempt())
            return std::move(*outcome);
        if (deadline.hasExpired())
            return {LockWait::TimedOut, holderText()};
        if (!std::exchange(waited, true) && onFirstWait)
            onFirstWait();
        const auto untilAnnounced = announceAfter - (std::chrono::steady_clock::now() - started);
        if (!announced && untilAnnounced <= std::chrono::milliseconds(0)) {
            announced = true;
            announce(*this, std::chrono::milliseconds(deadline.isForever() ? -1 : deadline.remainingTime()));
        }
        std::chrono::milliseconds pause = nextPause();
        if (!deadline.isForever())
            pause = std::min(pause, std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 1)));
        if (!announced)
            pause = std::min(pause,
                             std::max(std::chrono::duration_cast<std::chrono::milliseconds>(untilAnnounced),
                                      std::chrono::milliseconds(1)));
        std::this_thread::sleep_for(pause);
    }
}

} // namespace Hux::Tools
