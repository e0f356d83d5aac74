// Program start-up: the window or the command line around one engine in its worker thread.
#include "app/KDMVozururarCmdLine.h"
#include "app/KDMVozururarModel.h"
#include "app/KDMVozururarPaths.h"
#include "app/KDMVozururarProcess.h"
#include "app/KDMVozururarStandardOutput.h"
#include "foundation/ZORException.h"
#include "foundation/ZORThread.h"
#include "gui/KDMVozururarWindowMode.h"
#include "kdm/DCSApplicationConstants.h"

#include <QCoreApplication>
#include <iostream>
#include <memory>
#include <optional>

using namespace Hux::KDMVozururar;

namespace {

// A report that could not be written is a failure, even after a run that wrote every KDM.
int withOutputChecked(int exitCode) {
    if (!KDMVozururarProcess::flushStandardOutput() && exitCode == KDMVozururarCmdLine::s_exitWroteAll)
        return KDMVozururarCmdLine::s_exitUsage;
    return exitCode;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything opens a file.
    KDMVozururarProcess::holdStandardDescriptors();
    // Before anything holds a secret, and before any thread exists.
    KDMVozururarProcess::protectSecrets();
    KDMVozururarProcess::failWritesPastTheFileSizeLimit();
    KDMVozururarProcess::failWritesToClosedPipes();
    KDMVozururarProcess::unblockStopSignals();
    // Changes the environment, so before any thread exists.
    settleHomeAndDataFolder();

    const bool windowMode = !KDMVozururarCmdLine::isCommandLine(argc, argv);
    std::optional<KDMVozururarCmdLine::Options> options;
    if (windowMode) {
        KDMVozururarCmdLine::blankPasswords(argc, argv);
        KDMVozururarProcess::startProgramsWithDefaultSignals();
        KDMVozururarProcess::installStandardError();
        // Qt would abort in its platform plugin; one line says what to do instead.
        if (!KDMVozururarProcess::hasDisplay()) {
            std::cout << KDMVozururarProcess::s_strNoDisplay << std::endl;
            return withOutputChecked(KDMVozururarCmdLine::s_exitUsage);
        }
    } else {
        // From the first line on, so that a help text or usage error that standard output does not take
        // is told with its reason.
        KDMVozururarStandardOutput::install();
        // The passwords leave the argument vector before anything else is built, and a usage error
        // ends the program before it touches any file.
        options = KDMVozururarCmdLine::readOptions(argc, argv, std::cerr);
        if (options->exitCode)
            return withOutputChecked(*options->exitCode);
        KDMVozururarProcess::installStopSignals();
    }

    // The command line never needs a display, so it runs on a core application; only the window mode
    // makes the widget application.
    std::unique_ptr<QCoreApplication> app = windowMode ? KDMVozururarWindowMode::createApplication(argc, argv)
                                                       : std::make_unique<QCoreApplication>(argc, argv);
    std::unique_ptr<KDMVozururarModel> engine;
    std::unique_ptr<Hux::Tools::ZORThread> thread;
    int exitCode = 0;

    try {
        QCoreApplication::setOrganizationName(ZAzuvUdi::s_strOrganizationName);
        QCoreApplication::setApplicationName(ZAzuvUdi::s_strApplicationTitle);
        QCoreApplication::setLibraryPaths({});

        // A window start may still be given up (a wait cancelled) before its window shows.
        engine =
            std::make_unique<KDMVozururarModel>(windowMode ? KDMVozururarModel::StartUpWriteBack::OnceStarted
                                                           : KDMVozururarModel::StartUpWriteBack::AtOnce);
        if (argc == 2)
            engine->setInputFile(argv[1]);

        thread = std::make_unique<Hux::Tools::ZORThread>();
        thread->start(QThread::InheritPriority);
        KDMVozururarProcess::leaveStopSignalsToTheWorker(true);
        engine->moveToThread(thread.get());

        if (windowMode) {
            exitCode = KDMVozururarWindowMode::run(engine.get());
        } else {
            try {
                KDMVozururarCmdLine commandLine(engine.get());
                QObject::connect(&commandLine, &KDMVozururarCmdLine::exit, app.get(), &QCoreApplication::quit,
                                 Qt::QueuedConnection);
                commandLine.run(*options);
                QCoreApplication::exec();
                exitCode = commandLine.exitCode;
            } catch (const std::exception& e) {
                std::cout << e.what() << std::endl;
                exitCode = 1;
            }
        }
    } catch (const Hux::ZORAbortedByUserException& e) {
        // The user chose it: said on the console, no box, and nothing of the start is stored.
        std::cerr << e.what() << std::endl;
        if (engine)
            engine->forgetOptions();
        exitCode = 1;
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        if (windowMode)
            KDMVozururarWindowMode::showFailure(QString::fromUtf8(e.what()));
        exitCode = 1;
    }

    // The report ends with a blank line, and so does the window's start-up, where standard output
    // takes it: a closed or full one never holds the window or changes how it ends.
    const auto endLine = [windowMode] {
        if (windowMode)
            KDMVozururarProcess::writeLineEndIfTaken();
        else
            std::cout << std::endl;
    };
    endLine();
    if (thread) {
        // A run in progress completes first.
        thread->exit(0);
        thread->wait();
        KDMVozururarProcess::leaveStopSignalsToTheWorker(false);
    }
    endLine();
    thread.reset();
    engine.reset();
    app.reset();
    // Only the command line's standard output carries a report that must get out.
    return windowMode ? exitCode : withOutputChecked(exitCode);
}
