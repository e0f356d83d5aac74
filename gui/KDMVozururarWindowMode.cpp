#include "gui/KDMVozururarWindowMode.h"

#include "app/KDMVozururarModel.h"
#include "app/KDMVozururarProcess.h"
#include "foundation/ZORDialogFileChooser.h"
#include "foundation/ZORLineEdit.h"
#include "gui/KDMVozururarGui.h"
#include "gui/KDMVozururarLockWait.h"
#include "kdm/DCSApplicationConstants.h"
#include "security/DCSDialogPasswordPrompt.h"
#include "style/ZORQCineStyle.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibrary>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPluginLoader>
#include <cstdlib>
#include <iostream>

namespace Hux::KDMVozururar {

namespace {

QtMessageHandler s_previousHandler = nullptr;

// Qt ends the process when its platform plugin reaches no display (DISPLAY set, server gone); the user
// gets the same one line as without DISPLAY instead of an abort.
void noDisplayHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::cout << KDMVozururarProcess::s_strNoDisplay << std::endl;
        std::_Exit(1);
    }
    if (s_previousHandler)
        s_previousHandler(type, context, text);
}

// The update check speaks https, and Qt's TLS back ends are plug-ins. Start-up empties the plug-in
// library paths so that nothing is loaded from the program's folder or the environment; the back ends are
// loaded here by their full path in Qt's own plug-in folder, and stay registered after that.
void loadTlsBackends() {
    const QDir folder(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/tls"));
    for (const QString& name : folder.entryList(QDir::Files)) {
        if (!QLibrary::isLibrary(name))
            continue;
        QPluginLoader loader(folder.absoluteFilePath(name));
        if (!loader.instance())
            std::cerr << loader.errorString().toStdString() << std::endl;
    }
}

} // namespace

std::unique_ptr<QCoreApplication> KDMVozururarWindowMode::createApplication(int& argc, char** argv) {
    // Colours and fonts are the application's own, never the desktop's; Qt 6 needs this before the
    // application object exists.
    QApplication::setDesktopSettingsAware(false);
    // Qt's own threads (the display connection's reader) start with the application, before the worker,
    // and take this thread's mask: they leave the stop signals to the worker, as this thread does once
    // it runs. One that comes meanwhile waits until the mask is taken back and then ends the start the
    // default way, as before the window routes them.
    KDMVozururarProcess::leaveStopSignalsToTheWorker(true);
    s_previousHandler = qInstallMessageHandler(noDisplayHandler);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(s_previousHandler);
    // The application owns the style; its dark palette replaces the default one.
    auto* style = new ZORQCineStyle;
    QApplication::setStyle(style);
    QApplication::setPalette(style->standardPalette());
    app->setWindowIcon(QIcon(ZAzuvUdi::s_strApplicationIcon));
    QObject::connect(app.get(), &QGuiApplication::lastWindowClosed, app.get(), &QCoreApplication::quit);
    // With a window, questions and password requests go to the user in dialogs; the command line
    // never installs these, so it never waits on a dialog.
    Hux::Tools::installMessageBoxQuestions();
    ZAzuvUdi::DCSIPasswordPrompt::setDefault(std::make_shared<ZAzuvUdi::DCSDialogPasswordPrompt>());
    Hux::ZORDialogFileChooser::installDefault();
    // A wait for another start's certificate set shows itself and can be cancelled.
    KDMVozururarLockWait::installForCertificateSet();
    // So does a wait for the settings' lock: the window never freezes for it.
    KDMVozururarLockWait::installForSettings();
    loadTlsBackends();
    KDMVozururarProcess::leaveStopSignalsToTheWorker(false);
    return app;
}

int KDMVozururarWindowMode::run(KDMVozururarModel* engine) {
    KDMVozururarGui window(engine, nullptr, {});
    // A desktop session ends its programs with SIGTERM or SIGHUP, a terminal with SIGINT: the window then
    // closes as its close button closes it. Routed before the start, whose waits (a lock's box, the new
    // set's password) may last: such a signal ends them as Cancel does, and the program then ends with 0,
    // nothing of the start stored.
    bool signalled = false;
    KDMVozururarProcess::routeStopSignalsTo(&window, [&window, &signalled] {
        signalled = true;
        window.closeOnSignal();
    });
    const auto endedBySignal = [engine, &signalled] {
        if (signalled)
            engine->forgetOptions();
        return signalled;
    };
    try {
        window.init();
    } catch (const std::exception&) {
        if (endedBySignal())
            return 0;
        throw;
    }
    if (endedBySignal())
        return 0;
    window.show();
    return QApplication::exec();
}

void KDMVozururarWindowMode::showFailure(const QString& message) {
    QMessageBox box(QMessageBox::Critical, ZAzuvUdi::s_strApplicationTitle,
                    message + QStringLiteral("\nApplication will now exit."));
    // The message may quote a path or a file's text: shown as written, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowFlags(box.windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    box.exec();
}

} // namespace Hux::KDMVozururar
