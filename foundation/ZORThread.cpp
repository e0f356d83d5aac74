#include "foundation/ZORThread.h"

#include <exception>
#include <iostream>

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
}

} // namespace Hux::Tools
