#pragma once

#include <QCoreApplication>
#include <QString>
#include <memory>

namespace Hux::KDMVozururar {

class KDMVozururarModel;

// The widget side of start-up, so that only gui/ and style/ need QtWidgets: the widget application,
// the main window's life and the failure box. The command-line mode needs none of it and runs without a
// display.
class KDMVozururarWindowMode {
public:
    KDMVozururarWindowMode() = delete;

    // The widget application with the style, the window icon, quit on the last closed window and Qt's TLS
    // back ends for the update check.
    static std::unique_ptr<QCoreApplication> createApplication(int& argc, char** argv);
    // Builds the main window around the engine, shows it and runs the event loop; the window is gone
    // when this returns the loop's result.
    static int run(KDMVozururarModel* engine);
    // The modal critical box of a failed start, titled with the application name.
    static void showFailure(const QString& message);
};

} // namespace Hux::KDMVozururar
