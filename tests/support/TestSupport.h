#pragma once

#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>

namespace TestSupport {

// The shared samples and schemas folder beside the project.
std::string sharedDir();

// CPU time used so far by the calling thread, or by the whole process, in nanoseconds: what work costs,
// however busy the machine is and however long it waits for the disk.
qint64 threadCpuNanoseconds();
qint64 processCpuNanoseconds();

// Path of a file under the shared folder, or empty when that folder is absent.
std::string sharedPath(const std::string& relative);

// A temporary folder removed with all it holds when it goes, also what Qt cannot name (file names
// that are not valid UTF-8) and folders a test made read-only.
class TempDir {
public:
    // In memory (a tmpfs the test run prepares and checks like its folder on disk) where a test needs
    // no disk waits or a fine-grained file clock; on disk where the machine has none.
    enum class Kind { Disk, Memory };
    explicit TempDir(Kind kind = Kind::Disk);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path() const;
    std::string file(const std::string& name) const;

private:
    QTemporaryDir m_dir;
};

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
// The permission bits of the file a path names (through links), 0 when it cannot be examined.
unsigned modeOf(const std::string& path);

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program without a shell; exit code -1 when it could not start or timed out. Without an
// environment the program inherits this process's.
CommandResult runCommand(const QString& program, const QStringList& arguments, const std::string& input = {},
                         int timeoutMs = 60000, const QProcessEnvironment* environment = nullptr);

// The demo's example certificates, made by the program `maker`: the signer chain with its key and
// `recipients` recipient certificates sharing one key, whose key files go to keysFolder when given.
CommandResult makeExampleCertificates(const QString& maker, const std::string& folder, int recipients,
                                      const std::string& keysFolder = {});

// The text of the exception the action throws, or "no exception".
std::string messageOf(const std::function<void()>& action);

bool haveProgram(const QString& program);

// A process id that no process has: a child that has ended and been reaped.
int goneProcess();

// The wait status of a child process once it has ended; one still running after the bound, which only
// catches a hang, is killed and -1 returned.
int statusWithin(int pid, int milliseconds);

// Runs jobs beside a test, one at a time, in a thread made with it: a process that has started a child
// cannot start a thread under ThreadSanitizer (Qt starts children with vfork), which ends the test
// there and leaves its folders behind. Make it before the test starts any process.
class Meanwhile {
public:
    using Job = std::function<void(const std::atomic<bool>& stop)>;
    Meanwhile();
    ~Meanwhile();
    Meanwhile(const Meanwhile&) = delete;
    Meanwhile& operator=(const Meanwhile&) = delete;
    // Runs the job until it returns or finish() tells it to stop.
    void start(Job job);
    // Tells the job to stop and waits until it has.
    void finish();

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Job m_job;
    bool m_busy = false;
    bool m_quit = false;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// While it lives, no file of this process grows past `bytes`: a write beyond fails as on a full
// disk ("File too large"), also for root, whom a read-only folder does not stop.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long m_soft = 0;
    void (*m_handler)(int) = nullptr;
};

} // namespace TestSupport

// Skips the test with a message when a shared file is not there.
#define REQUIRE_SHARED(var, relative)                                                                        \
    const std::string var = TestSupport::sharedPath(relative);                                               \
    if (var.empty())                                                                                         \
    GTEST_SKIP() << "shared folder absent: " << (relative)
