// Another process that writes the same settings file as a test.
//   settings_file_writer <file> <key prefix> <count> [qt]
// sets "<prefix><i>" to "value <i>" for i from 0, one write each, through ZORSettingsFile, or with
// "qt" through a plain QSettings store as other Qt programs write it, and prints "written <key>" or
// "failed <key>: <why>" for every write.
//   settings_file_writer <file> --lock-and-die
// takes the file's lock as the store does and ends without giving it back.
//   settings_file_writer <lock file> --hold
// takes the lock, prints "locked", and gives it back once its standard input ends.
//   settings_file_writer <lock file> --take <wait ms>
// asks for the lock as the program's lock taker does and prints how it ended: "held", "refused",
// "cannot make" or "timed out", the bytes this process read meanwhile, and the refusal on a line of
// its own.
// SETTINGS_LOCK_WAIT_MS sets how long a write waits for another writer's lock; SETTINGS_WRITER_UID
// makes the writer run as that user (and group), so that a test run as root can see a file it
// cannot read. With SETTINGS_WRITER_PAUSE_AFTER_READ set, the store's first look at the file by its
// name prints "read" and waits for a line on standard input.
#include "foundation/ZORLockTaker.h"
#include "foundation/ZORSettingsFile.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QSettings>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<const char*> s_pauseAt{nullptr};

} // namespace

// Qt's store reads the file and only then looks up its size and time by name, without the lock:
// stopping it at that look lets a test put another writer's change exactly between the two. Stands in
// for the C library's statx, which Qt calls for every look at a file.
extern "C" int statx(int dirfd, const char* __restrict path, int flags, unsigned int mask,
                     struct statx* __restrict buffer) {
    const char* pauseAt = s_pauseAt.load();
    if (pauseAt && dirfd == AT_FDCWD && std::strcmp(path, pauseAt) == 0 && s_pauseAt.exchange(nullptr)) {
        std::cout << "read" << std::endl;
        std::string line;
        std::getline(std::cin, line);
    }
    return static_cast<int>(::syscall(SYS_statx, dirfd, path, flags, mask, buffer));
}

int main(int argc, char** argv) {
    if (const char* uid = std::getenv("SETTINGS_WRITER_UID")) {
        const auto id = static_cast<uid_t>(std::atoi(uid));
        if (::setgid(id) != 0 || ::setuid(id) != 0) {
            std::cerr << "cannot become user " << uid << "\n";
            return 3;
        }
    }
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::string(argv[2]) == "--lock-and-die") {
        QLockFile lock(QString::fromLocal8Bit(argv[1]) + QStringLiteral(".lock"));
        if (!lock.tryLock(0))
            return 4;
        std::cout << "locked" << std::endl;
        std::_Exit(0);
    }
    if (argc == 3 && std::string(argv[2]) == "--hold") {
        QLockFile lock(QString::fromLocal8Bit(argv[1]));
        if (!lock.tryLock(0))
            return 4;
        std::cout << "locked" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        return 0;
    }
    if (argc == 4 && std::string(argv[2]) == "--take") {
        const auto bytesRead = [] {
            std::ifstream io("/proc/self/io");
            std::string key;
            long long value = 0;
            while (io >> key >> value)
                if (key == "rchar:")
                    return value;
            return 0LL;
        };
        QLockFile lock(QString::fromLocal8Bit(argv[1]));
        lock.setStaleLockTime(0);
        const long long before = bytesRead();
        const Hux::Tools::LockOutcome outcome = Hux::Tools::ZORLockTaker(lock).wait(std::atoll(argv[3]));
        const char* states[] = {"held", "refused", "cannot make", "timed out", "canceled"};
        std::cout << states[static_cast<int>(outcome.state)] << " " << bytesRead() - before << "\n"
                  << outcome.refusal << std::endl;
        return 0;
    }
    if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "qt")) {
        std::cerr << "usage: settings_file_writer <file> <key prefix> <count> [qt]\n";
        return 2;
    }
    if (const char* wait = std::getenv("SETTINGS_LOCK_WAIT_MS"))
        Hux::Tools::ZORSettingsFile::setLockWait(std::chrono::milliseconds(std::atoll(wait)));
    if (std::getenv("SETTINGS_WRITER_PAUSE_AFTER_READ"))
        s_pauseAt = argv[1];
    const bool plainQt = argc == 5;
    QSettings settings(QString::fromLocal8Bit(argv[1]), QSettings::IniFormat);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        const QString key = prefix + QString::number(i);
        const QString value = QStringLiteral("value %1").arg(i);
        Hux::ZORRetVal written(0, "True.");
        if (plainQt) {
            settings.setValue(key, value);
            settings.sync();
            if (settings.status() != QSettings::NoError)
                written = Hux::ZORRetVal(-1, "status " + std::to_string(settings.status()));
        } else {
            written = Hux::Tools::ZORSettingsFile::setValue(settings, key, value);
        }
        if (written.isOk())
            std::cout << "written " << key.toStdString() << std::endl;
        else
            std::cout << "failed " << key.toStdString() << ": " << written.getMessage() << std::endl;
    }
    return 0;
}
