// The one reader of files the program does not write itself, and the checks on the files it keeps.
#include "foundation/ZORFile.h"
#include "foundation/ZORXmlParser.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using Hux::Tools::ZORFile;
using Failure = ZORFile::ReadFailure;

namespace {

struct Hostile {
    const char* name; // also the file's name

    std::function<void(const std::string&)> make;
};

// What a tampered or synced copy may put where a file is expected: each must be refused at once.
const Hostile s_hostile[] = {
    {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"link-to-dev-zero", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
    {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
};

} // namespace

TEST(ZORFileReadRegularFile, RefusesWhatIsNoRegularFileAtOnceNamingIt) {
    const TestSupport::TempDir dir;
    for (const Hostile& hostile : s_hostile) {
        SCOPED_TRACE(hostile.name);
        const std::string path = dir.file(hostile.name);
        hostile.make(path);
        std::string bytes = "old";
        std::string error;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(ZORFile::readRegularFile(path, 1024, bytes, &error), Failure::NotRegular);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        EXPECT_EQ(error, "File " + path + " is not a regular file and is not read.");
        EXPECT_TRUE(bytes.empty());
    }
}

TEST(ZORFileReadRegularFile, ReadsWithinTheLimitAndRefusesBeyondIt) {
    const TestSupport::TempDir dir;
    const std::string path = dir.file("data");
    TestSupport::writeFile(path, std::string(2048, 'x'));
    std::string bytes;
    std::string error;
    EXPECT_EQ(ZORFile::readRegularFile(path, 2048, bytes), Failure::None);
    EXPECT_EQ(bytes.size(), 2048u);
    EXPECT_EQ(ZORFile::readRegularFile(path, 2047, bytes, &error), Failure::TooLarge);
    EXPECT_EQ(error, "File " + path + " is larger than 2047 bytes and is not read.");
    EXPECT_TRUE(bytes.empty());
    // A prefix is read from a file of any allowed size; the limit still counts for the whole.
    EXPECT_EQ(ZORFile::readRegularFile(path, 4096, bytes, nullptr, 10), Failure::None);
    EXPECT_EQ(bytes, std::string(10, 'x'));
    EXPECT_EQ(ZORFile::readRegularFile(dir.file("missing"), 10, bytes, &error), Failure::Missing);
    EXPECT_EQ(error, "Failed to open file " + dir.file("missing") + " in read-only mode.");
    // The XML reader says its limit the way it always did.
    EXPECT_EQ(ZORFile::sizeText(Hux::Tools::ZORXmlParser::s_maxFileSize), "10 MiB");
}

TEST(ZORFileOwnFile, OnlyAMissingOrRegularFileIsUsed) {
    const TestSupport::TempDir dir;
    EXPECT_TRUE(ZORFile::checkOwnFile(dir.file("missing.ini")).isOk());
    TestSupport::writeFile(dir.file("plain.ini"), "[a]\nb=c\n");
    EXPECT_TRUE(ZORFile::checkOwnFile(dir.file("plain.ini")).isOk());
    EXPECT_EQ(ZORFile::checkOwnFile(dir.file("plain.ini"), 3).getMessage(),
              "File \"" + dir.file("plain.ini") + "\" is larger than 3 bytes and is not used.");

    // A link is refused even when it points at a regular file: the settings store would replace
    // that file.
    std::filesystem::create_symlink(dir.file("plain.ini"), dir.file("link.ini"));
    EXPECT_EQ(ZORFile::checkOwnFile(dir.file("link.ini")).getMessage(),
              "File \"" + dir.file("link.ini") + "\" is a symbolic link and is not used.");
    ASSERT_EQ(::mkfifo(dir.file("fifo.ini").c_str(), 0600), 0);
    EXPECT_EQ(ZORFile::checkOwnFile(dir.file("fifo.ini")).getMessage(),
              "File \"" + dir.file("fifo.ini") + "\" is not a regular file and is not used.");
}

TEST(ZORFileOwnFile, MakesOwnerOnlyNeverThroughALink) {
    const TestSupport::TempDir dir;
    const std::string created = dir.file("new.ini");
    EXPECT_TRUE(ZORFile::makeOwnerOnly(created));
    EXPECT_EQ(TestSupport::modeOf(created), 0600u);

    const std::string users = dir.file("users-file.txt");
    TestSupport::writeFile(users, "mine");
    ASSERT_EQ(::chmod(users.c_str(), 0644), 0);
    std::filesystem::create_symlink(users, dir.file("link.ini"));
    std::filesystem::create_symlink(dir.file("nowhere.txt"), dir.file("dangling.ini"));
    ASSERT_EQ(::mkfifo(dir.file("fifo.ini").c_str(), 0644), 0);
    for (const char* name : {"link.ini", "dangling.ini", "fifo.ini"})
        EXPECT_FALSE(ZORFile::makeOwnerOnly(dir.file(name))) << name;
    EXPECT_EQ(TestSupport::modeOf(users), 0644u);
    EXPECT_EQ(TestSupport::readFile(users), "mine");
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere.txt"))) << "nothing created at a link's target";
    EXPECT_EQ(TestSupport::modeOf(dir.file("fifo.ini")), 0644u);
}
