// The stop signals of the command line in a child process: outside a run they end it at once, without
// the temporary file it was writing, and the report still ends with the abort line and a count line
// where its output takes them. Standard output and standard error as the program writes them, also in a
// child process.
#include "app/KDMVozururarProcess.h"
#include "app/KDMVozururarStandardOutput.h"
#include "app/KDMVozururarStopDeadline.h"
#include "foundation/ZORFile.h"
#include "tests/support/TestSupport.h"

#include <QDebug>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Hux::KDMVozururar;

namespace {

// Shrinks the pipe to one page and fills it, as a reader that takes nothing leaves it; how many bytes.
std::size_t fillPipe(int writeEnd) {
    ::fcntl(writeEnd, F_SETPIPE_SZ, 4096);
    ::fcntl(writeEnd, F_SETFL, O_NONBLOCK);
    std::size_t filler = 0;
    for (const char byte = '.'; ::write(writeEnd, &byte, 1) == 1;)
        ++filler;
    ::fcntl(writeEnd, F_SETFL, 0);
    return filler;
}

// Everything until the last writer has closed it.
std::string readAll(int reading) {
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = ::read(reading, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(got));
    return text;
}

} // namespace

TEST(KDMVozururarProcess, StopSignalOutsideARunEndsAtOnceWithoutTheTemporaryFileInProgress) {
    const TestSupport::TempDir dir;
    const std::string held = dir.file("target.kdm.xml.tmp-Ab12Cd");
    const std::string released = dir.file("earlier.kdm.xml.tmp-Ef34Gh");
    const std::string other = dir.file("notes.txt.tmp-Ab12Cd");
    for (const std::string& file : {held, released, other})
        TestSupport::writeFile(file, "<half");
    // Before any run: nothing is planned yet.
    const std::string reportEnd = "\nAborted by user.\n0/0 KDM(s) successfully generated.\n\n";
    enum class Output { Read, Full, Closed };
    const struct {
        const char* name;
        Output output;
    } outputs[] = {{"a pipe that is read", Output::Read},
                   {"a full pipe that nobody reads", Output::Full},
                   {"a pipe whose reader is gone", Output::Closed}};
    for (const auto& o : outputs) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(o.name) + ", signal " + std::to_string(signal));
            TestSupport::writeFile(held, "<half");
            int pipe[2];
            ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
            if (o.output == Output::Full)
                fillPipe(pipe[1]);
            if (o.output == Output::Closed)
                ::close(pipe[0]);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::dup2(pipe[1], STDOUT_FILENO);
                KDMVozururarProcess::installStopSignals();
                { const Hux::Tools::ZORFile::TemporaryNameHeld done(released); }
                const Hux::Tools::ZORFile::TemporaryNameHeld writing(held);
                ::raise(signal);
                ::_exit(0);
            }
            ::close(pipe[1]);
            const int status = TestSupport::statusWithin(pid, 30000);
            std::string out;
            if (o.output == Output::Read) {
                char buffer[256];
                for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
                    out.append(buffer, static_cast<std::size_t>(got));
            }
            if (o.output != Output::Closed)
                ::close(pipe[0]);
            ASSERT_NE(status, -1) << "the stop signal did not end the process";
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), 2);
            if (o.output == Output::Read)
                EXPECT_EQ(out, reportEnd);
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(held)));
            EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(released)));
            EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(other)));
        }
    }
}

// Standard output is a full pipe, and the main thread, which installed the report's writer, waits to
// write a block of it. Another thread then writes a line to standard error, which flushes std::cout
// first: that thread goes on at once, and once the pipe is drained the block is there exactly once.
TEST(KDMVozururarProcess, AnotherThreadsLineOnStandardErrorLeavesTheReportToItsWriter) {
    int out[2], returned[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(returned, O_CLOEXEC), 0);
    const std::size_t filler = fillPipe(out[1]);
    const std::string block = "NOTE: one KDM's block\nERROR: and its failure\n";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        KDMVozururarProcess::installStopSignals();
        int go[2];
        if (::pipe(go) != 0)
            ::_exit(3);
        std::thread other([&] {
            char byte;
            if (::read(go[0], &byte, 1) != 1)
                ::_exit(4);
            std::cerr << "a failure said by another thread" << std::endl;
            if (::write(returned[1], "r", 1) != 1)
                ::_exit(5);
        });
        std::cout << block;
        if (::write(go[1], "g", 1) != 1)
            ::_exit(6);
        std::cout.flush();
        other.join();
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(returned[1]);
    // Only a hang is caught: the other thread has nothing to wait for.
    pollfd answer{returned[0], POLLIN, 0};
    const bool wentOn = ::poll(&answer, 1, 20000) == 1;
    EXPECT_TRUE(wentOn) << "the line on standard error waited for the report's output";
    const std::string report = readAll(out[0]);
    ::close(out[0]);
    ::close(returned[0]);
    const int status = TestSupport::statusWithin(pid, 30000);
    ASSERT_NE(status, -1) << "the writer did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(report.substr(0, filler), std::string(filler, '.'));
    EXPECT_EQ(report.substr(filler), block);
}

// Standard output and standard error are one full pipe that nobody reads (2>&1) when a stop signal comes.
// The worker's line on standard error and the text before the report's end give up after the first half
// of the second; the report's end, which follows the worker, keeps the rest of the second and no more.
TEST(KDMVozururarProcess, ReportsEndKeepsTheRestOfTheStopsSecondWhateverStandardErrorDid) {
    int out[2], times[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(times, O_CLOEXEC), 0);
    fillPipe(out[1]);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        KDMVozururarProcess::installStopSignals();
        KDMVozururarStopDeadline::signalled();
        using Clock = std::chrono::steady_clock;
        const Clock::time_point stop = Clock::now();
        const auto since = [stop] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stop).count();
        };
        long long ended[2] = {0, 0};
        std::thread worker([&] {
            std::cerr << "ERROR: the failure of the KDM in progress" << std::endl;
            ended[0] = since();
        });
        std::cout << "NOTE: the text before the report's end" << std::flush;
        worker.join();
        KDMVozururarStandardOutput::beginReportEnd();
        std::cout << "Aborted by user.\n1/2 KDM(s) successfully generated.\n" << std::flush;
        ended[1] = since();
        ::_exit(::write(times[1], ended, sizeof ended) == sizeof ended ? 0 : 3);
    }
    ::close(out[1]);
    ::close(times[1]);
    const int status = TestSupport::statusWithin(pid, 30000);
    long long ended[2] = {-1, -1};
    const ssize_t got = ::read(times[0], ended, sizeof ended);
    ::close(times[0]);
    ::close(out[0]);
    ASSERT_NE(status, -1) << "the writers did not end";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof ended));
    // Milliseconds after the signal. A wait never ends before its deadline; the upper bounds leave room for
    // a busy machine's late wake-ups, though not for a whole half second more.
    EXPECT_GE(ended[0], 450) << "standard error gave up before its half of the second";
    EXPECT_LT(ended[0], 900) << "standard error took the report's half of the second";
    EXPECT_GE(ended[1], 950) << "the report's end gave up before the second's end";
    EXPECT_LT(ended[1], 1400) << "the report's end went half a second past the second";
}

// Every way a stream writes (a block, a single character, a line end, a flush) from another thread
// leaves the report alone: only the thread that installed the writer puts text into it.
TEST(KDMVozururarProcess, AnotherThreadsTextNeverEntersTheReport) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        KDMVozururarProcess::installStopSignals();
        std::cout << "MAIN-BLOCK-1 ";
        std::thread other([] {
            std::cout << std::string(6000, 'o') << "OTHER-THREAD-TEXT";
            std::cout.put('x');
            std::cout << 'y' << std::endl;
        });
        other.join();
        std::cout << "MAIN-BLOCK-2" << std::flush;
        ::_exit(0);
    }
    ::close(out[1]);
    const std::string report = readAll(out[0]);
    ::close(out[0]);
    const int status = TestSupport::statusWithin(pid, 30000);
    ASSERT_NE(status, -1) << "the writer did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(report, "MAIN-BLOCK-1 MAIN-BLOCK-2");
}

// Standard error is a full pipe. A line written during a run that the window's Stop! ended waits no longer
// than the stop's second and is left out; once the run has ended, a later run's line waits for the reader
// again and comes whole.
TEST(KDMVozururarProcess, TheStopOfARunBoundsStandardErrorUntilTheRunHasEnded) {
    int errors[2], drain[2];
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(drain, O_CLOEXEC), 0);
    const std::size_t filler = fillPipe(errors[1]);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(errors[1], STDERR_FILENO);
        KDMVozururarProcess::installStandardError();
        std::atomic<bool> stoppedLineDone{false}, laterLineDone{false};
        std::thread stoppedRun([&] {
            std::cerr << "a failure of the stopped run" << std::endl;
            stoppedLineDone = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (stoppedLineDone)
            ::_exit(3);
        KDMVozururarStopDeadline::runStopped();
        // Only a hang is caught: the line is left out about a second after the stop.
        for (int waited = 0; !stoppedLineDone && waited < 20000; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!stoppedLineDone)
            ::_exit(4);
        stoppedRun.join();
        KDMVozururarStopDeadline::forgetRunStop();
        std::thread laterRun([&] {
            std::cerr << "a failure of the next run" << std::endl;
            laterLineDone = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        if (laterLineDone)
            ::_exit(5);
        if (::write(drain[1], "d", 1) != 1)
            ::_exit(6);
        laterRun.join();
        ::_exit(0);
    }
    ::close(errors[1]);
    ::close(drain[1]);
    pollfd asked{drain[0], POLLIN, 0};
    ::poll(&asked, 1, 60000);
    const std::string said = readAll(errors[0]);
    ::close(errors[0]);
    ::close(drain[0]);
    const int status = TestSupport::statusWithin(pid, 30000);
    ASSERT_NE(status, -1) << "the writer did not end";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // 3: the stopped run's line did not wait; 4: it waited past the stop; 5: the next run's did not wait.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(said.substr(0, filler), std::string(filler, '.'));
    EXPECT_EQ(said.substr(filler), "a failure of the next run\n");
}

// Qt's warning that a lock file got no native lock, as on a file system without such locks, is left out of
// standard error; its other messages, the same warning for another reason among them, come through.
TEST(KDMVozururarProcess, QtsWarningOfAFileSystemWithoutLocksIsLeftOut) {
    int errors[2];
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(errors[1], STDERR_FILENO);
        KDMVozururarProcess::installStandardError();
        // As Qt's lock file says it.
        qWarning() << "setNativeLocks failed:" << qt_error_string(ENOLCK);
        qWarning() << "setNativeLocks failed:" << qt_error_string(EAGAIN);
        qWarning("QLockFile: Could not remove our own lock file %s.", "settings.ini.lock");
        qCritical() << "setNativeLocks failed:" << qt_error_string(ENOLCK);
        ::_exit(0);
    }
    ::close(errors[1]);
    const std::string said = readAll(errors[0]);
    ::close(errors[0]);
    const int status = TestSupport::statusWithin(pid, 30000);
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string noLocks = "setNativeLocks failed: \"" + qt_error_string(ENOLCK).toStdString() + "\"\n";
    EXPECT_EQ(said, "setNativeLocks failed: \"" + qt_error_string(EAGAIN).toStdString() +
                        "\"\nQLockFile: Could not remove our own lock file settings.ini.lock.\n" + noLocks);
}
