#pragma once

#include "foundation/ZORRetVal.h"
#include "gui/Ui_kdmguiClass.h"

#include <QDateTime>
#include <QMainWindow>
#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>
#include <string>

class QAbstractButton;
class QActionGroup;
class QCloseEvent;
class QMenu;
class QShowEvent;
class QDateTimeEdit;
class QSettings;

namespace Hux::Tools {
class ZORAboutDialog;
class ZORDateTimeDialog;
class ZORSingleActionButtonGuard;
class ZORUpdateChecker;
} // namespace Hux::Tools

namespace ZAzuvUdi {
class DCSSignatureSetupDialog;
} // namespace ZAzuvUdi

namespace Hux::KDMVozururar {

class KDMVozururarModel;
class KDMVozururarRunLog;

// Swallows typed characters that have no place in an annotation text.
class KeyboardFilter : public QObject {
public:
    ~KeyboardFilter() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The main window around the engine: the form, the menus with the KDM options, the stored window state,
// and runs started and stopped from the window.
class KDMVozururarGui : public QMainWindow {
    Q_OBJECT
public:
    KDMVozururarGui(KDMVozururarModel* model, QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~KDMVozururarGui() override;

    // The window's start-up; called once before show().
    void init();

    // Shows the result of a certificate-set command: nothing when cancelled, else a box whose icon tells
    // success from failure.
    static void showResult(const Hux::ZORRetVal& result);

    // As the close button, with an open signature setup cancelled (settings.ini as before it opened),
    // and the event loop ends with status 0 also while a dialog runs a loop of its own.
    void closeOnSignal();

signals:
    void generateKDM();

public slots:
    void getDigestPath(const char* path);
    // The tool's own certificate set; an empty folder is chosen in a dialog.
    void exportServerCertificates(std::string dir);
    void exportServerCertificates();
    void importServerCertificates(std::string dir);
    void importServerCertificates();
    // With onlyQueryUser, asks first, and only while no own set is held.
    void requestServerCertificates(bool onlyQueryUser);
    void requestServerCertificates();
    void lineEditDigestTextChanged(QString text);
    void showHelp();
    void sendFeedback();
    void openHomepage();
    void kdmGenerated(QString output);
    void finished(QString output);
    // Asks the update feed whether a newer version exists; a silent check reports only a new version.
    void checkForUpdates(bool silently);
    void checkForUpdates();
    // The "On startup" entry's checked state is itself the setting.
    void setCheckForUpdatesOnStartup(bool enabled);

protected slots:
    void on_toolButtonGenerate_clicked();
    void on_pushButtonQuit_clicked();
    void on_checkBoxEditAnnotation_stateChanged(int state);
    void on_dateTimeEditEnd_dateTimeChanged(QDateTime dateTime);
    void on_dateTimeEditStart_dateTimeChanged(QDateTime dateTime);
    void on_toolButtonOutFilechooser_clicked();
    void on_toolButtonCertFilechooser_clicked();
    void on_toolButtonDigestFilechooser_clicked();
    void calcTimeDiff();
    void on_selectStartTimeButton_clicked();
    void on_selectEndTimeButton_clicked();
    void certFileChooserTextChanged(QString text);
    void outFileChooserTextChanged(QString text);
    // The outcome of a check; the data holds whether it was silent.
    void finishCheckForUpdate(QVariant data);

protected:
    // Closing during a run stops it like Stop.
    void closeEvent(QCloseEvent* event) override;

    void createMenusAndActions();
    void syncOptionActions();
    void loadSettings();
    void loadDeviceSettings();
    // Where the settings hold no signer, the signer setup shows the one the engine uses.
    void showEngineSignerWhereTheSettingsHoldNone();
    void loadUpdateSettings();
    // The update choices the window shows, as the settings hold them now; whether to check on startup.
    bool readUpdateChoices();
    void restoreWindowState();
    void saveWindowState();
    void saveUpdateSettings();
    void setGenerating(bool generating);
    // What may be used now: an idle window without a wait is wholly usable; a run, or a wait for a lock,
    // leaves only Stop and the window's close.
    void updateControls();
    void readParametersFromForm();
    // The option entries of the menus into the engine's parameters.
    void readOptionsFromMenu();
    // Stores the options at once when the user chooses one, telling in the window when it cannot.
    void saveOptionChoice();
    Hux::ZORRetVal checkServerKeyPassword();
    // Opens the manual at path in the desktop's PDF viewer, or says in one box why not.
    void showManual(const QString& path);

    KDMVozururarModel* model;
    Ui_kdmguiClass ui;
    QString certFolder;
    QString digestPath;
    QString outputFolder;
    QString durationText;
    QDateTime validityStart;
    QDateTime validityEnd;
    QSettings* settings;
    KeyboardFilter* keyboardFilter = nullptr;
    KDMVozururarRunLog* runLog = nullptr;
    Hux::Tools::ZORSingleActionButtonGuard* generateGuard = nullptr;
    Hux::Tools::ZORUpdateChecker* updateChecker = nullptr;

    QMenu* menuOptions = nullptr;
    QMenu* menuHelp = nullptr;
    QMenu* menuCheckForUpdates = nullptr;
    QMenu* menuDistributionKdm = nullptr;
    QMenu* menuAudioForensicMarking = nullptr;
    QActionGroup* modeActionGroup = nullptr;
    QActionGroup* audioForensicMarkingGroup = nullptr;
    QAction* actionModeAutoDetect = nullptr;
    QAction* actionModeForceSmpte = nullptr;
    QAction* actionModeForceInterop = nullptr;
    QAction* actionTrustAllDevices = nullptr;
    QAction* actionShowSignerPassword = nullptr;
    QAction* actionAudioForensicMarking = nullptr;
    QAction* actionAudioFmAutoDetect = nullptr;
    QAction* actionSignatureSetup = nullptr;
    QAction* actionExportServerCertificate = nullptr;
    QAction* actionImportServerCertificateSet = nullptr;
    QAction* actionRequestServerCertificateSet = nullptr;
    QAction* actionOpenManual = nullptr;
    QAction* actionSendFeedback = nullptr;
    QAction* actionAbout = nullptr;
    QAction* actionHomepage = nullptr;
    QAction* actionCheckUpdatesNow = nullptr;
    QAction* actionCheckUpdatesOnStartup = nullptr;
    ZAzuvUdi::DCSSignatureSetupDialog* signatureSetupDialog = nullptr;
    Hux::Tools::ZORAboutDialog* aboutDialog = nullptr;

    bool annotationEditable = false;
    // A run started here may still be working; a stopped run works until it reports.
    bool running = false;
    // Stop was clicked: the run ends before its next KDM and reports.
    bool stopping = false;
    // Generate reads the own set under its lock before a run with a distribution KDM begins.
    bool readingOwnSetForRun = false;
    // A wait for a lock is open somewhere in the program.
    bool waitOpen = false;
    // init() went through: the window may show, and its state is stored when it goes.
    bool started = false;
    bool showNewVersionDialog = true;
    // A start-up check's answer that came before the window showed: shown once it has, so that no
    // dialog of it takes the keyboard from a password dialog.
    std::optional<QVariant> pendingUpdateAnswer;

private:
    void showAbout();
    void createSignatureSetupDialog();
    // A first start makes the tool's own certificate set before the window shows.
    void createOwnCertificateSetIfMissing();
    QString ownSetId() const;
    // The form's size, as high as its rows need in this style and font.
    QSize firstSize();
    void showEvent(QShowEvent* event) override;
    // Moves the frame, title bar included, onto the screen that shows most of it, made smaller only
    // where that screen has no room for it.
    void keepFrameOnScreen();
    // Without a stored rectangle that fits a screen, the first show gives the form's size.
    enum class FirstPlacement { None, FormSize, Centred, Stored };
    FirstPlacement firstPlacement = FirstPlacement::None;
    QRect storedGeometry;
    // Runs the date and time dialog for one of the two fields.
    void chooseDateTime(QDateTimeEdit* field);
    void showCritical(const QString& text);
    // Back to idle without a run: the attempt leaves no change that could swallow the next click.
    void refuseRun();
    void setDigestFieldQuietly(const QString& text);
};

} // namespace Hux::KDMVozururar
