#include "foundation/ZORLockTaker.h"

#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Hux::Tools::LockOutcome;
using Hux::Tools::LockWait;
using Hux::Tools::ZORLockTaker;

namespace {

// Bytes this process has read through read() and its kin so far.
long long bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

void setAge(const std::string& path, std::chrono::seconds age) {
    timeval times[2];
    ::gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= static_cast<time_t>(age.count());
    times[1] = times[0];
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// A process id that no process has: a child that has ended and been reaped.
pid_t goneProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace

// A lock file that names no process this computer can check is no live holder: it is taken as stale
// once it has stood for the grace its maker needs, or refused at once when it names another computer,
// and never read past the size of a lock. A lock of a process that is gone is taken at once.
TEST(ZORLockTakerTest, ALockWhoseHolderCannotBeKnownIsTakenOrNamedWithinSeconds) {
    TestSupport::TempDir dir;
    const std::string lockPath = dir.file("settings.ini.lock");
    const std::string host = QSysInfo::machineHostName().toStdString();
    const std::string named = "the lock file \"" + lockPath + "\" ";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string refusal; // empty: taken
    };
    const std::vector<Case> cases = {
        {"empty, two days old",
         [&] {
             TestSupport::writeFile(lockPath, "");
             setAge(lockPath, std::chrono::hours(48));
         }},
        {"empty, just made", [&] { TestSupport::writeFile(lockPath, ""); }},
        {"text that is no lock", [&] { TestSupport::writeFile(lockPath, "hello\nworld\n"); }},
        {"a process id cut short", [&] { TestSupport::writeFile(lockPath, "12"); }},
        {"larger than a lock can be",
         [&] {
             TestSupport::writeFile(lockPath, "");
             ASSERT_EQ(::truncate(lockPath.c_str(), 100 * 1024 * 1024), 0);
         }},
        {"a process that is gone",
         [&] {
             TestSupport::writeFile(lockPath, std::to_string(goneProcess()) + "\nprogram\n" + host + "\n");
         }},
        {"a process on another computer",
         [&] { TestSupport::writeFile(lockPath, "4242\nkelvora-kdm-vozururar\nfar\xe2\x80\xaehost\n"); },
         named + "names a process on another computer (\"far\\u202ehost\"), which this computer cannot "
                 "check. If no program there uses it any more, please remove it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        struct stat before {};
        ASSERT_EQ(::lstat(lockPath.c_str(), &before), 0);
        QLockFile lock(QString::fromStdString(lockPath));
        const long long readBefore = bytesRead();
        QElapsedTimer timer;
        timer.start();
        const LockOutcome outcome = ZORLockTaker(lock).wait(30000);
        // Only a hang is caught: the grace is seconds, the wait's limit is far longer.
        EXPECT_LT(timer.elapsed(), 15000);
        EXPECT_LT(bytesRead() - readBefore, 1024 * 1024) << "the lock file was read past a lock's size";
        if (c.refusal.empty()) {
            EXPECT_EQ(outcome.state, LockWait::Held) << outcome.refusal;
            EXPECT_TRUE(lock.isLocked());
        } else {
            EXPECT_EQ(outcome.state, LockWait::Refused);
            EXPECT_EQ(outcome.refusal, c.refusal);
            struct stat after {};
            ASSERT_EQ(::lstat(lockPath.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_size, before.st_size);
        }
        lock.unlock();
        std::remove(lockPath.c_str());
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
