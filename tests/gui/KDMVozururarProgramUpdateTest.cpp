// The real program's window under a virtual X server, asking a feed server that this test runs on
// 127.0.0.1. The whole program group is bounded by `timeout`, so nothing outlives the test.
#include "app/KDMVozururarPaths.h"
#include "tests/gui/UpdateTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Starts the program (the command in the arguments), waits for a visible update dialog, gives the
// program a moment to ask again (it must not), then ends it.
const char* const s_watchScript = R"(
"$@" > /dev/null 2>&1 &
pid=$!
if timeout 40 xdotool search --sync --onlyvisible --name '^Version Information$' > /dev/null; then
  echo "update dialog shown"
fi
sleep 1
kill "$pid" 2> /dev/null
wait "$pid" 2> /dev/null
exit 0
)";

// Starts the program and ends it when the test writes a line.
const char* const s_untilToldScript = R"(
"$@" > /dev/null 2>&1 &
pid=$!
read -r -t 40 _
kill "$pid" 2> /dev/null
wait "$pid" 2> /dev/null
exit 0
)";

// Runs the command in a user and mount namespace of its own in which the system's certificate folder is
// `certificates`, so that the program trusts exactly the test's certificate.
const char* const s_trustScript = R"(mount --bind "$0" /etc/ssl/certs && exec "$@")";

struct ProgramUpdateTest : ::testing::Test {
    void SetUp() override {
        for (const char* tool : {"xvfb-run", "xdotool", "timeout"})
            if (!TestSupport::haveProgram(tool))
                GTEST_SKIP() << tool << " is not installed";
    }

    static void pointSettingsAt(const QString& location) {
        const QString settingsFile = Hux::KDMVozururar::settingsFilePath();
        QDir().mkpath(QFileInfo(settingsFile).absolutePath());
        TestSupport::writeFile(settingsFile.toStdString(),
                               ("[SoftwareUpdate]\nlocation=" + location + "\n").toStdString());
    }

    // Runs the command under a script; the script's output, or empty when it did not end in time. With
    // `until`, the script is told to end the program as soon as that holds.
    static QString watch(const QStringList& command, const char* script = s_watchScript,
                         const std::function<bool()>& until = {}) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        program.setProcessEnvironment(environment);
        program.start("timeout", QStringList{"-k", "5", "90", "xvfb-run", "-a", "-s", "-screen 0 1024x768x24",
                                             "bash", "-c", script, "watch"} +
                                     command);
        EXPECT_TRUE(program.waitForStarted(5000));
        if (until) {
            EXPECT_TRUE(QTest::qWaitFor(until, 40000));
            program.write("\n");
        }
        // The feed server answers from this event loop, so the wait must keep it running.
        if (!QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 90000)) {
            program.kill();
            program.waitForFinished(5000);
            ADD_FAILURE() << "the program did not end in time";
            return {};
        }
        return QString::fromUtf8(program.readAllStandardOutput()).trimmed();
    }
};

// A certificate for 127.0.0.1, made with the openssl tool into the folder, and the folder of hashed
// names that trusts it.
struct TlsFixture {
    TestSupport::TempDir dir;
    QSslCertificate certificate;
    QSslKey key;
    QString trusted;

    bool make() {
        const QString cert = QString::fromStdString(dir.file("cert.pem"));
        const QString keyFile = QString::fromStdString(dir.file("key.pem"));
        const auto made = TestSupport::runCommand(
            "openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-keyout", keyFile, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1"});
        const auto hash = TestSupport::runCommand("openssl", {"x509", "-hash", "-noout", "-in", cert});
        if (made.exitCode != 0 || hash.exitCode != 0)
            return false;
        certificate = QSslCertificate(QByteArray::fromStdString(TestSupport::readFile(cert.toStdString())));
        key = QSslKey(QByteArray::fromStdString(TestSupport::readFile(keyFile.toStdString())), QSsl::Ec);
        trusted = QString::fromStdString(dir.file("trusted"));
        QDir().mkpath(trusted);
        return QFile::copy(cert, trusted + "/" + QString::fromStdString(hash.out).trimmed() + ".0") &&
               !certificate.isNull() && !key.isNull();
    }
};

} // namespace

TEST_F(ProgramUpdateTest, StartupCheckAsksTheFeedOnceAndShowsANewerVersion) {
    UpdateTest::LocalHttpServer server;
    server.reply.body = UpdateTest::feed("1.5.0");
    pointSettingsAt(server.url());
    EXPECT_EQ(watch({KDM_PROGRAM}), "update dialog shown");
    EXPECT_EQ(server.requests, 1);
    ASSERT_FALSE(server.requestLines.isEmpty());
    EXPECT_EQ(server.requestLines[0], "GET /kdm/feed.xml HTTP/1.1");
}

// Over https the program loads Qt's TLS back end although it empties the plug-in paths, and it checks
// the server's certificate: a certificate it trusts gives the feed, one it does not ends the handshake.
TEST_F(ProgramUpdateTest, StartupCheckOverHttpsTrustsOnlyTrustedCertificates) {
    if (!TestSupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl is not installed";
    TlsFixture tls;
    ASSERT_TRUE(tls.make());

    {
        SCOPED_TRACE("untrusted");
        UpdateTest::LocalHttpServer server(tls.certificate, tls.key);
        server.reply.body = UpdateTest::feed("1.5.0");
        pointSettingsAt(server.url());
        watch({KDM_PROGRAM}, s_untilToldScript, [&] { return server.handshakesFailed > 0; });
        EXPECT_GE(server.handshakesFailed, 1);
        EXPECT_EQ(server.requests, 0);
    }

    const QStringList inNamespace{"unshare", "--user", "--map-root-user", "--mount",
                                  "bash",    "-c",     s_trustScript,     tls.trusted};
    if (TestSupport::runCommand(inNamespace.first(), inNamespace.mid(1) + QStringList{"true"}, {}, 10000)
            .exitCode != 0)
        GTEST_SKIP() << "no user namespace with its own mounts here: the run with a trusted certificate "
                        "is left out";
    SCOPED_TRACE("trusted");
    UpdateTest::LocalHttpServer server(tls.certificate, tls.key);
    server.reply.body = UpdateTest::feed("1.5.0");
    pointSettingsAt(server.url());
    EXPECT_EQ(watch(inNamespace + QStringList{KDM_PROGRAM}), "update dialog shown");
    EXPECT_EQ(server.requests, 1);
    ASSERT_FALSE(server.requestLines.isEmpty());
    EXPECT_EQ(server.requestLines[0], "GET /kdm/feed.xml HTTP/1.1");
}
