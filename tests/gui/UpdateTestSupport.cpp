#include "tests/gui/UpdateTestSupport.h"

#include "gui/ZORUpdateChecker.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QWidget>

namespace UpdateTest {

LocalHttpServer::LocalHttpServer() {
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        }
    });
}

QString LocalHttpServer::url(const QString& pathAndQuery) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(pathAndQuery);
}

void LocalHttpServer::answer(QTcpSocket* socket) {
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    ++requests;
    requestLines << request.left(request.indexOf("\r\n"));
    if (reply.stall)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reply.reason + "\r\n";
    head += "Content-Type: text/xml\r\nConnection: close\r\n";
    if (reply.withLength)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    socket->write(head + reply.extraHeaders + "\r\n" + reply.body);
    socket->disconnectFromHost();
}

quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

QByteArray feed(const QString& version, const QByteArray& lists, const QByteArray& contact) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update>\n  <name>KDM tool</name>\n"
           "  <producer>Example Producer</producer>\n  <currentVersion>" +
           version.toUtf8() + "</currentVersion>\n  <versionList release=\"2026-12-01\">\n" + lists +
           "\n  </versionList>\n  " + contact + "\n</update>\n";
}

bool runCheck(Hux::Tools::ZORUpdateChecker& checker, const QString& url, const QVariant& token, int waitMs) {
    QSignalSpy spy(&checker, &Hux::Tools::ZORUpdateChecker::done);
    if (checker.checkForUpdate(url, token).isError())
        return false;
    return spy.wait(waitMs) && spy.count() == 1 && spy.at(0).at(0) == token;
}

ModalAnswerer::ModalAnswerer(std::function<void(QWidget*)> handler) : m_handler(std::move(handler)) {
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (++m_ticks > 1000) {
            m_timer.stop();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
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
    m_timer.stop();
}

} // namespace UpdateTest
