#include "app/KDMVozururarProcess.h"

#include "app/KDMVozururarCmdLine.h"
#include "app/KDMVozururarModel.h"
#include "foundation/ZORFile.h"

#include <QByteArray>
#include <QList>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Hux::KDMVozururar {

namespace {

// The first signal during a run's KDM loop stops it between two KDMs. Any other ends the process
// here and now, without its own half-written temporary file: the run may be blocked anywhere.
extern "C" void stopOnSignal(int) {
    if (KDMVozururarModel::requestStopBySignal())
        return;
    Tools::ZORFile::removeTemporaryFilesInProgress();
    ::_exit(KDMVozururarCmdLine::s_exitEngineFailure);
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

void KDMVozururarProcess::installStopSignals() {
    struct sigaction action {};
    action.sa_handler = stopOnSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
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
