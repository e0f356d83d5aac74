/*
 * Provides the helpers the tests share: CPU clocks, paths under the shared folder, temporary
 * folders, file and process utilities, a background job runner and a file-size limit. TempDir
 * registers each folder with StuckFifoWatch while it exists and, on destruction, deletes even
 * contents that Qt cannot remove. Meanwhile keeps one worker thread that shares m_job, m_busy and
 * m_quit with start(), finish() and the destructor under one mutex and one condition variable,
 * while m_stop is read by the running job without the lock. FileSizeLimit and the process helpers
 * change process-wide state (signal handler, rlimit, child reaping) and undo or settle it before
 * returning.
 */
#include "tests/support/TestSupport.h"
#include "tests/support/StuckFifoWatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace TestSupport {

namespace {

qint64 cpuNanoseconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    // Whole seconds and nanoseconds are combined in 64 bits: 2 s and 5 ns give 2000000005.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

qint64 threadCpuNanoseconds() {
    return cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID);
}

qint64 processCpuNanoseconds() {
    return cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID);
}

std::string sharedDir() {
    return KDM_SHARED_DIR;
}

std::string sharedPath(const std::string& relative) {
    const std::string path = sharedDir() + "/" + relative;
    // An empty result is what REQUIRE_SHARED takes as the signal to skip the test.
    return QFileInfo::exists(QString::fromStdString(path)) ? path : std::string();
}

namespace {

QString temporaryTemplate(TempDir::Kind kind) {
    const QString memory = QStringLiteral(KDM_TEST_MEMORY_DIR);
    // The memory folder is used only when it is configured, non-empty and an existing folder;
    // otherwise Qt's temporary path, which follows TMPDIR, is used.
    const QString folder = kind == TempDir::Kind::Memory && !memory.isEmpty() && QFileInfo(memory).isDir()
                               ? memory
                               : QDir::tempPath();
    const QString name = QCoreApplication::applicationName();
    // The trailing X's are replaced by QTemporaryDir, giving for example "<tmp>/test-a1B2c3" when
    // the application has no name.
    return folder + QLatin1Char('/') + (name.isEmpty() ? QStringLiteral("test") : name) +
           QStringLiteral("-XXXXXX");
}

} // namespace

TempDir::TempDir(Kind kind) : m_dir(temporaryTemplate(kind)) {
    // A folder that could not be made fails the test but still yields an object, whose path is
    // then empty.
    EXPECT_TRUE(m_dir.isValid());
    if (m_dir.isValid())
        StuckFifoWatch::add(path());
}

TempDir::~TempDir() {
    if (m_dir.isValid())
        StuckFifoWatch::remove(path());
    if (!m_dir.isValid() || m_dir.remove())
        return;
    // Byte-wise, so every name is reached; links are removed, never followed.
    namespace fs = std::filesystem;
    const fs::path root(QFile::encodeName(m_dir.path()).toStdString());
    std::error_code error;
    std::error_code ignored;
    // Owner rwx is added to the root and to every real folder below it so remove_all can list and
    // delete their contents; symlinked folders are skipped so nothing outside is changed.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::end(it);
         it.increment(error)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(root, error);
    // symlink_status also counts a dangling link as something left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root, error))) << "temporary folder left behind: " << root;
}

std::string TempDir::path() const {
    return m_dir.path().toStdString();
}

std::string TempDir::file(const std::string& name) const {
    return path() + "/" + name;
}

void writeFile(const std::string& path, const std::string& content) {
    struct stat before {};
    const bool existed = ::stat(path.c_str(), &before) == 0;
    {
        QFile f(QString::fromStdString(path));
        // ASSERT_TRUE in a void function returns from it, so a failed open writes nothing and
        // skips the time bump.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
        f.write(content.data(), static_cast<qint64>(content.size()));
    }
    // Qt's settings reader reads a file again only when its size or its time in milliseconds changed:
    // a rewrite of the same size within the same millisecond would be served from its cache.
    const auto millis = [](const struct stat& s) {
        return static_cast<long long>(s.st_mtim.tv_sec) * 1000 + s.st_mtim.tv_nsec / 1000000;
    };
    struct stat after {};
    // The modification time is bumped only when an existing file kept its size and its time did
    // not move past the old millisecond.
    if (existed && ::stat(path.c_str(), &after) == 0 && after.st_size == before.st_size &&
        millis(after) <= millis(before)) {
        // The new time is the old one plus 1 ms: 5123 ms becomes 5124 ms, or {5 s, 124000000 ns}.
        // UTIME_OMIT leaves the access time unchanged.
        const long long later = millis(before) + 1;
        const struct timespec times[2] = {{0, UTIME_OMIT},
                                          {static_cast<time_t>(later / 1000), (later % 1000) * 1000000}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
}

std::string readFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

unsigned modeOf(const std::string& path) {
    struct stat info {};
    // Masking with 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the
    // file type.
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

CommandResult runCommand(const QString& program, const QStringList& arguments, const std::string& input,
                         int timeoutMs, const QProcessEnvironment* environment) {
    CommandResult result;
    QProcess process;
    if (environment)
        process.setProcessEnvironment(*environment);
    process.start(program, arguments);
    // A program that does not start within 10 s leaves the result at exit code -1 with no output.
    if (!process.waitForStarted(10000))
        return result;
    if (!input.empty())
        process.write(input.data(), static_cast<qint64>(input.size()));
    // Closing the write channel gives the child end-of-file on its input, so a program reading
    // stdin can finish.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        // On timeout the child is killed and reaped before returning -1, so it does not outlive
        // the call.
        process.kill();
        process.waitForFinished(10000);
        return result;
    }
    // A crash counts as -1, just like a failure to start.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

bool haveProgram(const QString& program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// m_thread is declared last, so every other member is initialized before loop() starts running.
Meanwhile::Meanwhile() : m_thread([this] { loop(); }) {}

Meanwhile::~Meanwhile() {
    // The destructor lets the current job stop, then sets m_quit and wakes the loop so the join
    // can return.
    finish();
    {
        const std::lock_guard guard(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void Meanwhile::start(Job job) {
    // Any earlier job is stopped and waited for first, so at most one job ever runs.
    finish();
    {
        const std::lock_guard guard(m_mutex);
        m_stop = false;
        m_job = std::move(job);
        m_busy = true;
    }
    m_changed.notify_all();
}

void Meanwhile::finish() {
    // m_stop is set before taking the lock, because the running job does not hold the lock and
    // must see the request while finish() waits.
    m_stop = true;
    std::unique_lock guard(m_mutex);
    m_changed.wait(guard, [this] { return !m_busy; });
}

void Meanwhile::loop() {
    std::unique_lock guard(m_mutex);
    for (;;) {
        // The loop wakes for a new job or for quit; quit with no pending job ends the thread.
        m_changed.wait(guard, [this] { return m_quit || m_busy; });
        if (!m_busy)
            return;
        // The job is moved out and the lock released while it runs, so finish() can set m_stop and
        // wait without blocking the job.
        const Job job = std::move(m_job);
        guard.unlock();
        if (job)
            job(m_stop);
        guard.lock();
        // Clearing m_busy and notifying wakes finish() and any start() waiting inside it.
        m_busy = false;
        m_changed.notify_all();
    }
}

int goneProcess() {
    const pid_t child = ::fork();
    // The child exits at once and is reaped, so its id names no living process.
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

int statusWithin(int pid, int milliseconds) {
    QElapsedTimer waited;
    waited.start();
    int status = 0;
    // The child is polled every 5 ms without blocking until the bound has passed.
    while (waited.elapsed() < milliseconds) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        QThread::msleep(5);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

CommandResult makeExampleCertificates(const QString& maker, const std::string& folder, int recipients,
                                      const std::string& keysFolder) {
    QStringList arguments{QString::fromStdString(folder), "--recipients", QString::number(recipients),
                          "--shared-key"};
    if (!keysFolder.empty())
        arguments << "--recipient-keys" << QString::fromStdString(keysFolder);
    return runCommand(maker, arguments);
}

FileSizeLimit::FileSizeLimit(long bytes) {
    // Without this the kernel ends the process at the first write past the limit.
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit changes; the hard limit is kept and the old soft value is saved.
    m_soft = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit() {
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // The old soft limit is restored first, then the old signal handler.
    limit.rlim_cur = static_cast<rlim_t>(m_soft);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_handler);
}

} // namespace TestSupport
