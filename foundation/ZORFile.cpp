#include "foundation/ZORFile.h"

#include "foundation/ZORException.h"
#include "foundation/ZORString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Hux::Tools {

namespace {

ZORFile::QuestionHandler& questionHandler() {
    static ZORFile::QuestionHandler handler;
    return handler;
}

bool ask(QWidget* parent, const std::string& text) {
    const auto& handler = questionHandler();
    return handler ? handler(parent, text) : false;
}

QString q(const std::string& path) {
    return QString::fromStdString(path);
}

std::string absolutePathOf(const std::string& path) {
    return QFileInfo(q(path)).absoluteFilePath().toStdString();
}

bool writeAll(int fd, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The names of the temporary files being written: fixed slots that a signal handler reads without a
// lock or an allocation. A name is readable only while `named` is set.
struct TemporaryName {
    std::atomic<bool> claimed{false};
    std::atomic<bool> named{false};
    char path[PATH_MAX];
};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");
std::array<TemporaryName, 8> s_temporaryNames;

// Writes into a temporary file beside the target and renames it over the target only once every
// byte is on disk, so the old target survives any failure on the way. Qt's buffered writers can
// lose a short write, so this checks each write itself. A check, when given, sees the complete
// temporary file before the rename and can refuse it. An empty result means the target was
// replaced; otherwise it says why not.
std::string writeReplacing(const std::string& target, const std::string& content, mode_t mode, bool durable,
                           const ZORFile::TemporaryCheck& check = {}) {
    errno = 0;
    std::string pattern = target + ZORFile::s_strTemporarySuffix + "XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    const ZORFile::TemporaryNameHeld held(pattern);
    // The lock tells a later clean-up that this file is still being written (see
    // removeStaleTemporaryFiles); it ends with the descriptor, also when the process dies.
    ::flock(fd, LOCK_EX);
    const auto discard = [&](std::string why) {
        ::close(fd);
        ::unlink(pattern.c_str());
        return why;
    };
    // A write that wrote nothing leaves no error number: it counts as an I/O error.
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, content) || (durable && ::fsync(fd) != 0))
        return discard(std::strerror(errno != 0 ? errno : EIO));
    if (check) {
        const ZORRetVal checked = check(pattern);
        if (checked.isError())
            return discard(checked.getMessage());
    }
    if (::close(fd) != 0 || ::rename(pattern.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(pattern.c_str());
        return std::strerror(error);
    }
    return {};
}

enum class NewFile { Written, Exists, NotWritten };

// A target that does not exist yet is written as an unnamed file in its folder and linked under its
// name once complete: one file creation, no temporary name that a crash could leave behind, and the
// mode given by the kernel from the umask. Anything this cannot do is left to writeReplacing.
NewFile writeNew(const std::string& target, const std::string& content, mode_t mode, bool durable) {
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos)
        return NewFile::NotWritten;
    const std::string folder = slash == 0 ? std::string("/") : target.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0)
        return NewFile::NotWritten;
    bool ok = (mode & ZORFile::processUmask()) == 0 || ::fchmod(fd, mode) == 0;
    ok = ok && writeAll(fd, content) && (!durable || ::fsync(fd) == 0);
    NewFile result = NewFile::NotWritten;
    if (ok) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
            result = NewFile::Written;
        else if (errno == EEXIST)
            result = NewFile::Exists;
    }
    if (::close(fd) != 0 && result == NewFile::Written) {
        // The data may not have reached the file: the name must not stay on it.
        ::unlink(target.c_str());
        result = NewFile::NotWritten;
    }
    return result;
}

// Through the one reader, so a FIFO or device in the source's place is refused, not waited on.
bool readWhole(const std::string& path, std::string& content) {
    return ZORFile::readRegularFile(path, std::numeric_limits<std::uint32_t>::max(), content) ==
           ZORFile::ReadFailure::None;
}

mode_t modeOf(const std::string& path, mode_t fallback) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : fallback;
}

mode_t defaultMode() {
    return 0666 & ~ZORFile::processUmask();
}

// The umask as the kernel reports it, so that reading it never changes it: setting and restoring it
// would open a window in which another thread creates files world-accessible.
mode_t readUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
            } catch (const std::exception&) {
                break;
            }
        }
    }
    // Without /proc: the strictest reading, so no file is ever more open than the user asked for.
    return 077;
}

bool isTemporaryName(const std::string& name, const std::string& targetSuffix) {
    const std::string marker = targetSuffix + ZORFile::s_strTemporarySuffix;
    const std::size_t random = 6;
    if (name.size() < marker.size() + random)
        return false;
    const std::size_t at = name.size() - random - marker.size();
    if (name.compare(at, marker.size(), marker) != 0)
        return false;
    for (std::size_t i = name.size() - random; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

} // namespace

void ZORFile::setQuestionHandler(QuestionHandler handler) {
    questionHandler() = std::move(handler);
}

bool ZORFile::askQuestion(QWidget* parent, const std::string& text) {
    return ask(parent, text);
}

void ZORFile::makePath(const std::string& folder, std::string* absolutePath) {
    QDir().mkpath(q(folder));
    if (absolutePath)
        *absolutePath = QDir(q(folder)).absolutePath().toStdString();
}

int ZORFile::makePrivatePath(const std::string& folder, std::string* failed) {
    const std::filesystem::path target = std::filesystem::absolute(folder).lexically_normal();
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path p = target; !p.empty(); p = p.parent_path()) {
        std::error_code error;
        if (std::filesystem::exists(p, error) || p == p.parent_path())
            break;
        missing.push_back(p);
    }
    const auto failure = [failed](const std::filesystem::path& path, int error) {
        if (failed)
            *failed = path.string();
        return error;
    };
    // Made 0700 from the start, and set again in case the umask took owner bits away.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) == 0) {
            ::chmod(it->c_str(), 0700);
            continue;
        }
        // Made by another start meanwhile, or no folder: the check below tells.
        if (const int error = errno; error != EEXIST)
            return failure(*it, error);
    }
    struct stat made {};
    if (::stat(target.c_str(), &made) != 0)
        return failure(target, errno);
    return S_ISDIR(made.st_mode) ? 0 : failure(target, ENOTDIR);
}

void ZORFile::makeParentPath(const std::string& filePath, std::string* absolutePath) {
    const QFileInfo info(q(filePath));
    QDir().mkpath(info.absolutePath());
    if (absolutePath)
        *absolutePath = info.absoluteFilePath().toStdString();
}

bool ZORFile::fileExists(const std::string& path, std::string* absolutePath) {
    const QFileInfo info(q(path));
    if (absolutePath)
        *absolutePath = info.absoluteFilePath().toStdString();
    return info.exists();
}

std::string ZORFile::canonicalPath(const std::string& path) {
    const QFileInfo info(q(path));
    const QString canonical = info.canonicalFilePath();
    return (canonical.isEmpty() ? info.absoluteFilePath() : canonical).toStdString();
}

bool ZORFile::replaceFile(const std::string& source, const std::string& target, bool overwrite) {
    if (!QFileInfo::exists(q(source)))
        return false;
    if (QFileInfo::exists(q(target)) && !overwrite)
        return false;
    // rename(2) replaces the target in one step, so it is never lost before the source is in place.
    std::error_code error;
    std::filesystem::rename(source, target, error);
    return !error;
}

bool ZORFile::deleteFileWithConfirmation(const std::string& path, bool noQuestion, QWidget* parent) {
    std::string absolute;
    if (!fileExists(path, &absolute))
        return true;
    if (!noQuestion && !ask(parent, "\"" + ZORString::printableName(absolute) +
                                        "\" will be permanently deleted. Are you sure?"))
        return false;
    return QFile::remove(q(path));
}

ZORRetVal ZORFile::copyFile(const std::string& target, const std::string& source, bool overwrite,
                            bool noQuestion, QWidget* parent) {
    QString targetFile = q(target);
    const QFileInfo targetInfo(targetFile);
    if (targetInfo.isDir())
        targetFile = QDir(targetFile).filePath(QFileInfo(q(source)).fileName());
    const std::string absolute = QFileInfo(targetFile).absoluteFilePath().toStdString();

    if (QFileInfo::exists(targetFile)) {
        if (!overwrite)
            return ZORRetVal(-1, "File \"" + ZORString::printableName(absolute) + "\" already exists.");
        if (!noQuestion &&
            !ask(parent, "File \"" + ZORString::printableName(absolute) + "\" already exists. Overwrite?"))
            return ZORRetVal(3, "Canceled.");
    } else {
        makeParentPath(target);
    }
    std::string content;
    const std::string targetPath = targetFile.toStdString();
    if (QFileInfo(q(source)).isDir() || !readWhole(source, content) ||
        !writeReplacing(targetPath, content, modeOf(source, defaultMode()), true).empty())
        return ZORRetVal(-1, "File \"" + ZORString::printableName(absolute) + "\" could not be created.");
    return ZORRetVal(0, "True.");
}

std::uint32_t ZORFile::readFile(const std::string& fileName, std::vector<unsigned char>& buffer) {
    buffer.clear();
    if (fileName.empty())
        throwError("Invalid argument: File name is empty.");
    std::string absolute;
    if (!fileExists(fileName, &absolute))
        throwError("File \"" + ZORString::printableName(absolute) + "\" does not exist.");
    std::string bytes;
    switch (readRegularFile(fileName, std::numeric_limits<std::uint32_t>::max(), bytes)) {
    case ReadFailure::None:
        break;
    case ReadFailure::CannotRead:
        throwError("Could not read all data from file \"" + ZORString::printableName(absolute) + "\".");
    default:
        throwError("File \"" + ZORString::printableName(absolute) + "\" cannot be opened for reading.");
    }
    buffer.assign(bytes.begin(), bytes.end());
    return static_cast<std::uint32_t>(buffer.size());
}

ZORRetVal ZORFile::checkOwnFile(const std::string& path, std::int64_t maxSize) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return ZORRetVal(0, "True.");
        return ZORRetVal(-1, "File \"" + ZORString::printableName(path) +
                                 "\" cannot be examined: " + std::strerror(errno) + ".");
    }
    if (S_ISLNK(status.st_mode))
        return ZORRetVal(-1, "File \"" + ZORString::printableName(path) +
                                 "\" is a symbolic link and is not used.");
    if (!S_ISREG(status.st_mode))
        return ZORRetVal(-1, "File \"" + ZORString::printableName(path) +
                                 "\" is not a regular file and is not used.");
    if (status.st_size > maxSize)
        return ZORRetVal(-1, "File \"" + ZORString::printableName(path) + "\" is larger than " +
                                 sizeText(maxSize) + " and is not used.");
    return ZORRetVal(0, "True.");
}

ZORRetVal ZORFile::checkLockFile(const std::string& lockPath) {
    struct stat status {};
    const std::string named = "the lock file \"" + ZORString::printableName(lockPath) + "\"";
    if (::lstat(lockPath.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return ZORRetVal(0, "True.");
        return ZORRetVal(-1, named + " cannot be examined: " + std::strerror(errno) + ".");
    }
    const char* what = nullptr;
    if (S_ISLNK(status.st_mode))
        what = "a symbolic link";
    else if (S_ISDIR(status.st_mode))
        what = "a folder";
    else if (S_ISFIFO(status.st_mode))
        what = "a FIFO (named pipe)";
    else if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        what = "a device";
    else if (S_ISSOCK(status.st_mode))
        what = "a socket";
    else if (!S_ISREG(status.st_mode))
        what = "something other than a regular file";
    if (what)
        return ZORRetVal(-1, named + " is " + what + ", not a lock file. Please remove it.");
    // A lock file that its holder has just removed is no obstacle.
    if (::faccessat(AT_FDCWD, lockPath.c_str(), R_OK, AT_EACCESS) != 0 && errno != ENOENT)
        return ZORRetVal(-1, named + " cannot be read by this user (" + std::strerror(errno) +
                                 "). Please remove it.");
    return ZORRetVal(0, "True.");
}

bool ZORFile::makeOwnerOnly(const std::string& path) {
    // O_EXCL never follows a link: a new file is created owner-only from the start.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0 && errno == EEXIST) {
        // Only a regular file is opened at all, so no device is ever touched.
        struct stat entry {};
        if (::lstat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode))
            return false;
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0)
        return false;
    struct stat status {};
    const bool ok =
        ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    return ok;
}

std::string ZORFile::sizeText(std::int64_t size) {
    constexpr std::int64_t mebibyte = 1024 * 1024;
    if (size >= mebibyte && size % mebibyte == 0)
        return std::to_string(size / mebibyte) + " MiB";
    return std::to_string(size) + " bytes";
}

ZORFile::ReadFailure ZORFile::readRegularFile(const std::string& fileName, std::int64_t maxSize,
                                              std::string& bytes, std::string* error,
                                              std::int64_t prefixBytes) {
    bytes.clear();
    const auto failed = [&](ReadFailure failure, const std::string& text) {
        bytes.clear();
        if (error)
            *error = text;
        return failure;
    };
    // Without blocking: opening a FIFO for reading would otherwise wait for a writer forever.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const ReadFailure why = errno == ENOENT || errno == ENOTDIR ? ReadFailure::Missing
                                : errno == EACCES || errno == EPERM ? ReadFailure::NotPermitted
                                                                    : ReadFailure::CannotOpen;
        return failed(why,
                      "Failed to open file " + ZORString::printableName(fileName) + " in read-only mode.");
    }
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Measured on the open file, so the size checked is the size of what is read; a device reports
    // no size and is refused as not regular.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return failed(ReadFailure::NotRegular, "File " + ZORString::printableName(fileName) +
                                                   " is not a regular file and is not read.");
    const std::string tooLarge = "File " + ZORString::printableName(fileName) + " is larger than " +
                                 sizeText(maxSize) + " and is not read.";
    if (status.st_size > maxSize)
        return failed(ReadFailure::TooLarge, tooLarge);
    const std::int64_t wanted = prefixBytes >= 0 && prefixBytes <= maxSize ? prefixBytes : maxSize + 1;
    bytes.resize(static_cast<std::size_t>(std::min<std::int64_t>(wanted, status.st_size + 1)));
    std::size_t filled = 0;
    while (static_cast<std::int64_t>(filled) < wanted) {
        if (filled == bytes.size())
            bytes.resize(static_cast<std::size_t>(
                std::min<std::int64_t>(wanted, static_cast<std::int64_t>(filled) * 2 + 4096)));
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failed(ReadFailure::CannotRead,
                          "Failed to read file " + ZORString::printableName(fileName) + ".");
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    if (static_cast<std::int64_t>(filled) > maxSize)
        return failed(ReadFailure::TooLarge, tooLarge);
    return ReadFailure::None;
}

namespace {

// Replaces the target through a temporary file, keeping its mode unless owner-only. A failure names
// the target, then `failed`, then why.
ZORRetVal replaceTarget(const std::string& target, const std::string& absolute, const std::string& content,
                        bool ownerOnly, bool durable, const ZORFile::TemporaryCheck& check,
                        const char* failed) {
    ZORFile::makeParentPath(target);
    const mode_t mode = ownerOnly ? 0600 : modeOf(target, defaultMode());
    const std::string failure = writeReplacing(absolute, content, mode, durable, check);
    if (!failure.empty())
        return ZORRetVal(-1, "File \"" + ZORString::printableName(absolute) + "\" " + failed + failure +
                                 (failure.back() == '.' ? "" : "."));
    return ZORRetVal(0, "True.");
}

} // namespace

ZORRetVal ZORFile::writeFileAtomic(const std::string& target, const std::string& content, bool ownerOnly,
                                   bool durable) {
    const std::string absolute = absolutePathOf(target);
    // Owner-only files are created that way and never readable by others in between.
    if (writeNew(absolute, content, ownerOnly ? 0600 : defaultMode(), durable) == NewFile::Written)
        return ZORRetVal(0, "True.");
    return replaceTarget(target, absolute, content, ownerOnly, durable, {},
                         "could not be written completely. ");
}

ZORRetVal ZORFile::writeFileChecked(const std::string& target, const std::string& content, bool ownerOnly,
                                    const TemporaryCheck& check) {
    return replaceTarget(target, absolutePathOf(target), content, ownerOnly, true, check,
                         "was left unchanged: ");
}

mode_t ZORFile::processUmask() {
    static const mode_t mask = readUmask();
    return mask;
}

int ZORFile::removeStaleTemporaryFiles(const std::string& folder, const std::string& targetSuffix,
                                       int minimumAgeSeconds) {
    const time_t newest = ::time(nullptr) - minimumAgeSeconds;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return 0;
    int removed = 0;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!isTemporaryName(name, targetSuffix))
            continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        // A writer that is alive holds the lock; only a file nobody writes any more is removed.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_mtime <= newest &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(entry.path().c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

ZORFile::TemporaryNameHeld::TemporaryNameHeld(const std::string& path) noexcept {
    // A name too long or without a free slot is left to the next run's clean-up.
    if (path.size() >= PATH_MAX)
        return;
    for (std::size_t i = 0; i < s_temporaryNames.size(); ++i) {
        TemporaryName& slot = s_temporaryNames[i];
        bool free = false;
        if (!slot.claimed.compare_exchange_strong(free, true))
            continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.named = true;
        m_slot = static_cast<int>(i);
        return;
    }
}

ZORFile::TemporaryNameHeld::~TemporaryNameHeld() {
    if (m_slot < 0)
        return;
    TemporaryName& slot = s_temporaryNames[static_cast<std::size_t>(m_slot)];
    slot.named = false;
    slot.claimed = false;
}

void ZORFile::removeTemporaryFilesInProgress() noexcept {
    for (TemporaryName& slot : s_temporaryNames)
        if (slot.named.load())
            ::unlink(slot.path);
}

bool ZORFile::flushToDisk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace Hux::Tools
