/*
 * Reads key, certificate and password files up to a size limit, turning each refusal of the file
 * reader into a sentence that says what is wrong. It also writes such files by first creating
 * their parent folders and then replacing the file whole. read() wraps readQuietly(), which maps
 * each ZORFile::ReadFailure to a DCSUnreadableFileException message built by whatIsWrong() and
 * kindOf(); these examine the path with stat or lstat rather than opening it. write() runs
 * makeParentFolder() before replaceFile(), passing on its normalised absolute path.
 * checkReplaceable() reports a refusal as a ZORRetVal instead of throwing.
 */
#include "security/DCSSecureFile.h"

#include "foundation/ZORException.h"
#include "foundation/ZORFile.h"
#include "foundation/ZORString.h"

#include <cstdint>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace ZAzuvUdi {

namespace {

// What stands at a path that is no regular file, for a message.
const char* kindOf(const struct stat& status) {
    if (S_ISFIFO(status.st_mode))
        return "FIFO";
    if (S_ISDIR(status.st_mode))
        return "folder";
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return "device";
    if (S_ISSOCK(status.st_mode))
        return "socket";
    // Only reachable through checkReplaceable(), which uses lstat; whatIsWrong() uses stat, which
    // follows a link and reports what it points to.
    if (S_ISLNK(status.st_mode))
        return "symbolic link";
    return "special file";
}

// What is wrong with a file that the reader refused, as a sentence of its own.
std::string whatIsWrong(const std::string& fileName, Hux::Tools::ZORFile::ReadFailure failure) {
    using Failure = Hux::Tools::ZORFile::ReadFailure;
    switch (failure) {
    case Failure::Missing:
        return "The file does not exist.";
    case Failure::NotPermitted:
        return "The file is not readable (permission denied).";
    case Failure::NotRegular: {
        // Examined without opening it, so a FIFO is never waited on.
        struct stat status {};
        // If stat fails here, for instance because the path has gone since the read, the generic
        // "special file" is named instead of reading the zeroed mode.
        const char* kind = ::stat(fileName.c_str(), &status) == 0 ? kindOf(status) : "special file";
        return std::string("It is a ") + kind + ", not a regular file.";
    }
    case Failure::CannotRead:
        return "The file could not be read.";
    // ReadFailure values not listed above get this generic sentence.
    default:
        return "The file cannot be opened.";
    }
}

} // namespace

// The failure is raised again through Hux::throwErrorAs with the same type and message, so callers
// catch DCSUnreadableFileException from either function.
std::vector<unsigned char> DCSSecureFile::read(const std::string& fileName,
                                               const std::string& openFailedMessage, std::size_t maxSize) {
    try {
        return readQuietly(fileName, openFailedMessage, maxSize);
    } catch (const DCSUnreadableFileException& e) {
        Hux::throwErrorAs<DCSUnreadableFileException>(e.what());
    }
}

std::vector<unsigned char> DCSSecureFile::readQuietly(const std::string& fileName,
                                                      const std::string& openFailedMessage,
                                                      std::size_t maxSize) {
    using Hux::Tools::ZORFile;
    std::string bytes;
    const ZORFile::ReadFailure failure =
        ZORFile::readRegularFile(fileName, static_cast<std::int64_t>(maxSize), bytes);
    // None means the string holds the whole content, which is copied byte for byte into the
    // vector.
    if (failure == ZORFile::ReadFailure::None)
        return std::vector<unsigned char>(bytes.begin(), bytes.end());
    // This refusal does not use openFailedMessage: it names the file and the limit itself, e.g.
    // "is larger than 1048576 bytes" with the default.
    if (failure == ZORFile::ReadFailure::TooLarge)
        throw DCSUnreadableFileException("File " + Hux::ZORString::quotedName(fileName) + " is larger than " +
                                         std::to_string(maxSize) +
                                         " bytes; it is not a certificate, key or password file.");
    // Every other failure gives the caller's sentence, a space, then whatIsWrong()'s sentence,
    // e.g. "<openFailedMessage> The file does not exist."
    throw DCSUnreadableFileException(openFailedMessage + " " + whatIsWrong(fileName, failure));
}

Hux::ZORRetVal DCSSecureFile::checkReplaceable(const std::string& path) {
    struct stat status {};
    // The name itself is examined: a link is not followed, a FIFO not opened.
    if (::lstat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode))
        return Hux::ZORRetVal::success();
    return Hux::ZORRetVal(-1, "File " + Hux::ZORString::quotedName(path) + " cannot be written: it is a " +
                                  kindOf(status) + ", not a regular file.");
}

std::string DCSSecureFile::makeParentFolder(const std::string& path, bool secret) {
    // absolute() and then lexically_normal() turn "a/../b/key.pem" under the working folder /w
    // into "/w/b/key.pem", so the parent is a plain folder name and the returned path is the one
    // written to.
    const fs::path target = fs::absolute(fs::path(path)).lexically_normal();
    const fs::path folder = target.parent_path();
    std::error_code error;
    // Folders for secrets are made owner-only as they are created, never open in between.
    if (secret) {
        // A nonzero result is read as an errno value through generic_category, so message() reads
        // like a system error.
        if (const int failed = Hux::Tools::ZORFile::makePrivatePath(folder.string()); failed != 0)
            error = std::error_code(failed, std::generic_category());
    } else {
        // create_directories() does not treat an existing folder as an error, and it fills error
        // instead of throwing.
        fs::create_directories(folder, error);
    }
    // Success is confirmed by looking: a parent that is still no folder after a quiet creation
    // becomes not_a_directory.
    if (!error && !fs::is_directory(folder))
        error = std::make_error_code(std::errc::not_a_directory);
    if (error)
        Hux::throwError("Creating folder " + Hux::ZORString::quotedName(folder.string()) +
                        " failed: " + error.message() + ".");
    return target.string();
}

void DCSSecureFile::replaceFile(const std::string& absolutePath, const std::string& content, bool secret,
                                const std::string& failedMessage) {
    const Hux::ZORRetVal written = Hux::Tools::ZORFile::writeFileAtomic(absolutePath, content, secret);
    // An empty failedMessage gives the reason alone; otherwise it is the caller's text, a newline,
    // then the reason.
    if (written.isError())
        Hux::throwError(failedMessage.empty() ? written.getMessage()
                                              : failedMessage + "\n" + written.getMessage());
}

// The folder is made first so that the atomic write has a place for its file; the normalised
// absolute path is both written to and returned.
std::string DCSSecureFile::write(const std::string& path, const std::string& content, bool secret) {
    const std::string target = makeParentFolder(path, secret);
    replaceFile(target, content, secret);
    return target;
}

} // namespace ZAzuvUdi
