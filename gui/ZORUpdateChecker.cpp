#include "gui/ZORUpdateChecker.h"

#include "foundation/ZORException.h"
#include "foundation/ZORSettingsFile.h"
#include "foundation/ZORString.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QSettings>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstring>

namespace Hux::Tools {

namespace {

const std::string s_networkFailurePrefix = "An error occured while checking for updates:\n\n";
const std::string s_requestFailurePrefix =
    "An error occured during the request for the version information:\n\n";
const std::string s_notDownloaded = "Version info was not yet downloaded from server.";
const std::string s_noRoot = "XML root node not found in version info file.";
const std::string s_tooLarge = "The version information is larger than 1 MiB.";
const std::string s_hasDoctype = "The version information must not contain a document type declaration.";
const std::string s_invalidReply = "The update server sent an invalid reply.";
const std::string s_tooDeep = "The version information nests its elements deeper than 256 levels.";
const std::string s_tooManyAttributes =
    "The version information has an element with more than 64 attributes.";
const std::string s_tooManyAttributesInAll = "The version information holds more than 20000 attributes.";

std::string missing(const char* element, bool fullStop) {
    return std::string("Element with tag name ") + element + " does not exist" + (fullStop ? "." : "");
}

// Counts the attributes and the depth on the bytes alone, before any parser reads them: the parser
// checks each attribute of an element against all the others, so an element with many of them takes it
// minutes. A document that is not well-formed may be counted differently here after its first fault,
// where the parser stops.
std::string markupRefusal(const QByteArray& content) {
    int attributesInAll = 0;
    int depth = 0;
    for (qsizetype at = content.indexOf('<'); at >= 0; at = content.indexOf('<', at)) {
        const QByteArrayView rest = QByteArrayView(content).sliced(at + 1);
        const auto skipPast = [&](const char* close) {
            const qsizetype found = content.indexOf(close, at + 1);
            return found < 0 ? found : found + qsizetype(std::strlen(close));
        };
        if (rest.startsWith("/")) {
            --depth;
            at = skipPast(">");
        } else if (rest.startsWith("!") && !rest.startsWith("!--") && !rest.startsWith("![CDATA[")) {
            // A document type declaration, refused by the reader's scan.
            return {};
        } else if (rest.startsWith("!--")) {
            at = skipPast("-->");
        } else if (rest.startsWith("![CDATA[")) {
            at = skipPast("]]>");
        } else if (rest.startsWith("?")) {
            at = skipPast("?>");
        } else {
            if (++depth > ZORUpdateChecker::s_maxFeedDepth)
                return s_tooDeep;
            // A start tag: each "=" outside a quoted value begins the value of one attribute.
            int attributes = 0;
            char quote = 0;
            char last = 0;
            for (++at; at < content.size(); ++at) {
                const char c = content[at];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                    continue;
                }
                if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    if (++attributes > ZORUpdateChecker::s_maxFeedAttributes)
                        return s_tooManyAttributes;
                    if (++attributesInAll > ZORUpdateChecker::s_maxFeedAttributesInAll)
                        return s_tooManyAttributesInAll;
                } else if (c == '>') {
                    if (last == '/')
                        --depth;
                    break;
                }
                last = c;
            }
        }
        if (at < 0)
            return {};
    }
    return {};
}

// Why the feed is refused before a tree is built from it, or nothing. The scans are flat loops over the
// document, so a feed nested deeper than any real one can neither exhaust the stack nor take long.
std::string refusal(const QByteArray& content) {
    if (std::string refused = markupRefusal(content); !refused.empty())
        return refused;
    QXmlStreamReader reader(content);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return s_hasDoctype;
        case QXmlStreamReader::StartElement:
            if (++depth > ZORUpdateChecker::s_maxFeedDepth)
                return s_tooDeep;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Invalid:
            // The parser reports what is wrong, and it stops where this scan stopped.
            return {};
        default:
            break;
        }
    }
    return {};
}

} // namespace

ZORUpdateChecker::ZORUpdateChecker(const QString& version, QSettings* settings, QObject* parent)
    : QObject(parent), m_version(version) {
    if (!settings)
        throwError("Unexpected NULL pointer");
    // Only a missing key is written, and only the changed line: the rest stays as the user wrote it.
    if (!settings->contains(QStringLiteral("SoftwareUpdate/currentVersion")))
        ZORSettingsFile::setValueOrWarn(*settings, QStringLiteral("SoftwareUpdate/currentVersion"), version);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ZORUpdateChecker::transferTimedOut);
}

ZORUpdateChecker::~ZORUpdateChecker() {
    dropReply();
}

void ZORUpdateChecker::setTimeout(int milliseconds) {
    m_timeoutMs = milliseconds > 0 ? milliseconds : 1;
}

ZORRetVal ZORUpdateChecker::checkForUpdate(const QString& url, const QVariant& data) {
    QMutexLocker locker(&m_lock);
    m_failed = false;
    m_lastResult = ZORRetVal::success();
    m_abortReason.clear();
    // One check at a time: a request still running is discarded without reporting back, whether or not
    // the new address can be used.
    dropReply();
    m_buffer.clear();
    m_received = 0;
    m_data = QVariant();

    // The address is used as given, but only over HTTP: other schemes would read local files.
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    const bool tls = scheme == QLatin1String("https");
    if (!address.isValid() || address.host().isEmpty() || (scheme != QLatin1String("http") && !tls)) {
        m_failed = true;
        return ZORRetVal(-1, "URL \"" + ZORString::printableName(url.toStdString()) + "\" is not valid.");
    }

    const quint16 port = quint16(address.port(tls ? 443 : 80));
    QByteArray host = address.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (address.port() != -1)
        host += ':' + QByteArray::number(port);
    QByteArray target = address.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (address.hasQuery())
        target += '?' + address.query(QUrl::FullyEncoded).toLatin1();

    // A plain request through an HTTP proxy names the whole address; anything else reaches the server
    // itself, through a tunnel where a proxy is set.
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(address));
    const QNetworkProxy proxy = proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
    const bool viaProxy =
        !tls && (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy);
    if (viaProxy)
        target = "http://" + host + target;

    m_request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                "\r\nAccept-Encoding: identity\r\nConnection: close\r\nUser-Agent: " +
                QCoreApplication::applicationName().toUtf8().replace('\r', ' ').replace('\n', ' ') + "/" +
                m_version.toUtf8().replace('\r', ' ').replace('\n', ' ') + "\r\n\r\n";
    m_in.clear();
    m_stage = Stage::Status;
    m_status = 0;
    m_reason.clear();
    m_interimResponses = 0;
    m_headerSize = 0;
    m_headerLines = 0;
    m_contentLength = -1;
    m_chunked = false;
    m_chunkLeft = 0;
    m_complete = false;

    if (tls) {
        auto* socket = new QSslSocket(this);
        m_socket = socket;
        connect(socket, &QSslSocket::encrypted, this, &ZORUpdateChecker::sendRequest);
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &ZORUpdateChecker::sendRequest);
    }
    // The socket holds little; the rest waits in the system until the checker has read it.
    m_socket->setReadBufferSize(s_readBufferSize);
    connect(m_socket, &QTcpSocket::readyRead, this, &ZORUpdateChecker::readReply);
    connect(m_socket, &QTcpSocket::disconnected, this, &ZORUpdateChecker::connectionClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &ZORUpdateChecker::connectionClosed);
    m_data = data;
    m_timer.start(m_timeoutMs);
    if (viaProxy) {
        m_socket->setProxy(QNetworkProxy::NoProxy);
        m_socket->connectToHost(proxy.hostName(), proxy.port());
    } else {
        m_socket->setProxy(proxy);
        if (tls)
            static_cast<QSslSocket*>(m_socket)->connectToHostEncrypted(address.host(), port);
        else
            m_socket->connectToHost(address.host(), port);
    }
    return ZORRetVal::success();
}

void ZORUpdateChecker::sendRequest() {
    if (m_socket && sender() == m_socket)
        m_socket->write(m_request);
}

void ZORUpdateChecker::readReply() {
    if (!m_socket || sender() != m_socket)
        return;
    if (takeReply() && m_complete)
        transferDone();
}

void ZORUpdateChecker::connectionClosed() {
    if (!m_socket || sender() != m_socket)
        return;
    // What arrived before the end is read first: a body without a length ends here.
    if (!takeReply())
        return;
    if (!m_complete) {
        if (m_stage == Stage::Body && m_contentLength < 0 && !m_chunked) {
            m_complete = true;
        } else {
            const bool closed = m_socket->error() == QAbstractSocket::RemoteHostClosedError ||
                                m_socket->error() == QAbstractSocket::UnknownSocketError;
            abortTransfer(closed ? std::string("The update server closed the connection before the reply "
                                               "was complete.")
                                 : ZORString::printableName(m_socket->errorString().toStdString()) + ".",
                          true);
            return;
        }
    }
    transferDone();
}

// Takes apart what has arrived; false when the transfer has ended on the way (too large, malformed).
bool ZORUpdateChecker::takeReply() {
    // Ending the transfer drops this socket; a receiver of done may already have started the next one.
    const QTcpSocket* const socket = m_socket;
    m_in += m_socket->readAll();
    while (!m_complete) {
        if (m_stage == Stage::Body || m_stage == Stage::ChunkData) {
            qsizetype size = m_in.size();
            if (m_stage == Stage::ChunkData)
                size = qsizetype(std::min<qint64>(size, m_chunkLeft));
            else if (m_contentLength >= 0)
                size = qsizetype(std::min<qint64>(size, m_contentLength - m_received));
            if (!takeBody(size))
                return false;
            if (m_stage == Stage::ChunkData) {
                m_chunkLeft -= size;
                if (m_chunkLeft == 0)
                    m_stage = Stage::ChunkEnd;
            } else if (m_contentLength >= 0 && m_received >= m_contentLength) {
                m_complete = true;
            }
            if (m_in.isEmpty())
                return true;
            continue;
        }
        QByteArray line;
        if (!takeLine(line))
            return m_socket == socket;
        switch (m_stage) {
        case Stage::Status:
            if (!takeStatus(line))
                return false;
            break;
        case Stage::Headers:
            if (!takeHeader(line))
                return false;
            break;
        case Stage::ChunkSize:
            if (!takeChunkSize(line))
                return false;
            break;
        case Stage::ChunkEnd:
            if (!line.isEmpty())
                return refuseReply();
            m_stage = Stage::ChunkSize;
            break;
        case Stage::Trailers:
            if (line.isEmpty())
                m_complete = true;
            break;
        default:
            break;
        }
    }
    return true;
}

// One line of the reply's framing, without its line end; false when none is complete yet, or when the
// line is longer than any reply needs (then the transfer has ended).
bool ZORUpdateChecker::takeLine(QByteArray& line) {
    const qsizetype end = m_in.indexOf('\n');
    if (end < 0 ? m_in.size() > s_maxLineSize : end > s_maxLineSize)
        return refuseReply();
    if (end < 0)
        return false;
    line = m_in.left(end);
    m_in.remove(0, end + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    if (m_stage == Stage::Headers || m_stage == Stage::Trailers) {
        m_headerSize += end + 1;
        if (m_headerSize > s_maxHeaderSize || ++m_headerLines > s_maxHeaderLines)
            return refuseReply();
    }
    return true;
}

bool ZORUpdateChecker::takeStatus(const QByteArray& line) {
    // A line end before the status line is tolerated, as by most clients.
    if (line.isEmpty())
        return true;
    const QList<QByteArray> parts = line.split(' ');
    bool number = false;
    const int status = parts.size() >= 2 ? parts.at(1).toInt(&number) : 0;
    if (!line.startsWith("HTTP/1.") || !number || status < 100 || status > 999)
        return refuseReply();
    if (status < 200 && ++m_interimResponses > s_maxInterimResponses)
        return refuseReply();
    m_status = status;
    const qsizetype reasonStart = line.indexOf(' ', line.indexOf(' ') + 1);
    m_reason = reasonStart < 0 ? QString() : QString::fromLatin1(line.mid(reasonStart + 1));
    m_stage = Stage::Headers;
    m_headerSize = 0;
    m_headerLines = 0;
    m_contentLength = -1;
    m_chunked = false;
    return true;
}

bool ZORUpdateChecker::takeHeader(const QByteArray& line) {
    if (line.isEmpty())
        return headersDone();
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return true;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") {
        bool number = false;
        const qint64 length = value.toLongLong(&number);
        if (!number || length < 0 || (m_contentLength >= 0 && m_contentLength != length))
            return refuseReply();
        m_contentLength = length;
    } else if (name == "transfer-encoding") {
        m_chunked = value.toLower().endsWith("chunked");
    }
    return true;
}

bool ZORUpdateChecker::headersDone() {
    if (m_status < 200) {
        // An interim response: the real one follows.
        m_stage = Stage::Status;
        return true;
    }
    noteStatus();
    if (m_chunked)
        m_contentLength = -1;
    if (m_contentLength > s_maxFeedSize) {
        abortTransfer(s_tooLarge, false);
        return false;
    }
    m_headerSize = 0;
    m_headerLines = 0;
    if (m_status == 204 || m_status == 304 || m_contentLength == 0)
        m_complete = true;
    else
        m_stage = m_chunked ? Stage::ChunkSize : Stage::Body;
    return true;
}

bool ZORUpdateChecker::takeChunkSize(const QByteArray& line) {
    const qsizetype extension = line.indexOf(';');
    const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
    bool number = false;
    const qint64 size = digits.size() <= 15 ? digits.toLongLong(&number, 16) : -1;
    if (!number || size < 0)
        return refuseReply();
    if (size == 0) {
        m_stage = Stage::Trailers;
    } else {
        m_chunkLeft = size;
        m_stage = Stage::ChunkData;
    }
    return true;
}

bool ZORUpdateChecker::takeBody(qsizetype size) {
    m_received += size;
    if (m_received > s_maxFeedSize) {
        abortTransfer(s_tooLarge, false);
        return false;
    }
    // The body of an error status is never parsed.
    if (!m_failed)
        m_buffer += m_in.left(size);
    m_in.remove(0, size);
    return true;
}

void ZORUpdateChecker::noteStatus() {
    if (m_failed || m_status < 400)
        return;
    m_failed = true;
    // The reason phrase is the server's text.
    m_lastResult =
        ZORRetVal(-1, std::to_string(m_status) + ": " + ZORString::printableName(m_reason.toStdString()));
}

void ZORUpdateChecker::transferTimedOut() {
    if (m_socket)
        abortTransfer("The update server did not answer within " +
                          std::to_string((m_timeoutMs + 999) / 1000) + " seconds.",
                      true);
}

// Ends the transfer early; the check reports the reason.
void ZORUpdateChecker::abortTransfer(const std::string& reason, bool networkFailure) {
    if (!m_abortReason.empty() || !m_socket)
        return;
    m_abortReason = reason;
    m_abortIsNetworkFailure = networkFailure;
    transferDone();
}

// A reply whose framing cannot be read ends the transfer; false, for the step that found it.
bool ZORUpdateChecker::refuseReply() {
    abortTransfer(s_invalidReply, true);
    return false;
}

void ZORUpdateChecker::transferDone() {
    if (!m_socket)
        return;
    QVariant token;
    {
        QMutexLocker locker(&m_lock);
        // The connection is closed before anything else, whatever stage the reply was in.
        dropReply();
        if (m_failed) {
            // An error status: the body was not kept and is not parsed.
            m_lastResult = ZORRetVal(-1, s_requestFailurePrefix + parseVersionInfo().getMessage());
        } else if (!m_abortReason.empty()) {
            fail(ZORRetVal(-1, (m_abortIsNetworkFailure ? s_networkFailurePrefix : s_requestFailurePrefix) +
                                   m_abortReason));
        } else {
            const ZORRetVal parsed = parseVersionInfo();
            if (parsed.isError())
                fail(ZORRetVal(-1, s_requestFailurePrefix + parsed.getMessage()));
        }
        m_buffer.clear();
        m_in.clear();
        token = m_data;
        m_data = QVariant();
    }
    // Emitted after the lock is released, so that a receiver may start the next check.
    emit done(token);
}

void ZORUpdateChecker::fail(const ZORRetVal& result) {
    m_failed = true;
    m_lastResult = result;
}

ZORRetVal ZORUpdateChecker::parseVersionInfo() {
    if (m_failed)
        return m_lastResult;
    m_document = std::make_unique<QDomDocument>();
    if (const std::string refused = refusal(m_buffer); !refused.empty()) {
        fail(ZORRetVal(-1, refused));
        return m_lastResult;
    }
    QString message;
    int line = 0;
    int column = 0;
    if (!m_document->setContent(m_buffer, false, &message, &line, &column)) {
        // The message may quote the feed (a name, an encoding), line ends included: escaped here, so that
        // only the failure text's own line ends break it.
        fail(ZORRetVal(-1, ZORString::printableName(message.toStdString())));
        return m_lastResult;
    }
    return ZORRetVal::success();
}

void ZORUpdateChecker::dropReply() {
    m_timer.stop();
    if (!m_socket)
        return;
    // Disconnected first: closing emits signals at once.
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

ZORRetVal ZORUpdateChecker::commonStart(QDomElement& root) const {
    if (m_lastResult.getCode() != 0)
        return m_lastResult;
    if (!m_document)
        return ZORRetVal(-1, s_notDownloaded);
    root = m_document->documentElement();
    if (root.isNull())
        return ZORRetVal(-1, s_noRoot);
    return ZORRetVal::success();
}

ZORRetVal ZORUpdateChecker::isNewVersionAvailable(bool& newer, QString& newVersion) const {
    if (m_lastResult.getCode() != 0)
        return m_lastResult;
    QStringList current;
    const ZORRetVal result = getCurrentVersion(current);
    if (result.getCode() != 0) {
        newer = false;
        return ZORRetVal(-1, result.getMessage());
    }
    newVersion = current.first();
    newer = !isVersionNotNewer(newVersion, m_version);
    return ZORRetVal::success();
}

ZORRetVal ZORUpdateChecker::getCurrentVersion(QStringList& out) const {
    QDomElement root;
    if (ZORRetVal start = commonStart(root); start.getCode() != 0)
        return start;
    const QDomElement version = root.firstChildElement(QStringLiteral("currentVersion"));
    if (version.isNull())
        return ZORRetVal(-1, missing("currentVersion", true));
    out << version.text();
    return ZORRetVal::success();
}

ZORRetVal ZORUpdateChecker::getVersionInfo(QStringList& out) const {
    QDomElement root;
    if (ZORRetVal start = commonStart(root); start.getCode() != 0)
        return start;
    QStringList values;
    for (const char* name : {"name", "producer", "currentVersion"}) {
        const QDomElement element = root.firstChildElement(QString::fromLatin1(name));
        if (element.isNull())
            return ZORRetVal(-1, missing(name, false));
        values << element.text();
    }
    const QDomElement list = root.firstChildElement(QStringLiteral("versionList"));
    if (list.isNull())
        return ZORRetVal(-1, missing("versionList", false));
    values << list.attribute(QStringLiteral("release"));
    out << values;
    return ZORRetVal::success();
}

ZORRetVal ZORUpdateChecker::getList(const char* listName, bool fullStop, QStringList& info,
                                    QStringList& warning, QStringList& critical) const {
    QDomElement root;
    if (ZORRetVal start = commonStart(root); start.getCode() != 0)
        return start;
    const QDomElement versionList = root.firstChildElement(QStringLiteral("versionList"));
    if (versionList.isNull())
        return ZORRetVal(-1, missing("versionList", fullStop));
    const QDomElement list = versionList.firstChildElement(QString::fromLatin1(listName));
    if (list.isNull())
        return ZORRetVal(-1, missing(listName, fullStop));
    for (QDomNode node = list.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            continue;
        const QDomElement item = node.toElement();
        const QString text = item.text();
        if (text.isEmpty())
            continue;
        const QString status = item.attribute(QStringLiteral("status"));
        if (status == QLatin1String("critical"))
            critical << text;
        else if (status == QLatin1String("warning"))
            warning << text;
        else
            info << text;
    }
    return ZORRetVal::success();
}

ZORRetVal ZORUpdateChecker::getMiscellaneous(QStringList& info, QStringList& warning,
                                             QStringList& critical) const {
    return getList("miscellaneous", false, info, warning, critical);
}

ZORRetVal ZORUpdateChecker::getChanges(QStringList& info, QStringList& warning, QStringList& critical) const {
    return getList("changes", false, info, warning, critical);
}

ZORRetVal ZORUpdateChecker::getFeatures(QStringList& info, QStringList& warning,
                                        QStringList& critical) const {
    return getList("features", true, info, warning, critical);
}

ZORRetVal ZORUpdateChecker::getAnnotations(QStringList& info, QStringList& warning,
                                           QStringList& critical) const {
    return getList("annotations", false, info, warning, critical);
}

ZORRetVal ZORUpdateChecker::getContact(QStringList& out) const {
    QDomElement root;
    if (ZORRetVal start = commonStart(root); start.getCode() != 0)
        return start;
    const QDomElement contact = root.firstChildElement(QStringLiteral("contact"));
    if (contact.isNull())
        return ZORRetVal(-1, missing("contact", false));
    for (QDomNode node = contact.firstChild(); !node.isNull(); node = node.nextSibling())
        out << (node.isElement() ? node.toElement().text() : QString());
    return ZORRetVal::success();
}

namespace {

// A version component as a decimal integer of any length: blanks around it and a sign are allowed, as
// toLongLong allows them; anything else is no number and counts as 0.
struct Component {
    int sign = 0;
    // The digits without leading zeros; empty for 0.
    QStringView digits;
};

Component componentOf(QStringView text) {
    const auto blank = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    while (!text.isEmpty() && blank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && blank(text.back()))
        text.chop(1);
    int sign = 1;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        sign = text.front() == u'-' ? -1 : 1;
        text = text.sliced(1);
    }
    if (text.isEmpty() ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return {};
    while (!text.isEmpty() && text.front() == u'0')
        text = text.sliced(1);
    return text.isEmpty() ? Component{} : Component{sign, text};
}

// Below, at or above 0 as a is smaller than, equal to or larger than b. Without leading zeros the
// longer number is the larger one, and numbers of one length compare digit by digit.
int compareComponents(QStringView a, QStringView b) {
    const Component left = componentOf(a);
    const Component right = componentOf(b);
    if (left.sign != right.sign)
        return left.sign < right.sign ? -1 : 1;
    const qsizetype byLength = left.digits.size() - right.digits.size();
    const int magnitude = byLength != 0 ? (byLength < 0 ? -1 : 1) : left.digits.compare(right.digits);
    return left.sign * magnitude;
}

} // namespace

bool ZORUpdateChecker::isVersionNotNewer(const QString& a, const QString& b) {
    QStringView left = a;
    QStringView right = b;
    if (left.mid(left.lastIndexOf(u'.') + 1).isEmpty())
        return true;
    // Each round drops one component of left, so the loop ends.
    for (;;) {
        const qsizetype leftDot = left.indexOf(u'.');
        const qsizetype rightDot = right.indexOf(u'.');
        const int order = compareComponents(leftDot < 0 ? left : left.left(leftDot),
                                            rightDot < 0 ? right : right.left(rightDot));
        if (order != 0)
            return order < 0;
        if (leftDot < 0)
            return true;
        left = left.mid(leftDot + 1);
        if (rightDot < 0)
            return false;
        right = right.mid(rightDot + 1);
    }
}

} // namespace Hux::Tools
