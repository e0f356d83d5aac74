/*
 * Exercises ZORFile's copy, atomic write, replace, delete, read, folder and clean-up helpers
 * against real files in a temporary folder. Questions the helpers would ask the user go through a
 * handler that Answer installs, which replies with a fixed Yes or No and records each question, so
 * a test checks both the outcome and the exact wording. Failed writes are forced by a file size
 * limit, a folder without write permission, or read-only and size-limited mounts made in a forked
 * child. After each failure the tests check that the old content stays and that no temporary file
 * is left behind.
 */
#include "foundation/ZORFile.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Hux::Tools::ZORFile;
using TestSupport::modeOf;
using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;

namespace {

// Answers every Yes/No question with a fixed reply and counts the questions.
class Answer {
public:
    // The handler captures this, so an Answer must stay alive as long as it is installed; each
    // test keeps it in a scope that ends before later calls.
    explicit Answer(bool yes) {
        ZORFile::setQuestionHandler([this, yes](QWidget*, const std::string& text) {
            questions.push_back(text);
            return yes;
        });
    }
    // Installs an empty handler, so no later call reaches a destroyed Answer or its recorded
    // questions.
    ~Answer() { ZORFile::setQuestionHandler({}); }
    std::vector<std::string> questions;
};

// Hidden files are listed too, so a leftover temporary file whose name starts with a dot would
// still show up.
QStringList entries(const std::string& folder) {
    return QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// The first flag allows replacing an existing target and the second decides whether to ask; with
// both true and no handler installed, the last overwrite goes through.
TEST(ZORFile, CopyFileCases) {
    TempDir dir;
    writeFile(dir.file("src.pem"), "new");
    QDir().mkpath(QString::fromStdString(dir.file("folder")));

    // Into an existing folder: keeps the source's file name.
    EXPECT_EQ(ZORFile::copyFile(dir.file("folder"), dir.file("src.pem"), false, true, nullptr).getCode(), 0);
    EXPECT_EQ(readFile(dir.file("folder/src.pem")), "new");

    // Missing parent folders are created.
    EXPECT_EQ(ZORFile::copyFile(dir.file("a/b/c.pem"), dir.file("src.pem"), false, true, nullptr).getCode(),
              0);
    EXPECT_EQ(readFile(dir.file("a/b/c.pem")), "new");

    writeFile(dir.file("old.pem"), "old");
    const std::string absolute = dir.file("old.pem");
    {
        // With No as the reply, a cancel must return code 3 and leave "old" in place.
        Answer no(false);
        const Hux::ZORRetVal refused =
            ZORFile::copyFile(absolute, dir.file("src.pem"), false, false, nullptr);
        EXPECT_EQ(refused.getCode(), -1);
        EXPECT_EQ(refused.getMessage(), "File \"" + absolute + "\" already exists.");
        EXPECT_TRUE(no.questions.empty()) << "no question without the overwrite flag";

        const Hux::ZORRetVal cancelled =
            ZORFile::copyFile(absolute, dir.file("src.pem"), true, false, nullptr);
        EXPECT_EQ(cancelled.getCode(), 3);
        EXPECT_EQ(cancelled.getMessage(), "Canceled.");
        ASSERT_EQ(no.questions.size(), 1u);
        EXPECT_EQ(no.questions[0], "File \"" + absolute + "\" already exists. Overwrite?");
        EXPECT_EQ(readFile(absolute), "old");
    }
    EXPECT_EQ(ZORFile::copyFile(absolute, dir.file("src.pem"), true, true, nullptr).getCode(), 0);
    EXPECT_EQ(readFile(absolute), "new");
}

TEST(ZORFile, FailedCopyOrWriteKeepsTheOldFile) {
    TempDir dir;
    writeFile(dir.file("target.pem"), "old");
    writeFile(dir.file("big.pem"), std::string(4096, 'x'));
    {
        // Under a 1024-byte limit the 4096-byte copy cannot be written, while the folder stays
        // writable, so only the write itself fails.
        const TestSupport::FileSizeLimit limit(1024);
        const Hux::ZORRetVal copied =
            ZORFile::copyFile(dir.file("target.pem"), dir.file("big.pem"), true, true, nullptr);
        EXPECT_EQ(copied.getCode(), -1);
        EXPECT_EQ(copied.getMessage(), "File \"" + dir.file("target.pem") + "\" could not be created.");
        EXPECT_TRUE(ZORFile::writeFileAtomic(dir.file("target.pem"), std::string(4096, 'y')).isError());
    }
    EXPECT_EQ(readFile(dir.file("target.pem")), "old");
    // QDir sorts by name by default, so the expected list is in that order.
    EXPECT_EQ(entries(dir.path()), (QStringList{"big.pem", "target.pem"})) << "no temporary file left";

    // A source that cannot be read leaves the target as it was.
    EXPECT_TRUE(ZORFile::copyFile(dir.file("target.pem"), dir.path(), true, true, nullptr).isError());
    EXPECT_EQ(readFile(dir.file("target.pem")), "old");
}

TEST(ZORFile, AtomicWriteOfNewAndExistingFiles) {
    TempDir dir;
    // A new file takes the mode the umask gives; an existing one keeps its own.
    ASSERT_TRUE(ZORFile::writeFileAtomic(dir.file("new.xml"), "first").isOk());
    EXPECT_EQ(readFile(dir.file("new.xml")), "first");
    // Example: under umask 022 this expects 0666 & ~022, which is 0644.
    EXPECT_EQ(modeOf(dir.file("new.xml")), 0666 & ~ZORFile::processUmask());
    ::chmod(dir.file("new.xml").c_str(), 0640);
    // The 0640 set just before must survive, so replacing a file keeps its own mode rather than
    // the umask default.
    ASSERT_TRUE(ZORFile::writeFileAtomic(dir.file("new.xml"), "second", false, false).isOk());
    EXPECT_EQ(readFile(dir.file("new.xml")), "second");
    EXPECT_EQ(modeOf(dir.file("new.xml")), 0640u);
    // A new file that cannot be written whole leaves nothing behind, under its name or any other.
    {
        const TestSupport::FileSizeLimit limit(1024);
        EXPECT_TRUE(
            ZORFile::writeFileAtomic(dir.file("big.xml"), std::string(4096, 'y'), false, false).isError());
    }
    // Only new.xml remains: neither big.xml nor any temporary sibling was left when the limit cut
    // the write short.
    EXPECT_EQ(entries(dir.path()), QStringList{"new.xml"});
}

// A write that fails keeps its sentence and says why, as the system puts it. The read-only and the full
// file system are mounted by a child in a mount namespace of its own, so nothing stays mounted.
TEST(ZORFile, FailedWriteSaysWhy) {
    TempDir dir;
    // 64 KiB is more than both the 1024-byte limit and the 16 KiB tmpfs below, so each write fails
    // partway.
    const std::string content(64 * 1024, 'y');
    // The expected text joins ZORFile's fixed sentence with the system's wording of the error,
    // such as "File too large".
    const auto failure = [](const std::string& file, const std::string& reason) {
        return "File \"" + file + "\" could not be written completely. " + reason + ".";
    };
    {
        const TestSupport::FileSizeLimit limit(1024);
        EXPECT_EQ(ZORFile::writeFileAtomic(dir.file("big.xml"), content).getMessage(),
                  failure(dir.file("big.xml"), "File too large"));
    }

    // The child reports over a pipe, because its mounts exist only in its own namespace and vanish
    // when it exits.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        // Writes the whole report and leaves through _exit, so the forked copy of the test runner
        // never returns into gtest.
        const auto say = [&](const std::string& text) {
            (void)!::write(channel[1], text.data(), text.size());
            ::_exit(0);
        };
        const std::string readOnly = dir.file("ro"), full = dir.file("full");
        ::mkdir(readOnly.c_str(), 0700);
        ::mkdir(full.c_str(), 0700);
        // Making / private and recursive keeps the bind mount and tmpfs from spreading to the
        // parent; any failure, such as a missing privilege, becomes a skip report.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(readOnly.c_str(), readOnly.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, readOnly.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0 ||
            ::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=16k") != 0)
            say(std::string("SKIP mounts need root in a mount namespace: ") + std::strerror(errno));
        // Both messages go in one report, split by a newline, so one comparison in the parent
        // checks both file systems.
        say(ZORFile::writeFileAtomic(readOnly + "/target.kdm.xml", content).getMessage() + "\n" +
            ZORFile::writeFileAtomic(full + "/target.kdm.xml", content).getMessage());
    }
    ::close(channel[1]);
    std::string said;
    char buffer[512];
    // The loop ends when the child's write end closes at exit; it would never end had the parent
    // kept its own write end open.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof(buffer))) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A report beginning with "SKIP " turns into a skipped test, with the rest as the reason.
    if (said.rfind("SKIP ", 0) == 0)
        GTEST_SKIP() << said.substr(5);
    EXPECT_EQ(said, failure(dir.file("ro/target.kdm.xml"), "Read-only file system") + "\n" +
                        failure(dir.file("full/target.kdm.xml"), "No space left on device"));
}

TEST(ZORFile, ReadOnlyFolderKeepsTheOldFile) {
    // Root ignores the missing write permission on the folder, so the refusal this test needs
    // would not happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders; the write-limit test covers this case";
    TempDir dir;
    writeFile(dir.file("ro/target.pem"), "old");
    writeFile(dir.file("src.pem"), "new");
    const QString ro = QString::fromStdString(dir.file("ro"));
    // The owner may list and enter ro but not write to it, so no file in it can be created,
    // renamed or removed.
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(
        ZORFile::copyFile(dir.file("ro/target.pem"), dir.file("src.pem"), true, true, nullptr).isError());
    EXPECT_TRUE(ZORFile::writeFileAtomic(dir.file("ro/target.pem"), "new").isError());
    EXPECT_FALSE(ZORFile::replaceFile(dir.file("src.pem"), dir.file("ro/target.pem"), true));
    EXPECT_EQ(readFile(dir.file("ro/target.pem")), "old");
    EXPECT_EQ(readFile(dir.file("src.pem")), "new");
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(ZORFile, ReplaceFile) {
    TempDir dir;
    writeFile(dir.file("a"), "a");
    writeFile(dir.file("b"), "b");
    // With the last argument false an existing target is not replaced, and both files keep their
    // content.
    EXPECT_FALSE(ZORFile::replaceFile(dir.file("a"), dir.file("b"), false));
    EXPECT_EQ(readFile(dir.file("a")), "a");
    EXPECT_EQ(readFile(dir.file("b")), "b");
    // A missing source fails even with replacing allowed, and the target stays.
    EXPECT_FALSE(ZORFile::replaceFile(dir.file("missing"), dir.file("b"), true));
    EXPECT_EQ(readFile(dir.file("b")), "b");
    // A success moves a onto b, so a no longer exists afterwards.
    EXPECT_TRUE(ZORFile::replaceFile(dir.file("a"), dir.file("b"), true));
    EXPECT_EQ(readFile(dir.file("b")), "a");
    EXPECT_FALSE(ZORFile::fileExists(dir.file("a")));
}

TEST(ZORFile, DeleteAsksUnlessToldNotTo) {
    TempDir dir;
    // A file that does not exist counts as deleted, with no question asked.
    EXPECT_TRUE(ZORFile::deleteFileWithConfirmation(dir.file("missing"), false, nullptr));
    writeFile(dir.file("f"), "x");
    {
        Answer no(false);
        EXPECT_FALSE(ZORFile::deleteFileWithConfirmation(dir.file("f"), false, nullptr));
        ASSERT_EQ(no.questions.size(), 1u);
        EXPECT_EQ(no.questions[0], "\"" + dir.file("f") + "\" will be permanently deleted. Are you sure?");
    }
    EXPECT_TRUE(ZORFile::fileExists(dir.file("f")));
    // With the second argument true no question is asked; no handler is installed at this point.
    EXPECT_TRUE(ZORFile::deleteFileWithConfirmation(dir.file("f"), true, nullptr));
    EXPECT_FALSE(ZORFile::fileExists(dir.file("f")));
}

TEST(ZORFile, PathsAndReading) {
    TempDir dir;
    std::string absolute;
    // Only the parent folders are made, not the file, and the absolute path comes back through the
    // pointer.
    ZORFile::makeParentPath(dir.file("out/a/b.xml"), &absolute);
    EXPECT_EQ(absolute, dir.file("out/a/b.xml"));
    EXPECT_TRUE(QDir(QString::fromStdString(dir.file("out/a"))).exists());
    EXPECT_FALSE(ZORFile::fileExists(dir.file("out/a/b.xml")));

    writeFile(dir.file("empty"), "");
    // The buffer starts non-empty to show that readFile replaces its content rather than
    // appending.
    std::vector<unsigned char> buffer{1, 2};
    EXPECT_EQ(ZORFile::readFile(dir.file("empty"), buffer), 0u);
    EXPECT_TRUE(buffer.empty());
    // An embedded zero byte shows that the file is read by size, not up to a terminator.
    writeFile(dir.file("data"), std::string("a\0b", 3));
    EXPECT_EQ(ZORFile::readFile(dir.file("data"), buffer), 3u);
    EXPECT_EQ(buffer, (std::vector<unsigned char>{'a', 0, 'b'}));

    struct Case {
        std::string name;
        std::string message;
    } cases[] = {{"", "Invalid argument: File name is empty."},
                 {dir.file("none"), "File \"" + dir.file("none") + "\" does not exist."}};
    // Both failures arrive as exceptions, and the exact message text is part of what is checked.
    for (const Case& c : cases) {
        try {
            ZORFile::readFile(c.name, buffer);
            ADD_FAILURE() << c.name;
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(ZORFile, AtomicWriteCanMakeOwnerOnlyFiles) {
    TempDir dir;
    ASSERT_TRUE(ZORFile::writeFileAtomic(dir.file("keys/secret.pem"), "secret", true).isOk());
    EXPECT_EQ(readFile(dir.file("keys/secret.pem")), "secret");
    // 0x0077 covers the group and other permission bits of Qt's flags, so none of them may be set.
    EXPECT_EQ(QFile::permissions(QString::fromStdString(dir.file("keys/secret.pem"))) & 0x0077, 0);
}

TEST(ZORFile, PrivateFoldersAreOwnerOnlyWhateverTheUmask) {
    const TestSupport::TempDir dir;
    const std::string existing = dir.file("existing");
    ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);
    ::chmod(existing.c_str(), 0755);
    // With umask 0 a plain folder creation could give wide modes, so 0700 below shows that
    // makePrivatePath sets the mode itself.
    const mode_t previous = ::umask(0);
    ZORFile::makePrivatePath(existing + "/organisation/application");
    ::umask(previous);
    EXPECT_EQ(modeOf(existing), 0755u) << "a folder that exists is left alone";
    EXPECT_EQ(modeOf(existing + "/organisation"), 0700u);
    EXPECT_EQ(modeOf(existing + "/organisation/application"), 0700u);
}

TEST(ZORFile, RemovesOnlyStaleTemporaryFilesOfItsOwnPattern) {
    const TestSupport::TempDir dir;
    // Only the first name is both stale and of the pattern: the second is locked below, the
    // third's tail is one character short, the fourth holds an underscore, the fifth has another
    // suffix and the last has no temporary part.
    const std::vector<std::string> names = {"a.kdm.xml.tmp-Ab12Cd", "live.kdm.xml.tmp-Zz99Yy",
                                            "a.kdm.xml.tmp-Ab12C",  "a.kdm.xml.tmp-Ab_2Cd",
                                            "a.txt.tmp-Ab12Cd",     "a.kdm.xml"};
    for (const std::string& name : names)
        TestSupport::writeFile(dir.file(name), "x");
    // A writer that is still at work holds its file locked.
    const int live = ::open(dir.file("live.kdm.xml.tmp-Zz99Yy").c_str(), O_RDONLY);
    // The exclusive flock stands for a writer still at work, so only one file may be removed.
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    EXPECT_EQ(ZORFile::removeStaleTemporaryFiles(dir.path(), ".kdm.xml"), 1);
    ::close(live);
    for (const std::string& name : names)
        EXPECT_EQ(QFileInfo::exists(QString::fromStdString(dir.file(name))), name != "a.kdm.xml.tmp-Ab12Cd")
            << name;
    // A folder that does not exist yields zero removed files rather than an error.
    EXPECT_EQ(ZORFile::removeStaleTemporaryFiles(dir.file("missing"), ".kdm.xml"), 0);
}
