// The folders a run makes and removes again, with a folder of another user put in the place of one of
// them in the instant after it is made, through this program's own mkdirat.
#include "foundation/ZORMadeFolders.h"

#include "tests/support/TestSupport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

using Hux::Tools::ZORMadeFolders;

namespace {

// Another user's: nobody's on most systems.
constexpr uid_t s_otherUser = 65534;

// The folder name whose making is followed by the swap, and where the made folder is moved to.
struct Swap {
    std::string name;
    std::string aside;
};
std::optional<Swap> s_swap;

} // namespace

// Stands in for the C library's for the whole test program: once it has made the folder named in
// s_swap, moves that folder aside and puts another user's empty folder in its place, as someone who may
// write the folder above could between the making and the maker's next look.
extern "C" int mkdirat(int at, const char* name, mode_t mode) noexcept {
    const int made = static_cast<int>(::syscall(SYS_mkdirat, at, name, mode));
    if (made == 0 && s_swap && s_swap->name == name) {
        const Swap swap = *std::exchange(s_swap, std::nullopt);
        if (::renameat(at, name, AT_FDCWD, swap.aside.c_str()) != 0 ||
            ::syscall(SYS_mkdirat, at, name, 0755) != 0 ||
            ::fchownat(at, name, s_otherUser, s_otherUser, AT_SYMLINK_NOFOLLOW) != 0)
            ADD_FAILURE() << "the swap failed: " << std::strerror(errno);
    }
    return made;
}

namespace {

uid_t ownerOf(const std::string& path) {
    struct stat entry {};
    return ::lstat(path.c_str(), &entry) == 0 ? entry.st_uid : static_cast<uid_t>(-1);
}

} // namespace

// A folder of another user that stands where the run made its own, right after the making, is not the
// run's: it stays when the run ends, whether it is the output folder or one above it, while the run's
// own empty folders below it go. Without a swap every made folder goes.
TEST(ZORMadeFoldersTest, AnotherUsersFolderSwappedInAsItIsMadeStays) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "not run: only root can make a folder of another user";
    const struct Case {
        const char* name;
        const char* swapped; // the made folder that is swapped, none where empty
        const char* kept;    // below the case's folder, empty where nothing stays
        const char* gone;
    } cases[] = {
        {"no swap", "", "", "new"},
        {"the output folder swapped", "a", "new/a", ""},
        {"the folder above it swapped", "new", "new", "new/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestSupport::TempDir dir;
        const std::string base = dir.path();
        if (*c.swapped)
            s_swap = Swap{c.swapped, dir.file("aside")};
        {
            ZORMadeFolders made;
            const std::error_code error = made.make(base + "/new/a");
            EXPECT_FALSE(error) << error.message();
            EXPECT_FALSE(s_swap) << "no swap was made";
            // The path leads where it led before: into the folder that stands there.
            EXPECT_TRUE(std::filesystem::is_directory(base + "/new/a"));
            if (*c.kept)
                EXPECT_EQ(ownerOf(base + "/" + c.kept), s_otherUser);
        }
        if (*c.kept) {
            EXPECT_TRUE(std::filesystem::is_directory(base + "/" + c.kept)) << c.kept;
            EXPECT_EQ(ownerOf(base + "/" + c.kept), s_otherUser);
        }
        if (*c.gone)
            EXPECT_FALSE(std::filesystem::exists(base + "/" + c.gone)) << c.gone;
        // What was moved aside is the run's own, out of the path it made: it stays as it is.
        if (*c.swapped)
            EXPECT_TRUE(std::filesystem::is_directory(dir.file("aside")));
        s_swap.reset();
    }
}
