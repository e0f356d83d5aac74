#include "foundation/ZORProgramStart.h"

#include <initializer_list>
#include <pthread.h>

namespace Hux::Tools {

ZORProgramStart::ZORProgramStart() {
    sigemptyset(&m_blocked);
    ::pthread_sigmask(SIG_SETMASK, nullptr, &m_blocked);
    const sigset_t started = programMask(m_blocked);
    ::pthread_sigmask(SIG_SETMASK, &started, nullptr);
}

ZORProgramStart::~ZORProgramStart() {
    ::pthread_sigmask(SIG_SETMASK, &m_blocked, nullptr);
}

sigset_t ZORProgramStart::programMask(const sigset_t& blocked) {
    sigset_t kept;
    sigemptyset(&kept);
    // A background job that writes to or reads from its terminal gets these; unblocked, the write or
    // read would stop the program instead of going through or failing as it does blocked.
    for (const int signal : {SIGTTOU, SIGTTIN})
        if (sigismember(&blocked, signal) == 1)
            sigaddset(&kept, signal);
    return kept;
}

} // namespace Hux::Tools
