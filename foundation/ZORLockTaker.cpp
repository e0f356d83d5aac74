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
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Hux::Tools {

namespace {

constexpr std::chrono::milliseconds s_firstPause{10};
constexpr std::chrono::milliseconds s_longestPause{200};

// A running program's file name as Qt writes it into the lock files it makes: the name of its
// /proc/<pid>/exe. Nothing where that cannot be read; empty where the process has no program (a zombie).
std::optional<std::string> programAt(const std::string& link) {
    char target[PATH_MAX];
    const ssize_t size = ::readlink(link.c_str(), target, sizeof(target) - 1);
    if (size <= 0)
        return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
    std::string path(target, static_cast<std::size_t>(size));
    // A program replaced on disk while it runs.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path.substr(path.rfind('/') + 1);
}

const std::string& ownProgram() {
    static const std::string name = programAt("/proc/self/exe").value_or(std::string());
    return name;
}

std::optional<std::string> programOf(pid_t pid) {
    return programAt("/proc/" + std::to_string(pid) + "/exe");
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
        // Its kind and permission were checked just before: it changed meanwhile; the next try sees.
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
    // Judged here, never by Qt: Qt reads a lock file whole, however large, waits on one whose holder it
    // cannot check for as long as it stays, and removes a stale one under "<lock>.rmlock", judging that
    // one by its own rules and so on down a chain of ".rmlock" files that nobody has looked at.
    if (const std::optional<Identity> identity = identityOf(m_path)) {
        m_holder = holderOf(m_path, identity->size);
        m_holder.device = identity->device;
        m_holder.inode = identity->inode;
        if (m_holder.kind == LockHolder::Kind::Unknown || m_holder.kind == LockHolder::Kind::OtherComputer)
            return uncheckable(*identity);
        m_uncheckableSince.reset();
        if (m_holder.kind == LockHolder::Kind::ThisComputer)
            return holderIsGone() ? removeStale(*identity) : std::nullopt;
    }
    m_uncheckableSince.reset();
    return tryQt();
}

std::optional<LockOutcome> ZORLockTaker::tryQt() {
    // Qt is only asked to make a lock where none stands, so that its own stale-lock removal never
    // runs; one made since it was judged is judged at the next try.
    struct stat status {};
    if (::lstat(m_path.c_str(), &status) == 0)
        return std::nullopt;
    if (m_lock.tryLock(0))
        return LockOutcome{LockWait::Held, {}};
    if (m_lock.error() != QLockFile::LockFailedError)
        return LockOutcome{LockWait::CannotMake, {}};
    return std::nullopt;
}

bool ZORLockTaker::holderIsGone() const {
    if (m_holder.kind != LockHolder::Kind::ThisComputer || m_holder.pid <= 0 ||
        m_holder.pid > std::numeric_limits<pid_t>::max())
        return false;
    if (::kill(static_cast<pid_t>(m_holder.pid), 0) != 0 && errno == ESRCH)
        return true;
    // As Qt judges it too: a process id that now runs another program is no holder. A program that
    // cannot be seen (another user's) may be the holder.
    if (m_holder.program.empty())
        return false;
    const std::optional<std::string> running = programOf(static_cast<pid_t>(m_holder.pid));
    return running && *running != m_holder.program;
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
    // that one of them has just made; and only the very file that was judged, while no holder keeps
    // Qt's native lock on it. A stale ".rmlock" itself is removed without a further file.
    if (!m_isRemoval) {
        const std::optional<LockOutcome> removal = takeRemoval();
        if (!removal || removal->state == LockWait::Refused)
            return removal; // busy: another taker is removing it right now, or a stale one is judged
    }
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) {
        const int error = errno;
        releaseRemoval();
        return refused(holderText() + " and cannot be removed (" + std::strerror(error) +
                       "). Please remove it.");
    }
    bool busy = false;
    if (fd >= 0) {
        struct stat opened {};
        const bool same = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                          static_cast<std::uint64_t>(opened.st_dev) == identity.device &&
                          static_cast<std::uint64_t>(opened.st_ino) == identity.inode &&
                          static_cast<std::int64_t>(opened.st_size) == identity.size;
        // A holder that Qt made keeps a native lock on its file for as long as it lives.
        busy = !same || ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (!busy && ::unlink(m_path.c_str()) != 0 && errno != ENOENT) {
            const int error = errno;
            ::close(fd);
            releaseRemoval();
            return refused(holderText() + " and cannot be removed (" + std::strerror(error) +
                           "). Please remove it.");
        }
        ::close(fd);
    }
    releaseRemoval();
    if (busy)
        return std::nullopt;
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
