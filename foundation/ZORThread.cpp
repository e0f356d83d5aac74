#include "foundation/ZORThread.h"

#include <exception>
#include <iostream>
#include <openssl/crypto.h>

namespace Hux::Tools {

ZORThread::ZORThread(QObject* parent) : QThread(parent) {}

ZORThread::~ZORThread() = default;

void ZORThread::run() {
    try {
        exec();
    } catch (const std::exception& e) {
        // Last resort: the slots catch their own failures, but one that escapes must not end the
        // process silently.
        std::cerr << e.what() << std::endl;
        emit threadAbortedAfterError(QString::fromUtf8(e.what()));
    }
    // OpenSSL's state of this thread (its error queue, its random generators) goes with the thread,
    // not only when the process ends.
    OPENSSL_thread_stop();
}

} // namespace Hux::Tools
