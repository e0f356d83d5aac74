#pragma once

#include <csignal>

namespace Hux::Tools {

// While one lives, the calling thread blocks no signal but the terminal's SIGTTIN and SIGTTOU (where it
// blocks them): a program it starts meanwhile (a viewer, the mail program, through the desktop's services)
// inherits that mask, whatever the thread keeps from itself otherwise, as the window's threads leave the
// stop signals to the worker.
class ZORProgramStart {
public:
    ZORProgramStart();
    ~ZORProgramStart();
    ZORProgramStart(const ZORProgramStart&) = delete;
    ZORProgramStart& operator=(const ZORProgramStart&) = delete;

    // The mask of a program started by a thread that blocks `blocked`.
    static sigset_t programMask(const sigset_t& blocked);

private:
    sigset_t m_blocked;
};

} // namespace Hux::Tools
