#include "app/KDMVozururarProcess.h"

#include "app/KDMVozururarCmdLine.h"
#include "app/KDMVozururarModel.h"
#include "app/KDMVozururarStandardError.h"
#include "app/KDMVozururarStandardOutput.h"
#include "app/KDMVozururarStopDeadline.h"
#include "foundation/ZORFile.h"
#include "foundation/ZORProgramStart.h"

#include <QByteArray>
#include <QList>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Hux::KDMVozururar {

namespace {

// A closed terminal (SIGHUP) ends a run as an interrupt or a termination does.
constexpr int s_stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read end and write end: a byte says that a stop signal came. The window's event loop and the command
// line's standard output wait on the read end; the handlers only write.
int s_signalPipe[2] = {-1, -1};

bool makeSignalPipe() {
    return s_signalPipe[0] >= 0 || ::pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

void wakeUpOnSignal() {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(s_signalPipe[1], &byte, 1);
    errno = saved;
}

long long millisecondsSince(const timespec& start) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Only as far as the output takes it within the time: a full pipe that nobody reads would hold the
// process here for good. Whether it took all. Safe in a signal handler.
bool writeIfTakenWithin(int descriptor, const char* text, std::size_t size, int milliseconds) {
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    while (size > 0) {
        const long long left = milliseconds - millisecondsSince(start);
        if (left <= 0)
            return false;
        pollfd output{descriptor, POLLOUT, 0};
        const int ready = ::poll(&output, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1 || (output.revents & (POLLERR | POLLHUP | POLLNVAL)) || !(output.revents & POLLOUT))
            return false;
        const ssize_t written = ::write(descriptor, text, size);
        if (written < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (written <= 0)
            return false;
        text += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The first signal from the announcement of a run until its report is out stops the run before its next
// KDM, and the command line ends the report with the abort line. Any other ends the process here and now,
// without its own half-written temporary file: before a run the program may be blocked anywhere (on a
// lock, for one). Before a run the report still gets its abort line and count.
extern "C" void stopOnSignal(int) {
    if (KDMVozururarModel::requestStopBySignal()) {
        KDMVozururarStopDeadline::signalled();
        wakeUpOnSignal();
        return;
    }
    Tools::ZORFile::removeTemporaryFilesInProgress();
    char reportEnd[KDMVozururarModel::s_reportEndOnSignalSize];
    [[maybe_unused]] const bool taken =
        writeIfTakenWithin(STDOUT_FILENO, reportEnd, KDMVozururarModel::reportEndOnSignal(reportEnd),
                           static_cast<int>(KDMVozururarStandardOutput::s_timeAfterStop.count()));
    ::_exit(KDMVozururarCmdLine::s_exitEngineFailure);
}

// The window's run stops here, before its next KDM, however long the event loop takes to read the pipe
// and close the window.
extern "C" void forwardSignal(int) {
    KDMVozururarModel::requestStopBySignal();
    KDMVozururarStopDeadline::signalled();
    wakeUpOnSignal();
}

// Does nothing, as SIG_IGN does for this process: the write that raised it fails (EPIPE, EFBIG), and a
// signal ignored at the start stays without effect. A handler, unlike SIG_IGN, does not survive exec, so
// a program that the window starts gets the default back.
extern "C" void doNothing(int) {}

void catchWith(int signal, void (*handler)(int)) {
    struct sigaction caught {};
    caught.sa_handler = handler;
    sigemptyset(&caught.sa_mask);
    caught.sa_flags = SA_RESTART;
    ::sigaction(signal, &caught, nullptr);
}

// Whether the signal has no effect on this process: ignored, or caught by doNothing in its place.
bool ignored(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 &&
           (current.sa_handler == SIG_IGN || current.sa_handler == doNothing);
}

// Gives every stop signal to `handler`; with `blockingTheOthers`, the others wait while it runs. One that
// the program was started ignoring (nohup, a shell's background job) stays ignored.
void handleStopSignals(void (*handler)(int), bool blockingTheOthers) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    if (blockingTheOthers)
        for (const int signal : s_stopSignals)
            sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (const int signal : s_stopSignals) {
        if (ignored(signal))
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

bool environmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

void KDMVozururarProcess::holdStandardDescriptors() {
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number: the one that is missing, as those below it are open.
        [[maybe_unused]] const int held =
            ::open("/dev/null", descriptor == STDERR_FILENO ? O_WRONLY : O_RDONLY);
    }
}

void KDMVozururarProcess::protectSecrets() {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    Tools::ZORFile::processUmask();
}

void KDMVozururarProcess::failWritesPastTheFileSizeLimit() {
    catchWith(SIGXFSZ, doNothing);
}

void KDMVozururarProcess::failWritesToClosedPipes() {
    catchWith(SIGPIPE, doNothing);
}

void KDMVozururarProcess::unblockStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int signal : s_stopSignals)
        sigaddset(&stopSignals, signal);
    ::sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr);
}

void KDMVozururarProcess::startProgramsWithDefaultSignals() {
    for (int signal = 1; signal < NSIG; ++signal) {
        // A background job that writes to or reads from its terminal gets these; caught or unblocked, the
        // write or read would be interrupted or stop the process instead of going through or failing as
        // it does ignored or blocked.
        if (signal == SIGKILL || signal == SIGSTOP || signal == SIGTTOU || signal == SIGTTIN)
            continue;
        struct sigaction current {};
        // Signals that the C library keeps for itself refuse to be read or changed.
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            catchWith(signal, doNothing);
    }
    // A started program inherits the mask of the thread that starts it, and every thread the mask of the
    // main thread; where a thread leaves the stop signals to the worker, its starts lift that
    // (ZORProgramStart).
    sigset_t current;
    ::sigprocmask(SIG_SETMASK, nullptr, &current);
    const sigset_t kept = Tools::ZORProgramStart::programMask(current);
    ::sigprocmask(SIG_SETMASK, &kept, nullptr);
}

void KDMVozururarProcess::leaveStopSignalsToTheWorker(bool leave) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int signal : s_stopSignals)
        sigaddset(&stopSignals, signal);
    // One that came meanwhile is handled here as soon as they are taken back.
    ::pthread_sigmask(leave ? SIG_BLOCK : SIG_UNBLOCK, &stopSignals, nullptr);
}

bool KDMVozururarProcess::stopSignalPending() noexcept {
    sigset_t pending;
    if (::sigpending(&pending) != 0)
        return false;
    for (const int signal : s_stopSignals)
        if (sigismember(&pending, signal) == 1)
            return true;
    return false;
}

void KDMVozururarProcess::installStandardError() {
    KDMVozururarStopDeadline::prepare();
    KDMVozururarStandardError::install();
}

void KDMVozururarProcess::installStopSignals() {
    if (!makeSignalPipe())
        std::cerr << "Stop signals cannot reach standard output: " << std::strerror(errno) << std::endl;
    KDMVozururarStopDeadline::watch(s_signalPipe[0]);
    KDMVozururarStandardOutput::install();
    installStandardError();
    handleStopSignals(stopOnSignal, true);
}

void KDMVozururarProcess::routeStopSignalsTo(QObject* context, std::function<void()> onSignal) {
    if (!makeSignalPipe()) {
        std::cerr << "Signals cannot reach the window: " << std::strerror(errno) << std::endl;
        return;
    }
    auto* notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onSignal = std::move(onSignal)] {
        char bytes[64];
        while (::read(s_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        onSignal();
    });
    handleStopSignals(forwardSignal, false);
}

bool KDMVozururarProcess::hasDisplay() {
    const bool x11 = environmentSet("DISPLAY");
    const bool wayland = environmentSet("WAYLAND_DISPLAY");
    const QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
    if (platforms.isEmpty())
        return x11 || wayland;
    // Qt tries the listed plugins in turn ("wayland;xcb"); offscreen, vnc and the like need no display.
    for (const QByteArray& entry : platforms.split(';')) {
        const QByteArray name = entry.split(':').front().trimmed();
        if (name == "xcb" ? x11 : (name.startsWith("wayland") ? wayland : !name.isEmpty()))
            return true;
    }
    return false;
}

void KDMVozururarProcess::writeLineEndIfTaken() {
    // After one that was not taken the next is left out, without a second wait.
    static bool taken = true;
    taken =
        writeIfTakenWithin(STDOUT_FILENO, "\n", 1,
                           taken ? static_cast<int>(KDMVozururarStandardOutput::s_timeAfterStop.count()) : 0);
}

bool KDMVozururarProcess::flushStandardOutput() {
    std::cout.flush();
    int reason = KDMVozururarStandardOutput::failure();
    const bool streamOk = static_cast<bool>(std::cout) && !KDMVozururarStandardOutput::failed();
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed && reason == 0)
        reason = errno;
    if (flushed && !std::ferror(stdout) && streamOk)
        return true;
    // The exit code alone would not say why a run that wrote every KDM failed.
    std::cerr << s_strStandardOutputNotWritten
              << (reason != 0 ? std::string(": ") + std::strerror(reason) : "") << "." << std::endl;
    return false;
}

} // namespace Hux::KDMVozururar
