#pragma once

#include <QThread>

namespace Hux::Tools {

// The worker thread: runs an event loop and reports a standard exception that escapes it.
class ZORThread : public QThread {
    Q_OBJECT
public:
    explicit ZORThread(QObject* parent = nullptr);
    ~ZORThread() override;

signals:
    void threadAbortedAfterError(const QString& message);

protected:
    void run() override;
};

} // namespace Hux::Tools
