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

// Whether another keeps a native lock (flock) on the open file: where the file system has no such
// locks, nobody can keep one.
bool nativeLockBusy(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// Whether the open file is still the one the path names.
bool stillNamed(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && opened.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// Keeps this program's takers apart while one of them judges and removes a stale lock file: a native
// lock on the folder that holds it, which, unlike the lock files, is never removed, so that no path
// can name another's new file between a taker's look and its removal. A folder that cannot be opened
// or locked natively leaves the removal as exclusive as the ".rmlock" makes it.
class FolderLock {
public:
    explicit FolderLock(const std::string& file) {
        const std::size_t slash = file.rfind('/');
        const std::string folder =
            slash == std::string::npos ? "." : file.substr(0, std::max<std::size_t>(slash, 1));
        m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        m_busy = m_fd >= 0 && nativeLockBusy(m_fd);
    }
    ~FolderLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool busy() const { return m_busy; }

private:
    int m_fd = -1;
    bool m_busy = false;
};

// Whether the process that a lock file of this computer names is gone, as Qt judges it: no such
// process, or one whose process id now runs another program. A program that cannot be seen (another
// user's) may be the holder.
bool holderIsGone(const LockHolder& holder) {
    if (holder.kind != LockHolder::Kind::ThisComputer || holder.pid <= 0 ||
        holder.pid > std::numeric_limits<pid_t>::max())
        return false;
    if (::kill(static_cast<pid_t>(holder.pid), 0) != 0 && errno == ESRCH)
        return true;
    if (holder.program.empty())
        return false;
    const std::optional<std::string> running = programOf(static_cast<pid_t>(holder.pid));
    return running && *running != holder.program;
}

} // namespace

bool LockHolder::isThisProgram() const {
    return kind == Kind::ThisComputer && !gone && !program.empty() && program == ownProgram();
}

ZORLockTaker::ZORLockTaker(QLockFile& lock)
    : m_lock(lock), m_lockFile{QFile::encodeName(lock.fileName()).toStdString(), {}, {}},
      m_removalLock(std::make_unique<QLockFile>(lock.fileName() + QStringLiteral(".rmlock"))),
      m_removalFile{m_lockFile.path + ".rmlock", {}, {}},
      m_jitter(static_cast<std::uint32_t>(::getpid()) * 2654435761u) {
    // As the lock's own: one that Qt makes meanwhile is judged by Qt only when its maker is gone.
    m_removalLock->setStaleLockTime(0);
}

ZORLockTaker::~ZORLockTaker() = default;

const LockHolder& ZORLockTaker::holder() const {
    return m_keeper->holder;
}

const std::string& ZORLockTaker::holderPath() const {
    return m_keeper->path;
}

std::string ZORLockTaker::holderText() const {
    if (m_keptByFolder && m_keeper == &m_lockFile)
        return textOf(*m_keeper) + ", while a process keeps its folder locked";
    return textOf(*m_keeper);
}

std::optional<LockOutcome> ZORLockTaker::attempt() {
    m_keeper = &m_lockFile;
    m_keptByFolder = false;
    Verdict lock = judge(m_lockFile);
    if (lock.kind == Verdict::Stale)
        lock = removeStale(lock.identity);
    else
        m_folderBusySince.reset();
    switch (lock.kind) {
    case Verdict::Absent:
        return tryQt();
    case Verdict::Refused:
        return LockOutcome{LockWait::Refused, lock.refusal};
    case Verdict::Busy:
    case Verdict::Stale:
        break;
    }
    return std::nullopt;
}

ZORLockTaker::Identity ZORLockTaker::identityOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

ZORLockTaker::Verdict ZORLockTaker::judge(Watched& file) {
    file.holder = {};
    // Qt's lock opens a lock file that it finds to see whether it is stale: a FIFO there would hang
    // it, and a folder or link would keep every writer waiting for good.
    const ZORRetVal usable = ZORFile::checkLockFile(file.path);
    if (usable.isError())
        return {Verdict::Refused, {}, usable.getMessage()};
    // Judged here, never by Qt: Qt reads a lock file whole, however large, waits on one whose holder it
    // cannot check for as long as it stays, and removes a stale one under "<lock>.rmlock", judging that
    // one by its own rules and so on down a chain of ".rmlock" files that nobody has looked at.
    struct stat status {};
    if (::lstat(file.path.c_str(), &status) != 0) {
        file.uncheckableSince.reset();
        return {};
    }
    const Identity identity = identityOf(status);
    file.holder = holderOf(file.path, identity.size);
    file.holder.device = identity.device;
    file.holder.inode = identity.inode;
    switch (file.holder.kind) {
    case LockHolder::Kind::None:
        file.uncheckableSince.reset();
        return {};
    case LockHolder::Kind::ThisComputer:
        file.uncheckableSince.reset();
        file.holder.gone = holderIsGone(file.holder);
        return {file.holder.gone ? Verdict::Stale : Verdict::Busy, identity, {}};
    case LockHolder::Kind::Unknown:
    case LockHolder::Kind::OtherComputer:
        break;
    }
    // Its maker may not have written it yet: it counts once it has stood for the grace since this wait
    // first saw such a file (a file that keeps changing gets no new grace), or by its own time.
    const auto now = std::chrono::steady_clock::now();
    if (!file.uncheckableSince)
        file.uncheckableSince = now;
    const std::int64_t ageMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count() -
                               identity.modified / 1000000;
    if (now - *file.uncheckableSince < s_grace && ageMs < s_grace.count())
        return {Verdict::Busy, identity, {}};
    if (file.holder.kind == LockHolder::Kind::OtherComputer)
        return {Verdict::Refused, identity,
                textOf(file) + ". If no program there uses it any more, please remove it."};
    return {Verdict::Stale, identity, {}};
}

// One taker of this program at a time judges and removes: under the folder's lock the ".rmlock" is
// judged (a stale one removed) and taken, which keeps plain Qt programs out, and then the lock file
// judged stale is removed, if it is still that very file. A taker holds the folder's lock only for
// these few steps: one that stays busy for the grace is another program's, which would keep a gone
// holder's lock for good, and is gone on without.
ZORLockTaker::Verdict ZORLockTaker::removeStale(const Identity& identity) {
    const FolderLock folder(m_lockFile.path);
    if (!folder.busy()) {
        m_folderBusySince.reset();
    } else {
        const auto now = std::chrono::steady_clock::now();
        if (!m_folderBusySince)
            m_folderBusySince = now;
        if (now - *m_folderBusySince < s_grace) {
            m_keptByFolder = true;
            return {Verdict::Busy, {}, {}};
        }
    }
    m_keeper = &m_removalFile;
    Verdict removal = judge(m_removalFile);
    if (removal.kind == Verdict::Stale)
        removal = remove(m_removalFile, removal.identity);
    if (removal.kind != Verdict::Absent)
        return removal;
    // Made only where none stands, like the lock. One that cannot be made at all leaves the removal to
    // the folder's lock; the lock file's own removal then says why it fails.
    if (!m_removalLock->tryLock(0) && m_removalLock->error() == QLockFile::LockFailedError)
        return {Verdict::Busy, {}, {}};
    m_keeper = &m_lockFile;
    const Verdict lock = remove(m_lockFile, identity);
    if (m_removalLock->isLocked())
        m_removalLock->unlock();
    return lock;
}

// Removes the lock file or ".rmlock" judged stale: only the very file judged, and only while no
// holder keeps Qt's native lock on it.
ZORLockTaker::Verdict ZORLockTaker::remove(Watched& file, const Identity& identity) {
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    int error = fd < 0 && errno != ENOENT ? errno : 0;
    bool kept = false;
    if (fd >= 0) {
        struct stat opened {};
        const bool judged =
            ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && identity.sameFile(identityOf(opened));
        // A holder that Qt made keeps a native lock on its file for as long as it lives, whatever
        // process id the file names.
        const bool natively = judged && nativeLockBusy(fd);
        if (natively)
            file.holder.gone = false;
        // Held now, that native lock keeps every other remover of this file away (ours and Qt's take it
        // first), so that its name leads to it until it is removed; unless one removed it before, and
        // the name may lead to a new file.
        kept = !judged || natively || !stillNamed(fd, file.path);
        if (!kept && ::unlink(file.path.c_str()) != 0 && errno != ENOENT)
            error = errno;
        ::close(fd);
    }
    if (error != 0)
        return {Verdict::Refused, identity,
                textOf(file) + " and cannot be removed (" + std::strerror(error) + "). Please remove it."};
    if (kept)
        return {Verdict::Busy, identity, {}};
    file.uncheckableSince.reset();
    return {};
}

std::optional<LockOutcome> ZORLockTaker::tryQt() {
    // Qt is only asked to make a lock where none stands, so that its own stale-lock removal never
    // runs; one made since it was judged is judged at the next try.
    struct stat status {};
    if (::lstat(m_lockFile.path.c_str(), &status) == 0)
        return std::nullopt;
    if (m_lock.tryLock(0))
        return LockOutcome{LockWait::Held, {}};
    if (m_lock.error() != QLockFile::LockFailedError)
        return LockOutcome{LockWait::CannotMake, {}};
    return std::nullopt;
}

std::string ZORLockTaker::textOf(const Watched& file) {
    const LockHolder& holder = file.holder;
    std::string text = "the lock file " + ZORString::quotedName(file.path) + " ";
    switch (holder.kind) {
    case LockHolder::Kind::Unknown:
    case LockHolder::Kind::OtherComputer:
        return text + holder.what;
    case LockHolder::Kind::ThisComputer:
        if (holder.pid > 0)
            return text + "names process " + std::to_string(holder.pid) +
                   (holder.program.empty() ? std::string()
                                           : " (" + ZORString::quotedName(holder.program) + ")") +
                   " of this computer" + (holder.gone ? ", which has ended" : "");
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
