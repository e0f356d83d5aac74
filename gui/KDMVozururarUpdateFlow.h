#pragma once

#include "foundation/ZORRetVal.h"

#include <QVariant>

class QAction;
class QSettings;
class QWidget;

namespace Hux::Tools {
class ZORUpdateChecker;
}

namespace Hux::KDMVozururar {

// The main window's side of the update check: starting one, and telling the user what it found. The
// window's slots hand over what it owns, so that each slot is a single call.
class KDMVozururarUpdateFlow {
public:
    // Starts a check of the address under "SoftwareUpdate/location"; the outcome arrives through the
    // checker's done(), whose data is to be handed to finishCheckForUpdate. An address that cannot be
    // used is reported unless the check is silent.
    static ZORRetVal checkForUpdates(QWidget* window, QSettings* settings, Tools::ZORUpdateChecker* checker,
                                     bool silently);

    // Shows the outcome of a finished check: a failure or "up to date" only when asked for, a newer
    // version in the update dialog unless the user chose to hear of it only once.
    static void finishCheckForUpdate(QWidget* window, QSettings* settings, Tools::ZORUpdateChecker* checker,
                                     QAction* homepage, bool& showNewVersionDialog, const QVariant& data);
};

} // namespace Hux::KDMVozururar
