// The real program's window under a virtual X server, asking a feed server that this test runs on
// 127.0.0.1. The whole program group is bounded by `timeout`, so nothing outlives the test.
#include "app/KDMVozururarPaths.h"
#include "tests/gui/UpdateTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Starts the program, waits for a visible update dialog, gives the program a moment to ask again
// (it must not), then ends it.
const char* const s_watchScript = R"(
"$1" > /dev/null 2>&1 &
pid=$!
if timeout 40 xdotool search --sync --onlyvisible --name '^Version Information$' > /dev/null; then
  echo "update dialog shown"
fi
sleep 1
kill "$pid" 2> /dev/null
wait "$pid" 2> /dev/null
exit 0
)";

TEST(KDMVozururarProgramUpdateTest, StartupCheckAsksTheFeedOnceAndShowsANewerVersion) {
    for (const char* tool : {"xvfb-run", "xdotool", "timeout"})
        if (!TestSupport::haveProgram(tool))
            GTEST_SKIP() << tool << " is not installed";

    UpdateTest::LocalHttpServer server;
    server.reply.body = UpdateTest::feed("1.5.0");
    const QString settingsFile = Hux::KDMVozururar::settingsFilePath();
    QDir().mkpath(QFileInfo(settingsFile).absolutePath());
    TestSupport::writeFile(settingsFile.toStdString(),
                           ("[SoftwareUpdate]\nlocation=" + server.url() + "\n").toStdString());

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    program.setProcessEnvironment(environment);
    program.start("timeout", {"-k", "5", "90", "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "bash", "-c",
                              s_watchScript, "watch", KDM_PROGRAM});
    ASSERT_TRUE(program.waitForStarted(5000));
    // The feed server answers from this event loop, so the wait must keep it running.
    const bool ended = QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 100000);
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(QString::fromUtf8(program.readAllStandardOutput()).trimmed(), "update dialog shown")
        << program.readAllStandardError().toStdString();
    EXPECT_EQ(server.requests, 1);
    ASSERT_FALSE(server.requestLines.isEmpty());
    EXPECT_EQ(server.requestLines[0], "GET /kdm/feed.xml HTTP/1.1");
}

} // namespace
