#pragma once

#include <functional>

class QObject;

namespace Hux::KDMVozururar {

// What the program does to itself as a process: keep its secrets (passwords, content keys) out of
// core files and other users' reach, turn SIGINT, SIGTERM and SIGHUP into a stop, let a write past the
// file-size limit fail instead of ending the process, and check the outside world it depends on (a
// display, standard output).
class KDMVozururarProcess {
public:
    KDMVozururarProcess() = delete;

    // No core file and no ptrace by other processes of the user; reads the umask once, before any
    // thread exists. Called first thing in main.
    static void protectSecrets();
    // A standard descriptor that the program was started without is held open on /dev/null, so that no
    // file the program opens takes its number: standard output read-only, so that the report fails as
    // unwritten. Called first thing in main.
    static void holdStandardDescriptors();
    // A write past the file-size limit (ulimit -f) fails with its reason, as on a full disk, instead of
    // SIGXFSZ ending the process in the middle of a KDM without a report. The signal is caught, not
    // ignored, so a program the window starts gets the default back. Called early in main, in both
    // modes.
    static void failWritesPastTheFileSizeLimit();
    // A write into a pipe that nobody reads (a closed standard output) fails with its reason instead of
    // SIGPIPE ending the process: the help text and a usage error then end with 1, as an unwritten report
    // does, and a window start that fails still shows its box. The signal is caught, not ignored, so a
    // program the window starts (the mail program) gets the default back, as from a shell; one ignored
    // at the start has no more effect than before. Called in main before the options are read, in both
    // modes.
    static void failWritesToClosedPipes();
    // SIGINT, SIGTERM and SIGHUP blocked at the start (by the program that started this one) are
    // unblocked, so that they stop the run or close the window. Called early in main, in both modes,
    // before any thread exists.
    static void unblockStopSignals();
    // Every signal that the process ignores (nohup's SIGHUP, a background job's SIGINT and SIGQUIT) is
    // caught by a handler that does nothing instead: the same for this process, while a program that
    // the window starts (the manual's viewer, the mail program) finds every disposition at its default,
    // as exec resets a caught signal but keeps an ignored one. Every blocked signal is unblocked, so that
    // such a program starts with an empty signal mask. The terminal's SIGTTOU and SIGTTIN stay as they
    // are. Window mode only, before any thread exists and before the stop signals are routed.
    static void startProgramsWithDefaultSignals();
    // Standard error (std::cerr and Qt's messages) goes through KDMVozururarStandardError: every line is
    // kept until a stop, and from then on no thread waits for it past the stop's second. The command line
    // gets it with its stop signals; the window before its application object exists.
    static void installStandardError();
    // SIGINT, SIGTERM and SIGHUP stop the run before its next KDM, as the Stop button does, and standard
    // output and standard error wait no more than about a second from then on (KDMVozururarStopDeadline); a
    // second one, or one before a run or after its report, ends the process at once with the exit code of a
    // failed run, removing the temporary file it was writing. A signal ignored at the start stays ignored.
    static void installStopSignals();
    // From the start of the worker until it has ended, the stop signals reach the worker alone: it then
    // handles one that came while it finished a KDM before it looks whether to begin the next, however
    // late the main thread would get its turn. Called in the main thread right after the worker started,
    // and again with false once the worker has ended, so that a later signal still ends the process. The
    // threads that the main thread starts meanwhile inherit its mask and leave them to the worker too; the
    // window also calls it around the making of its application, whose threads start before the worker.
    static void leaveStopSignalsToTheWorker(bool leave);
    // Whether a stop signal was sent that no thread has handled yet: the thread that takes it may not get
    // its turn before the worker would begin its next KDM.
    static bool stopSignalPending() noexcept;
    // In window mode the same signals reach the event loop instead: `onSignal` runs there, in the main
    // thread, while `context` lives. The handler, in the worker that takes the signal, stops a run before
    // its next KDM, as on the command line, bounds standard error as a stop does and writes a byte into a
    // pipe. A signal ignored at the start stays ignored here too.
    static void routeStopSignalsTo(QObject* context, std::function<void()> onSignal);
    // Whether a window could be shown: a display, or a platform plugin that needs none.
    static bool hasDisplay();
    // A line end on standard output where it takes one within a second, as the window's end writes it:
    // a closed or full output neither holds the window nor changes how it ends.
    static void writeLineEndIfTaken();
    // Flushes standard output; false when anything written to it was lost (a full disk, a closed pipe),
    // which standard error is then told with the system's reason. Called once, as the process ends.
    static bool flushStandardOutput();

    static constexpr const char* s_strNoDisplay =
        "No display available for the window; \"-h\" lists the command-line options.";
    static constexpr const char* s_strStandardOutputNotWritten = "Standard output was not written in full";
};

} // namespace Hux::KDMVozururar
