#pragma once

// What a tampered or synced copy may put where the program keeps a file of its own: each is refused at
// once with a message naming the file, and nothing is written through a link. One table, run both
// in-process and against the real program.
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace TestSupport::HostileFiles {

enum class Kind { Fifo, LinkToUserFile, LinkToDevice };

struct Case {
    const char* name;
    Kind kind;
    const char* refusal; // what the message says after the file's quoted name
};

inline const Case s_cases[] = {
    {"fifo", Kind::Fifo, "is not a regular file and is not used."},
    {"link to a user's file", Kind::LinkToUserFile, "is a symbolic link and is not used."},
    {"link to /dev/zero", Kind::LinkToDevice, "is a symbolic link and is not used."},
};

inline const std::string s_usersText = "the user's own notes\n";

// The message that refuses the file at path.
inline std::string refusal(const Case& c, const std::string& path) {
    return "File \"" + path + "\" " + c.refusal;
}

// Puts the hostile thing at path in place of what was there; a link to a user's file points at
// usersFile, which is written anew with s_usersText and mode 0644.
inline void make(const Case& c, const std::string& path, const std::string& usersFile) {
    std::filesystem::remove(path);
    switch (c.kind) {
    case Kind::Fifo:
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        break;
    case Kind::LinkToUserFile:
        TestSupport::writeFile(usersFile, s_usersText);
        EXPECT_EQ(::chmod(usersFile.c_str(), 0644), 0);
        std::filesystem::create_symlink(usersFile, path);
        break;
    case Kind::LinkToDevice:
        std::filesystem::create_symlink("/dev/zero", path);
        break;
    }
}

// Nothing was written, renamed over or made owner-only through the link at path.
inline void expectUntouched(const Case& c, const std::string& path, const std::string& usersFile) {
    if (c.kind == Kind::Fifo)
        return;
    EXPECT_TRUE(std::filesystem::is_symlink(path)) << path;
    if (c.kind == Kind::LinkToUserFile) {
        EXPECT_EQ(TestSupport::readFile(usersFile), s_usersText);
        EXPECT_EQ(TestSupport::modeOf(usersFile), 0644u);
    }
}

} // namespace TestSupport::HostileFiles
