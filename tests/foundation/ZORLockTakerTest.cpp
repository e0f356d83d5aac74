#include "foundation/ZORLockTaker.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Hux::Tools::LockOutcome;
using Hux::Tools::LockWait;
using Hux::Tools::ZORLockTaker;

namespace {

// What Qt writes into a lock that this process holds.
std::string ownLockText() {
    return std::to_string(::getpid()) + "\n" +
           QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString() + "\n" +
           QSysInfo::machineHostName().toStdString() + "\n" + QSysInfo::machineUniqueId().toStdString() +
           "\n" + QSysInfo::bootUniqueId().toStdString() + "\n";
}

// What Qt writes into a lock whose process is gone.
std::string goneLockText() {
    return std::to_string(TestSupport::goneProcess()) + "\nprogram\n" +
           QSysInfo::machineHostName().toStdString() + "\n";
}

// Takers of one lock, each a process of its own (see LockTaker.cpp), started and then released at the
// same instant.
class Takers {
public:
    Takers(int count, const QStringList& arguments, const QString& pause) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LOCK_TAKER_PAUSE", pause);
        for (int i = 0; i < count; ++i) {
            m_processes.push_back(std::make_unique<QProcess>());
            m_processes.back()->setProcessEnvironment(environment);
            m_processes.back()->start(LOCK_TAKER, arguments);
        }
        for (const auto& process : m_processes)
            EXPECT_EQ(nextLine(*process), "ready");
        for (const auto& process : m_processes)
            process->write("go\n");
        for (const auto& process : m_processes)
            process->waitForBytesWritten(60000);
    }
    ~Takers() {
        for (const auto& process : m_processes) {
            process->kill();
            process->waitForFinished(60000);
        }
    }
    QProcess& operator[](std::size_t i) { return *m_processes[i]; }
    std::size_t size() const { return m_processes.size(); }

    // The next line a taker prints, or "" when it ends without one; the bound only catches a hang.
    static std::string nextLine(QProcess& process) {
        while (!process.canReadLine())
            if (!process.waitForReadyRead(60000))
                return {};
        return process.readLine().trimmed().toStdString();
    }
    // All it prints until it ends.
    static std::string rest(QProcess& process) {
        process.waitForFinished(60000);
        return process.readAllStandardOutput().toStdString() + process.readAllStandardError().toStdString();
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace

// Every shape a lock file can take, judged where the judgement is made. A lock file that is no lock is
// refused at once. One that names no process this computer can check (empty, no lock, larger than a
// lock can be, rewritten with new garbage all the while) is taken once the grace its maker needs has
// passed since it was first seen, and never read past a lock's size; one of another computer is refused,
// naming it. A lock of a process that is gone is taken at once; a live holder is waited for up to the
// limit, and so is a lock file that keeps changing between the two: a wait ends, whatever the file does.
// The ".rmlock" under which a stale lock is removed is judged by the same rules, and a wait that it
// keeps names it. Each taker runs in a process of its own, so that a hang fails its row.
TEST(ZORLockTakerTest, EveryShapeOfLockFileIsTakenRefusedOrWaitedForWithinItsLimit) {
    TestSupport::TempDir dir;
    TestSupport::Meanwhile meanwhile;
    // Open to another user, so that a test run as root can try a lock file that the taker cannot read.
    const std::string folder = dir.file("shared");
    std::filesystem::create_directory(folder);
    ::chmod(dir.path().c_str(), 0711);
    ::chmod(folder.c_str(), 0777);
    const std::string lockPath = folder + "/settings.ini.lock";
    const std::string named = "the lock file \"" + lockPath + "\" ";
    const std::string host = QSysInfo::machineHostName().toStdString();
    const auto write = [&](const std::string& text) { TestSupport::writeFile(lockPath, text); };
    const auto age = [](const std::string& path, std::chrono::hours by) {
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() + by);
    };
    // A stale lock is removed under this file, which is judged like the lock itself.
    const std::string removalPath = lockPath + ".rmlock";
    const std::string removalNamed = "the lock file \"" + removalPath + "\" ";
    const auto staleBeside = [&](const std::function<void()>& makeRemoval) {
        write("");
        age(lockPath, std::chrono::hours(-48));
        makeRemoval();
    };
    const auto goneBeside = [&](const std::function<void()>& makeRemoval) {
        write(std::to_string(TestSupport::goneProcess()) + "\nprogram\n" + host + "\n");
        makeRemoval();
    };
    // The lock and `levels - 1` ".rmlock" files after it, each of a process that is gone, and then the
    // next one down the chain as `makeLast` makes it.
    const auto goneChain = [&](int levels, const std::function<void(const std::string&)>& makeLast) {
        std::string path = lockPath;
        for (int level = 0; level < levels; ++level, path += ".rmlock")
            TestSupport::writeFile(path,
                                   std::to_string(TestSupport::goneProcess()) + "\nprogram\n" + host + "\n");
        makeLast(path);
    };
    const auto expectKind = [](const std::string& path, mode_t kind) {
        struct stat status {};
        ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path << " was removed";
        EXPECT_EQ(status.st_mode & S_IFMT, kind) << path;
    };
    const std::string thisProgram =
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    std::unique_ptr<QLockFile> live;
    const auto liveRemoval = [&] {
        live = std::make_unique<QLockFile>(QString::fromStdString(removalPath));
        ASSERT_TRUE(live->tryLock(0));
    };
    // Since when a changing lock file has not named a live holder, and the longest time it went without.
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> withoutHolderSince;
    Clock::duration longestWithoutHolder{};
    struct Shape {
        const char* name;
        std::function<void()> make;
        std::string expected; // "held", or the state and the refusal: "refused: …", "timed out: …"
        long long waitMs = 30000;
        // Runs beside the taker until told to stop.
        std::function<void(const std::atomic<bool>& stop)> meanwhile = {};
        bool otherUser = false;
        // Checks what the taker left beside the lock.
        std::function<void()> after = {};
    };
    const std::vector<Shape> shapes = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(lockPath.c_str(), 0600), 0); },
         "refused: " + named + "is a FIFO (named pipe), not a lock file. Please remove it."},
        {"folder", [&] { std::filesystem::create_directory(lockPath); },
         "refused: " + named + "is a folder, not a lock file. Please remove it."},
        {"dangling link", [&] { std::filesystem::create_symlink(folder + "/gone", lockPath); },
         "refused: " + named + "is a symbolic link, not a lock file. Please remove it."},
        {"link to a file",
         [&] {
             TestSupport::writeFile(folder + "/target", "1\n");
             std::filesystem::create_symlink(folder + "/target", lockPath);
         },
         "refused: " + named + "is a symbolic link, not a lock file. Please remove it."},
        {"socket",
         [&] {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             ASSERT_LT(lockPath.size(), sizeof(address.sun_path));
             lockPath.copy(address.sun_path, lockPath.size());
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_GE(fd, 0);
             EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
             ::close(fd);
         },
         "refused: " + named + "is a socket, not a lock file. Please remove it."},
        {"unreadable file",
         [&] {
             write("1\n");
             ::chmod(lockPath.c_str(), 0);
         },
         "refused: " + named + "cannot be read by this user (Permission denied). Please remove it.",
         30000,
         {},
         ::geteuid() == 0},
        {"empty, two days old",
         [&] {
             write("");
             std::filesystem::last_write_time(lockPath, std::filesystem::file_time_type::clock::now() -
                                                            std::chrono::hours(48));
         },
         "held"},
        {"empty, just made", [&] { write(""); }, "held"},
        {"text that is no lock", [&] { write("hello\nworld\n"); }, "held"},
        {"a process id cut short", [&] { write("12"); }, "held"},
        {"larger than a lock can be",
         [&] {
             write("");
             ASSERT_EQ(::truncate(lockPath.c_str(), 100 * 1024 * 1024), 0);
         },
         "held"},
        {"rewritten with new garbage every 100 ms", [&] { write("garbage\n"); }, "held", 30000,
         [&](const std::atomic<bool>& stop) {
             // As a synced home folder might, for longer than the taker is given: a taker that gave
             // every change a new grace would still be waiting when it is ended.
             for (int i = 0; i < 250 && !stop; ++i) {
                 write("garbage " + std::to_string(i * 7919 % 1000) + "\n");
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
             }
         }},
        {"a process that is gone",
         [&] { write(std::to_string(TestSupport::goneProcess()) + "\nprogram\n" + host + "\n"); }, "held"},
        {"a process on another computer",
         [&] { write("4242\nkelvora-kdm-vozururar\nfar\xe2\x80\xaehost\n"); },
         "refused: " + named +
             "names a process on another computer (\"far\\u202ehost\"), which this computer cannot check. If "
             "no "
             "program there uses it any more, please remove it."},
        {"a computer of this name with another machine id",
         [&] { write("4242\nkelvora-kdm-vozururar\n" + host + "\nnot-this-machine\n"); },
         QSysInfo::machineUniqueId().isEmpty()
             ? std::string("held")
             : "refused: " + named + "names a process on a computer of the same name (\"" + host +
                   "\") with another machine id, which this computer cannot check. If no program there uses "
                   "it "
                   "any more, please remove it."},
        {"a live holder",
         [&] {
             live = std::make_unique<QLockFile>(QString::fromStdString(lockPath));
             ASSERT_TRUE(live->tryLock(0));
         },
         "timed out: " + named + "names process " + std::to_string(::getpid()) + " (\"" +
             QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString() +
             "\") of this computer",
         1000},
        // With no time to wait, a file of another computer that is still in its grace ends the wait as
        // one of this computer does: the limit holds whatever the file names.
        {"a process on another computer, with no time to wait",
         [&] {
             write("4242\nkelvora-kdm-vozururar\nfar-host\n");
             age(lockPath, std::chrono::hours(1));
         },
         "timed out: " + named +
             "names a process on another computer (\"far-host\"), which this computer cannot check",
         0},
        {".rmlock that is a FIFO, beside a stale lock",
         [&] { staleBeside([&] { ASSERT_EQ(::mkfifo(removalPath.c_str(), 0600), 0); }); },
         "refused: " + removalNamed + "is a FIFO (named pipe), not a lock file. Please remove it."},
        {".rmlock that is empty, beside a stale lock",
         [&] { staleBeside([&] { TestSupport::writeFile(removalPath, ""); }); }, "held"},
        {".rmlock of a process on another computer, beside a stale lock",
         [&] {
             staleBeside(
                 [&] { TestSupport::writeFile(removalPath, "4242\nkelvora-kdm-vozururar\nfar-host\n"); });
         },
         "refused: " + removalNamed +
             "names a process on another computer (\"far-host\"), which this computer cannot check. If no "
             "program "
             "there uses it any more, please remove it."},
        {".rmlock of a process that is gone, beside a stale lock",
         [&] {
             staleBeside([&] {
                 TestSupport::writeFile(removalPath, std::to_string(TestSupport::goneProcess()) +
                                                         "\nprogram\n" + host + "\n");
             });
         },
         "held"},
        {".rmlock of a live holder, beside a stale lock", [&] { staleBeside(liveRemoval); },
         "timed out: " + removalNamed + "names process " + std::to_string(::getpid()) + " (\"" + thisProgram +
             "\") of this computer",
         1000},
        // Qt removes the lock of a process that is gone under the same file, and would wait on it.
        {".rmlock that is empty, beside the lock of a process that is gone",
         [&] { goneBeside([&] { TestSupport::writeFile(removalPath, ""); }); }, "held"},
        // Qt opens it before it would remove such a lock: one that is no lock is refused before that.
        {".rmlock that is a FIFO, beside the lock of a process that is gone",
         [&] { goneBeside([&] { ASSERT_EQ(::mkfifo(removalPath.c_str(), 0600), 0); }); },
         "refused: " + removalNamed + "is a FIFO (named pipe), not a lock file. Please remove it."},
        {".rmlock that is a link to /dev/zero, beside the lock of a process that is gone",
         [&] { goneBeside([&] { std::filesystem::create_symlink("/dev/zero", removalPath); }); },
         "refused: " + removalNamed + "is a symbolic link, not a lock file. Please remove it."},
        {".rmlock that is a FIFO, beside a lock whose process id is now another program's",
         [&] {
             write(std::to_string(::getpid()) + "\nanother-program\n" + host + "\n");
             ASSERT_EQ(::mkfifo(removalPath.c_str(), 0600), 0);
         },
         "refused: " + removalNamed + "is a FIFO (named pipe), not a lock file. Please remove it."},
        {".rmlock larger than a lock can be, beside the lock of a process that is gone",
         [&] {
             goneBeside([&] {
                 TestSupport::writeFile(removalPath, "");
                 ASSERT_EQ(::truncate(removalPath.c_str(), 100 * 1024 * 1024), 0);
             });
         },
         "held"},
        {".rmlock of a live holder, beside the lock of a process that is gone",
         [&] { goneBeside(liveRemoval); },
         "timed out: " + removalNamed + "names process " + std::to_string(::getpid()) + " (\"" + thisProgram +
             "\") of this computer",
         1000},
        // A process id that now runs another program holds nothing, with or without a ".rmlock" beside
        // its lock: both are taken at the first try.
        {"a lock whose process id is now another program's",
         [&] { write(std::to_string(::getpid()) + "\nanother-program\n" + host + "\n"); }, "held", 0},
        {"a lock and its .rmlock whose process id is now another program's",
         [&] {
             write(std::to_string(::getpid()) + "\nanother-program\n" + host + "\n");
             TestSupport::writeFile(removalPath,
                                    std::to_string(::getpid()) + "\nanother-program\n" + host + "\n");
         },
         "held", 0},
        // Only the lock and its ".rmlock" are ever opened: what stands further down the chain that Qt's
        // own stale-lock removal would walk is neither opened nor waited on, and stays as it was.
        {"a FIFO .rmlock.rmlock beside a lock and .rmlock of processes that are gone",
         [&] { goneChain(2, [&](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }); },
         "held",
         0,
         {},
         false,
         [&] { expectKind(removalPath + ".rmlock", S_IFIFO); }},
        {"a .rmlock.rmlock that links to /dev/zero beside a lock and .rmlock of processes that are gone",
         [&] {
             goneChain(2,
                       [&](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); });
         },
         "held",
         0,
         {},
         false,
         [&] { expectKind(removalPath + ".rmlock", S_IFLNK); }},
        {"a .rmlock.rmlock larger than a lock can be beside a lock and .rmlock of processes that are gone",
         [&] {
             goneChain(2, [&](const std::string& path) {
                 TestSupport::writeFile(path, "");
                 ASSERT_EQ(::truncate(path.c_str(), 1024 * 1024 * 1024), 0);
             });
         },
         "held",
         0,
         {},
         false,
         [&] { expectKind(removalPath + ".rmlock", S_IFREG); }},
        {"a FIFO .rmlock.rmlock.rmlock beside three lock files of processes that are gone",
         [&] { goneChain(3, [&](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }); },
         "held",
         0,
         {},
         false,
         [&] { expectKind(removalPath + ".rmlock.rmlock", S_IFIFO); }},
        // The holder's text stays longer than the taker sleeps between its tries, so that every try
        // made in time sees it; a machine so busy that the file went without it for the grace may
        // have let the taker take it, as it should.
        {"changing between no lock and a live holder's all the while", [&] { write("garbage\n"); },
         "timed out", 3000,
         [&](const std::atomic<bool>& stop) {
             for (int i = 0; i < 200 && !stop; ++i) {
                 const bool holder = i % 2;
                 if (!holder && !withoutHolderSince)
                     withoutHolderSince = Clock::now();
                 write(holder ? ownLockText() : "garbage\n");
                 if (holder && withoutHolderSince) {
                     longestWithoutHolder =
                         std::max(longestWithoutHolder, Clock::now() - *withoutHolderSince);
                     withoutHolderSince.reset();
                 }
                 std::this_thread::sleep_for(std::chrono::milliseconds(holder ? 400 : 100));
             }
         }},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        withoutHolderSince.reset();
        longestWithoutHolder = {};
        shape.make();
        struct stat before {};
        ASSERT_EQ(::lstat(lockPath.c_str(), &before), 0);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (shape.otherUser)
            environment.insert("SETTINGS_WRITER_UID", "65534");
        meanwhile.start(shape.meanwhile);
        // Only a hang is caught: the grace is seconds, every wait's limit far longer than that.
        const TestSupport::CommandResult taken = TestSupport::runCommand(
            SETTINGS_FILE_WRITER, {QString::fromStdString(lockPath), "--take", QString::number(shape.waitMs)},
            {}, 20000, &environment);
        const Clock::time_point ended = Clock::now();
        meanwhile.finish();
        if (withoutHolderSince)
            longestWithoutHolder = std::max(longestWithoutHolder, ended - *withoutHolderSince);
        ASSERT_EQ(taken.exitCode, 0) << "the taker hung or failed: " << taken.err;
        const std::size_t lineEnd = taken.out.find('\n'), space = taken.out.rfind(' ', lineEnd);
        ASSERT_NE(lineEnd, std::string::npos) << taken.out;
        const std::string state = taken.out.substr(0, space);
        const std::string refusal = taken.out.substr(lineEnd + 1, taken.out.size() - lineEnd - 2);
        EXPECT_LT(std::stoll(taken.out.substr(space + 1, lineEnd - space - 1)), 1024 * 1024)
            << "the lock file was read past a lock's size";
        if (shape.expected == "timed out" && state == "held" &&
            longestWithoutHolder >= ZORLockTaker::s_grace / 2) {
            // Taken after the file went without a live holder's text for about the grace.
        } else if (shape.expected == "held" || shape.expected == "timed out") {
            EXPECT_EQ(state, shape.expected)
                << refusal << "; the file went without a live holder's text for at most "
                << std::chrono::duration_cast<std::chrono::milliseconds>(longestWithoutHolder).count()
                << " ms";
        } else {
            EXPECT_EQ(state + ": " + refusal, shape.expected);
        }
        if (shape.after)
            shape.after();
        if (state == "refused") {
            struct stat after {};
            ASSERT_EQ(::lstat(lockPath.c_str(), &after), 0) << "a refused lock file was removed";
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_size, before.st_size);
        }
        live.reset();
        std::error_code ignored;
        std::filesystem::remove_all(lockPath, ignored);
        for (std::string path = removalPath; path.size() <= removalPath.size() + 21; path += ".rmlock")
            std::filesystem::remove_all(path, ignored);
    }
}

// A lock file that names no holder this computer can check and is older than the grace its maker needs
// is taken at the first try, and so is one beside an equally old ".rmlock"; one just made is not.
TEST(ZORLockTakerTest, AnUncheckableLockOlderThanTheGraceIsTakenAtTheFirstTry) {
    TestSupport::TempDir dir;
    const std::string lockPath = dir.file("settings.ini.lock");
    const std::string removalPath = lockPath + ".rmlock";
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> removal;
        bool old;
    };
    const Case cases[] = {
        {"empty", "", std::nullopt, true},
        {"no lock", "hello\nworld\n", std::nullopt, true},
        {"empty, beside an empty .rmlock", "", "", true},
        {"empty, just made", "", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [path, text] :
             {std::pair(lockPath, std::optional(c.text)), std::pair(removalPath, c.removal)}) {
            if (!text)
                continue;
            TestSupport::writeFile(path, *text);
            if (c.old)
                std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                           std::chrono::hours(48));
        }
        QLockFile lock(QString::fromStdString(lockPath));
        lock.setStaleLockTime(0);
        ZORLockTaker taker(lock);
        const std::optional<LockOutcome> outcome = taker.attempt();
        if (c.old) {
            ASSERT_TRUE(outcome.has_value()) << "waited: " << taker.holderText();
            EXPECT_EQ(outcome->state, LockWait::Held) << outcome->refusal;
            EXPECT_FALSE(std::filesystem::exists(removalPath));
        } else {
            EXPECT_FALSE(outcome.has_value());
            EXPECT_EQ(taker.holderText(), "the lock file \"" + lockPath + "\" is empty");
        }
        lock.unlock();
        std::filesystem::remove(lockPath);
    }
}

// A live holder is waited for asleep: the waiting thread's CPU time stays a small part of the time it
// waits, and the lock is taken once the holder lets go.
TEST(ZORLockTakerTest, AWaitForALiveHolderSleeps) {
    TestSupport::TempDir dir;
    const QString lockPath = QString::fromStdString(dir.file("Certificates.lock"));
    QLockFile holder(lockPath);
    ASSERT_TRUE(holder.tryLock(0));
    LockOutcome outcome{LockWait::Canceled, {}};
    qint64 cpu = 0;
    int firstWaits = 0;
    std::thread waiter([&] {
        QLockFile lock(lockPath);
        lock.setStaleLockTime(0);
        const qint64 start = TestSupport::threadCpuNanoseconds();
        outcome = ZORLockTaker(lock).wait(-1, [&] { ++firstWaits; });
        cpu = TestSupport::threadCpuNanoseconds() - start;
    });
    const auto held = std::chrono::milliseconds(2000);
    std::this_thread::sleep_for(held);
    holder.unlock();
    waiter.join();
    EXPECT_EQ(outcome.state, LockWait::Held);
    EXPECT_EQ(firstWaits, 1);
    EXPECT_LT(cpu, std::chrono::nanoseconds(held).count() / 10) << "the wait took CPU";
}

// Many takers released at the same instant against a lock and its ".rmlock" that gone processes left,
// each pausing before every native lock as on a slow machine: the stale files are removed, but no
// taker ever removes a lock file that another has made (or Qt finds its own gone), and one at a time
// holds the lock. So too while another program keeps the folder's native lock for good, under which
// the takers remove stale files while it is free, and which they go on without after the grace.
TEST(ZORLockTakerTest, TakersReleasedTogetherNeverRemoveEachOthersLockFiles) {
    TestSupport::TempDir dir(TestSupport::TempDir::Kind::Memory);
    const std::string lockPath = dir.file("settings.ini.lock");
    const std::string marker = dir.file("held");
    std::optional<int> folder;
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + (folder ? ", the folder locked" : ""));
        if (round == 8) {
            folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_EQ(::flock(*folder, LOCK_EX | LOCK_NB), 0);
        }
        TestSupport::writeFile(lockPath, goneLockText());
        TestSupport::writeFile(lockPath + ".rmlock", goneLockText());
        Takers takers(12, {QString::fromStdString(lockPath), "60000", QString::fromStdString(marker)},
                      "random");
        for (std::size_t i = 0; i < takers.size(); ++i)
            EXPECT_EQ(Takers::rest(takers[i]), "held\n") << "taker " << i;
        EXPECT_FALSE(std::filesystem::exists(lockPath));
        EXPECT_FALSE(std::filesystem::exists(lockPath + ".rmlock"));
        if (HasFailure())
            break;
    }
    if (folder)
        ::close(*folder);
}

// Only the very file judged stale is removed: one put in its place meanwhile, which names a live
// process here but has no native lock on it (as a lock copied in by a synced folder), is not, and
// is waited for as a live holder's.
TEST(ZORLockTakerTest, ALockFileReplacedAfterItWasJudgedIsNotRemoved) {
    TestSupport::TempDir dir;
    const std::string lockPath = dir.file("Certificates.lock");
    TestSupport::writeFile(lockPath, goneLockText());
    Takers taker(1, {QString::fromStdString(lockPath), "500"}, "once");
    ASSERT_EQ(Takers::nextLine(taker[0]), "paused") << Takers::rest(taker[0]);
    const std::string replacement = dir.file("replacement");
    TestSupport::writeFile(replacement, ownLockText());
    ASSERT_EQ(::rename(replacement.c_str(), lockPath.c_str()), 0);
    struct stat replaced {};
    ASSERT_EQ(::lstat(lockPath.c_str(), &replaced), 0);
    taker[0].write("on\n");
    EXPECT_EQ(Takers::rest(taker[0]),
              "timed out\nthe lock file \"" + lockPath + "\" names process " + std::to_string(::getpid()) +
                  " (\"" + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString() +
                  "\") of this computer\n");
    struct stat after {};
    ASSERT_EQ(::lstat(lockPath.c_str(), &after), 0) << "the replacement was removed";
    EXPECT_EQ(after.st_ino, replaced.st_ino);
}

// A lock whose process seems gone, as a live holder's in a container that shares the home folder
// does, is held while Qt's native lock on it is: it is waited for and stays, and taken once let go.
TEST(ZORLockTakerTest, ALockWhoseNativeLockIsHeldIsWaitedFor) {
    TestSupport::TempDir dir;
    const std::string lockPath = dir.file("settings.ini.lock");
    TestSupport::writeFile(lockPath, goneLockText());
    const int holder = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    QLockFile lock(QString::fromStdString(lockPath));
    lock.setStaleLockTime(0);
    ZORLockTaker taker(lock);
    EXPECT_FALSE(taker.attempt().has_value());
    EXPECT_TRUE(std::filesystem::exists(lockPath));
    ::close(holder);
    const std::optional<LockOutcome> outcome = taker.attempt();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->state, LockWait::Held) << outcome->refusal;
}
