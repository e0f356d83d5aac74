// The stop signals of the command line in a child process: outside a run they end it at once, without
// the temporary file it was writing, and the report still ends with the abort line and a count line
// where its output takes them.
#include "app/KDMVozururarProcess.h"
#include "foundation/ZORFile.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <csignal>
#include <fcntl.h>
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
            if (o.output == Output::Full) {
                ::fcntl(pipe[1], F_SETPIPE_SZ, 4096);
                ::fcntl(pipe[1], F_SETFL, O_NONBLOCK);
                const char byte = 'x';
                while (::write(pipe[1], &byte, 1) == 1) {
                }
                ::fcntl(pipe[1], F_SETFL, 0);
            }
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
