/*
 * Test helpers for the update checker. A local HTTP or HTTPS server gathers each connection's
 * request until its head ends, counts it and keeps its first line. It then answers with whatever
 * `reply` holds at that moment: delayed, never, as raw bytes, or as an endless body. Alongside it
 * are a port with no listener, a feed builder, a bounded single check, and a poller that hands
 * each new modal widget to a handler.
 */
#include "tests/gui/UpdateTestSupport.h"

#include "gui/ZORUpdateChecker.h"

#include <QApplication>
#include <QSignalSpy>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QWidget>
#include <ctime>

namespace UpdateTest {

LocalHttpServer::LocalHttpServer() {
    // Plain TCP; serve() takes ownership of the server.
    serve(new QTcpServer);
}

LocalHttpServer::LocalHttpServer(const QSslCertificate& certificate, const QSslKey& key) : m_tls(true) {
    auto* server = new QSslServer;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    server->setSslConfiguration(configuration);
    // Qt's default gives up after 5 s, which a loaded machine can take before the program even starts its
    // side (a first start makes its key first): the program's own limit holds instead.
    server->setHandshakeTimeout(s_answerWaitMs);
    // Either signal adds one, so a failed handshake is counted whichever way Qt reports it.
    connect(server, &QSslServer::handshakeInterruptedOnError, this, [this] { ++handshakesFailed; });
    connect(server, &QSslServer::errorOccurred, this, [this] { ++handshakesFailed; });
    serve(server);
}

void LocalHttpServer::serve(QTcpServer* server) {
    // Port 0 lets the system pick a free port, which url() reads back.
    m_server.reset(server);
    m_server->listen(QHostAddress::LocalHost, 0);
    // A TLS connection is handed over once its handshake is done.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        // Drains every waiting connection. Parenting each socket to this object ties its lifetime
        // to the server.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            // Bytes may already be buffered before readyRead was connected, and those would
            // otherwise wait for more data.
            if (socket->bytesAvailable() > 0)
                answer(socket);
        }
    });
}

QString LocalHttpServer::url(const QString& pathAndQuery) const {
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_server->serverPort())
        .arg(pathAndQuery);
}

void LocalHttpServer::answer(QTcpSocket* socket) {
    // The head can arrive over several readyRead calls, so the bytes so far are kept on the socket
    // itself.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    // Nothing is answered until the blank line ending the head, and the "answered" flag limits
    // each connection to one reply. A request body is ignored.
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    ++requests;
    // Keeps only the request line, such as "GET /kdm/feed.xml HTTP/1.1".
    requestLines << request.left(request.indexOf("\r\n"));
    // A stalled request is still counted and recorded, but its connection stays open with no
    // answer.
    if (reply.stall)
        return;
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, socket, [this, socket, r = reply] { send(socket, r); });
    else
        send(socket, reply);
}

void LocalHttpServer::send(QTcpSocket* socket, const Reply& r) {
    if (r.raw) {
        socket->write(r.body);
        // An empty piece means an exact reply: the bytes, then close. Otherwise the piece is
        // repeated indefinitely.
        if (r.piece.isEmpty())
            socket->disconnectFromHost();
        else
            stream(socket, r.piece, r.intervalMs);
        return;
    }
    // Status 200 and reason "OK" give "HTTP/1.1 200 OK\r\n".
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " " + r.reason + "\r\n";
    head += "Content-Type: text/xml\r\nConnection: close\r\n";
    if (r.withLength)
        head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    if (r.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    // Each extra header must bring its own "\r\n"; the bare "\r\n" added here ends the head.
    socket->write(head + r.extraHeaders + "\r\n" + r.body);
    if (r.endlessPieceSize > 0) {
        const QByteArray data(r.endlessPieceSize, ' ');
        // Chunked pieces are framed with a hex size. For example, 4096 spaces become "1000\r\n",
        // the spaces, then "\r\n". No final zero chunk is ever sent.
        stream(socket, r.chunked ? QByteArray::number(r.endlessPieceSize, 16) + "\r\n" + data + "\r\n" : data,
               r.intervalMs);
    } else {
        socket->disconnectFromHost();
    }
}

void LocalHttpServer::stream(QTcpSocket* socket, const QByteArray& piece, int intervalMs) {
    // Nothing here closes a streaming socket, so each disconnect comes from the client side.
    connect(socket, &QTcpSocket::disconnected, this, [this] { ++closedByClient; });
    if (intervalMs > 0) {
        // Parented to the socket so it stops with it; it writes only while still connected.
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket, piece] {
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write(piece);
        });
        timer->start(intervalMs);
        return;
    }
    // Kept ahead of the client by a little, so that the server only sends as fast as it is read.
    const auto more = [socket, piece] {
        // Tops the write buffer up to 64 KiB. Every bytesWritten, fired as the buffer drains,
        // refills it.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 64 * 1024)
            socket->write(piece);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    // The first fill has to be made by hand, because bytesWritten only follows an earlier write.
    more();
}

quint16 closedPort() {
    // Binds a system-chosen free port, reads its number, then releases it, so nothing listens
    // there afterwards.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

QByteArray feed(const QString& version, const QByteArray& lists, const QByteArray& contact) {
    // The parts are concatenated without any escaping.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update>\n  <name>KDM tool</name>\n"
           "  <producer>Example Producer</producer>\n  <currentVersion>" +
           version.toUtf8() + "</currentVersion>\n  <versionList release=\"2026-12-01\">\n" + lists +
           "\n  </versionList>\n  " + contact + "\n</update>\n";
}

bool runCheck(Hux::Tools::ZORUpdateChecker& checker, const QString& url, const QVariant& token, int waitMs) {
    QSignalSpy spy(&checker, &Hux::Tools::ZORUpdateChecker::done);
    if (checker.checkForUpdate(url, token).isError())
        return false;
    // True only if checkForUpdate did not fail, exactly one done() arrived within waitMs, and its
    // first argument is the token passed in.
    return spy.wait(waitMs) && spy.count() == 1 && spy.at(0).at(0) == token;
}

ModalAnswerer::ModalAnswerer(std::function<void(QWidget*)> handler) : m_handler(std::move(handler)) {
    m_since.start();
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Counted from construction: once s_answerWaitMs has passed, polling stops for good, even
        // if no modal widget ever came.
        if (m_since.hasExpired(s_answerWaitMs)) {
            m_timer.stop();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        // A handler that runs a nested event loop lets the timer fire again on the same widget.
        // m_current keeps that widget from being handed over twice.
        if (!modal || modal == m_current)
            return;
        m_current = modal;
        ++answered;
        m_handler(modal);
        m_current = nullptr;
    });
    m_timer.start(10);
}

ModalAnswerer::~ModalAnswerer() {
    // Stops the ticks before the handler and other members are destroyed.
    m_timer.stop();
}

} // namespace UpdateTest
