#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <streambuf>
#include <thread>

namespace Hux::KDMVozururar {

// Standard output as the command line writes its report through std::cout. Until a stop signal comes, a write
// waits as long as standard output needs; from then on the text still waiting gets the first half of the
// second after the signal, which standard error shares (KDMVozururarStandardError), and the report's end the
// rest of it, whatever standard error did (half a second from its beginning when the run noticed the stop
// later); what standard output does not take by then, or at once later, is left out
// (KDMVozururarStopDeadline). A write that fails (a closed pipe, a full disk) is remembered with its reason,
// and nothing more is written. Only the thread that installed it writes, buffers or flushes: it keeps no put
// area, so every character of every thread comes through its own functions, which drop another thread's text
// and flush (std::cerr flushes std::cout before each line), so that a line on standard error never writes,
// repeats or waits for report text.
class KDMVozururarStandardOutput final : public std::streambuf {
public:
    // From here std::cout writes through it. SIGPIPE is ignored, so a closed pipe fails the write
    // instead of ending the process.
    static void install();
    // The report's end follows. After a stop signal it gets its own second and starts a line of its own,
    // whatever was left out before it.
    static void beginReportEnd();
    // Whether a write to standard output failed; false when it was never installed.
    static bool failed();
    // The system's reason (errno) for the failed write; 0 without one.
    static int failure();

    // What standard output gets after a stop signal before the rest is left out, the report's end
    // included; the text before the report's end gets half of it, and so does standard error.
    static constexpr std::chrono::milliseconds s_timeAfterStop{1000};

    KDMVozururarStandardOutput(const KDMVozururarStandardOutput&) = delete;
    KDMVozururarStandardOutput& operator=(const KDMVozururarStandardOutput&) = delete;
    ~KDMVozururarStandardOutput() override;

protected:
    // All succeed for std::cout: a failure is remembered here, so that the stream never turns bad and the
    // report's end is still tried.
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    KDMVozururarStandardOutput();
    static KDMVozururarStandardOutput* s_installed;

    void append(const char* text, std::size_t size);
    void writeBuffered();
    void write(const char* text, std::size_t size);

    // Whether the calling thread is the one that installed it, the only one that touches the buffer.
    bool isOwner() const { return std::this_thread::get_id() == m_owner; }

    using Clock = std::chrono::steady_clock;
    const std::thread::id m_owner;
    std::streambuf* m_previous = nullptr;
    std::array<char, 4096> m_buffer{};
    std::size_t m_buffered = 0;
    // When the report's end began after a stop signal.
    std::optional<Clock::time_point> m_reportEnd;
    bool m_leftOut = false;
    bool m_failed = false;
    int m_failure = 0;
    bool m_wroteAny = false;
    char m_lastWritten = '\n';
};

} // namespace Hux::KDMVozururar
