#pragma once

#include "foundation/ZORLockTaker.h"

#include <QString>

class QWidget;

namespace Hux::KDMVozururar {

// A wait for a lock at the window: the tries run on a timer while the event loop goes on, so the
// window repaints and takes Cancel, and after about a second a box says what the wait is for.
class KDMVozururarLockWait {
public:
    // The text names what holds the lock and says that the wait ends when it is done; the lock file
    // is named after it. Cancel (or closing the box) ends the wait with Canceled.
    static Hux::Tools::LockOutcome wait(Hux::Tools::ZORLockTaker& taker, const QString& text,
                                        QWidget* parent = nullptr);
    // Waits for the tool's own certificate set this way from now on.
    static void installForCertificateSet();

    static constexpr int s_showAfterMs = 1000;
};

} // namespace Hux::KDMVozururar
