#pragma once

#include <string>
#include <sys/types.h>
#include <system_error>
#include <vector>

struct stat;

namespace Hux::Tools {

// The folders a run made, each known by its device and inode from its making, so that the run removes
// only those very folders: never one that someone made in their place, nor one that a link put where
// its own was. Each chain of made folders hangs below a folder that was there before, held open (as a
// path only: a folder one may write but not list is still one to make folders in).
// A folder is the run's own only while it is owned by the run's user and is the very folder that the run
// opened right after making it. Out of reach, as no call makes or removes a folder by what it is rather
// than by its name: a folder of the same user put in the place of the run's own between its making and
// that opening, and one put there between the last look and the removal.
class ZORMadeFolders {
public:
    ZORMadeFolders() = default;
    ZORMadeFolders(const ZORMadeFolders&) = delete;
    ZORMadeFolders& operator=(const ZORMadeFolders&) = delete;
    // Those left empty go, innermost first, where the path from the folder above them still leads to
    // them without a link; a folder that holds something stays, whoever put it there.
    ~ZORMadeFolders();

    // Makes the folder with those above it that are missing, and records each that this call made: a
    // folder that was there, or that another program made or put there meanwhile, is never taken for
    // one of the run's own.
    std::error_code make(const std::string& folder);

private:
    struct Descriptor {
        explicit Descriptor(int fd = -1) : fd(fd) {}
        Descriptor(Descriptor&& other) noexcept;
        Descriptor& operator=(Descriptor&& other) noexcept;
        ~Descriptor();
        int fd;
    };
    struct Folder {
        std::string name;
        dev_t device;
        ino_t inode;
        bool is(const struct stat& entry) const;
        bool isAt(int above) const;
    };
    struct Chain {
        Descriptor above;
        std::vector<Folder> folders;
    };

    static void removeEmpty(const Chain& chain);

    std::vector<Chain> m_chains;
};

} // namespace Hux::Tools
