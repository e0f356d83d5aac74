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
class QNetworkAccessManager;
class QNetworkReply;
class QSettings;

namespace Hux::Tools {

// Fetches the update feed, an XML file, by one HTTP GET and answers questions about it. A check runs on
// the event loop and ends with done(); the getters then read the feed or report why the check failed.
class ZORUpdateChecker : public QObject {
    Q_OBJECT
public:
    // The feed is small; anything larger is refused rather than held in memory.
    static constexpr qint64 s_maxFeedSize = 1024 * 1024;
    static constexpr int s_defaultTimeoutMs = 30000;
    // How much of the body the reply holds before the checker has read it.
    static constexpr qint64 s_readBufferSize = 64 * 1024;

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

    // True when version a is not newer than version b, comparing the dotted numbers one by one.
    static bool isVersionNotNewer(const QString& a, const QString& b);

signals:
    void done(QVariant data);

private slots:
    void transferDone();
    void readResponseHeader();
    void readBody();
    void transferTimedOut();

private:
    ZORRetVal parseVersionInfo();
    ZORRetVal commonStart(QDomElement& root) const;
    ZORRetVal getList(const char* listName, bool fullStop, QStringList& info, QStringList& warning,
                      QStringList& critical) const;
    void noteStatus();
    bool takeBody();
    void abortTransfer(const std::string& reason, bool networkFailure);
    void dropReply();
    void fail(const ZORRetVal& result);

    QNetworkAccessManager* m_network = nullptr;
    QNetworkReply* m_reply = nullptr;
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
