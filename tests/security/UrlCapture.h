#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

// Takes the links that the desktop would open for one scheme, so that no mail program or file
// manager starts during a test.
class UrlCapture : public QObject {
    Q_OBJECT
public:
    explicit UrlCapture(const QString& scheme = QStringLiteral("mailto")) : m_scheme(scheme) {
        QDesktopServices::setUrlHandler(m_scheme, this, "open");
    }
    ~UrlCapture() override { QDesktopServices::unsetUrlHandler(m_scheme); }

    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }

private:
    QString m_scheme;
};
