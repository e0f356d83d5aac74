// The program as a subprocess where it meets the outside: stop signals wherever it waits, names that
// try to write report lines of their own, secrets in its argument vector and outputs that are no folder.
#include "tests/app/EndToEndFixture.h"

#include <QElapsedTimer>
#include <QLockFile>
#include <QScopeGuard>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace TestSupport::EndToEnd;

namespace {

// The signals of a /proc status mask ("SigCgt", "SigIgn") that the process has.
qulonglong signalMask(pid_t pid, const char* mask) {
    const QString status =
        QString::fromStdString(TestSupport::readFile("/proc/" + std::to_string(pid) + "/status"));
    const QRegularExpressionMatch found =
        QRegularExpression(QString("\\n%1:\\s*([0-9a-f]+)").arg(mask)).match(status);
    return found.hasMatch() ? found.captured(1).toULongLong(nullptr, 16) : 0;
}

bool hasSignal(qulonglong mask, int signal) {
    return (mask >> (signal - 1) & 1) != 0;
}

class KDMVozururarStopAndNames : public KDMVozururarEndToEnd {
protected:
    static std::string commandLineOf(pid_t pid) {
        return TestSupport::readFile("/proc/" + std::to_string(pid) + "/cmdline");
    }

    static int threadsOf(pid_t pid) {
        return static_cast<int>(QDir(QString::fromStdString("/proc/" + std::to_string(pid) + "/task"))
                                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                    .size());
    }

    // The program with the options, its standard output on `out` (closed when -1) and its standard error
    // on `errorOut` where given, else into the file `errors` (discarded when empty); -1 when it could not
    // be started.
    pid_t spawnWithOutput(std::vector<std::string> words, int out, const std::string& errors = {},
                          int errorOut = -1) const {
        words.insert(words.begin(), KDM_PROGRAM);
        const std::vector<char*> arguments = nullTerminated(words);
        std::vector<std::string> variables = environmentEntries();
        const std::vector<char*> envp = nullTerminated(variables);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (out < 0)
            posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        else
            posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
        if (errorOut >= 0)
            posix_spawn_file_actions_adddup2(&actions, errorOut, STDERR_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                             errors.empty() ? "/dev/null" : errors.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int spawned =
            ::posix_spawn(&pid, KDM_PROGRAM, &actions, nullptr, arguments.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return spawned == 0 ? pid : -1;
    }

    // SIGSTOP takes a moment to reach a thread that is running: waits (up to a minute) until every thread
    // of the process is stopped.
    static bool stopped(pid_t pid) {
        const QDir tasks(QString::fromStdString("/proc/" + std::to_string(pid) + "/task"));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            bool all = true;
            for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const std::string stat = TestSupport::readFile(tasks.filePath(task).toStdString() + "/stat");
                const std::size_t state = stat.rfind(')');
                all = all && state != std::string::npos && state + 2 < stat.size() &&
                      (stat[state + 2] == 'T' || stat[state + 2] == 't');
            }
            if (all)
                return true;
            QThread::msleep(1);
        }
        return false;
    }

    // Waits up to a minute, while the process runs, until `reached` holds.
    static bool waitUntil(pid_t pid, const std::function<bool()>& reached) {
        QElapsedTimer waited;
        waited.start();
        while (!reached() && waited.elapsed() < 60000 && ::kill(pid, 0) == 0)
            QThread::msleep(2);
        return reached();
    }
};

// Standard output is a pipe that nobody reads, full after a few dozen KDMs. Wherever the stop signal finds
// the run, the program ends with 2 within about a second, and no KDM is begun after the signal (the one in
// progress may still be finished); so too when the program was started with the stop signals blocked.
TEST_F(KDMVozururarStopAndNames, StopSignalEndsTheRunWhileNobodyReadsItsOutput) {
    const std::string input = digest(500);
    const struct {
        const char* name;
        // KDMs written before the signal; none: as soon as the stop signals are handled.
        int kdms;
        bool blockedAtTheStart = false;
    } moments[] = {{"as the stop signals are handled", 0},
                   {"at the first KDM", 1},
                   {"mid-run", 100},
                   {"mid-run, started with the stop signals blocked", 100, true}};
    int round = 0;
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.name);
        const std::string output = m_data->file("out-" + std::to_string(round++));
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        // The program starts with the mask of the thread that starts it.
        sigset_t stopSignals, kept;
        sigemptyset(&stopSignals);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&stopSignals, signal);
        ::pthread_sigmask(moment.blockedAtTheStart ? SIG_BLOCK : SIG_UNBLOCK, &stopSignals, &kept);
        const pid_t pid = spawnWithOutput({"-d", input, "-o", output, "-p", s_passPhrase}, out[1]);
        ::pthread_sigmask(SIG_SETMASK, &kept, nullptr);
        ::close(out[1]);
        ASSERT_GT(pid, 0);
        const bool reached = waitUntil(pid, [&] {
            const qulonglong handled = signalMask(pid, "SigCgt");
            return hasSignal(handled, SIGTERM) && hasSignal(handled, SIGINT) && hasSignal(handled, SIGHUP) &&
                   kdmFiles(output).size() >= moment.kdms;
        });
        // Held while the KDMs are counted, so that the count is the one the signal meets.
        ::kill(pid, SIGSTOP);
        const bool held = stopped(pid);
        const qsizetype before = kdmFiles(output).size();
        ::kill(pid, SIGTERM);
        QElapsedTimer sinceTheSignal;
        sinceTheSignal.start();
        ::kill(pid, SIGCONT);
        const int status = TestSupport::statusWithin(pid, 30000);
        const qint64 ended = sinceTheSignal.elapsed();
        ::close(out[0]);
        ASSERT_TRUE(reached && held);
        ASSERT_NE(status, -1) << "the stop signal did not end the process within 30 s";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 2);
        // About a second for what the output does not take, with room for a loaded machine, though not
        // for a second one.
        EXPECT_LT(ended, 1900) << "ms from the signal to the end";
        EXPECT_LE(kdmFiles(output).size(), before + 1) << before << " KDMs before the signal";
        EXPECT_TRUE(QDir(QString::fromStdString(output)).entryList({"*.tmp-*"}, QDir::Files).isEmpty());
    }
}

// Every KDM fails past the file-size limit and says so on standard error, a pipe that nobody reads until
// the program has ended: the worker is held there once it is full, and so is the report where it is the
// same pipe (2>&1). A stop signal still ends the run within the stop's bound: what standard
// error does not take in the first half of the second is left out, so that the report's end, which
// follows the worker, keeps the rest of it.
TEST_F(KDMVozururarStopAndNames, StopSignalEndsTheRunWhileNobodyReadsItsStandardError) {
    const std::string input = digest(200);
    int round = 0;
    for (const bool oneStream : {false, true}) {
        SCOPED_TRACE(oneStream ? "both streams in one pipe" : "standard error alone");
        const std::string output = m_data->file("out-" + std::to_string(round++));
        int errors[2];
        ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
        // One page would hold the report's first lines, before the run begins; a pipe of the usual size
        // holds KDM lines and failures when it is full.
        if (!oneStream)
            ::fcntl(errors[1], F_SETPIPE_SZ, 4096);
        const int out = oneStream ? errors[1] : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        pid_t pid = -1;
        {
            const TestSupport::FileSizeLimit limit(4096);
            pid = spawnWithOutput({"-d", input, "-i", serverDir() + "/Example Server 001.pem", "-o", output,
                                   "-p", s_passPhrase},
                                  out, {}, errors[1]);
        }
        ::close(errors[1]);
        if (!oneStream)
            ::close(out);
        ASSERT_GT(pid, 0);
        // Full: failures in it, and no more taken for a few hundred milliseconds (poll sees no room in a
        // pipe whose one page holds anything).
        int queued = 0;
        int unchanged = 0;
        const bool full = waitUntil(pid, [&] {
            int now = 0;
            ::ioctl(errors[0], FIONREAD, &now);
            unchanged = now > 0 && now == queued ? unchanged + 1 : 0;
            queued = now;
            return unchanged >= 150;
        });
        ::kill(pid, SIGTERM);
        QElapsedTimer sinceTheSignal;
        sinceTheSignal.start();
        const int status = TestSupport::statusWithin(pid, 20000);
        const qint64 ended = sinceTheSignal.elapsed();
        char said[4096];
        const ssize_t got = ::read(errors[0], said, sizeof said);
        ::close(errors[0]);
        ASSERT_TRUE(full) << "standard error did not fill: " << std::string(said, got > 0 ? got : 0);
        ASSERT_NE(status, -1) << "the stop signal did not end the run within 20 s";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 2);
        // The bound of the stop test above.
        EXPECT_LT(ended, 1900) << "ms from the signal to the end";
    }
}

// A slow reader (a pipe of one page, up to 16 KB taken every 100 ms) is far behind when the run writes its
// last KDM. A stop signal then ends the program quickly, and the report still ends with the abort line and
// the count, after what the reader took in time.
TEST_F(KDMVozururarStopAndNames, StopSignalAfterTheLastKdmEndsTheReportForASlowReader) {
    const std::string output = m_data->file("out");
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ::fcntl(out[1], F_SETPIPE_SZ, 4096);
    const pid_t pid = spawnWithOutput({"-d", digest(100), "-o", output, "-p", s_passPhrase}, out[1]);
    ::close(out[1]);
    ASSERT_GT(pid, 0);
    std::string report;
    std::size_t beforeTheSignal = std::string::npos;
    QElapsedTimer reading, lastKdm;
    reading.start();
    while (reading.elapsed() < 120000) {
        // The run flushes its KDMs to the disk and ends its loop within the second after its last KDM.
        if (beforeTheSignal == std::string::npos && lastKdm.isValid() && lastKdm.elapsed() > 1000) {
            beforeTheSignal = report.size();
            ::kill(pid, SIGTERM);
        }
        if (!lastKdm.isValid() && kdmFiles(output).size() == 200)
            lastKdm.start();
        pollfd in{out[0], POLLIN, 0};
        if (::poll(&in, 1, 100) != 1)
            continue;
        char chunk[16384];
        const ssize_t got = ::read(out[0], chunk, sizeof chunk);
        if (got == 0)
            break;
        if (got > 0)
            report.append(chunk, static_cast<std::size_t>(got));
        QThread::msleep(100);
    }
    ::close(out[0]);
    const int status = TestSupport::statusWithin(pid, 30000);
    ASSERT_NE(beforeTheSignal, std::string::npos) << "the run did not write its 200 KDMs";
    ASSERT_EQ(report.substr(0, beforeTheSignal).find("KDM(s) successfully generated."), std::string::npos)
        << "the reader kept up: the report was out before the signal";
    ASSERT_NE(status, -1) << "the stop signal did not end the process";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    const std::size_t end = report.find_last_not_of('\n');
    const std::string countLine = "\nAborted by user.\n200/200 KDM(s) successfully generated.";
    EXPECT_TRUE(end != std::string::npos && end + 1 >= countLine.size() &&
                report.compare(end + 1 - countLine.size(), countLine.size(), countLine) == 0)
        << report.substr(report.size() > 600 ? report.size() - 600 : 0);
}

// A report that cannot be written fails the run with 1, also when standard output is a pipe whose reader
// is gone, before the run or after the first lines (as `| head -3` does); the KDMs are written all the same,
// and standard error says once why the run failed. The help text and a usage error end so too.
TEST_F(KDMVozururarStopAndNames, ClosedStandardOutputEndsWithOneNotBySigpipe) {
    const std::string input = digest(1);
    enum class Output { PipeReaderGone, PipeClosedAfterThreeLines, None };
    const struct {
        const char* name;
        Output output;
        std::vector<std::string> words;
        qsizetype kdms;
    } cases[] = {
        {"a run into a pipe whose reader is gone",
         Output::PipeReaderGone,
         {"-d", input, "-p", s_passPhrase},
         2},
        // A report far longer than the pipe holds, so that it still writes once the reader is gone.
        {"a run into a pipe closed after three lines",
         Output::PipeClosedAfterThreeLines,
         {"-d", DigestBuilder(50, 1).write(m_data->file("long.dcpdig")), "-p", s_passPhrase},
         100},
        {"a run without standard output", Output::None, {"-d", input, "-p", s_passPhrase}, 2},
        {"the help text into a pipe whose reader is gone", Output::PipeReaderGone, {"-h"}, 0},
        {"an unknown option into a pipe whose reader is gone",
         Output::PipeReaderGone,
         {"-d", input, "-z"},
         0},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = m_data->file("out-" + std::to_string(round));
        const std::string errors = m_data->file("errors-" + std::to_string(round++) + ".log");
        int out[2] = {-1, -1};
        if (c.output != Output::None) {
            ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
            ::fcntl(out[1], F_SETPIPE_SZ, 4096);
        }
        if (c.output == Output::PipeReaderGone)
            ::close(out[0]);
        std::vector<std::string> words = c.words;
        if (c.kdms > 0)
            words.insert(words.end(), {"-o", output});
        const pid_t pid = spawnWithOutput(words, out[1], errors);
        if (out[1] >= 0)
            ::close(out[1]);
        ASSERT_GT(pid, 0);
        if (c.output == Output::PipeClosedAfterThreeLines) {
            std::string lines;
            char chunk[512];
            for (ssize_t got = 1; got > 0 && std::count(lines.begin(), lines.end(), '\n') < 3;) {
                got = ::read(out[0], chunk, sizeof chunk);
                lines.append(chunk, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
            }
            ::close(out[0]);
        }
        const int status = TestSupport::statusWithin(pid, 120000);
        ASSERT_NE(status, -1) << "the program did not end";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(kdmFiles(output).size(), c.kdms);
        // One line, with the system's reason.
        const std::string said = TestSupport::readFile(errors);
        const std::string line = "Standard output was not written in full: ";
        const std::size_t at = said.find(line);
        EXPECT_TRUE(at != std::string::npos && said.find(line, at + 1) == std::string::npos &&
                    said.find(".\n", at) > at + line.size())
            << said;
    }
}

// Once the count line is out, a stop signal adds nothing to the report and ends the program with 2, with
// standard output a file or a slow pipe. The program is held there by a holder of the settings' lock,
// taken once the run writes its KDMs, which its closing store of the options waits for.
TEST_F(KDMVozururarStopAndNames, StopSignalAfterTheCountLineAddsNothing) {
    const std::string input = digest(20);
    const std::string countLine = "40/40 KDM(s) successfully generated.";
    int round = 0;
    for (const bool toAPipe : {false, true}) {
        SCOPED_TRACE(toAPipe ? "a slow pipe" : "a file");
        const std::string output = m_data->file("out-" + std::to_string(round++));
        QLockFile holder(QString::fromStdString(settingsFile() + ".lock"));
        const std::string log = m_data->file("run.log");
        const std::string errors = m_data->file("errors.log");
        int out[2] = {-1, -1};
        if (toAPipe) {
            ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
            ::fcntl(out[1], F_SETPIPE_SZ, 4096);
        } else {
            out[1] = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(out[1], 0);
        }
        const pid_t pid = spawnWithOutput({"-d", input, "-o", output, "-p", s_passPhrase}, out[1], errors);
        ::close(out[1]);
        ASSERT_GT(pid, 0);
        // A slow reader: a little at a time, until the program waits for the lock.
        std::string report;
        const auto read = [&] {
            if (!toAPipe) {
                report = TestSupport::readFile(log);
                return;
            }
            pollfd in{out[0], POLLIN, 0};
            char chunk[512];
            if (::poll(&in, 1, 20) == 1) {
                const ssize_t got = ::read(out[0], chunk, sizeof chunk);
                if (got > 0)
                    report.append(chunk, static_cast<std::size_t>(got));
            }
        };
        const bool running = waitUntil(pid, [&] {
            read();
            return !kdmFiles(output).isEmpty();
        });
        ASSERT_TRUE(running && holder.tryLock(0)) << report << TestSupport::readFile(errors);
        const bool waiting = waitUntil(pid, [&] {
            read();
            return report.find(countLine) != std::string::npos &&
                   TestSupport::readFile(errors).find("Waiting for the settings: ") != std::string::npos;
        });
        const std::size_t before = report.size();
        ::kill(pid, SIGTERM);
        const int status = TestSupport::statusWithin(pid, 30000);
        for (int more = 0; toAPipe && more < 100; ++more)
            read();
        if (toAPipe)
            ::close(out[0]);
        else
            report = TestSupport::readFile(log);
        ASSERT_TRUE(waiting) << report << TestSupport::readFile(errors);
        ASSERT_NE(status, -1) << "the stop signal did not end the process";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(report.substr(before), "") << report.substr(report.find(countLine));
        EXPECT_EQ(report.find("Aborted by user."), std::string::npos);
    }
}

// Another program (a sleeping process named in the lock file) holds the settings' lock while a run writes
// its KDMs. A stop signal ends the run within the stop's second: the options written back at the end wait
// for no lock, settings.ini stays as it was byte for byte, and standard error says so in one line.
TEST_F(KDMVozururarStopAndNames, StopSignalEndsTheRunWithinItsSecondWhileAnotherProgramHoldsTheSettings) {
    const std::string output = m_data->file("out");
    const std::string log = m_data->file("run.log");
    const std::string errors = m_data->file("errors.log");
    const std::string lock = settingsFile() + ".lock";
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    // A channel that the settings do not hold yet, so that the run has options to write back.
    const pid_t pid =
        spawnWithOutput({"-d", digest(500), "-o", output, "-p", s_passPhrase, "-c", "10"}, out, errors);
    ::close(out);
    ASSERT_GT(pid, 0);
    QProcess holder;
    const auto endHolder = qScopeGuard([&] {
        holder.kill();
        holder.waitForFinished(5000);
        QFile::remove(QString::fromStdString(lock));
    });
    // Taken once the start has written its settings back and the run writes its KDMs.
    const bool running = waitUntil(pid, [&] { return !kdmFiles(output).isEmpty(); });
    holder.start("sleep", {"120"});
    ASSERT_TRUE(holder.waitForStarted(10000));
    TestSupport::writeFile(lock, std::to_string(holder.processId()) + "\nsleep\n" +
                                     QSysInfo::machineHostName().toStdString() + "\n" +
                                     QSysInfo::machineUniqueId().toStdString() + "\n");
    const std::string settings = TestSupport::readFile(settingsFile());
    const qsizetype before = kdmFiles(output).size();
    ::kill(pid, SIGINT);
    QElapsedTimer sinceTheSignal;
    sinceTheSignal.start();
    const int status = TestSupport::statusWithin(pid, 30000);
    const qint64 ended = sinceTheSignal.elapsed();
    const std::string report = TestSupport::readFile(log);
    const std::string said = TestSupport::readFile(errors);
    ASSERT_TRUE(running) << report << said;
    ASSERT_LT(before, 1000) << "the run ended before the signal";
    ASSERT_NE(status, -1) << "the stop signal did not end the process within 30 s";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    // The stop's bound of the test above.
    EXPECT_LT(ended, 1900) << "ms from the signal to the end";
    EXPECT_NE(report.find("\nAborted by user.\n"), std::string::npos) << report;
    EXPECT_EQ(TestSupport::readFile(settingsFile()), settings);
    const std::string line = "File \"" + settingsFile() +
                             "\" is being changed by another program (the lock file \"" + lock +
                             "\" names process " + std::to_string(holder.processId()) +
                             " (\"sleep\") of this computer); it was left as it was.\n";
    EXPECT_EQ(said, line);
}

// As nohup starts it: SIGHUP ignored. The closed terminal's SIGHUP leaves the run going to its end.
TEST_F(KDMVozururarStopAndNames, StopSignalIgnoredAtTheStartStaysIgnored) {
    const std::string output = m_data->file("out");
    QProcess process;
    process.setChildProcessModifier([] { std::signal(SIGHUP, SIG_IGN); });
    start(process, {"-d", QString::fromStdString(digest(100)), "-o", QString::fromStdString(output), "-p",
                    s_passPhrase});
    ASSERT_TRUE(process.waitForStarted(10000));
    const pid_t pid = static_cast<pid_t>(process.processId());
    ASSERT_TRUE(waitForFirstKdm(process, output)) << process.readAllStandardOutput().toStdString();
    EXPECT_TRUE(hasSignal(signalMask(pid, "SigIgn"), SIGHUP));
    EXPECT_TRUE(hasSignal(signalMask(pid, "SigCgt"), SIGTERM));
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    ASSERT_TRUE(process.waitForFinished(120000));
    const std::string out = process.readAllStandardOutput().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << out.substr(out.size() > 400 ? out.size() - 400 : 0);
    EXPECT_EQ(kdmFiles(output).size(), 200);
    EXPECT_EQ(out.find("Aborted by user."), std::string::npos);
}

TEST_F(KDMVozururarStopAndNames, OneStopSignalEndsAProcessBlockedOutsideTheKdmLoop) {
    // Standard output is a pipe that is full and never read: the first report line blocks for good.
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ::fcntl(out[1], F_SETPIPE_SZ, 4096);
    ::fcntl(out[1], F_SETFL, O_NONBLOCK);
    const char byte = 'x';
    while (::write(out[1], &byte, 1) == 1) {
    }
    ASSERT_EQ(errno, EAGAIN);
    ::fcntl(out[1], F_SETFL, 0);

    const std::string output = m_data->file("out");
    const std::string input = digest(1);
    std::vector<std::string> words = {KDM_PROGRAM, "-d", input, "-o", output, "-p", s_passPhrase};
    const std::vector<char*> arguments = nullTerminated(words);
    std::vector<std::string> variables = environmentEntries();
    const std::vector<char*> envp = nullTerminated(variables);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, KDM_PROGRAM, &actions, nullptr, arguments.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ASSERT_EQ(spawned, 0);

    // The worker thread starts after the stop signals are handled; then the first line blocks.
    QElapsedTimer waited;
    waited.start();
    while (threadsOf(pid) < 2 && waited.elapsed() < 30000)
        QThread::msleep(5);
    QThread::msleep(200);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the program did not wait on its output";

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    status = TestSupport::statusWithin(pid, 30000);
    ::close(out[0]);
    ASSERT_NE(status, -1) << "SIGTERM did not end the process";
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_TRUE(kdmFiles(output).isEmpty());
}

TEST_F(KDMVozururarStopAndNames, SecondStopSignalEndsTheRunAtOnce) {
    const std::string output = m_data->file("out");
    QProcess process;
    start(process, {"-d", QString::fromStdString(digest(200)), "-o", QString::fromStdString(output), "-p",
                    s_passPhrase});
    ASSERT_TRUE(process.waitForStarted(10000));
    const pid_t pid = static_cast<pid_t>(process.processId());
    ASSERT_TRUE(waitForFirstKdm(process, output)) << process.readAllStandardOutput().toStdString();

    // Held while both arrive, so the second comes before the run could end on the first.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(process.waitForFinished(60000));
    const std::string out = process.readAllStandardOutput().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_EQ(out.find("KDM(s) successfully generated"), std::string::npos)
        << out.substr(out.size() > 400 ? out.size() - 400 : 0);
    const QStringList written = kdmFiles(output);
    EXPECT_LT(written.size(), 400);
    for (const QString& name : written)
        EXPECT_NE(TestSupport::readFile(output + "/" + name.toStdString()).find("</DCinemaSecurityMessage>"),
                  std::string::npos)
            << name.toStdString();
    EXPECT_TRUE(QDir(QString::fromStdString(output)).entryList({"*.tmp-*"}, QDir::Files).isEmpty());
}

// Output to a file, where the C library holds it until a flush, and a stop while the run still reads its
// thousands of compositions: the run ends like Stop, and its notes, header, abort line and count reach
// the file.
TEST_F(KDMVozururarStopAndNames, StopBeforeTheFirstKdmKeepsTheReportInARedirectedOutput) {
    const std::string input = digest(7000);
    const std::string output = m_data->file("absent/out");
    const std::string log = m_data->file("run.log");
    QProcess process;
    process.setStandardOutputFile(QString::fromStdString(log));
    start(process, {"-d", QString::fromStdString(input), "-i", QString::fromStdString(serverDir()), "-o",
                    QString::fromStdString(output), "-p", s_passPhrase, "-v", "7"});
    ASSERT_TRUE(process.waitForStarted(10000));

    // The run's first step makes the output's parent folder; reading the digest comes after it.
    const QString parent = QString::fromStdString(m_data->file("absent"));
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(parent) && waited.elapsed() < 60000 && process.state() == QProcess::Running)
        QThread::msleep(1);
    ASSERT_EQ(process.state(), QProcess::Running) << TestSupport::readFile(log);
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 2);

    const std::string out = TestSupport::readFile(log);
    const std::size_t note = out.find("NOTE: Output folder \"" + output + "\" does not exists");
    const std::size_t header = out.find("\nCPL(s) found               : 7000\n");
    const std::size_t count = out.find("Aborted by user.\n" + std::to_string(kdmFiles(output).size()) +
                                       "/14000 KDM(s) successfully");
    EXPECT_NE(note, std::string::npos) << out.substr(0, 2000);
    EXPECT_NE(header, std::string::npos) << out.substr(0, 2000);
    EXPECT_NE(count, std::string::npos) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    EXPECT_TRUE(note < header && header < count);
    EXPECT_TRUE(QDir(QString::fromStdString(output)).entryList({"*.tmp-*"}, QDir::Files).isEmpty());
}

// However early a stop signal comes once the program handles it, the report says that the run was
// stopped and how many KDMs it wrote. The moments follow the program's own state: its handlers in
// place, its first report line out, and delays after each, which fall while it loads its settings and
// set, reads its inputs or writes its first KDMs.
TEST_F(KDMVozururarStopAndNames, StopSignalAtAnyEarlyMomentLeavesTheAbortAndCountLines) {
    const std::string input = digest(1000);
    const std::string log = m_data->file("run.log");
    const struct {
        const char* name;
        bool afterFirstLine;
        int delayMs;
    } moments[] = {
        {"as the handlers are in place", false, 0},      {"1 ms after the handlers", false, 1},
        {"5 ms after the handlers", false, 5},           {"20 ms after the handlers", false, 20},
        {"60 ms after the handlers", false, 60},         {"as the first report line is out", true, 0},
        {"10 ms after the first report line", true, 10}, {"200 ms after the first report line", true, 200},
    };
    const int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};
    const QRegularExpression countLine(
        "\\nAborted by user\\.\\n(\\d+)/(\\d+) KDM\\(s\\) successfully generated\\.\\n");
    int round = 0;
    for (const auto& moment : moments) {
        const int stopSignal = stopSignals[round % 3];
        SCOPED_TRACE(std::string(moment.name) + ", signal " + std::to_string(stopSignal));
        const std::string output = m_data->file("out-" + std::to_string(round++));
        QProcess process;
        process.setStandardOutputFile(QString::fromStdString(log));
        start(process, {"-d", QString::fromStdString(input), "-o", QString::fromStdString(output), "-p",
                        s_passPhrase});
        ASSERT_TRUE(process.waitForStarted(10000));
        const pid_t pid = static_cast<pid_t>(process.processId());
        const auto reached = [&] {
            const QString status =
                QString::fromStdString(TestSupport::readFile("/proc/" + std::to_string(pid) + "/status"));
            const QRegularExpressionMatch caught =
                QRegularExpression("\\nSigCgt:\\s*([0-9a-f]+)").match(status);
            const qulonglong mask = caught.hasMatch() ? caught.captured(1).toULongLong(nullptr, 16) : 0;
            for (const int handled : stopSignals)
                if (!(mask >> (handled - 1) & 1))
                    return false;
            return !moment.afterFirstLine || !TestSupport::readFile(log).empty();
        };
        QElapsedTimer waited;
        waited.start();
        while (!reached() && waited.elapsed() < 60000 && process.state() == QProcess::Running)
            QThread::usleep(200);
        QThread::msleep(static_cast<unsigned long>(moment.delayMs));
        ASSERT_EQ(process.state(), QProcess::Running) << TestSupport::readFile(log);
        ASSERT_EQ(::kill(pid, stopSignal), 0);
        ASSERT_TRUE(process.waitForFinished(60000));
        const std::string out = TestSupport::readFile(log);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 2) << out;
        const QRegularExpressionMatch count = countLine.match(QString::fromStdString(out));
        ASSERT_TRUE(count.hasMatch()) << "no abort and count line:\n"
                                      << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
        EXPECT_EQ(count.captured(1).toLongLong(), kdmFiles(output).size()) << out;
        EXPECT_TRUE(QDir(QString::fromStdString(output)).entryList({"*.tmp-*"}, QDir::Files).isEmpty());
    }
}

// The window, with the tool's own set in place so that it opens without a question.
class KDMVozururarWindowStop : public KDMVozururarDistributionKdm {
protected:
    void SetUp() override {
        KDMVozururarDistributionKdm::SetUp();
        TestSupport::writeFile(settingsFile(), TestSupport::readFile(settingsFile()) +
                                                   "[SoftwareUpdate]\ncheckOnStartup=false\n");
        m_environment.insert("QT_QPA_PLATFORM", "offscreen");
        m_environment.insert("XDG_CACHE_HOME", QString::fromStdString(m_data->file("cache")));
    }

    // Starts the window and waits (up to a minute) until it routes the stop signals, as it does once it
    // is made; its process id.
    pid_t startRouting(QProcess& window) const {
        start(window, {});
        if (!window.waitForStarted(10000))
            return -1;
        const pid_t pid = static_cast<pid_t>(window.processId());
        QElapsedTimer waited;
        waited.start();
        while (!hasSignal(signalMask(pid, "SigCgt"), SIGTERM) && waited.elapsed() < 60000 &&
               window.state() == QProcess::Running)
            window.waitForFinished(20);
        return pid;
    }
};

// Started as nohup starts it: SIGHUP stays ignored, while SIGTERM still closes it as its close button
// does.
TEST_F(KDMVozururarWindowStop, StopSignalIgnoredAtTheStartStaysIgnored) {
    QProcess window;
    window.setChildProcessModifier([] { std::signal(SIGHUP, SIG_IGN); });
    const pid_t pid = startRouting(window);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(hasSignal(signalMask(pid, "SigCgt"), SIGTERM))
        << window.readAllStandardOutput().toStdString();
    // Without effect, but not ignored: a program that the window starts would inherit that.
    EXPECT_FALSE(hasSignal(signalMask(pid, "SigIgn"), SIGHUP));
    ::kill(pid, SIGHUP);
    EXPECT_FALSE(window.waitForFinished(1000)) << "SIGHUP closed the window";
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(window.waitForFinished(60000));
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 0);
}

// The window's start-up ends with two blank lines on standard output, as the command line's does. Started
// with signals blocked, the window unblocks them: a stop signal closes it. Its worker is the one thread
// that takes the stop signals; the main thread keeps them from itself and from every thread it starts,
// and nothing else blocked.
TEST_F(KDMVozururarWindowStop, WindowEndsWithTwoBlankLinesAndLeavesTheStopSignalsToItsWorker) {
    for (const bool blockedAtTheStart : {false, true}) {
        SCOPED_TRACE(blockedAtTheStart ? "blocked at the start" : "started as usual");
        QProcess window;
        if (blockedAtTheStart)
            window.setChildProcessModifier([] {
                sigset_t blocked;
                sigemptyset(&blocked);
                for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
                    sigaddset(&blocked, signal);
                ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
            });
        const pid_t pid = startRouting(window);
        ASSERT_GT(pid, 0);
        const qulonglong stopSignals = 1ull << (SIGINT - 1) | 1ull << (SIGTERM - 1) | 1ull << (SIGHUP - 1);
        EXPECT_EQ(signalMask(pid, "SigBlk"), stopSignals);
        int takers = 0;
        for (const QString& task :
             QDir(QString("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const qulonglong blocked = signalMask(task.toInt(), "SigBlk");
            EXPECT_TRUE(blocked == 0 || blocked == stopSignals) << task.toStdString() << ": " << blocked;
            takers += blocked == 0 ? 1 : 0;
        }
        EXPECT_EQ(takers, 1) << "threads that take the stop signals";
        ::kill(pid, SIGTERM);
        const bool ended = window.waitForFinished(60000);
        if (!ended) {
            window.kill();
            window.waitForFinished(60000);
        }
        ASSERT_TRUE(ended) << "SIGTERM did not close the window";
        EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(window.exitCode(), 0);
        EXPECT_EQ(window.readAllStandardOutput().toStdString(), "\n\n");
    }
}

TEST_F(KDMVozururarStopAndNames, NamesCannotForgeReportLines) {
    const std::string forged = "a.pem\nERROR: forged report line\nx.pem";
    const std::string recipients = m_data->file("certs");
    QDir().mkpath(QString::fromStdString(recipients));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(serverDir() + "/Example Server 001.pem"),
                            QString::fromStdString(recipients + "/" + forged)));
    // Absent, so the run creates it and names it in its note.
    const std::string output = m_data->file("out\nERROR: forged output line");
    const Result result =
        run({"-d", QString::fromStdString(digest(2)), "-i", QString::fromStdString(recipients), "-o",
             QString::fromStdString(output), "-p", s_passPhrase});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    for (const QString& line : QString::fromStdString(result.out).split('\n'))
        EXPECT_FALSE(line.contains(QRegularExpression("^\\s*ERROR: forged"))) << line.toStdString();
    EXPECT_NE(result.out.find(" Server Certificate File : a.pem\\x0aERROR: forged report line\\x0ax.pem\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(
        result.out.find("NOTE: Output folder \"" + m_data->path() + "/out\\x0aERROR: forged output line\""),
        std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("KDM successfully written to file: " + m_data->path() +
                              "/out\\x0aERROR: forged output line/a.pem_ERROR: forged report line_x.pem."),
              std::string::npos)
        << result.out;
    const QStringList files = kdmFiles(output);
    ASSERT_EQ(files.size(), 2);
    for (const QString& name : files)
        EXPECT_TRUE(name.startsWith("a.pem_ERROR: forged report line_x.pem.")) << name.toStdString();

    // The input's name, also where the reader's own message quotes it.
    const std::string input = m_data->file("feature\nERROR: forged input line.dcpdig");
    TestSupport::writeFile(input, "<?xml version=\"1.0\"?>\n<HUX_DCP_DIGEST>\n<CompositionList>\n");
    const Result broken = run({"-d", QString::fromStdString(input), "-i", QString::fromStdString(recipients),
                               "-o", QString::fromStdString(output), "-p", s_passPhrase});
    EXPECT_EQ(broken.exitCode, 2) << broken.out << broken.err;
    const std::string shownInput = m_data->path() + "/feature\\x0aERROR: forged input line.dcpdig";
    EXPECT_NE(broken.out.find("ERROR: Unable to parse Digest file \"" + shownInput +
                              "\". Error: DCP Digest from \"" + shownInput + "\" cannot be parsed."),
              std::string::npos)
        << broken.out;
    for (const QString& line : QString::fromStdString(broken.out).split('\n'))
        EXPECT_FALSE(line.contains(QRegularExpression("^\\s*ERROR: forged"))) << line.toStdString();
}

TEST_F(KDMVozururarStopAndNames, TitlesAnnotationsAndNamesCannotForgeOrReorderReportLines) {
    // U+2028, U+2029, U+202E and U+2066 as UTF-8.
    const std::string lineSeparator = "\xe2\x80\xa8", paragraphSeparator = "\xe2\x80\xa9";
    const std::string rightToLeft = "\xe2\x80\xae", isolate = "\xe2\x81\xa6";
    DigestBuilder builder(1, 1);
    builder.compositions[0].contentTitle =
        "title\nERROR: title forged line\n0/2 KDM(s) successfully generated." + lineSeparator +
        "ERROR: forged title line" + rightToLeft + "lmx.";
    const std::string input = builder.write(m_data->file("feature.dcpdig"));
    const std::string annotation =
        "Feature" + paragraphSeparator + "ERROR: forged annotation line" + isolate + "EN";
    const std::string recipients = m_data->file("certs");
    QDir().mkpath(QString::fromStdString(recipients));
    const std::string recipient = "a" + lineSeparator + "ERROR: forged name line" + rightToLeft + "mep.x.pem";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(serverDir() + "/Example Server 001.pem"),
                            QString::fromStdString(recipients + "/" + recipient)));
    const std::string output = m_data->file("out");
    const Result result =
        run({"-d", QString::fromStdString(input), "-i", QString::fromStdString(recipients), "-o",
             QString::fromStdString(output), "-p", s_passPhrase, "-a", QString::fromStdString(annotation)});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

    // Split as Unicode splits lines: no outside text begins a line of its own, and none is left to
    // reorder the line it stands in.
    const QString out = QString::fromStdString(result.out);
    const QStringList lines = out.split(QRegularExpression("\r\n|[\n\r\x0b\x0c\u0085\u2028\u2029]"));
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QRegularExpression("^\\s*(ERROR: (title )?forged|0/2 KDM)")))
            << line.toStdString();
        EXPECT_FALSE(line.contains(QRegularExpression("[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]")))
            << line.toStdString();
    }
    EXPECT_EQ(lines.filter(QRegularExpression("^1/1 KDM\\(s\\) successfully generated\\.$")).size(), 1)
        << result.out;
    const std::string title =
        "title\\x0aERROR: title forged line\\x0a0/2 KDM(s) successfully generated.\\u2028"
        "ERROR: forged title line\\u202elmx.";
    const std::string shownAnnotation = "Feature\\u2029ERROR: forged annotation line\\u2066EN";
    for (const std::string& line :
         {" CPL Content Title       : " + title + "\n",
          " CPL Annotation Text     : " + shownAnnotation + "\n",
          " KDM Annotation Text     : " + shownAnnotation + "\n",
          std::string(" Server Certificate File : a\\u2028ERROR: forged name line\\u202emep.x.pem\n")})
        EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;

    // The KDM's file name keeps none of them either.
    const QStringList files = kdmFiles(output);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith("a_ERROR: forged name line_mep.x.pem.")) << files[0].toStdString();
    EXPECT_NE(
        result.out.find("KDM successfully written to file: " + output + "/" + files[0].toStdString() + "\n"),
        std::string::npos)
        << result.out;
}

TEST_F(KDMVozururarStopAndNames, LonePasswordArgumentLeavesTheProcessList) {
    // The window asks no update server.
    TestSupport::writeFile(settingsFile(),
                           TestSupport::readFile(settingsFile()) +
                               "[SoftwareUpdate]\ncheckOnStartup=false\nlocation=http://127.0.0.1:9/\n");
    for (const char* option : {"-m", "-p"}) {
        SCOPED_TRACE(option);
        const std::string secret = "SecretOfTheLoneArgument";
        QProcess process;
        QProcessEnvironment env = environment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.start(KDM_PROGRAM, {QString::fromStdString(option + secret)});
        ASSERT_TRUE(process.waitForStarted(10000));
        const pid_t pid = static_cast<pid_t>(process.processId());
        // The window stays open; its argument vector is read until the secret has left it.
        std::string commandLine;
        QElapsedTimer waited;
        waited.start();
        do {
            QThread::msleep(5);
            commandLine = commandLineOf(pid);
        } while (commandLine.find(secret) != std::string::npos && waited.elapsed() < 60000);
        const bool running = process.state() == QProcess::Running;
        process.kill();
        process.waitForFinished(10000);
        EXPECT_TRUE(running) << process.readAllStandardOutput().toStdString();
        EXPECT_EQ(commandLine.find(secret), std::string::npos);
        EXPECT_NE(commandLine.find(option), std::string::npos) << "read from another process";
    }
}

TEST_F(KDMVozururarStopAndNames, OutputThatNamesNoFolderOrFile) {
    const std::string folder = m_data->file("target");
    QDir().mkpath(QString::fromStdString(folder));
    const std::string fifo = folder + "/output.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Result refused = run(
        {"-d", QString::fromStdString(digest(1)), "-o", QString::fromStdString(fifo), "-p", s_passPhrase});
    EXPECT_EQ(refused.exitCode, 2) << refused.out << refused.err;
    const std::string notAFolder =
        "ERROR: The KDM output folder \"" + fifo + "\" is a device, FIFO or socket, not a folder.";
    EXPECT_NE(refused.out.find(notAFolder), std::string::npos) << refused.out;
    EXPECT_NE(refused.err.find(notAFolder), std::string::npos) << refused.err;
    EXPECT_TRUE(kdmFiles(folder).isEmpty());

    // A regular file stands for its folder.
    const std::string file = folder + "/notes.txt";
    TestSupport::writeFile(file, "kept");
    const Result beside = run(
        {"-d", QString::fromStdString(digest(1)), "-o", QString::fromStdString(file), "-p", s_passPhrase});
    EXPECT_EQ(beside.exitCode, 0) << beside.out << beside.err;
    EXPECT_EQ(kdmFiles(folder).size(), 2);
    EXPECT_EQ(TestSupport::readFile(file), "kept");

    // A folder that cannot be made ends the run before its first KDM, once, with the system's reason.
    const std::string locked = m_data->file("locked");
    QDir().mkpath(QString::fromStdString(locked));
    ::chmod(locked.c_str(), 0500);
    const struct {
        const char* name;
        std::string output;
        const char* reason;
    } unmade[] = {
        {"under a file", file + "/out", "Not a directory"},
        {"in a folder the user may not write", locked + "/out", "Permission denied"},
    };
    for (const auto& c : unmade) {
        SCOPED_TRACE(c.name);
        if (std::string(c.reason) == "Permission denied" && ::geteuid() == 0) {
            std::cout << c.name << ": not run, root writes into every folder\n";
            continue;
        }
        const Result refusedFolder = run({"-d", QString::fromStdString(digest(2)), "-o",
                                          QString::fromStdString(c.output), "-p", s_passPhrase});
        EXPECT_EQ(refusedFolder.exitCode, 2) << refusedFolder.out << refusedFolder.err;
        // As the other refusals of a run, on standard error too.
        const std::string cannotBeMade = "ERROR: The KDM output folder \"" + c.output +
                                         "\" cannot be made: " + c.reason +
                                         ". Please choose an output folder.\r\n";
        EXPECT_NE(refusedFolder.out.find("\n" + cannotBeMade), std::string::npos) << refusedFolder.out;
        EXPECT_NE(refusedFolder.err.find(cannotBeMade), std::string::npos) << refusedFolder.err;
        EXPECT_EQ(refusedFolder.out.find("does not exists"), std::string::npos) << refusedFolder.out;
        EXPECT_EQ(refusedFolder.out.find("could not be written"), std::string::npos) << refusedFolder.out;
        EXPECT_EQ(refusedFolder.out.find("Generating KDM 1/"), std::string::npos) << refusedFolder.out;
    }
    ::chmod(locked.c_str(), 0700);
}

// A run that writes no KDM removes the folders it made for them, the outer ones it made too, and only
// those: a folder that was there before stays, empty or not.
TEST_F(KDMVozururarStopAndNames, FoldersTheRunMadeAndLeftEmptyAreRemoved) {
    const std::string there = m_data->file("there");
    QDir().mkpath(QString::fromStdString(there + "/empty"));
    TestSupport::writeFile(there + "/kept.txt", "kept");
    const QStringList outsideTheSigner = {"-s", "2099-01-01", "-e", "2099-01-05"};
    const struct Case {
        const char* name;
        std::string output;
        QStringList period;
        std::string gone; // the outermost folder the run made, "" where it made none or keeps it
        std::string kept;
    } cases[] = {
        {"made, three deep", m_data->file("new/a/b"), outsideTheSigner, m_data->file("new"), m_data->path()},
        {"made below a folder that was there", there + "/new/deeper/", outsideTheSigner, there + "/new",
         there},
        {"an empty folder that was there", there + "/empty", outsideTheSigner, "", there + "/empty"},
        {"written into", m_data->file("written/a"), {"-v", "2"}, "", m_data->file("written/a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = run(QStringList{"-d", QString::fromStdString(digest(1)), "-o",
                                              QString::fromStdString(c.output), "-p", s_passPhrase} +
                                  c.period);
        EXPECT_EQ(result.exitCode, c.period == outsideTheSigner ? 2 : 0) << result.out << result.err;
        if (!c.gone.empty()) {
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(c.gone))) << c.gone;
        }
        EXPECT_TRUE(QFileInfo(QString::fromStdString(c.kept)).isDir()) << c.kept;
        EXPECT_EQ(TestSupport::readFile(there + "/kept.txt"), "kept");
    }
    EXPECT_EQ(kdmFiles(m_data->file("written/a")).size(), 2);
}

// What stands in the place of a folder the run made when the run ends may not be the run's own: a folder
// that someone else put there, or a link to a folder elsewhere. Those stay, whatever they hold.
TEST_F(KDMVozururarStopAndNames, FoldersPutInThePlaceOfTheRunsOwnStay) {
    const std::string input = digest(1000);
    const struct Case {
        const char* name;
        const char* output; // below the case's folder
        std::function<void(const std::string& base)> replace;
        const char* kept;
    } cases[] = {
        {"the output folder, replaced by another's", "new/a",
         [](const std::string& base) {
             QDir().mkpath(QString::fromStdString(base + "/other"));
             ASSERT_EQ(::rename((base + "/other").c_str(), (base + "/new/a").c_str()), 0)
                 << std::strerror(errno);
         },
         "new/a"},
        {"a folder above it, replaced by a link", "new/a/b",
         [](const std::string& base) {
             QDir().mkpath(QString::fromStdString(base + "/elsewhere/b"));
             ASSERT_EQ(::rename((base + "/new/a").c_str(), (base + "/moved").c_str()), 0)
                 << std::strerror(errno);
             ASSERT_EQ(::symlink((base + "/elsewhere").c_str(), (base + "/new/a").c_str()), 0);
         },
         "elsewhere/b"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = m_data->file("case-" + std::to_string(round++));
        QDir().mkpath(QString::fromStdString(base));
        const std::string output = base + "/" + c.output;
        const std::string report = base + "/report.txt";
        const int out = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_t pid = -1;
        {
            // Every KDM fails, so the folders stay empty while the run goes on.
            const TestSupport::FileSizeLimit limit(4096);
            pid = spawnWithOutput({"-d", input, "-i", serverDir() + "/Example Server 001.pem", "-o", output,
                                   "-p", s_passPhrase},
                                  out);
        }
        ::close(out);
        ASSERT_GT(pid, 0);
        const bool made = waitUntil(pid, [&] { return QFileInfo(QString::fromStdString(output)).isDir(); });
        ::kill(pid, SIGSTOP);
        const bool held = stopped(pid);
        if (made && held)
            c.replace(base);
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGCONT);
        const int status = TestSupport::statusWithin(pid, 30000);
        ASSERT_TRUE(made && held);
        ASSERT_NE(status, -1) << "the run did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        EXPECT_NE(TestSupport::readFile(report).find("Aborted by user."), std::string::npos)
            << "the run ended before the folder was replaced";
        EXPECT_TRUE(QFileInfo(QString::fromStdString(base + "/" + c.kept)).isDir()) << c.kept;
    }
}

} // namespace
