#pragma once

#include "foundation/ZORRetVal.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <memory>

class QDomDocument;
class QDomElement;
class QSettings;
class QTcpSocket;

namespace Hux::Tools {

// Fetches the update feed, an XML file, by one HTTP GET and answers questions about it. A check runs on
// the event loop and ends with done(); the getters then read the feed or report why the check failed.
// The transfer is read here, on the main thread, rather than by Qt's HTTP thread: a server that keeps
// sending one endless stage of its reply holds that thread in its read loop, where neither an abort nor
// the time limit reaches the connection.
class ZORUpdateChecker : public QObject {
    Q_OBJECT
public:
    // The feed is small; anything larger is refused rather than held in memory.
    static constexpr qint64 s_maxFeedSize = 1024 * 1024;
    static constexpr int s_defaultTimeoutMs = 30000;
    // How much of the reply the socket holds before the checker has read it.
    static constexpr qint64 s_readBufferSize = 64 * 1024;
    // Elements nested deeper than this, an element with more attributes, or more attributes in all, are
    // refused before any tree is built: a real feed needs a small part of each, and beyond them reading
    // it takes long (the tree costs most for an element with attributes).
    static constexpr int s_maxFeedDepth = 256;
    static constexpr int s_maxFeedAttributes = 64;
    static constexpr int s_maxFeedAttributesInAll = 20000;
    // What a reply's framing may take: one line (status, header, chunk size), all header lines of one
    // response, their number, and interim (1xx) responses before the real one.
    static constexpr qsizetype s_maxLineSize = 8 * 1024;
    static constexpr qsizetype s_maxHeaderSize = 64 * 1024;
    static constexpr int s_maxHeaderLines = 100;
    static constexpr int s_maxInterimResponses = 8;

    ZORUpdateChecker(const QString& version, QSettings* settings, QObject* parent = nullptr);
    ~ZORUpdateChecker() override;

    ZORRetVal checkForUpdate(const QString& url, const QVariant& data);

    // How long one check may take in all before it is given up.
    void setTimeout(int milliseconds);
    int timeout() const { return m_timeoutMs; }

    ZORRetVal isNewVersionAvailable(bool& newer, QString& newVersion) const;
    ZORRetVal getCurrentVersion(QStringList& out) const;
    ZORRetVal getVersionInfo(QStringList& out) const;
    ZORRetVal getMiscellaneous(QStringList& info, QStringList& warning, QStringList& critical) const;
    ZORRetVal getChanges(QStringList& info, QStringList& warning, QStringList& critical) const;
    ZORRetVal getFeatures(QStringList& info, QStringList& warning, QStringList& critical) const;
    ZORRetVal getAnnotations(QStringList& info, QStringList& warning, QStringList& critical) const;
    ZORRetVal getContact(QStringList& out) const;

    // True when version a is not newer than version b, comparing the dotted numbers one by one by value,
    // whatever their length.
    static bool isVersionNotNewer(const QString& a, const QString& b);

signals:
    void done(QVariant data);

private slots:
    void sendRequest();
    void readReply();
    void connectionClosed();
    void transferTimedOut();

private:
    // Where the reply being read stands.
    enum class Stage { Status, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers };

    ZORRetVal parseVersionInfo();
    ZORRetVal commonStart(QDomElement& root) const;
    ZORRetVal getList(const char* listName, bool fullStop, QStringList& info, QStringList& warning,
                      QStringList& critical) const;
    bool takeReply();
    bool takeLine(QByteArray& line);
    bool takeStatus(const QByteArray& line);
    bool takeHeader(const QByteArray& line);
    bool headersDone();
    bool takeChunkSize(const QByteArray& line);
    bool takeBody(qsizetype size);
    void noteStatus();
    void abortTransfer(const std::string& reason, bool networkFailure);
    bool refuseReply();
    void transferDone();
    void dropReply();
    void fail(const ZORRetVal& result);

    QTcpSocket* m_socket = nullptr;
    QByteArray m_request;
    // Received and not yet taken apart.
    QByteArray m_in;
    Stage m_stage = Stage::Status;
    int m_status = 0;
    QString m_reason;
    int m_interimResponses = 0;
    qsizetype m_headerSize = 0;
    int m_headerLines = 0;
    qint64 m_contentLength = -1;
    bool m_chunked = false;
    qint64 m_chunkLeft = 0;
    bool m_complete = false;
    QByteArray m_buffer;
    qint64 m_received = 0;
    std::unique_ptr<QDomDocument> m_document;
    QString m_version;
    QVariant m_data;
    QMutex m_lock;
    bool m_failed = false;
    ZORRetVal m_lastResult = ZORRetVal::success();
    QTimer m_timer;
    int m_timeoutMs = s_defaultTimeoutMs;
    // Why the checker itself cut the transfer short (too large, too slow); empty otherwise.
    std::string m_abortReason;
    bool m_abortIsNetworkFailure = false;
};

} // namespace Hux::Tools
