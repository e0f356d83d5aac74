#include "tests/support/StuckFifoWatch.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

// Every test binary gets an application object; widgets render offscreen, without a display. Per-user
// data and settings go to a folder of this process, never to the real user's, and so does Qt's runtime
// folder where the session names none (Qt would otherwise leave one in the temporary folder).
int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A binary started by hand keeps its files in the run's temporary folder too, never in /tmp: what a
    // killed one leaves there is removed by the next run, and a leftover key never lingers in /tmp.
    if (!std::getenv("TMPDIR")) {
        struct stat folder {};
        if (::mkdir(KDM_TEST_TEMPORARY_DIR, 0700) == 0 ||
            (::lstat(KDM_TEST_TEMPORARY_DIR, &folder) == 0 && S_ISDIR(folder.st_mode)))
            setenv("TMPDIR", KDM_TEST_TEMPORARY_DIR, 1);
    }
    QTemporaryDir home;
    if (home.isValid()) {
        setenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit().constData(), 1);
        const QByteArray runtime = (home.path() + "/runtime").toLocal8Bit();
        if (!std::getenv("XDG_RUNTIME_DIR") && ::mkdir(runtime.constData(), 0700) == 0)
            setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Far above the moment any test takes to refuse a FIFO, even on a loaded machine.
    TestSupport::StuckFifoWatch::start(std::chrono::seconds(30));
    if (home.isValid())
        TestSupport::StuckFifoWatch::add(home.path().toStdString());
    const int failed = RUN_ALL_TESTS();
    return TestSupport::StuckFifoWatch::releasedAny() ? 1 : failed;
}
