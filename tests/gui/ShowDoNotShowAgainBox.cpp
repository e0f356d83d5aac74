// Shows the "Do not show again" question as the window asks it, for `make screenshots`; the program
// itself reaches it only on a path that needs the own certificate set's request.
#include "gui/ZORDoNotShowAgainMessageBox.h"

#include <QApplication>
#include <QSettings>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2)
        return 1;
    QSettings settings(QString::fromLocal8Bit(argv[1]), QSettings::IniFormat);
    Hux::Tools::ZORDoNotShowAgainMessageBox::question(
        nullptr, &settings, "Kelvora KDM Vozururar+",
        "You have not yet imported your unique server certificates, required to receive DKDMs. Do you want "
        "to "
        "request them now?",
        "", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    return 0;
}
