#include "app/KDMVozururarStandardError.h"

#include "app/KDMVozururarStandardOutput.h"
#include "app/KDMVozururarStopDeadline.h"

#include <QDebug>
#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <iostream>
#include <unistd.h>

namespace Hux::KDMVozururar {

namespace {

// Qt warns whenever a lock file it makes gets no native lock, as on a file system without such locks;
// the program's lock takers judge those locks themselves (ZORLockTaker), so the warning only alarms.
bool isNoNativeLockWarning(QtMsgType type, const QString& message) {
    static const QString warning = [] {
        // Spelled as Qt spells it, in the language of the C library's messages.
        QString text;
        QDebug(&text) << "setNativeLocks failed:" << qt_error_string(ENOLCK);
        return text.trimmed();
    }();
    return type == QtWarningMsg && message == warning;
}

// Qt would write its messages to the descriptor directly, where a stalled reader holds the thread.
void writeMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (isNoNativeLockWarning(type, message))
        return;
    // One write with its line end: a pipe of one page that holds anything takes no second write until
    // it is read.
    const std::string line = qFormatLogMessage(type, context, message).toLocal8Bit().toStdString() + '\n';
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size())).flush();
}

} // namespace

KDMVozururarStandardError::~KDMVozururarStandardError() {
    qInstallMessageHandler(nullptr);
    std::cerr.rdbuf(m_previous);
}

void KDMVozururarStandardError::install() {
    // Lives until exit, when it hands std::cerr back.
    static KDMVozururarStandardError error;
    if (error.m_previous)
        return;
    error.m_previous = std::cerr.rdbuf(&error);
    qInstallMessageHandler(writeMessage);
}

KDMVozururarStandardError::int_type KDMVozururarStandardError::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        const char character = traits_type::to_char_type(c);
        write(&character, 1);
    }
    return traits_type::not_eof(c);
}

std::streamsize KDMVozururarStandardError::xsputn(const char* text, std::streamsize count) {
    if (count > 0)
        write(text, static_cast<std::size_t>(count));
    return count;
}

void KDMVozururarStandardError::write(const char* text, std::size_t size) {
    const std::lock_guard<std::mutex> lock(m_writing);
    // A failed write leaves the next line to be tried again: standard error is no part of the report.
    // It shares the first half of the second after the signal with the text before the report's end, so
    // that a worker held here never takes the rest from the report's end, which follows the worker.
    KDMVozururarStopDeadline::write(STDERR_FILENO, text, size,
                                    [](KDMVozururarStopDeadline::Clock::time_point stop) {
                                        return stop + KDMVozururarStandardOutput::s_timeAfterStop / 2;
                                    });
}

} // namespace Hux::KDMVozururar
