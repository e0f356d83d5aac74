#include "security/DCSSecureFile.h"

#include "foundation/ZORException.h"
#include "foundation/ZORFile.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ZAzuvUdi {

std::vector<unsigned char> DCSSecureFile::read(const std::string& fileName,
                                               const std::string& openFailedMessage, std::size_t maxSize) {
    // Measured on the open file, so the size checked is the size of what is read. Without blocking:
    // a FIFO is refused here, not waited on.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        Hux::throwError(openFailedMessage);
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        Hux::throwError(openFailedMessage);
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size > maxSize)
        Hux::throwError("File \"" + fileName + "\" is larger than " + std::to_string(maxSize) +
                        " bytes; it is not a certificate or key file.");

    std::vector<unsigned char> data(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, data.data() + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            Hux::throwError(openFailedMessage);
        done += static_cast<std::size_t>(got);
    }
    return data;
}

std::string DCSSecureFile::makeParentFolder(const std::string& path, bool secret) {
    const fs::path target = fs::absolute(fs::path(path)).lexically_normal();
    const fs::path folder = target.parent_path();
    std::error_code error;
    // Folders for secrets are made owner-only as they are created, never open in between.
    if (secret)
        Hux::Tools::ZORFile::makePrivatePath(folder.string());
    else
        fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder))
        Hux::throwError("Creating folder \"" + folder.string() + "\" failed.");
    return target.string();
}

void DCSSecureFile::replaceFile(const std::string& absolutePath, const std::string& content, bool secret,
                                const std::string& failedMessage) {
    const Hux::ZORRetVal written = Hux::Tools::ZORFile::writeFileAtomic(absolutePath, content, secret);
    if (written.isError())
        Hux::throwError(failedMessage.empty() ? written.getMessage()
                                              : failedMessage + "\n" + written.getMessage());
}

std::string DCSSecureFile::write(const std::string& path, const std::string& content, bool secret) {
    const std::string target = makeParentFolder(path, secret);
    replaceFile(target, content, secret);
    return target;
}

} // namespace ZAzuvUdi
