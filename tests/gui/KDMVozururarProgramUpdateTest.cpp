// The real program's window under a virtual X server of the test's own, asking a feed server that this
// test runs on 127.0.0.1. The program is ended by the test, and the server with it.
#include "app/KDMVozururarPaths.h"
#include "tests/gui/UpdateTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VirtualDisplay.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs the command in a user and mount namespace of its own in which the system's certificate folder is
// `certificates`, so that the program trusts exactly the test's certificate.
const char* const s_trustScript = R"(mount --bind "$0" /etc/ssl/certs && exec "$@")";

const QString s_title = QStringLiteral("Kelvora KDM Vozururar+");
const QString s_updateTitle = QStringLiteral("Version Information");

struct ProgramUpdateTest : ::testing::Test {
    void SetUp() override {
        const QString missing = TestSupport::VirtualDisplay::missingPrograms();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " not installed";
    }

    static void pointSettingsAt(const QString& location) {
        const QString settingsFile = Hux::KDMVozururar::settingsFilePath();
        QDir().mkpath(QFileInfo(settingsFile).absolutePath());
        // Every start here is a first start, which asks for its own set's password.
        QDir(Hux::KDMVozururar::certificatesDir()).removeRecursively();
        TestSupport::writeFile(settingsFile.toStdString(),
                               ("[SoftwareUpdate]\nlocation=" + location + "\n").toStdString());
    }

    // Runs the command (the program, or a command that ends in it) on a screen of its own until `until`
    // holds, or, without it, until the update dialog shows; then gives the program a moment to ask again
    // (it must not) and ends it. Whether the dialog showed. The feed server answers from this event loop,
    // so every wait keeps it running. The program's first start asks for its own set's password first:
    // once `asked` says the feed was asked, the dialog keeps the keyboard and nothing of the check shows
    // over it, and the password is typed.
    static bool watch(const QStringList& command, const std::function<bool()>& until,
                      const std::function<bool()>& asked = {}) {
        TestSupport::VirtualDisplay screen(TestSupport::VirtualDisplay::WindowManager::None,
                                           QSize(1024, 768));
        if (!screen.problem().isEmpty()) {
            ADD_FAILURE() << screen.problem().toStdString();
            return false;
        }
        QProcess program;
        program.setProcessEnvironment(screen.environment());
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(QProcess::nullDevice());
        program.start(command.first(), command.mid(1));
        EXPECT_TRUE(program.waitForStarted(5000));
        bool shown = false;
        if (until)
            EXPECT_TRUE(QTest::qWaitFor(until, UpdateTest::s_answerWaitMs));
        else
            shown = typePasswordOnceAsked(screen, asked) &&
                    screen.waitForWindow(s_updateTitle, 0, UpdateTest::s_answerWaitMs).has_value();
        QTest::qWait(1000);
        EXPECT_EQ(program.state(), QProcess::Running) << "the program ended by itself";
        program.kill();
        program.waitForFinished(5000);
        return shown;
    }

    static bool typePasswordOnceAsked(const TestSupport::VirtualDisplay& screen,
                                      const std::function<bool()>& asked) {
        const auto dialog = screen.waitForWindow(s_title, 0, UpdateTest::s_answerWaitMs);
        if (!dialog) {
            ADD_FAILURE() << "no first-start password dialog";
            return false;
        }
        EXPECT_LT(dialog->client.width(), 700) << "a main window showed before its own set was made";
        EXPECT_TRUE(QTest::qWaitFor(asked, UpdateTest::s_answerWaitMs)) << "the feed was not asked";
        // Time for the answer to arrive while the password is asked for.
        QTest::qWait(1500);
        EXPECT_TRUE(screen.findAll(s_updateTitle).empty())
            << "the update dialog showed over the password dialog";
        EXPECT_TRUE(screen.waitForFocus(*dialog, 2000)) << "the password dialog lost the keyboard";
        const QString password = QStringLiteral("update2026");
        screen.type(password);
        screen.key(0xff09);
        screen.type(password);
        screen.key(0xff0d);
        return true;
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
    EXPECT_TRUE(watch({KDM_PROGRAM}, {}, [&] { return server.requests > 0; })) << "no update dialog showed";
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
        watch({KDM_PROGRAM}, [&] { return server.handshakesFailed > 0; });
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
    EXPECT_TRUE(watch(inNamespace + QStringList{KDM_PROGRAM}, {}, [&] { return server.requests > 0; }))
        << "no update dialog showed; handshakes that failed: " << server.handshakesFailed;
    EXPECT_EQ(server.requests, 1);
    ASSERT_FALSE(server.requestLines.isEmpty());
    EXPECT_EQ(server.requestLines[0], "GET /kdm/feed.xml HTTP/1.1");
}
