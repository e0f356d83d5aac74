#pragma once

#include "gui/ZORUpdateChecker.h"
#include "tests/support/TestSupport.h"
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class QWidget;

namespace UpdateTest {

// A small HTTP server on 127.0.0.1 that answers every request with one canned reply.
class LocalHttpServer : public QObject {
public:
    struct Reply {
        Reply() = default;
        Reply(int status, QByteArray reason, QByteArray body, QByteArray extraHeaders = {},
              bool withLength = true, bool stall = false)
            : status(status), reason(std::move(reason)), body(std::move(body)),
              extraHeaders(std::move(extraHeaders)), withLength(withLength), stall(stall) {}
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body;
        QByteArray extraHeaders;
        bool withLength = true; // without: the body ends when the connection closes
        bool stall = false;     // accept and read the request, never answer
        int delayMs = 0;        // wait this long before answering

        // A body that never ends: pieces of pieceSize bytes, as chunks or without a length, sent as fast as
        // the client takes them, or one every intervalMs.
        static Reply endless(bool chunked, int pieceSize, int intervalMs = 0) {
            Reply r;
            r.endlessPieceSize = pieceSize;
            r.chunked = chunked;
            r.withLength = false;
            r.intervalMs = intervalMs;
            return r;
        }
        int endlessPieceSize = 0;
        bool chunked = false;
        int intervalMs = 0;

        // A reply that never gets past one stage: head exactly as given, nothing added, then piece over
        // and over, as fast as the client takes it, or one every intervalMs.
        static Reply stuck(QByteArray head, QByteArray piece, int intervalMs = 0) {
            Reply r;
            r.raw = true;
            r.body = std::move(head);
            r.piece = std::move(piece);
            r.intervalMs = intervalMs;
            return r;
        }
        bool raw = false;
        QByteArray piece;

        // Exactly these bytes, nothing added; then the server closes the connection.
        static Reply exact(QByteArray bytes) { return stuck(std::move(bytes), {}); }
    };

    LocalHttpServer();
    // Serves https with this certificate and key instead.
    LocalHttpServer(const QSslCertificate& certificate, const QSslKey& key);
    QString url(const QString& pathAndQuery = QStringLiteral("/kdm/feed.xml")) const;

    Reply reply;
    int requests = 0;
    QList<QByteArray> requestLines;
    int closedByClient = 0;   // connections the client ended while an endless reply was being sent
    int handshakesFailed = 0; // TLS connections that ended in the handshake

private:
    void answer(class QTcpSocket* socket);
    void send(QTcpSocket* socket, const Reply& r);
    void stream(QTcpSocket* socket, const QByteArray& piece, int intervalMs);
    void serve(QTcpServer* server);
    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
};

// A port on 127.0.0.1 on which nothing listens.
quint16 closedPort();

// A feed in the update format; the parts are inserted as given.
QByteArray feed(const QString& version,
                const QByteArray& lists = "<miscellaneous/><changes/><features/><annotations/>",
                const QByteArray& contact =
                    "<contact>\n    <line>Support desk</line>\n    <line>+1 555 0100</line>\n  </contact>");

// How long a test waits for a check that runs with the checker's own time limit: well past that limit,
// by which the checker answers in any case.
constexpr int s_answerWaitMs = 2 * Hux::Tools::ZORUpdateChecker::s_defaultTimeoutMs;

// Runs one check and waits, bounded, for its done(); false when none came.
bool runCheck(Hux::Tools::ZORUpdateChecker& checker, const QString& url, const QVariant& token = {},
              int waitMs = s_answerWaitMs);

// Answers the modal widgets that appear while it lives: each is handed to the handler, which must close
// it. Polls every 10 ms, for at most s_answerWaitMs.
class ModalAnswerer : public QObject {
public:
    explicit ModalAnswerer(std::function<void(QWidget*)> handler);
    ~ModalAnswerer() override;

    int answered = 0;

private:
    std::function<void(QWidget*)> m_handler;
    QTimer m_timer;
    QElapsedTimer m_since;
    QWidget* m_current = nullptr;
};

// A checker for the program version 1.4.7 with its own settings file, and a server for it to ask.
struct UpdateFixture : ::testing::Test {
    TestSupport::TempDir dir;
    QSettings settings{QString::fromStdString(dir.file("settings.ini")), QSettings::IniFormat};
    Hux::Tools::ZORUpdateChecker checker{QStringLiteral("1.4.7"), &settings};
    LocalHttpServer server;

    // Serves the feed and runs one check of it.
    void load(const QByteArray& body) {
        server.reply.body = body;
        ASSERT_TRUE(runCheck(checker, server.url()));
    }
};

} // namespace UpdateTest
