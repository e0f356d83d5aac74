#include "gui/ZORUpdateChecker.h"

#include "foundation/ZORException.h"
#include "tests/gui/UpdateTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using Hux::Tools::ZORUpdateChecker;
using UpdateTest::LocalHttpServer;

namespace {

const std::string s_network = "An error occured while checking for updates:\n\n";
const std::string s_request = "An error occured during the request for the version information:\n\n";

struct CheckerFixture : UpdateTest::UpdateFixture {
    void serve(const QByteArray& body) { server.reply.body = body; }
    QStringList lines(Hux::ZORRetVal (ZORUpdateChecker::*getter)(QStringList&) const, int expectCode = 0) {
        QStringList out;
        EXPECT_EQ(expectCode, (checker.*getter)(out).getCode());
        return out;
    }
};

} // namespace

// Number by number, each by its value whatever its length, so that a feed can pass neither for older
// nor for newer than it is.
TEST(ZORUpdateCheckerVersions, ComparesNumberByNumberByValue) {
    struct Case {
        const char* a;
        const char* b;
        bool notNewer;
    } const cases[] = {
        {"1.4.7", "1.4.7", true},
        {"1.4.8", "1.4.7", false},
        {"1.4.7.0", "1.4.7", false},
        {"1.4.7.1", "1.4.7", false},
        {"1.4", "1.4.7", true},
        {"1.4.7.", "1.4.7", true},
        {"", "1.4.7", true},
        {"1.4.10", "1.4.9", false},
        {"1.4.9", "1.4.10", true},
        {"1.10", "1.9", false},
        {"2", "1.4.7", false},
        {"1.5", "", false},
        {"1.4.7", "1.4.7.1", true},
        {"7a", "0", true},
        {"1.x.1", "1.0", false},
        // Components past what 64 bits hold.
        {"9223372036854775807", "1.4.7", false},
        {"9223372036854775808", "1.4.7", false},
        {"99999999999999999999", "1.4.7", false},
        {"1.4.7", "99999999999999999999", true},
        {"9223372036854775808", "9223372036854775807", false},
        {"9223372036854775807", "9223372036854775808", true},
        {"18446744073709551616", "18446744073709551615", false},
        {"1.99999999999999999999", "1.99999999999999999998", false},
        {"1.99999999999999999998", "1.99999999999999999999", true},
        {"1.4.99999999999999999999", "1.4.99999999999999999999", true},
        {"100000000000000000000", "99999999999999999999", false},
        // Leading zeros do not count, also on long numbers.
        {"1.4.007", "1.4.7", true},
        {"1.4.008", "1.4.7", false},
        {"00000000000000000000001.4.7", "1.4.7", true},
        {"1.4.000000000000000000000010", "1.4.9", false},
        {"1.4.7", "1.4.000000000000000000000007", true},
        // Text that is no number still counts as 0, at any length.
        {"99999999999999999999x", "0", true},
        {"1.x99999999999999999999", "1.0", true},
        // Blanks and signs read as before.
        {" 2 ", "1", false},
        {"-99999999999999999999", "0", true},
        {"-1", "-99999999999999999999", false},
        {"+1.4.8", "1.4.7", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.notNewer,
                  ZORUpdateChecker::isVersionNotNewer(QString::fromLatin1(c.a), QString::fromLatin1(c.b)))
            << c.a << " against " << c.b;
}

TEST(ZORUpdateCheckerConstruction, RefusesMissingSettingsAndRecordsVersionOnce) {
    EXPECT_EQ("Unexpected NULL pointer",
              TestSupport::messageOf([] { ZORUpdateChecker checker(QStringLiteral("1.4.7"), nullptr); }));

    TestSupport::TempDir dir;
    QSettings settings(QString::fromStdString(dir.file("settings.ini")), QSettings::IniFormat);
    { ZORUpdateChecker first(QStringLiteral("1.4.7"), &settings); }
    { ZORUpdateChecker second(QStringLiteral("2.0"), &settings); }
    EXPECT_EQ(QStringLiteral("1.4.7"),
              settings.value(QStringLiteral("SoftwareUpdate/currentVersion")).toString());
}

TEST_F(CheckerFixture, ReadsEveryPartOfTheFeed) {
    serve(
        UpdateTest::feed(QStringLiteral("1.4.10"),
                         "<miscellaneous><item>Misc note</item></miscellaneous>"
                         "<changes><item status=\"critical\">Fixes a crash</item>"
                         "<entry status=\"Critical\">Capital C is plain</entry><item status=\"warning\">Mind "
                         "<b>this</b></item><item></item><item>Plain change</item></changes>"
                         "<features><item>New feature</item></features><annotations/>"));
    // The address is used as given, query included.
    ASSERT_TRUE(UpdateTest::runCheck(checker, server.url(QStringLiteral("/kdm/feed.xml?os=linux")), 7));
    ASSERT_EQ(1, server.requests);
    EXPECT_EQ("GET /kdm/feed.xml?os=linux HTTP/1.1", server.requestLines.at(0).toStdString());

    bool newer = false;
    QString version;
    ASSERT_EQ(0, checker.isNewVersionAvailable(newer, version).getCode());
    EXPECT_TRUE(newer);
    EXPECT_EQ(QStringLiteral("1.4.10"), version);
    EXPECT_EQ((QStringList{"KDM tool", "Example Producer", "1.4.10", "2026-12-01"}),
              lines(&ZORUpdateChecker::getVersionInfo));
    EXPECT_EQ((QStringList{"Support desk", "+1 555 0100"}), lines(&ZORUpdateChecker::getContact));

    QStringList info, warning, critical;
    const Hux::ZORRetVal result = checker.getChanges(info, warning, critical);
    EXPECT_EQ("True.", result.getMessage());
    EXPECT_EQ((QStringList{"Capital C is plain", "Plain change"}), info);
    EXPECT_EQ((QStringList{"Mind this"}), warning);
    EXPECT_EQ((QStringList{"Fixes a crash"}), critical);
    info.clear();
    EXPECT_EQ(0, checker.getAnnotations(info, warning, critical).getCode());
    EXPECT_TRUE(info.isEmpty());
}

TEST_F(CheckerFixture, MissingElementsFailOnlyTheirGetters) {
    serve("<?xml version=\"1.0\"?><update><currentVersion>1.4.7</currentVersion>"
          "<versionList><changes><item>c</item></changes></versionList>"
          "<contact>Written directly</contact></update>");
    ASSERT_TRUE(UpdateTest::runCheck(checker, server.url()));
    QStringList info, warning, critical;
    EXPECT_EQ(0, checker.getChanges(info, warning, critical).getCode());
    EXPECT_EQ("Element with tag name features does not exist.",
              checker.getFeatures(info, warning, critical).getMessage());
    EXPECT_EQ("Element with tag name annotations does not exist",
              checker.getAnnotations(info, warning, critical).getMessage());
    EXPECT_EQ("Element with tag name name does not exist", checker.getVersionInfo(info).getMessage());
    // Text directly inside contact gives one empty line, not its wording.
    EXPECT_EQ(QStringList{QString()}, lines(&ZORUpdateChecker::getContact));

    serve("<?xml version=\"1.0\"?><update><name>n</name></update>");
    ASSERT_TRUE(UpdateTest::runCheck(checker, server.url()));
    EXPECT_EQ("Element with tag name currentVersion does not exist.",
              checker.getCurrentVersion(info).getMessage());
    EXPECT_EQ("Element with tag name versionList does not exist.",
              checker.getFeatures(info, warning, critical).getMessage());
    EXPECT_EQ("Element with tag name contact does not exist", checker.getContact(info).getMessage());
    bool newer = true;
    QString version = QStringLiteral("kept");
    EXPECT_EQ("Element with tag name currentVersion does not exist.",
              checker.isNewVersionAvailable(newer, version).getMessage());
    EXPECT_FALSE(newer);
}

TEST_F(CheckerFixture, GettersBeforeAnyCheckSayNothingWasDownloaded) {
    QStringList out;
    EXPECT_EQ("Version info was not yet downloaded from server.", checker.getContact(out).getMessage());
    EXPECT_TRUE(out.isEmpty());
}

// Each outcome of one check against the program version 1.4.7.
TEST_F(CheckerFixture, OutcomesOfACheck) {
    const QByteArray html = "<html><body>Moved</body></html";
    struct Case {
        const char* name;
        LocalHttpServer::Reply reply;
        int code;
        std::string message; // prefix for network failures, whole message otherwise
        bool newer;
        // Given to checkForUpdate while the check runs; the result is that call's.
        const char* thenAddress = nullptr;
    };
    LocalHttpServer::Reply late(200, "OK", UpdateTest::feed("1.4.8"));
    late.delayMs = 300;
    const QByteArray big = "<update>" + QByteArray(ZORUpdateChecker::s_maxFeedSize, ' ') + "</update>";
    const Case cases[] = {
        {"newer", {200, "OK", UpdateTest::feed("1.4.8")}, 0, "True.", true},
        {"same", {200, "OK", UpdateTest::feed("1.4.7")}, 0, "True.", false},
        {"older", {200, "OK", UpdateTest::feed("1.3.99")}, 0, "True.", false},
        {"latin-1",
         {200, "OK",
          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><u><currentVersion>1.5</currentVersion>"
          "<contact><l>Caf\xe9</l></contact></u>"},
         0,
         "True.",
         true},
        {"404 with an html body",
         {404, "Not Found", "<html><p>gone</p>"},
         -1,
         s_request + "404: Not Found",
         false},
        {"500", {500, "Internal Server Error", ""}, -1, s_request + "500: Internal Server Error", false},
        {"redirect is not followed",
         {301, "Moved Permanently", html, "Location: https://127.0.0.1:1/other.xml\r\n"},
         -1,
         s_request,
         false},
        {"malformed", {200, "OK", "<update><currentVersion>1.5</update>"}, -1, s_request, false},
        {"empty body", {200, "OK", ""}, -1, s_request, false},
        {"document type declaration",
         {200, "OK", "<!DOCTYPE u [<!ENTITY e \"1.9\">]><u><currentVersion>&e;</currentVersion></u>"},
         -1,
         s_request + "The version information must not contain a document type declaration.",
         false},
        {"oversized with length",
         {200, "OK", big},
         -1,
         s_request + "The version information is larger than 1 MiB.",
         false},
        {"oversized without length",
         {200, "OK", big, {}, false},
         -1,
         s_request + "The version information is larger than 1 MiB.",
         false},
        // The running check is discarded: it never reports, and nothing of it reaches a later result.
        {"unusable address while a check runs", late, -1, "URL \"no address\" is not valid.", false,
         "no address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply = c.reply;
        bool newer = false;
        QString version;
        Hux::ZORRetVal result;
        if (c.thenAddress) {
            QSignalSpy spy(&checker, &ZORUpdateChecker::done);
            const int before = server.requests;
            ASSERT_EQ(0, checker.checkForUpdate(server.url(), QString::fromLatin1(c.name)).getCode());
            ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests > before; }, 20000));
            result = checker.checkForUpdate(QString::fromLatin1(c.thenAddress), 0);
            EXPECT_FALSE(spy.wait(c.reply.delayMs + 500));
        } else {
            ASSERT_TRUE(UpdateTest::runCheck(checker, server.url(), QString::fromLatin1(c.name)));
            result = checker.isNewVersionAvailable(newer, version);
        }
        EXPECT_EQ(c.code, result.getCode());
        EXPECT_EQ(0u, result.getMessage().rfind(c.message, 0)) << result.getMessage();
        EXPECT_EQ(c.newer, newer);
        // A failed check is what every getter reports, never an older document.
        if (std::string(c.name) == "latin-1") {
            QStringList contact;
            checker.getContact(contact);
            EXPECT_EQ(QStringList{QString::fromUtf8("Caf\u00e9")}, contact);
        }
        if (result.isError() && !c.thenAddress) {
            QStringList out;
            EXPECT_EQ(result.getMessage(), checker.getVersionInfo(out).getMessage());
        }
    }
    EXPECT_EQ(int(std::size(cases)), server.requests);
}

namespace {

// Gives a socket an error as Qt's socket engine gives one when a connection fails.
struct FailingSocket : QTcpSocket {
    static void fail(QAbstractSocket& socket, const QString& errorText) {
        (socket.*&FailingSocket::setSocketError)(QAbstractSocket::NetworkError);
        (socket.*&FailingSocket::setErrorString)(errorText);
        emit socket.errorOccurred(QAbstractSocket::NetworkError);
    }
};

} // namespace

// Outside text that a failure quotes (a reason phrase, a parser's message, the address from settings.ini,
// the socket's error text) is escaped where the failure text is made: it cannot add a line of its own or
// reorder the text around it.
TEST_F(CheckerFixture, FailuresQuoteOutsideTextsEscaped) {
    // What the finished check reports.
    const auto reported = [this] {
        bool newer = false;
        QString version;
        return checker.isNewVersionAvailable(newer, version).getMessage();
    };
    // The failure text of one check of this reply.
    const auto served = [this, reported](const LocalHttpServer::Reply& reply) {
        return [this, reported, reply] {
            server.reply = reply;
            return UpdateTest::runCheck(checker, server.url()) ? reported() : std::string("no answer");
        };
    };
    // The failure text of a check whose connection fails with this error text. Qt's own texts for a
    // failed connection quote nothing of the address, so the text is given to the checker's socket.
    const auto connectionFails = [this, reported](const QString& errorText) {
        return [this, reported, errorText] {
            server.reply = {};
            server.reply.stall = true;
            const int before = server.requests;
            QSignalSpy spy(&checker, &ZORUpdateChecker::done);
            if (checker.checkForUpdate(server.url(), 1).isError() ||
                !QTest::qWaitFor([&] { return server.requests > before; }, 20000))
                return std::string("no connection");
            const QList<QTcpSocket*> sockets = checker.findChildren<QTcpSocket*>();
            const auto connected = std::find_if(sockets.begin(), sockets.end(), [](const QTcpSocket* socket) {
                return socket->state() == QAbstractSocket::ConnectedState;
            });
            if (connected == sockets.end())
                return std::string("no connected socket");
            FailingSocket::fail(**connected, errorText);
            return spy.count() == 1 || spy.wait(UpdateTest::s_answerWaitMs) ? reported()
                                                                            : std::string("no answer");
        };
    };
    const struct Case {
        const char* name;
        std::function<std::string()> failure;
        std::string prefix;
        std::string quoted; // as the failure text shows it
    } cases[] = {
        {"reason phrase", served({404, "Not\rFound\x1b[2J\xe2\x80\xae", "<html/>"}), s_request,
         "404: Not\\x0dFound\\x1b[2J"},
        {"encoding name",
         served({200, "OK",
                 "<?xml version=\"1.0\" encoding=\"a\xe2\x80\xae"
                 "b\n5/5 KDM(s) successfully generated.\"?><update/>"}),
         s_request, "a\\u202eb\\x0a5/5 KDM(s) successfully generated."},
        {"entity name", served({200, "OK", "<update>&x\xe2\x80\xae\xe2\x80\xa8;</update>"}), s_request,
         "'x\\u202e\\u2028'"},
        {"address",
         [this] {
             return checker
                 .checkForUpdate(QString::fromUtf8("http://127.0.0.1:1/feed\n5/5 KDM(s) successfully "
                                                   "generated.\xe2\x80\xae.xml\xe2\x80\xa9"),
                                 1)
                 .getMessage();
         },
         "URL \"", "feed\\x0a5/5 KDM(s) successfully generated.\\u202e.xml\\u2029\" is not valid."},
        {"socket's error text",
         connectionFails(QString::fromUtf8("Host exa\xe2\x80\xaemple.com\r\nnot found\x1b[2J")), s_network,
         "Host exa\\u202emple.com\\x0d\\x0anot found\\x1b[2J."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = c.failure();
        ASSERT_EQ(0u, message.rfind(c.prefix, 0)) << message;
        const QString quoted = QString::fromStdString(message.substr(c.prefix.size()));
        EXPECT_TRUE(quoted.contains(QString::fromStdString(c.quoted))) << message;
        for (const QChar ch : quoted)
            EXPECT_TRUE(ch >= u' ' && ch != u'\x7f' && (ch < u'\x80' || ch > u'\x9f') &&
                        !(ch >= u'\u2028' && ch <= u'\u202e') && ch != u'\u200e' && ch != u'\u200f' &&
                        ch != u'\u061c' && !(ch >= u'\u2066' && ch <= u'\u2069'))
                << "raw U+" << std::hex << unsigned(ch.unicode()) << " in " << message;
    }
}

TEST_F(CheckerFixture, UnreachableServersEndWithAClearMessageInBoundedTime) {
    checker.setTimeout(1000);
    server.reply.stall = true;
    ASSERT_TRUE(UpdateTest::runCheck(checker, server.url(), 1, 20000)) << "no end within 20 times the limit";
    bool newer = false;
    QString version;
    EXPECT_EQ(s_network + "The update server did not answer within 1 seconds.",
              checker.isNewVersionAvailable(newer, version).getMessage());

    // The checks that wait for an answer have the usual limit.
    checker.setTimeout(ZORUpdateChecker::s_defaultTimeoutMs);
    ASSERT_TRUE(UpdateTest::runCheck(
        checker, QStringLiteral("http://127.0.0.1:%1/feed.xml").arg(UpdateTest::closedPort()), 2));
    EXPECT_EQ(s_network + "Connection refused.", checker.isNewVersionAvailable(newer, version).getMessage());

    // The next check starts clean.
    server.reply = {200, "OK", UpdateTest::feed("1.4.9")};
    ASSERT_TRUE(UpdateTest::runCheck(checker, server.url(), 3));
    EXPECT_EQ(0, checker.isNewVersionAvailable(newer, version).getCode());
    EXPECT_TRUE(newer);
}

TEST_F(CheckerFixture, UnusableAddressesFailAtOnceWithoutDone) {
    QSignalSpy spy(&checker, &ZORUpdateChecker::done);
    for (const QString& url : {QStringLiteral("http://exa mple.com/x"), QStringLiteral("file:///etc/passwd"),
                               QStringLiteral("ftp://127.0.0.1/feed.xml"), QStringLiteral("no address")}) {
        const Hux::ZORRetVal result = checker.checkForUpdate(url, 1);
        EXPECT_EQ(-1, result.getCode());
        EXPECT_EQ("URL \"" + url.toStdString() + "\" is not valid.", result.getMessage());
    }
    EXPECT_FALSE(spy.wait(300));
    EXPECT_EQ(0, server.requests);
}

TEST_F(CheckerFixture, ANewCheckDiscardsTheOneStillRunning) {
    server.reply.stall = true;
    QSignalSpy spy(&checker, &ZORUpdateChecker::done);
    ASSERT_EQ(0, checker.checkForUpdate(server.url(), QStringLiteral("first")).getCode());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests == 1; }, 20000));
    LocalHttpServer second;
    second.reply.body = UpdateTest::feed("1.4.8");
    ASSERT_EQ(0, checker.checkForUpdate(second.url(), QStringLiteral("second")).getCode());
    ASSERT_TRUE(spy.wait(UpdateTest::s_answerWaitMs));
    EXPECT_FALSE(spy.wait(300));
    ASSERT_EQ(1, spy.count());
    EXPECT_EQ(QStringLiteral("second"), spy.at(0).at(0).toString());

    // A receiver of done may start the next check at once.
    server.reply = {200, "OK", UpdateTest::feed("1.4.9")};
    bool restarted = false;
    QObject::connect(&checker, &ZORUpdateChecker::done, &checker, [&](QVariant data) {
        if (data.toString() == QLatin1String("chain"))
            restarted = checker.checkForUpdate(server.url(), QStringLiteral("next")).getCode() == 0;
    });
    spy.clear();
    ASSERT_EQ(0, checker.checkForUpdate(second.url(), QStringLiteral("chain")).getCode());
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 2; }, 2 * UpdateTest::s_answerWaitMs));
    EXPECT_TRUE(restarted);
    EXPECT_EQ(QStringLiteral("next"), spy.at(1).at(0).toString());

    // A checker that goes away mid-request leaves nothing behind that could call it.
    server.reply.stall = true;
    auto doomed = std::make_unique<ZORUpdateChecker>(QStringLiteral("1.4.7"), &settings);
    ASSERT_EQ(0, doomed->checkForUpdate(server.url(), 1).getCode());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests == 3; }, 20000));
    doomed.reset();
    QTest::qWait(100);
}

// A server that never ends the body: the transfer stops at the size limit, or at the time limit when the
// body trickles, however it is framed; the reply never holds more than a little of it, and the checker
// closes the connection.
TEST_F(CheckerFixture, EndlessBodiesStopAtTheLimitsWithLittleBuffered) {
    using Reply = LocalHttpServer::Reply;
    const std::string tooLarge = s_request + "The version information is larger than 1 MiB.";
    const std::string tooSlow = s_network + "The update server did not answer within 1 seconds.";
    Reply compressed = Reply::endless(true, 4096);
    compressed.extraHeaders = "Content-Encoding: gzip\r\n";
    const struct Case {
        const char* name;
        Reply reply;
        std::string message;
        int timeoutMs = ZORUpdateChecker::s_defaultTimeoutMs;
    } cases[] = {
        {"chunks of 16 bytes", Reply::endless(true, 16), tooLarge},
        {"chunks of 64 KiB", Reply::endless(true, 64 * 1024), tooLarge},
        {"without a length", Reply::endless(false, 16 * 1024), tooLarge},
        {"announced as compressed", compressed, tooLarge},
        {"chunks of 16 bytes, slowly", Reply::endless(true, 16, 5), tooSlow, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply = c.reply;
        checker.setTimeout(c.timeoutMs);
        const int closedBefore = server.closedByClient;
        qint64 mostBuffered = 0;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            for (const QTcpSocket* socket : checker.findChildren<QTcpSocket*>())
                mostBuffered = std::max(mostBuffered, socket->bytesAvailable());
        });
        sampler.start(0);
        ASSERT_TRUE(UpdateTest::runCheck(checker, server.url(), 1));
        bool newer = false;
        QString version;
        EXPECT_EQ(c.message, checker.isNewVersionAvailable(newer, version).getMessage());
        EXPECT_LE(mostBuffered, ZORUpdateChecker::s_readBufferSize);
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.closedByClient > closedBefore; }, 20000));
    }
}

// A server that never gets past one stage of its reply: at the time limit at the latest the check ends
// and the connection is closed, whatever stage the transfer is stuck in. Sent slowly, each stage runs
// into the time limit; sent as fast as it is read, it may end sooner as an invalid reply or at the size
// limit, but it never holds the connection longer.
TEST_F(CheckerFixture, StalledRepliesAreClosedByTheTimeLimit) {
    using Reply = LocalHttpServer::Reply;
    const QByteArray chunked =
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";
    const struct Stage {
        const char* name;
        QByteArray head;
        QByteArray piece;
        int intervalMs; // when sent slowly
    } stages[] = {
        {"endless status line", "HTTP/1.1 200 ", "a", 10},
        {"endless header lines", "HTTP/1.1 200 OK\r\n", "X-Filler: 0123456789\r\n", 40},
        {"one endless header", "HTTP/1.1 200 OK\r\nX-Filler: ", "a", 10},
        {"endless chunk-size line", chunked, "0", 10},
        {"endless chunk-size lines", chunked, "1\r\nx\r\n", 10},
        {"endless 100 Continue", {}, "HTTP/1.1 100 Continue\r\n\r\n", 300},
    };
    const std::string tooSlow = s_network + "The update server did not answer within 1 seconds.";
    const int limitMs = 1000;
    checker.setTimeout(limitMs);
    for (const Stage& stage : stages) {
        for (const bool slowly : {true, false}) {
            SCOPED_TRACE(std::string(stage.name) + (slowly ? ", slowly" : ", as fast as read"));
            server.reply = Reply::stuck(stage.head, slowly ? stage.piece : stage.piece.repeated(512),
                                        slowly ? stage.intervalMs : 0);
            const int closedBefore = server.closedByClient;
            // Far beyond the limit on a loaded machine: only a connection that stays open fails.
            ASSERT_TRUE(UpdateTest::runCheck(checker, server.url(), 1, 20 * limitMs))
                << "no end within 20 times the limit";
            bool newer = false;
            QString version;
            const std::string message = checker.isNewVersionAvailable(newer, version).getMessage();
            if (slowly) {
                EXPECT_EQ(tooSlow, message);
            } else {
                const std::string allowed[] = {tooSlow,
                                               s_network + "The update server sent an invalid reply.",
                                               s_request + "The version information is larger than 1 MiB."};
                EXPECT_NE(std::end(allowed), std::find(std::begin(allowed), std::end(allowed), message))
                    << message;
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return server.closedByClient > closedBefore; }, 20 * limitMs))
                << "the connection stayed open past the limit";
        }
    }
}

// Each cap on the reply's framing (the length of a line, the size and number of the header lines, the
// interim replies): a reply just past it is refused as invalid and one at it is read, and a flood of any
// stage meets a cap, not the time limit, which is left as the checker has it.
TEST_F(CheckerFixture, FramingPastItsCapsIsRefusedLongBeforeTheTimeLimit) {
    using Reply = LocalHttpServer::Reply;
    const QByteArray body = UpdateTest::feed("1.4.8");
    const QByteArray length = "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // The whole reply: what goes before, the status line, the length, further header lines, the body.
    const auto reply = [&](const QByteArray& statusLine, const QByteArray& headers = {},
                           const QByteArray& before = {}) {
        return Reply::exact(before + statusLine + "\r\n" + length + headers + "\r\n" + body);
    };
    // A status line of this many bytes before its line end.
    const auto statusLine = [](qsizetype bytes) { return "HTTP/1.1 200 " + QByteArray(bytes - 13, 'K'); };
    // Header lines of this many bytes in all, line ends included, each far shorter than a line may be.
    const auto headerLines = [](qsizetype bytes) {
        const qsizetype lines = (bytes + 3999) / 4000;
        QByteArray out;
        for (qsizetype i = 0; i < lines; ++i) {
            const qsizetype size = bytes / lines + (i < bytes % lines ? 1 : 0);
            out += "X-Filler: " + QByteArray(size - 12, 'f') + "\r\n";
        }
        return out;
    };
    const auto shortLines = [](int count) { return QByteArray("X-Filler: 0123456789\r\n").repeated(count); };
    const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";
    const QByteArray chunked =
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The status line's \r counts to its length; the header size and count take in the length line and the
    // empty line that ends the headers.
    const qsizetype lineCap = ZORUpdateChecker::s_maxLineSize - 1;
    const qsizetype sizeCap = ZORUpdateChecker::s_maxHeaderSize - length.size() - 2;
    const int countCap = ZORUpdateChecker::s_maxHeaderLines - 2;
    const int interimCap = ZORUpdateChecker::s_maxInterimResponses;
    const std::string refused = s_network + "The update server sent an invalid reply.";
    const struct Case {
        const char* name;
        Reply reply;
        std::string message;
    } cases[] = {
        {"status line at the line cap", reply(statusLine(lineCap)), "True."},
        {"status line past the line cap", reply(statusLine(lineCap + 1)), refused},
        {"header lines at the size cap", reply("HTTP/1.1 200 OK", headerLines(sizeCap)), "True."},
        {"header lines past the size cap", reply("HTTP/1.1 200 OK", headerLines(sizeCap + 1)), refused},
        {"header lines at the count cap", reply("HTTP/1.1 200 OK", shortLines(countCap)), "True."},
        {"header lines past the count cap", reply("HTTP/1.1 200 OK", shortLines(countCap + 1)), refused},
        {"interim replies at the cap", reply("HTTP/1.1 200 OK", {}, interim.repeated(interimCap)), "True."},
        {"interim replies past the cap", reply("HTTP/1.1 200 OK", {}, interim.repeated(interimCap + 1)),
         refused},
        {"endless status line", Reply::stuck("HTTP/1.1 200 ", QByteArray(512, 'K')), refused},
        {"one endless header", Reply::stuck("HTTP/1.1 200 OK\r\nX-Filler: ", QByteArray(512, 'f')), refused},
        {"endless long header lines", Reply::stuck("HTTP/1.1 200 OK\r\n", headerLines(4000)), refused},
        {"endless header lines", Reply::stuck("HTTP/1.1 200 OK\r\n", shortLines(64)), refused},
        {"endless chunk-size line", Reply::stuck(chunked, QByteArray(512, '0')), refused},
        {"endless trailers", Reply::stuck(chunked + "0\r\n", shortLines(64)), refused},
        {"endless interim replies", Reply::stuck({}, interim.repeated(16)), refused},
    };
    ASSERT_EQ(ZORUpdateChecker::s_defaultTimeoutMs, 30000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply = c.reply;
        ASSERT_TRUE(UpdateTest::runCheck(checker, server.url(), 1));
        bool newer = false;
        QString version;
        EXPECT_EQ(c.message, checker.isNewVersionAvailable(newer, version).getMessage());
    }
}

// A feed nested deeper than any real one is refused before a tree is built, quickly, well-formed or not;
// up to the limit it reads as usual.
TEST_F(CheckerFixture, DeeplyNestedFeedsAreRefusedQuickly) {
    // The root, versionList, features and the item are four levels; the rest nest inside the item.
    const auto nested = [](int levels, bool closed) {
        QByteArray lists = "<features><i>" + QByteArray("<a>").repeated(levels) + "deep";
        if (closed)
            lists += QByteArray("</a>").repeated(levels) + "</i></features>";
        return closed ? UpdateTest::feed("1.4.8", lists) : "<update><versionList>" + lists;
    };
    const std::string tooDeep =
        s_request + "The version information nests its elements deeper than 256 levels.";
    const QByteArray malformed = nested((ZORUpdateChecker::s_maxFeedSize - 100) / 3, false);
    ASSERT_LE(malformed.size(), ZORUpdateChecker::s_maxFeedSize);
    const struct Case {
        const char* name;
        QByteArray body;
        std::string message;
    } cases[] = {
        {"256 levels", nested(252, true), "True."},
        {"257 levels", nested(253, true), tooDeep},
        {"120,000 levels", nested(120000, true), tooDeep},
        {"unclosed, up to the size limit", malformed, tooDeep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply = {200, "OK", c.body};
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(UpdateTest::runCheck(checker, server.url()));
        QStringList info, warning, critical;
        EXPECT_EQ(c.message, checker.getFeatures(info, warning, critical).getMessage());
        EXPECT_LT(clock.elapsed(), 20000);
        if (c.message == "True.") {
            EXPECT_EQ(QStringList{"deep"}, info);
        }
    }
}

// Feeds of the size limit shaped to be slow to read cost about what a plain feed of that size costs, in
// CPU time of the work: what a parser takes long over is refused by the flat check before any tree is
// built. The test server answers on this thread, so the thread's CPU clock counts a check's whole work.
TEST_F(CheckerFixture, FeedsShapedToBeSlowCostAboutWhatAPlainFeedCosts) {
    const qsizetype size = ZORUpdateChecker::s_maxFeedSize - 1024;
    // The features list with `unit` repeated between before and after until the feed is about `size`.
    const auto features = [&](const QByteArray& before, const QByteArray& unit, const QByteArray& after) {
        const qsizetype frame =
            UpdateTest::feed("1.4.8", "<features>" + before + after + "</features>").size();
        return UpdateTest::feed("1.4.8", "<features>" + before + unit.repeated((size - frame) / unit.size()) +
                                             after + "</features>");
    };
    // An element with distinct attributes: n of them, or as many as fill the feed.
    const auto attributes = [&](int n) {
        QByteArray element = "<i";
        for (int i = 0; n > 0 ? i < n : element.size() < size - 400; ++i)
            element += " a" + QByteArray::number(i) + "=\"\"";
        return UpdateTest::feed("1.4.8", "<features>" + element + ">item</i></features>");
    };
    // Many "=" inside the quoted values of one element, which has few attributes.
    const QByteArray equals = QByteArray(100, '=');
    const QByteArray quotedEquals =
        UpdateTest::feed("1.4.8", "<features><i a=\"" + equals + "\" b='" + equals + "'>item</i></features>");
    QByteArray namespaces = "<i";
    for (int i = 0; i < 64; ++i)
        namespaces += " xmlns:p" + QByteArray::number(i) + "=\"urn:x-" + QByteArray::number(i) + "\"";
    const std::string tooManyAttributes =
        s_request + "The version information has an element with more than 64 attributes.";
    const std::string tooManyAttributesInAll =
        s_request + "The version information holds more than 20000 attributes.";
    const struct Case {
        const char* name;
        QByteArray body;
        std::string message;
    } cases[] = {
        {"plain items", features("", "<i>An item</i>", ""), "True."},
        {"one element with all the attributes it holds", attributes(0), tooManyAttributes},
        {"65 attributes", attributes(65), tooManyAttributes},
        {"64 attributes", attributes(64), "True."},
        {"\"=\" inside quoted values", quotedEquals, "True."},
        {"elements with an attribute", features("", "<i a=\"\"/>", ""), tooManyAttributesInAll},
        {"64 namespace declarations on each element", features("", namespaces + "/>", ""),
         tooManyAttributesInAll},
        {"comments between texts", features("<i>", "a<!---->", "</i>"), "True."},
        {"processing instructions", features("<i>", "a<?p?>", "</i>"), "True."},
        {"CDATA sections", features("<i>", "<![CDATA[a]]>", "</i>"), "True."},
        {"texts between elements", features("<i>", "a<b/>", "</i>"), "True."},
        {"long names", features("", "<" + QByteArray(1000, 'n') + ">x</" + QByteArray(1000, 'n') + ">", ""),
         "True."},
    };
    // Below this the plain feed's cost is mostly noise.
    const qint64 leastPlainNs = 20'000'000;
    qint64 plainNs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.body.size(), ZORUpdateChecker::s_maxFeedSize);
        server.reply = {200, "OK", c.body};
        const qint64 start = TestSupport::threadCpuNanoseconds();
        ASSERT_TRUE(UpdateTest::runCheck(checker, server.url()));
        QStringList info, warning, critical;
        EXPECT_EQ(c.message, checker.getFeatures(info, warning, critical).getMessage());
        const qint64 cost = TestSupport::threadCpuNanoseconds() - start;
        if (plainNs == 0)
            plainNs = std::max(cost, leastPlainNs);
        EXPECT_LT(cost, 10 * plainNs) << "took " << cost / 1000000 << " ms of CPU time, a plain feed of the "
                                      << "same size " << plainNs / 1000000 << " ms";
    }
}
