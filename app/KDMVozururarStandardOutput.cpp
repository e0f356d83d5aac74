#include "app/KDMVozururarStandardOutput.h"

#include "app/KDMVozururarStopDeadline.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace Hux::KDMVozururar {

KDMVozururarStandardOutput* KDMVozururarStandardOutput::s_installed = nullptr;

KDMVozururarStandardOutput::KDMVozururarStandardOutput() : m_owner(std::this_thread::get_id()) {}

KDMVozururarStandardOutput::~KDMVozururarStandardOutput() {
    writeBuffered();
    std::cout.rdbuf(m_previous);
    s_installed = nullptr;
}

void KDMVozururarStandardOutput::install() {
    if (s_installed)
        return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    // Lives until exit, when it hands std::cout back before the streams are flushed for the last time.
    static KDMVozururarStandardOutput output;
    std::cout.flush();
    output.m_previous = std::cout.rdbuf(&output);
    s_installed = &output;
}

void KDMVozururarStandardOutput::beginReportEnd() {
    KDMVozururarStandardOutput* output = s_installed;
    if (!output || !output->isOwner())
        return;
    output->writeBuffered();
    if (!KDMVozururarStopDeadline::stopTime())
        return;
    output->m_reportEnd = Clock::now();
    output->m_leftOut = false;
    if (output->m_wroteAny && output->m_lastWritten != '\n')
        output->write("\n", 1);
}

bool KDMVozururarStandardOutput::failed() {
    return s_installed && s_installed->m_failed;
}

int KDMVozururarStandardOutput::failure() {
    return failed() ? s_installed->m_failure : 0;
}

// The report is written by one thread only; another's text has no place in it.
KDMVozururarStandardOutput::int_type KDMVozururarStandardOutput::overflow(int_type c) {
    if (isOwner() && !traits_type::eq_int_type(c, traits_type::eof())) {
        const char character = traits_type::to_char_type(c);
        append(&character, 1);
    }
    return traits_type::not_eof(c);
}

std::streamsize KDMVozururarStandardOutput::xsputn(const char* text, std::streamsize count) {
    if (isOwner() && count > 0)
        append(text, static_cast<std::size_t>(count));
    return count;
}

int KDMVozururarStandardOutput::sync() {
    // Another thread's flush, as its std::cerr line makes one, leaves the buffer to its writer.
    if (isOwner())
        writeBuffered();
    return 0;
}

void KDMVozururarStandardOutput::append(const char* text, std::size_t size) {
    if (m_buffered + size > m_buffer.size())
        writeBuffered();
    if (size >= m_buffer.size()) {
        write(text, size);
        return;
    }
    std::memcpy(m_buffer.data() + m_buffered, text, size);
    m_buffered += size;
}

void KDMVozururarStandardOutput::writeBuffered() {
    write(m_buffer.data(), m_buffered);
    m_buffered = 0;
}

void KDMVozururarStandardOutput::write(const char* text, std::size_t size) {
    if (size == 0 || m_failed || m_leftOut)
        return;
    const auto deadline = [this](Clock::time_point stop) {
        // The rest of the second after the signal for the report's end, and no less than what the text
        // before it got.
        return m_reportEnd ? std::max(stop + s_timeAfterStop, *m_reportEnd + s_timeAfterStop / 2)
                           : stop + s_timeAfterStop / 2;
    };
    const KDMVozururarStopDeadline::Result result =
        KDMVozururarStopDeadline::write(STDOUT_FILENO, text, size, deadline);
    if (result.written > 0) {
        m_wroteAny = true;
        m_lastWritten = text[result.written - 1];
    }
    m_failed = result.outcome == KDMVozururarStopDeadline::Outcome::Failed;
    m_failure = result.error;
    m_leftOut = result.outcome == KDMVozururarStopDeadline::Outcome::LeftOut;
}

} // namespace Hux::KDMVozururar
