#pragma once

#include <mutex>
#include <streambuf>

namespace Hux::KDMVozururar {

// Standard error as both modes write it through std::cerr and Qt's messages, from any thread, one write
// at a time and unbuffered, as before. Until a stop (a stop signal, the window's Stop! or close) a write
// waits as long as standard error needs, so that every line is kept; from the stop on no thread waits past
// the first half of the second after it, which standard error shares with the text before the report's
// end, and what standard error does not take by then, or at once later, is left out: a stalled reader of
// standard error holds neither a stopped run nor the report's end (KDMVozururarStopDeadline).
class KDMVozururarStandardError final : public std::streambuf {
public:
    // From here std::cerr and Qt's messages write through it. Qt's warning that a lock file got no native
    // lock (a file system without such locks) is left out: the lock takers judge those locks themselves.
    static void install();

    KDMVozururarStandardError(const KDMVozururarStandardError&) = delete;
    KDMVozururarStandardError& operator=(const KDMVozururarStandardError&) = delete;
    ~KDMVozururarStandardError() override;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    KDMVozururarStandardError() = default;
    void write(const char* text, std::size_t size);

    std::mutex m_writing;
    std::streambuf* m_previous = nullptr;
};

} // namespace Hux::KDMVozururar
