#include "security/DCSSecureFile.h"

#include "foundation/ZORException.h"
#include "foundation/ZORFile.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace ZAzuvUdi {

std::vector<unsigned char> DCSSecureFile::read(const std::string& fileName,
                                               const std::string& openFailedMessage, std::size_t maxSize) {
    std::error_code error;
    const auto size = fs::file_size(fs::path(fileName), error);
    if (error)
        Hux::throwError(openFailedMessage);
    if (size > maxSize)
        Hux::throwError("File \"" + fileName + "\" is larger than " + std::to_string(maxSize) +
                        " bytes; it is not a certificate or key file.");

    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        Hux::throwError(openFailedMessage);
    std::vector<unsigned char> data(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size)))
        Hux::throwError(openFailedMessage);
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
