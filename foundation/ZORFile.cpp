#include "foundation/ZORFile.h"

#include "foundation/ZORException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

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

// Writes into a temporary file beside the target and renames it over the target only once every
// byte is on disk, so the old target survives any failure on the way. Qt's buffered writers can
// lose a short write, so this checks each write itself.
bool writeReplacing(const std::string& target, const std::string& content, mode_t mode, bool durable) {
    std::string pattern = target + ".tmp-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    ok = ok && (!durable || ::fsync(fd) == 0);
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(pattern.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(pattern.c_str());
    return ok;
}

bool readWhole(const std::string& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

mode_t modeOf(const std::string& path, mode_t fallback) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : fallback;
}

mode_t defaultMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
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
    if (!noQuestion && !ask(parent, "\"" + absolute + "\" will be permanently deleted. Are you sure?"))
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
            return ZORRetVal(-1, "File \"" + absolute + "\" already exists.");
        if (!noQuestion && !ask(parent, "File \"" + absolute + "\" already exists. Overwrite?"))
            return ZORRetVal(3, "Canceled.");
    } else {
        makeParentPath(target);
    }
    std::string content;
    const std::string targetPath = targetFile.toStdString();
    if (QFileInfo(q(source)).isDir() || !readWhole(source, content) ||
        !writeReplacing(targetPath, content, modeOf(source, defaultMode()), true))
        return ZORRetVal(-1, "File \"" + absolute + "\" could not be created.");
    return ZORRetVal(0, "True.");
}

std::uint32_t ZORFile::readFile(const std::string& fileName, std::vector<unsigned char>& buffer) {
    buffer.clear();
    if (fileName.empty())
        throwError("Invalid argument: File name is empty.");
    std::string absolute;
    if (!fileExists(fileName, &absolute))
        throwError("File \"" + absolute + "\" does not exist.");
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throwError("File \"" + absolute + "\" cannot be opened for reading.");
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || static_cast<unsigned long long>(size) > std::numeric_limits<std::uint32_t>::max())
        throwError("File \"" + absolute + "\" cannot be opened for reading.");
    buffer.resize(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(buffer.data()), size)) {
        buffer.clear();
        throwError("Could not read all data from file \"" + absolute + "\".");
    }
    return static_cast<std::uint32_t>(size);
}

ZORRetVal ZORFile::writeFileAtomic(const std::string& target, const std::string& content, bool ownerOnly,
                                   bool durable) {
    makeParentPath(target);
    const std::string absolute = absolutePathOf(target);
    // Owner-only files are created that way and never readable by others in between.
    const mode_t mode = ownerOnly ? 0600 : modeOf(target, defaultMode());
    if (!writeReplacing(absolute, content, mode, durable))
        return ZORRetVal(-1, "File \"" + absolute + "\" could not be written completely.");
    return ZORRetVal(0, "True.");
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
