#include "app/KDMVozururarStandardOutput.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <iostream>
#include <poll.h>
#include <unistd.h>

namespace Hux::KDMVozururar {

KDMVozururarStandardOutput* KDMVozururarStandardOutput::s_installed = nullptr;

KDMVozururarStandardOutput::KDMVozururarStandardOutput(int stopSignalled)
    : m_stopSignalled(stopSignalled), m_owner(std::this_thread::get_id()) {
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
}

KDMVozururarStandardOutput::~KDMVozururarStandardOutput() {
    writeBuffered();
    std::cout.rdbuf(m_previous);
    s_installed = nullptr;
}

void KDMVozururarStandardOutput::install(int stopSignalled) {
    if (s_installed)
        return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    // Lives until exit, when it hands std::cout back before the streams are flushed for the last time.
    static KDMVozururarStandardOutput output(stopSignalled);
    std::cout.flush();
    output.m_previous = std::cout.rdbuf(&output);
    s_installed = &output;
}

void KDMVozururarStandardOutput::beginReportEnd() {
    KDMVozururarStandardOutput* output = s_installed;
    if (!output)
        return;
    if (!output->isOwner())
        return;
    output->writeBuffered();
    output->noticeStop();
    if (!output->m_stopped)
        return;
    // The rest of the second after the signal, and no less than what the text before it got.
    output->m_deadline = std::max(output->m_stopTime + s_timeAfterStop, Clock::now() + s_timeAfterStop / 2);
    output->m_leftOut = false;
    if (output->m_wroteAny && output->m_lastWritten != '\n')
        output->write("\n", 1);
}

bool KDMVozururarStandardOutput::failed() {
    return s_installed && s_installed->m_failed;
}

KDMVozururarStandardOutput::int_type KDMVozururarStandardOutput::overflow(int_type c) {
    // The report is written by one thread only; another's text has no place in it.
    if (!isOwner())
        return traits_type::not_eof(c);
    writeBuffered();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int KDMVozururarStandardOutput::sync() {
    // Another thread's flush, as its std::cerr line makes one, leaves the buffer to its writer.
    if (isOwner())
        writeBuffered();
    return 0;
}

void KDMVozururarStandardOutput::writeBuffered() {
    write(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
}

void KDMVozururarStandardOutput::write(const char* text, std::size_t size) {
    while (size > 0 && !m_failed && !m_leftOut) {
        if (!waitForOutput())
            return;
        // No more than a pipe takes whole once poll said it has room, so the write itself never waits.
        const ssize_t written = ::write(STDOUT_FILENO, text, std::min<std::size_t>(size, PIPE_BUF));
        if (written < 0) {
            if (errno != EINTR && errno != EAGAIN)
                m_failed = true;
            continue;
        }
        m_wroteAny = m_wroteAny || written > 0;
        if (written > 0)
            m_lastWritten = text[written - 1];
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

bool KDMVozururarStandardOutput::waitForOutput() {
    for (;;) {
        if (!m_stopped) {
            pollfd waits[] = {{STDOUT_FILENO, POLLOUT, 0}, {m_stopSignalled, POLLIN, 0}};
            const int ready = ::poll(waits, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (waits[1].revents) {
                stopNow();
                continue;
            }
            // A closed or invalid output is for the write to report.
            return true;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - Clock::now());
        if (left.count() <= 0) {
            m_leftOut = true;
            return false;
        }
        pollfd output{STDOUT_FILENO, POLLOUT, 0};
        const int ready = ::poll(&output, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true;
    }
}

void KDMVozururarStandardOutput::noticeStop() {
    if (m_stopped || m_stopSignalled < 0)
        return;
    pollfd signalled{m_stopSignalled, POLLIN, 0};
    if (::poll(&signalled, 1, 0) == 1 && (signalled.revents & POLLIN))
        stopNow();
}

void KDMVozururarStandardOutput::stopNow() {
    m_stopped = true;
    m_stopTime = Clock::now();
    m_deadline = m_stopTime + s_timeAfterStop / 2;
}

} // namespace Hux::KDMVozururar
