// The stop signals of the command line in a child process: outside a run they end it at once, without
// the temporary file it was writing.
#include "app/KDMVozururarProcess.h"
#include "foundation/ZORFile.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Hux::KDMVozururar;

TEST(KDMVozururarProcess, StopSignalOutsideARunEndsAtOnceWithoutTheTemporaryFileInProgress) {
    const TestSupport::TempDir dir;
    const std::string held = dir.file("target.kdm.xml.tmp-Ab12Cd");
    const std::string released = dir.file("earlier.kdm.xml.tmp-Ef34Gh");
    const std::string other = dir.file("notes.txt.tmp-Ab12Cd");
    for (const std::string& file : {held, released, other})
        TestSupport::writeFile(file, "<half");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        TestSupport::writeFile(held, "<half");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            KDMVozururarProcess::installStopSignals();
            { const Hux::Tools::ZORFile::TemporaryNameHeld done(released); }
            const Hux::Tools::ZORFile::TemporaryNameHeld writing(held);
            ::raise(signal);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(held)));
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(released)));
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(other)));
    }
}
