// A taker of one lock in a process of its own, run by the lock taker's tests.
//   lock_taker <lock file> <wait ms> [<marker file>]
// prints "ready" and waits for a line on standard input, so that a test can release many takers at
// the same instant; then asks for the lock as the program does (ZORLockTaker::wait) and prints how it
// ended ("held", "refused", "cannot make", "timed out") and the refusal, if any, on a line of its own.
// While it holds the lock it keeps the marker file, made with O_EXCL: "held twice" when another
// holder has it already.
// Qt's warnings are printed as "qt: <text>", and every removal of a lock file that is this process's
// or a gone process's passes silently; one of a file that names a live process other than this one,
// or none, is printed as "removed another's lock file <path>".
// LOCK_TAKER_PAUSE=random pauses up to 5 ms before every native lock (flock) the process takes, as on
// a slow machine; LOCK_TAKER_PAUSE=once stops at the first one, prints "paused" and waits for a line.
#include "foundation/ZORLockTaker.h"

#include <QCoreApplication>
#include <QLockFile>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

enum class Pause { None, Random, Once };
Pause s_pause = Pause::None;

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether the lock file at `path` is one that a live process other than this one has made: it names
// such a process, or none yet (Qt writes its text only after it has made the file).
bool anotherLiveHolders(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[64] = {};
    const ssize_t size = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    const long pid = size > 0 ? std::strtol(text, nullptr, 10) : 0;
    if (pid <= 0)
        return true;
    return pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

} // namespace

// Both stand in for the C library's, for this program's own calls and Qt's alike.
extern "C" int flock(int fd, int operation) {
    if (s_pause == Pause::Random) {
        thread_local std::minstd_rand random(static_cast<unsigned>(::getpid()));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
    } else if (s_pause == Pause::Once) {
        s_pause = Pause::None;
        std::cout << "paused" << std::endl;
        std::string line;
        std::getline(std::cin, line);
    }
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

extern "C" int unlink(const char* path) {
    const std::string name = path;
    if ((endsWith(name, ".lock") || endsWith(name, ".rmlock")) && anotherLiveHolders(path))
        std::cout << "removed another's lock file " << name << std::endl;
    return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: lock_taker <lock file> <wait ms> [<marker file>]\n";
        return 2;
    }
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        std::cout << "qt: " << text.toStdString() << std::endl;
    });
    std::cout << "ready" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    if (const char* pause = std::getenv("LOCK_TAKER_PAUSE"))
        s_pause = std::strcmp(pause, "once") == 0 ? Pause::Once : Pause::Random;

    QLockFile lock(QString::fromLocal8Bit(argv[1]));
    lock.setStaleLockTime(0);
    const Hux::Tools::LockOutcome outcome = Hux::Tools::ZORLockTaker(lock).wait(std::atoll(argv[2]));
    if (outcome.state == Hux::Tools::LockWait::Held && argc == 4) {
        const int marker = ::open(argv[3], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (marker < 0) {
            std::cout << "held twice" << std::endl;
        } else {
            // Long enough for a second holder to meet it.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ::close(marker);
            ::unlink(argv[3]);
        }
    }
    const char* states[] = {"held", "refused", "cannot make", "timed out", "canceled"};
    std::cout << states[static_cast<int>(outcome.state)] << std::endl;
    if (!outcome.refusal.empty())
        std::cout << outcome.refusal << std::endl;
    return 0;
}
