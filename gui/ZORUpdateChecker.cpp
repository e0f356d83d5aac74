#include "gui/ZORUpdateChecker.h"

#include "foundation/ZORException.h"
#include "foundation/ZORSettingsFile.h"

#include <QDomDocument>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QUrl>
#include <QXmlStreamReader>
#include <iostream>

namespace Hux::Tools {

namespace {

const std::string s_networkFailurePrefix = "An error occured while checking for updates:\n\n";
const std::string s_requestFailurePrefix =
    "An error occured during the request for the version information:\n\n";
const std::string s_notDownloaded = "Version info was not yet downloaded from server.";
const std::string s_noRoot = "XML root node not found in version info file.";
const std::string s_tooLarge = "The version information is larger than 1 MiB.";
const std::string s_hasDoctype = "The version information must not contain a document type declaration.";

std::string missing(const char* element, bool fullStop) {
    return std::string("Element with tag name ") + element + " does not exist" + (fullStop ? "." : "");
}

bool hasDoctype(const QByteArray& content) {
    // A document type declaration can only stand before the root element, so the scan stops there.
    QXmlStreamReader reader(content);
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            return true;
        if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::Invalid)
            return false;
    }
    return false;
}

} // namespace

ZORUpdateChecker::ZORUpdateChecker(const QString& version, QSettings* settings, QObject* parent)
    : QObject(parent), m_version(version) {
    if (!settings)
        throwError("Unexpected NULL pointer");
    // Only a missing key is written, and only the changed line: the rest stays as the user wrote it.
    if (!settings->contains(QStringLiteral("SoftwareUpdate/currentVersion"))) {
        const ZORRetVal written =
            ZORSettingsFile::setValue(*settings, QStringLiteral("SoftwareUpdate/currentVersion"), version);
        if (written.isError())
            std::cerr << written.getMessage() << std::endl;
    }
    m_network = new QNetworkAccessManager(this);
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
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        m_failed = true;
        return ZORRetVal(-1, "URL \"" + url.toStdString() + "\" is not valid.");
    }

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The body is counted as it arrives on the wire: no compression that could unpack into more than
    // was counted, and HTTP/1.1 only, whose transfer the read buffer below holds back.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    m_reply = m_network->get(request);
    // Without a limit the network thread reads on while the main thread is busy, and a server that never
    // ends the body fills memory before the size check sees a byte of it.
    m_reply->setReadBufferSize(s_readBufferSize);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &ZORUpdateChecker::readResponseHeader);
    connect(m_reply, &QNetworkReply::readyRead, this, &ZORUpdateChecker::readBody);
    connect(m_reply, &QNetworkReply::finished, this, &ZORUpdateChecker::transferDone);
    m_data = data;
    m_timer.start(m_timeoutMs);
    return ZORRetVal::success();
}

void ZORUpdateChecker::readResponseHeader() {
    if (!m_reply || sender() != m_reply)
        return;
    noteStatus();
    if (m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > s_maxFeedSize)
        abortTransfer(s_tooLarge, false);
}

void ZORUpdateChecker::noteStatus() {
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (m_failed || !status.isValid() || status.toInt() < 400)
        return;
    m_failed = true;
    const QString reason = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    m_lastResult = ZORRetVal(-1, QStringLiteral("%1: %2").arg(status.toInt()).arg(reason).toStdString());
}

void ZORUpdateChecker::readBody() {
    if (!m_reply || sender() != m_reply)
        return;
    takeBody();
}

bool ZORUpdateChecker::takeBody() {
    const QByteArray chunk = m_reply->readAll();
    m_received += chunk.size();
    if (m_received > s_maxFeedSize) {
        abortTransfer(s_tooLarge, false);
        return false;
    }
    // The body of an error status is never parsed.
    if (!m_failed)
        m_buffer += chunk;
    return true;
}

void ZORUpdateChecker::transferTimedOut() {
    if (m_reply)
        abortTransfer("The update server did not answer within " +
                          std::to_string((m_timeoutMs + 999) / 1000) + " seconds.",
                      true);
}

void ZORUpdateChecker::abortTransfer(const std::string& reason, bool networkFailure) {
    if (!m_abortReason.empty())
        return;
    m_abortReason = reason;
    m_abortIsNetworkFailure = networkFailure;
    // Ends in transferDone through the reply's finished signal.
    m_reply->abort();
}

void ZORUpdateChecker::transferDone() {
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || reply != m_reply)
        return;
    QVariant token;
    {
        QMutexLocker locker(&m_lock);
        m_timer.stop();
        noteStatus();
        if (m_abortReason.empty() && reply->bytesAvailable() > 0)
            takeBody();
        const bool statusKnown = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();

        if (m_failed) {
            // An error status: the body was not kept and is not parsed.
            m_lastResult = ZORRetVal(-1, s_requestFailurePrefix + parseVersionInfo().getMessage());
        } else if (!m_abortReason.empty()) {
            fail(ZORRetVal(-1, (m_abortIsNetworkFailure ? s_networkFailurePrefix : s_requestFailurePrefix) +
                                   m_abortReason));
        } else if (reply->error() != QNetworkReply::NoError && !statusKnown) {
            fail(ZORRetVal(-1, s_networkFailurePrefix + reply->errorString().toStdString() + "."));
        } else {
            const ZORRetVal parsed = parseVersionInfo();
            if (parsed.isError())
                fail(ZORRetVal(-1, s_requestFailurePrefix + parsed.getMessage()));
        }

        disconnect(reply, nullptr, this, nullptr);
        reply->deleteLater();
        m_reply = nullptr;
        m_buffer.clear();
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
    if (hasDoctype(m_buffer)) {
        fail(ZORRetVal(-1, s_hasDoctype));
        return m_lastResult;
    }
    QString message;
    int line = 0;
    int column = 0;
    if (!m_document->setContent(m_buffer, false, &message, &line, &column)) {
        fail(ZORRetVal(-1, message.toStdString()));
        return m_lastResult;
    }
    return ZORRetVal::success();
}

void ZORUpdateChecker::dropReply() {
    m_timer.stop();
    if (!m_reply)
        return;
    // Disconnected first: abort() emits finished at once.
    disconnect(m_reply, nullptr, this, nullptr);
    m_reply->abort();
    m_reply->deleteLater();
    m_reply = nullptr;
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

bool ZORUpdateChecker::isVersionNotNewer(const QString& a, const QString& b) {
    QString left = a;
    QString right = b;
    if (left.mid(left.lastIndexOf(QLatin1Char('.')) + 1).isEmpty())
        return true;
    // Each round drops one component of left, so the loop ends.
    for (;;) {
        const qsizetype leftDot = left.indexOf(QLatin1Char('.'));
        const qsizetype rightDot = right.indexOf(QLatin1Char('.'));
        const qlonglong leftNumber = (leftDot < 0 ? left : left.left(leftDot)).toLongLong();
        const qlonglong rightNumber = (rightDot < 0 ? right : right.left(rightDot)).toLongLong();
        if (leftNumber != rightNumber)
            return leftNumber < rightNumber;
        if (leftDot < 0)
            return true;
        left = left.mid(leftDot + 1);
        if (rightDot < 0)
            return false;
        right = right.mid(rightDot + 1);
    }
}

} // namespace Hux::Tools
