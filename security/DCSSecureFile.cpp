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

    // Find the folders that do not exist yet, so that only those are made owner-only.
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty() && !fs::exists(p); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder))
        Hux::throwError("Creating folder \"" + folder.string() + "\" failed.");
    if (secret) {
        for (const auto& p : missing)
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, error);
    }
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
