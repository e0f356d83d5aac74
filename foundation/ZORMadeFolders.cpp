#include "foundation/ZORMadeFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Hux::Tools {

namespace {

// A folder of the run's user: one of another user that stands where the run made its own is not the
// run's, whatever its device and inode.
bool ownFolder(const struct stat& entry) {
    return S_ISDIR(entry.st_mode) && entry.st_uid == ::geteuid();
}

} // namespace

ZORMadeFolders::Descriptor::Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

ZORMadeFolders::Descriptor& ZORMadeFolders::Descriptor::operator=(Descriptor&& other) noexcept {
    std::swap(fd, other.fd);
    return *this;
}

ZORMadeFolders::Descriptor::~Descriptor() {
    if (fd >= 0)
        ::close(fd);
}

bool ZORMadeFolders::Folder::is(const struct stat& entry) const {
    return ownFolder(entry) && entry.st_dev == device && entry.st_ino == inode;
}

bool ZORMadeFolders::Folder::isAt(int above) const {
    struct stat entry {};
    return ::fstatat(above, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && is(entry);
}

ZORMadeFolders::~ZORMadeFolders() {
    for (auto chain = m_chains.rbegin(); chain != m_chains.rend(); ++chain)
        removeEmpty(*chain);
}

std::error_code ZORMadeFolders::make(const std::string& folder) {
    std::filesystem::path target(folder);
    while (target.has_relative_path() && !target.has_filename())
        target = target.parent_path();
    if (!target.has_relative_path())
        return {};
    std::vector<std::filesystem::path> missing{target};
    for (std::filesystem::path at = target.parent_path(); !at.empty() && at.has_relative_path();
         at = at.parent_path()) {
        struct stat entry {};
        if (::lstat(at.c_str(), &entry) == 0 || errno != ENOENT)
            break;
        missing.push_back(at);
    }
    const std::filesystem::path above = missing.back().parent_path();
    Descriptor at(::open(above.empty() ? "." : above.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    Chain* chain = nullptr;
    for (auto path = missing.rbegin(); path != missing.rend(); ++path) {
        if (at.fd < 0)
            return {errno, std::generic_category()};
        const std::string name = path->filename().string();
        if (::mkdirat(at.fd, name.c_str(), 0777) != 0) {
            const int error = errno;
            // Made by someone else meanwhile: not the run's own, and what it makes below starts a
            // chain of its own.
            Descriptor there(::openat(at.fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (error != EEXIST || there.fd < 0)
                return {error, std::generic_category()};
            at = std::move(there);
            chain = nullptr;
            continue;
        }
        Descriptor made(::openat(at.fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat identity {};
        if (made.fd < 0 || ::fstat(made.fd, &identity) != 0)
            return {errno, std::generic_category()};
        // Another user's folder put in the place of the one just made is gone on with as a folder that
        // was there: the path leads into it, as it did before, but it is never removed.
        if (!ownFolder(identity)) {
            at = std::move(made);
            chain = nullptr;
            continue;
        }
        if (!chain) {
            chain = &m_chains.emplace_back();
            chain->above = std::move(at);
        }
        chain->folders.push_back({name, identity.st_dev, identity.st_ino});
        at = std::move(made);
    }
    return {};
}

void ZORMadeFolders::removeEmpty(const Chain& chain) {
    std::vector<Descriptor> path;
    int at = chain.above.fd;
    for (const Folder& folder : chain.folders) {
        if (!folder.isAt(at))
            break;
        Descriptor next(::openat(at, folder.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened {};
        if (next.fd < 0 || ::fstat(next.fd, &opened) != 0 || !folder.is(opened))
            break;
        at = path.emplace_back(std::move(next)).fd;
    }
    for (std::size_t depth = path.size(); depth > 0; --depth) {
        path.pop_back();
        const int above = depth > 1 ? path.back().fd : chain.above.fd;
        const Folder& folder = chain.folders[depth - 1];
        if (folder.isAt(above))
            ::unlinkat(above, folder.name.c_str(), AT_REMOVEDIR);
    }
}

} // namespace Hux::Tools
