#pragma once

#include "foundation/ZORLockTaker.h"

#include <QString>
#include <chrono>
#include <functional>

class QObject;
class QWidget;

namespace Hux::KDMVozururar {

// A wait for a lock at the window: the tries run on a timer while the event loop goes on, so the
// window repaints and takes Cancel, and after about a second a box says what the wait is for. The box
// takes no keyboard from a window that has it and stands clear of the program's other windows, so a
// person typing a password into another start goes on typing there; Return does not end the wait.
class KDMVozururarLockWait {
public:
    static constexpr int s_showAfterMs = 1000;

    // What holds the lock, as the box says it; asked again whenever the holder changes.
    using Describe = std::function<QString(const Hux::Tools::ZORLockTaker& taker)>;
    // The box shows once the wait has lasted showAfterMs, whatever keeps the lock. Cancel, Escape or
    // closing the box ends the wait with Canceled; a wait with a limit (not negative) ends with TimedOut
    // once it has lasted that long. One wait at a time: a wait asked for while another is open ends
    // Canceled at once, without a box. Every window of the program is disabled meanwhile, but for the
    // main window's Stop and close (see setMainWindow).
    static Hux::Tools::LockOutcome wait(Hux::Tools::ZORLockTaker& taker, const Describe& describe,
                                        QWidget* parent = nullptr, int showAfterMs = s_showAfterMs,
                                        std::chrono::milliseconds limit = std::chrono::milliseconds(-1));
    // Waits for the tool's own certificate set this way from now on.
    static void installForCertificateSet();
    // Waits for the settings file's lock this way from now on, in the main thread: the window never
    // freezes while another program writes the settings.
    static void installForSettings();
    // The box's text for a wait for the tool's own certificate set, by what the lock file names.
    static QString certificateSetHolder(const Hux::Tools::ZORLockTaker& taker);
    // The box's text for a wait for the settings file's lock; the wait ends within `limit`.
    static QString settingsHolder(const Hux::Tools::ZORLockTaker& taker, std::chrono::milliseconds limit);

    // Says that the box waits, so it is never taken for the window it waits for.
    static QString title();

    // Whether a wait is open at the window: nothing may begin under it that the window's own disabling
    // could miss (an action triggered from a timer or by another window of the program).
    static bool waiting();

    // What the program shows of its own accord, not at a person's action (an answer from the network):
    // run at once where no wait is open, else once the open wait has ended, from the event loop. A modal
    // box opened inside the wait would run its loop above the wait's, which could then end only once the
    // box was closed: its Cancel, its limit and the main window's Stop! would wait for that box. Dropped
    // where `context` has gone or the program closes or is stopped meanwhile.
    static void afterWait(QObject* context, std::function<void()> show);

    // Stop! before a run has begun: the open wait ends as its Cancel ends it.
    static void cancelOpenWait();

    // A stop signal: the waits in progress end as Cancel ends them, their boxes gone at once, and every
    // later wait ends so before it begins, so that the program ends without waiting out a lock.
    static void endAllWaits();

    // The program's main window keeps Stop and its close usable under a wait: it is not disabled with the
    // other windows but told as the wait begins and ends, and disables the rest of itself. A window that
    // registers starts with waits allowed again after an earlier window's close.
    using Guard = std::function<void(bool waiting)>;
    static void setMainWindow(QWidget* window, Guard guard);
    // The main window closes: the open wait ends as Cancel ends it, and so does every later wait of the
    // closing program (its last writes), so that no box outlasts the window.
    static void endWaitsForClose();
    // The program is closing or stopped: a wait that it ended shows no box about its outcome.
    static bool closing();
};

} // namespace Hux::KDMVozururar
