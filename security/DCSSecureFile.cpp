#include "security/DCSSecureFile.h"

#include "foundation/ZORException.h"
#include "foundation/ZORFile.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace ZAzuvUdi {

std::vector<unsigned char> DCSSecureFile::read(const std::string& fileName,
                                               const std::string& openFailedMessage, std::size_t maxSize) {
    using Hux::Tools::ZORFile;
    std::string bytes;
    switch (ZORFile::readRegularFile(fileName, static_cast<std::int64_t>(maxSize), bytes)) {
    case ZORFile::ReadFailure::None:
        return std::vector<unsigned char>(bytes.begin(), bytes.end());
    case ZORFile::ReadFailure::TooLarge:
        Hux::throwError("File \"" + fileName + "\" is larger than " + std::to_string(maxSize) +
                        " bytes; it is not a certificate, key or password file.");
    default:
        Hux::throwError(openFailedMessage);
    }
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
