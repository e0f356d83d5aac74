#include "app/KDMVozururarProcess.h"

#include "app/KDMVozururarCmdLine.h"
#include "app/KDMVozururarModel.h"
#include "foundation/ZORFile.h"

#include <QByteArray>
#include <QList>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Hux::KDMVozururar {

namespace {

// A closed terminal (SIGHUP) ends a run as an interrupt or a termination does.
constexpr int s_stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only when the output takes it at once: a full pipe that nobody reads would hold the process here for
// good, and a closed one would end it by SIGPIPE.
void writeIfTakenAtOnce(int descriptor, const char* text, std::size_t size) {
    pollfd output{descriptor, POLLOUT, 0};
    if (size == 0 || ::poll(&output, 1, 0) != 1 || (output.revents & (POLLERR | POLLHUP | POLLNVAL)) ||
        !(output.revents & POLLOUT))
        return;
    [[maybe_unused]] const ssize_t written = ::write(descriptor, text, size);
}

// The first signal during a run, up to the end of its KDM loop, stops it before its next KDM. Any
// other ends the process here and now, without its own half-written temporary file: outside a run the
// program may be blocked anywhere (on its output, for one). Before and after a run the report still
// gets its abort line and count.
extern "C" void stopOnSignal(int) {
    if (KDMVozururarModel::requestStopBySignal())
        return;
    Tools::ZORFile::removeTemporaryFilesInProgress();
    char reportEnd[KDMVozururarModel::s_reportEndOnSignalSize];
    writeIfTakenAtOnce(STDOUT_FILENO, reportEnd, KDMVozururarModel::reportEndOnSignal(reportEnd));
    ::_exit(KDMVozururarCmdLine::s_exitEngineFailure);
}

// Read end and write end; the handler below only writes.
int s_signalPipe[2] = {-1, -1};

extern "C" void forwardSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(s_signalPipe[1], &byte, 1);
    errno = saved;
}

// Gives every stop signal to `handler`; with `blockingTheOthers`, the others wait while it runs.
void handleStopSignals(void (*handler)(int), bool blockingTheOthers) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    if (blockingTheOthers)
        for (const int signal : s_stopSignals)
            sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (const int signal : s_stopSignals)
        ::sigaction(signal, &action, nullptr);
}

bool environmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

void KDMVozururarProcess::protectSecrets() {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    Tools::ZORFile::processUmask();
}

void KDMVozururarProcess::failWritesPastTheFileSizeLimit() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

void KDMVozururarProcess::installStopSignals() {
    handleStopSignals(stopOnSignal, true);
}

void KDMVozururarProcess::routeStopSignalsTo(QObject* context, std::function<void()> onSignal) {
    if (s_signalPipe[0] < 0 && ::pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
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

bool KDMVozururarProcess::flushStandardOutput() {
    std::cout.flush();
    const bool streamOk = static_cast<bool>(std::cout);
    return (std::fflush(stdout) == 0) && !std::ferror(stdout) && streamOk;
}

} // namespace Hux::KDMVozururar
