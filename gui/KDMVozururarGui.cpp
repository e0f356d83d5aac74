#include "gui/KDMVozururarGui.h"

#include "app/KDMVozururarLocalTime.h"
#include "app/KDMVozururarModel.h"
#include "app/KDMVozururarPaths.h"
#include "app/KDMVozururarSettingsKeys.h"
#include "app/KDMVozururarStopDeadline.h"
#include "foundation/ZORException.h"
#include "foundation/ZORIFileChooser.h"
#include "foundation/ZORLineEdit.h"
#include "foundation/ZORProgramStart.h"
#include "foundation/ZORSettingsFile.h"
#include "foundation/ZORSingleActionButtonGuard.h"
#include "foundation/ZORString.h"
#include "gui/KDMVozururarLockWait.h"
#include "gui/KDMVozururarRunLog.h"
#include "gui/KDMVozururarUpdateFlow.h"
#include "gui/ZORAboutDialog.h"
#include "gui/ZORDateTimeDialog.h"
#include "gui/ZORDoNotShowAgainMessageBox.h"
#include "gui/ZORUpdateChecker.h"
#include "gui/ZORWindowSystem.h"
#include "kdm/DCSApplicationConstants.h"
#include "security/DCSRequestCertificatesModel.h"
#include "security/DCSSecurityManager.h"
#include "security/DCSSignatureSetupDialog.h"
#include "security/DCSUserPassword.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Hux::KDMVozururar {

namespace {

const QString s_strGenerate = QStringLiteral("Generate KDMs!");
const QString s_strStop = QStringLiteral("Stop!");
const QString s_strStarted = QStringLiteral("KDM generation process started...");
const QString s_strAborted = QStringLiteral("KDM generation process aborted! ");
const std::string s_strRunWaitCanceled =
    "The run was cancelled while it waited for the tool's own certificate set.";
const QString s_strDefaultAnnotation = QStringLiteral(" -Default to Input-File's Annotation Text- ");

const QString s_strGroupUpdate = QStringLiteral("SoftwareUpdate");
const QString s_strGroupWindowState = QStringLiteral("WindowState");
const QString s_strDefaultDigestPath = QStringLiteral("DefaultDigestPath");
const QString s_strCheckOnStartup = QStringLiteral("checkOnStartup");
const QString s_strLocation = QStringLiteral("location");
const QString s_strShowNewVersionDialog = QStringLiteral("showNewVersionDialog");
const QString s_strLastNewVersion = QStringLiteral("lastNewVersion");
const QString s_strMainState = QStringLiteral("MainState");
const QString s_strMainGeometry = QStringLiteral("MainGeometry");

// Characters refused in the annotation text.
const QString s_strBlockedCharacters =
    QStringLiteral("<>!\u00a7$%&=?\u00b4`;:'*#^\u00b0~\u00b2\u00b3@\\/[]{}");

// The form's own size, also where a stored one does not fit the screen.
const QSize s_formSize(760, 409);

// What a KDM can hold: seconds since 1970 in 32 unsigned bits. Numbers, not QDateTimes: a QDateTime
// made before main reads the time zone while the program loads, before its signal handlers are in place.
constexpr qint64 s_minimumSeconds = 0;
constexpr qint64 s_maximumSeconds = 0xFFFFFFFFLL;

// The desktop's program for the URL; it starts with no signal blocked (ZORProgramStart).
bool openWithDesktop(const QUrl& url) {
    const Hux::Tools::ZORProgramStart start;
    return QDesktopServices::openUrl(url);
}

QString readSetting(QSettings* settings, const QString& group, const QString& key) {
    if (!settings)
        return QString();
    // As the file spells it, also when an unquoted comma made the INI reader split it.
    return Tools::ZORSettingsFile::textOrWarn(*settings, group + '/' + key);
}

// Only values that differ from the file are written, after it was checked again; the settings store
// itself never writes, so nothing is written through a link, FIFO or device swapped in meanwhile.
void writeSettings(QSettings* settings, const QString& group,
                   const std::vector<std::pair<QString, QVariant>>& values, bool onlyIfMissing = false) {
    if (!settings)
        return;
    std::vector<Tools::ZORSettingsFile::Change> changes;
    for (const auto& [key, value] : values)
        changes.push_back({group + '/' + key, value, onlyIfMissing});
    Tools::ZORSettingsFile::writeOrWarn(*settings, changes);
}

// A settings write that a person's choice asked for: a failure is shown in the window, naming the
// file and why it was kept as it was.
void showSettingsFailure(const Hux::ZORRetVal& written) {
    if (!written.isError())
        return;
    // Said on standard error once a run, also where a later write or the close meets it again.
    Tools::ZORSettingsFile::warn(written);
    KDMVozururarGui::showResult(written);
}

void writeSetting(QSettings* settings, const QString& group, const QString& key, const QVariant& value) {
    writeSettings(settings, group, {{key, value}});
}

// A folder or file that a person chose through its button: a failed write is shown, once. The field's
// own change that follows writes the same value again and only reports on standard error.
void writeChosen(QSettings* settings, const QString& group, const QString& key, const QVariant& value) {
    if (settings)
        showSettingsFailure(Tools::ZORSettingsFile::write(*settings, {{group + '/' + key, value}}));
}

// "(" at the end of a tip asks for the entry's shortcut in parentheses.
void setTips(QAction* action, const QString& tip) {
    QString text = tip;
    if (text.endsWith('('))
        text += action->shortcut().toString(QKeySequence::PortableText) + ')';
    action->setToolTip(text);
    action->setStatusTip(text);
}

bool isAudioChannel(int channel) {
    return channel >= 8 && channel <= 16;
}

} // namespace

KeyboardFilter::~KeyboardFilter() = default;

bool KeyboardFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const QString text = static_cast<QKeyEvent*>(event)->text();
    return !text.isEmpty() && s_strBlockedCharacters.contains(text, Qt::CaseSensitive);
}

namespace {

// The screen that shows most of the rectangle, else the primary one.
const QScreen* screenShowingMost(const QRect& rectangle) {
    const QScreen* target = nullptr;
    qint64 shown = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry() & rectangle;
        const qint64 area = qint64(common.width()) * common.height();
        if (area > shown) {
            shown = area;
            target = screen;
        }
    }
    return target ? target : QGuiApplication::primaryScreen();
}

// Calls back once, after the window was first exposed on the screen.
class FirstExposure : public QObject {
public:
    FirstExposure(QWindow* window, QObject* context, std::function<void()> then)
        : QObject(window), m_context(context), m_then(std::move(then)) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            // After the exposure has been handled, not from inside it.
            QMetaObject::invokeMethod(m_context, m_then, Qt::QueuedConnection);
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QObject* m_context;
    std::function<void()> m_then;
};

} // namespace

KDMVozururarGui::KDMVozururarGui(KDMVozururarModel* model, QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), model(model), settings(model->getSettings()) {
    ui.setupUi(this);
    showNewVersionDialog = true;
}

KDMVozururarGui::~KDMVozururarGui() {
    KDMVozururarLockWait::setMainWindow(nullptr, {});
    try {
        // A start that ended before its window could show (its wait cancelled) stores nothing of it.
        if (started) {
            saveWindowState();
            saveUpdateSettings();
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
    delete keyboardFilter;
    keyboardFilter = nullptr;
}

void KDMVozururarGui::init() {
    createMenusAndActions();
    KDMVozururarLockWait::setMainWindow(this, [this](bool waiting) {
        waitOpen = waiting;
        updateControls();
    });
    running = false;
    updateChecker = new Hux::Tools::ZORUpdateChecker(ZAzuvUdi::s_strApplicationVersion, settings, this);
    connect(updateChecker, &Hux::Tools::ZORUpdateChecker::done, this, &KDMVozururarGui::finishCheckForUpdate);

    // The update keys and the check come first: the answer may arrive while a first start asks for
    // its password. Then the own set: a start given up while it waits for another start's set stores
    // nothing more. Once it is through, the settings are read again and written, and everything the
    // window shows comes from that reading: the file may have changed during the wait, and the close
    // writes back what the window shows.
    loadUpdateSettings();
    if (actionCheckUpdatesOnStartup && actionCheckUpdatesOnStartup->isChecked())
        checkForUpdates(true);
    createOwnCertificateSetIfMissing();
    // A stop signal ended the set's wait or question: the start goes no further, as after Cancel.
    if (KDMVozururarLockWait::closing())
        throw Hux::ZORAbortedByUserException("The start was ended by a stop signal.");
    model->startUpDone();
    syncOptionActions();
    if (settings)
        readUpdateChoices();
    // The stored signer settings are checked and written back once, without showing anything.
    signatureSetupDialog->loadSettings();
    showEngineSignerWhereTheSettingsHoldNone();
    signatureSetupDialog->accept();

    connect(model, &KDMVozururarModel::kdmGenerated, this, &KDMVozururarGui::kdmGenerated);
    connect(model, &KDMVozururarModel::finished, this, &KDMVozururarGui::finished);
    connect(this, &KDMVozururarGui::generateKDM, model, &KDMVozururarModel::startGenerating);

    keyboardFilter = new KeyboardFilter();
    runLog = new KDMVozururarRunLog(ui.textEditOutput, this);

    // Dates outside what a KDM holds cannot be chosen at all.
    for (QDateTimeEdit* edit : {ui.dateTimeEditStart, ui.dateTimeEditEnd})
        edit->setDateTimeRange(QDateTime::fromSecsSinceEpoch(s_minimumSeconds),
                               QDateTime::fromSecsSinceEpoch(s_maximumSeconds));
    ui.dateTimeEditStart->setDateTime(QDateTime::fromSecsSinceEpoch(model->getValidityStart()));
    ui.dateTimeEditEnd->setDateTime(QDateTime::fromSecsSinceEpoch(model->getValidityEnd()));
    // The edits may have held these values already and then sent no change.
    validityStart = ui.dateTimeEditStart->dateTime();
    validityEnd = ui.dateTimeEditEnd->dateTime();
    calcTimeDiff();

    on_checkBoxEditAnnotation_stateChanged(0);
    loadDeviceSettings();
    ui.lineEditAnnotation->installEventFilter(keyboardFilter);

    ui.toolButtonGenerate->setFocusPolicy(Qt::NoFocus);
    generateGuard = new Hux::Tools::ZORSingleActionButtonGuard(ui.toolButtonGenerate);
    QFont bold = ui.toolButtonGenerate->font();
    bold.setWeight(QFont::Bold);
    ui.toolButtonGenerate->setFont(bold);
    // 100 pixels, or what the longer of its two texts needs in this font.
    const QFontMetrics metrics(bold);
    ui.toolButtonGenerate->setFixedWidth(std::max(
        100, std::max(metrics.horizontalAdvance(s_strGenerate), metrics.horizontalAdvance(s_strStop)) + 16));
    ui.toolButtonGenerate->show();
    QPalette palette = ui.toolButtonGenerate->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(90, 10, 10, 255), Qt::SolidPattern));
    ui.toolButtonGenerate->setPalette(palette);
    ui.toolButtonGenerate->setText(s_strGenerate);

    ui.labelDigest->setText(QStringLiteral("Digest / Distribution KDM"));
    setWindowTitle(ZAzuvUdi::s_strApplicationTitle);

    // Paths cannot be typed, only chosen or dropped.
    ui.lineEditCert->setReadOnly(true);
    ui.lineEditOutFolder->setReadOnly(true);
    ui.lineEditDigest->setReadOnly(true);
    ui.lineEditOutFolder->setEnabled(true);
    ui.lineEditCert->setEnabled(true);
    ui.lineEditDigest->setEnabled(true);

    QFont courier = ui.textEditOutput->font();
    courier.setFamily(QStringLiteral("Courier"));
    courier.setStyleHint(QFont::Monospace);
    ui.textEditOutput->setFont(courier);
    // The log is disabled with the tab widget while a run writes to it: it keeps the look of a view in
    // the background, not the dimmed one of a disabled field, so that the run's progress stays readable.
    QPalette log = ui.textEditOutput->palette();
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::Base})
        log.setBrush(QPalette::Disabled, role, log.brush(QPalette::Inactive, role));
    ui.textEditOutput->setPalette(log);
    ui.tabWidget->setCurrentIndex(0);

    const QString input = QString::fromStdString(model->getInputFile());
    if (!input.isEmpty()) {
        setDigestFieldQuietly(input);
        lineEditDigestTextChanged(input);
    }

    // The calendar buttons are connected by name once; only the path fields follow by hand.
    connect(ui.lineEditCert, &QLineEdit::textChanged, this, &KDMVozururarGui::certFileChooserTextChanged,
            Qt::UniqueConnection);
    connect(ui.lineEditOutFolder, &QLineEdit::textChanged, this, &KDMVozururarGui::outFileChooserTextChanged,
            Qt::UniqueConnection);
    connect(ui.lineEditDigest, &QLineEdit::textChanged, this, &KDMVozururarGui::lineEditDigestTextChanged,
            Qt::UniqueConnection);

    restoreWindowState();
    started = true;
}

void KDMVozururarGui::createOwnCertificateSetIfMissing() {
    ZAzuvUdi::DCSSecurityManager* manager = model->getSecurityManager();
    if (!manager)
        return;
    // The window shows and uses the set it found: read again under its lock, behind another start's
    // change or an import (its old set moved aside while its password is asked).
    if (manager->getCertificateSetExists()) {
        const Hux::ZORRetVal read = manager->reloadForUse(std::nullopt);
        if (read.getCode() == 3)
            throw Hux::ZORAbortedByUserException(ZAzuvUdi::DCSSecurityManager::s_strWaitCanceled);
        if (read.getCode() != 0) {
            std::cerr << read.getMessage() << std::endl;
            throw Hux::ZORException(read.getMessage());
        }
    }
    // Said once here: the readings themselves keep them, and a run says them where it fails for them.
    for (const std::string& problem :
         {manager->getCertificateSetProblem(), manager->getUserPasswordProblem()})
        if (!problem.empty())
            std::cerr << problem << std::endl;
    if (manager->getCertificateSetLoaded())
        return;
    // Two starts at once (a double-click on the icon) make one set: the later start waits until the
    // first has made its set, then takes that one.
    const Hux::ZORRetVal result = manager->createCertificateSetIfMissing(
        ZAzuvUdi::s_strCertificateRoles.toStdString(), ZAzuvUdi::s_strCertificateApplication.toStdString(),
        ZAzuvUdi::s_strCertificateIssuerSuffix.toStdString());
    // A cancelled password leaves the window without a set; the commands report that when it matters.
    if (result.getCode() < 0) {
        std::cerr << result.getMessage() << std::endl;
        throw Hux::ZORException(result.getMessage());
    }
}

void KDMVozururarGui::loadSettings() {
    loadDeviceSettings();
    loadUpdateSettings();
}

void KDMVozururarGui::showEngineSignerWhereTheSettingsHoldNone() {
    // Defaults that the settings could not keep (their lock held by another program) are still the
    // signer the engine uses: the setup shows that one rather than empty fields.
    const std::string certificate = model->getSignerCertificateFile();
    if (!signatureSetupDialog->getSignerCertificateFile().isEmpty() || certificate.empty())
        return;
    const auto local = [](const std::string& text) { return QString::fromLocal8Bit(text); };
    signatureSetupDialog->setSignerCertificateFile(local(certificate));
    signatureSetupDialog->setSignerPrivateKeyFile(local(model->getSignerPrivateKeyFile()));
    signatureSetupDialog->setSignerPrivateKeyPassword(local(model->getSignerPrivateKeyPassword()));
    QStringList chain;
    for (const std::string& file : model->getSignerCertificateChainFiles())
        chain << local(file);
    signatureSetupDialog->setSignerCertificateChain(chain);
}

void KDMVozururarGui::loadDeviceSettings() {
    if (!settings)
        return;
    certFolder = readSetting(settings, s_strGroupDevices, s_strDefaultServerCertificatesInputFolder);
    // A default that the settings could not keep (their lock held by another program) is still the
    // folder the engine reads: the form shows that one.
    if (const std::vector<std::string> inputs = model->getServerCertificateInputs();
        certFolder.isEmpty() && inputs.size() == 1)
        certFolder = QString::fromLocal8Bit(inputs.front());
    ui.lineEditCert->setText(certFolder);
}

bool KDMVozururarGui::readUpdateChoices() {
    settings->beginGroup(s_strGroupUpdate);
    const bool checkOnStartup = settings->value(s_strCheckOnStartup, true).toBool();
    if (actionCheckUpdatesOnStartup)
        actionCheckUpdatesOnStartup->setChecked(checkOnStartup);
    showNewVersionDialog = settings->value(s_strShowNewVersionDialog, true).toBool();
    settings->endGroup();
    return checkOnStartup;
}

void KDMVozururarGui::loadUpdateSettings() {
    if (!settings)
        return;
    const bool checkOnStartup = readUpdateChoices();
    // Defaults only where the file, as it is when they are written, lacks the key.
    writeSettings(settings, s_strGroupUpdate,
                  {{s_strLocation, ZAzuvUdi::s_strUpdateLocation},
                   {s_strLastNewVersion, 0},
                   {s_strCheckOnStartup, checkOnStartup},
                   {s_strShowNewVersionDialog, showNewVersionDialog}},
                  true);
}

QSize KDMVozururarGui::firstSize() {
    return s_formSize.expandedTo(layout()->totalMinimumSize());
}

void KDMVozururarGui::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // After the show has been handled, not from inside it.
    if (pendingUpdateAnswer)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (std::optional<QVariant> answer = std::exchange(pendingUpdateAnswer, std::nullopt))
                    finishCheckForUpdate(*answer);
            },
            Qt::QueuedConnection);
    // Only shown do the form's rows have their final height in this style and font on this screen.
    if (firstPlacement == FirstPlacement::None)
        return;
    // The layout sets the window's minimum size again, which may still hold an earlier guess of the
    // rows' height: until then a stored rectangle may be held taller than it was stored.
    layout()->invalidate();
    layout()->activate();
    FirstPlacement placement = std::exchange(firstPlacement, FirstPlacement::None);
    // Without a window manager nothing places a window that gives no position: it would open in the
    // screen's corner.
    if (placement == FirstPlacement::FormSize) {
        const std::optional<bool> managed = Tools::ZORWindowSystem::windowManagerRunning(windowHandle());
        if (managed && !*managed)
            placement = FirstPlacement::Centred;
    }
    if (placement == FirstPlacement::FormSize) {
        // No position: the window manager places the window.
        resize(firstSize());
    } else {
        QRect placed = placement == FirstPlacement::Stored ? storedGeometry : QRect(QPoint(), firstSize());
        if (placement == FirstPlacement::Centred && QGuiApplication::primaryScreen())
            placed.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
        setGeometry(placed);
    }
    // The frame's size is known once the window manager has put its frame around the window, which it
    // has done when the window is first exposed.
    if (QWindow* handle = windowHandle())
        new FirstExposure(handle, this, [this] { keepFrameOnScreen(); });
}

void KDMVozururarGui::keepFrameOnScreen() {
    const QWindow* handle = windowHandle();
    if (!handle)
        return;
    const QRect frame = handle->frameGeometry();
    const QScreen* target = screenShowingMost(frame);
    if (!target)
        return;
    const QRect area = target->availableGeometry();
    // A frame larger than the screen becomes as large as the screen has room for, down to what the
    // form's rows need; where it is still larger, its top left (the title bar and its menu) stays on it.
    QRect client = geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    client.setWidth(
        std::max(minimumWidth(), std::min(client.width(), area.width() - margins.left() - margins.right())));
    client.setHeight(std::max(minimumHeight(),
                              std::min(client.height(), area.height() - margins.top() - margins.bottom())));
    const QRect fitted = client.marginsAdded(margins);
    const auto shift = [](int low, int high, int areaLow, int areaHigh) {
        int by = high > areaHigh ? areaHigh - high : 0;
        if (low + by < areaLow)
            by = areaLow - low;
        return by;
    };
    const QPoint by(shift(fitted.left(), fitted.right(), area.left(), area.right()),
                    shift(fitted.top(), fitted.bottom(), area.top(), area.bottom()));
    if (client.translated(by) != geometry())
        setGeometry(client.translated(by));
}

void KDMVozururarGui::restoreWindowState() {
    if (!settings)
        return;
    settings->beginGroup(s_strGroupWindowState);
    const QVariant state = settings->value(s_strMainState);
    const QVariant geometry = settings->value(s_strMainGeometry);
    settings->endGroup();
    if (state.typeId() == QMetaType::QByteArray)
        restoreState(state.toByteArray(), 0);
    if (geometry.typeId() != QMetaType::QRect) {
        firstPlacement = FirstPlacement::FormSize;
        return;
    }
    // A stored rectangle that a screen shows, if only in part (a screen since made smaller, a hand edit),
    // keeps its size where that screen has room and moves onto it; once the window manager's frame is
    // known, the frame is moved onto it too. One that no screen shows (a synced file, a screen since
    // removed) would put the window out of reach: then the form's size, centred.
    const QRect stored = geometry.toRect();
    const QScreen* target = stored.isValid() ? screenShowingMost(stored) : nullptr;
    if (!target || !target->availableGeometry().intersects(stored)) {
        firstPlacement = FirstPlacement::Centred;
        return;
    }
    const QRect area = target->availableGeometry();
    QRect placed(stored.topLeft(), stored.size().boundedTo(area.size()));
    placed.moveLeft(std::clamp(placed.left(), area.left(), area.right() + 1 - placed.width()));
    placed.moveTop(std::clamp(placed.top(), area.top(), area.bottom() + 1 - placed.height()));
    setGeometry(placed);
    storedGeometry = placed;
    firstPlacement = FirstPlacement::Stored;
}

void KDMVozururarGui::saveWindowState() {
    if (!settings)
        return;
    writeSettings(settings, s_strGroupWindowState,
                  {{s_strMainState, saveState(0)}, {s_strMainGeometry, geometry()}});
}

void KDMVozururarGui::saveUpdateSettings() {
    std::vector<std::pair<QString, QVariant>> update{{s_strShowNewVersionDialog, showNewVersionDialog}};
    if (actionCheckUpdatesOnStartup)
        update.emplace_back(s_strCheckOnStartup, actionCheckUpdatesOnStartup->isChecked());
    writeSettings(settings, s_strGroupUpdate, update);
    // A run that outlives the window still reads the parameters; it keeps the ones it started with.
    if (!running)
        readParametersFromForm();
}

void KDMVozururarGui::syncOptionActions() {
    actionShowSignerPassword->setChecked(model->isShowPassword());
    actionTrustAllDevices->setChecked(model->isAssumeTrustTDL());
    const int mode = model->getConformityMode();
    if (mode == 2)
        actionModeForceSmpte->setChecked(true);
    else if (mode == 1)
        actionModeForceInterop->setChecked(true);
    else
        actionModeAutoDetect->setChecked(true);

    if (!menuAudioForensicMarking || !audioForensicMarkingGroup)
        return;
    int channel = -1;
    model->getForensicMarkFlags(&channel);
    const QList<QAction*> actions = audioForensicMarkingGroup->actions();
    if (!isAudioChannel(channel))
        menuAudioForensicMarking->defaultAction()->setChecked(true);
    else
        actions.at(actions.size() + channel - 17)->setChecked(true);
}

void KDMVozururarGui::getDigestPath(const char* path) {
    digestPath = QString::fromUtf8(path);
    setDigestFieldQuietly(digestPath);
    loadSettings();
}

void KDMVozururarGui::setCheckForUpdatesOnStartup(bool) {}

void KDMVozururarGui::saveOptionChoice() {
    // Kept at once, so a choice that cannot be stored is told while the user is making it.
    readOptionsFromMenu();
    Hux::ZORRetVal written = model->writeOptions();
    if (!written.isError() && settings && actionCheckUpdatesOnStartup)
        written = Tools::ZORSettingsFile::setValue(*settings, s_strGroupUpdate + '/' + s_strCheckOnStartup,
                                                   actionCheckUpdatesOnStartup->isChecked());
    // A choice that was not stored (its wait cancelled, run out or refused) is taken back: the menu
    // and the engine show what the file holds, and the close does not write the choice later.
    if (written.isError()) {
        model->readStoredOptionsAgain();
        syncOptionActions();
        if (settings)
            readUpdateChoices();
    }
    showSettingsFailure(written);
}

void KDMVozururarGui::checkForUpdates(bool silently) {
    KDMVozururarUpdateFlow::checkForUpdates(this, settings, updateChecker, silently);
}

void KDMVozururarGui::checkForUpdates() {
    checkForUpdates(false);
}

void KDMVozururarGui::finishCheckForUpdate(QVariant data) {
    // A first start may still be at its password dialog, or waiting for another start's: the answer
    // waits for this window.
    if (!started || !isVisible()) {
        pendingUpdateAnswer = std::move(data);
        return;
    }
    // Its boxes are modal: one opened inside a wait would hold the wait, and Stop! with it, until closed.
    // Handed in again once the wait has ended, when the window may have gone.
    if (KDMVozururarLockWait::waiting()) {
        KDMVozururarLockWait::afterWait(this, [this, data] { finishCheckForUpdate(data); });
        return;
    }
    KDMVozururarUpdateFlow::finishCheckForUpdate(this, settings, updateChecker, actionHomepage,
                                                 showNewVersionDialog, data);
}

void KDMVozururarGui::showResult(const Hux::ZORRetVal& result) {
    // A wait that the window's close ended says nothing once the window is gone.
    if (result.getCode() == 3 || KDMVozururarLockWait::closing())
        return;
    QMessageBox box(result.getCode() >= 0 ? QMessageBox::Information : QMessageBox::Warning,
                    ZAzuvUdi::s_strApplicationTitle, QString::fromStdString(result.getMessage()));
    // Messages carry file and certificate names.
    box.setTextFormat(Qt::PlainText);
    if (!result.getDetail().empty())
        box.setDetailedText(QString::fromStdString(result.getDetail()));
    box.exec();
}

// ---- Menus

void KDMVozururarGui::createMenusAndActions() {
    menuOptions = new QMenu(QStringLiteral("Options"), this);
    menuHelp = new QMenu(QStringLiteral("?"), this);
    menuCheckForUpdates = new QMenu(QStringLiteral("Check for Updates"), this);
    createSignatureSetupDialog();

    // Linux window managers show no close button on a dialog without the hint, and About has no button.
    aboutDialog = new Hux::Tools::ZORAboutDialog(this, Qt::Dialog | Qt::WindowSystemMenuHint |
                                                           Qt::WindowCloseButtonHint);
    aboutDialog->setTitle(ZAzuvUdi::s_strOrganizationName + '\n' + ZAzuvUdi::s_strApplicationTitle);
    aboutDialog->setContact(ZAzuvUdi::s_strSupportEmail);
    aboutDialog->setVersion(ZAzuvUdi::s_strApplicationVersion);
    aboutDialog->setLogo(QPixmap(ZAzuvUdi::s_strApplicationLogo));
    aboutDialog->setSerialNumber(ownSetId());

    const auto makeAction = [this](const QString& text, QKeySequence shortcut, const QString& tip) {
        auto* action = new QAction(text, this);
        if (!shortcut.isEmpty())
            action->setShortcut(shortcut);
        if (!tip.isEmpty())
            setTips(action, tip);
        return action;
    };

    modeActionGroup = new QActionGroup(this);
    modeActionGroup->setExclusive(true);
    actionModeAutoDetect = makeAction(QStringLiteral("Auto-Detect (Recommended)"), Qt::CTRL | Qt::Key_A,
                                      QStringLiteral("(Recommended) KDMs will be generated in SMPTE mode for "
                                                     "SHA256 server certificates, and in InterOp mode "
                                                     "otherwise."));
    actionModeForceSmpte = makeAction(QStringLiteral("Force SMPTE Mode"), Qt::CTRL | Qt::Key_S,
                                      QStringLiteral("All KDMs will be generated in SMPTE mode."));
    actionModeForceInterop = makeAction(QStringLiteral("Force InterOp Mode"), Qt::CTRL | Qt::Key_I,
                                        QStringLiteral("All KDMs will be generated in InterOp mode."));
    for (QAction* action : {actionModeAutoDetect, actionModeForceSmpte, actionModeForceInterop}) {
        action->setCheckable(true);
        modeActionGroup->addAction(action);
    }

    actionTrustAllDevices =
        makeAction(QStringLiteral("Trust all Devices connected to Recipient"), Qt::CTRL | Qt::Key_T,
                   QStringLiteral("(Recommended) Permit all devices conntected to the "
                                  "recipient to use the content keys."));
    actionTrustAllDevices->setCheckable(true);
    actionShowSignerPassword =
        makeAction(QStringLiteral("Show Signer Password in Output Window"), Qt::CTRL | Qt::Key_P,
                   QStringLiteral("If disabled, the signer password will be represented with asterisks."));
    actionShowSignerPassword->setCheckable(true);

    menuAudioForensicMarking = new QMenu(this);
    audioForensicMarkingGroup = new QActionGroup(this);
    audioForensicMarkingGroup->setExclusive(true);
    actionAudioFmAutoDetect =
        makeAction(QStringLiteral("Auto-Detect (recommended)"), QKeySequence(),
                   QStringLiteral("(Recommended) If input is a DKDM, all forensic marking flags for audio "
                                  "will be carried over, otherwise FM will be enabled."));
    actionAudioFmAutoDetect->setCheckable(true);
    actionAudioFmAutoDetect->setData(0);
    audioForensicMarkingGroup->addAction(actionAudioFmAutoDetect);
    menuAudioForensicMarking->addAction(actionAudioFmAutoDetect);
    menuAudioForensicMarking->setDefaultAction(actionAudioFmAutoDetect);
    for (int channel = 8; channel <= 16; ++channel) {
        QAction* action =
            makeAction(QStringLiteral("Disable above channel %1").arg(channel), QKeySequence(),
                       QStringLiteral("Selectively disable forensic marking for some audio channels only."));
        action->setCheckable(true);
        action->setData(channel);
        audioForensicMarkingGroup->addAction(action);
        menuAudioForensicMarking->addAction(action);
    }
    actionAudioForensicMarking = new QAction(QStringLiteral("Audio Forensic Marking"), this);
    actionAudioForensicMarking->setMenu(menuAudioForensicMarking);

    actionSignatureSetup =
        makeAction(QStringLiteral("KDM Signature Setup..."), Qt::CTRL | Qt::Key_D,
                   QStringLiteral("Import your customized signature chain, generated by Wendelmark."));

    menuDistributionKdm = new QMenu(this);
    menuDistributionKdm->setTitle(QStringLiteral("Distribution KDM"));
    actionExportServerCertificate = makeAction(
        QStringLiteral("Export Public Server Certificate"), Qt::Key_F7,
        QStringLiteral("Export your server certificate's public key and certificate chain to a directory ("));
    actionImportServerCertificateSet = makeAction(
        QStringLiteral("Import Server Certificate Set"), QKeySequence(),
        QStringLiteral("Import your unique server certificate set provided by Wendelmark customer support"));
    actionRequestServerCertificateSet = makeAction(
        QStringLiteral("Request Server Certificate Set"), QKeySequence(),
        QStringLiteral("Request your unique server certificate set from Wendelmark customer support"));
    menuDistributionKdm->addAction(actionExportServerCertificate);
    menuDistributionKdm->addAction(actionImportServerCertificateSet);
    menuDistributionKdm->addAction(actionRequestServerCertificateSet);

    menuOptions->setSeparatorsCollapsible(false);
    menuOptions->addSeparator();
    menuOptions->addAction(actionModeAutoDetect);
    menuOptions->addAction(actionModeForceSmpte);
    menuOptions->addAction(actionModeForceInterop);
    menuOptions->addSeparator();
    menuOptions->addAction(actionTrustAllDevices);
    menuOptions->addAction(actionShowSignerPassword);
    menuOptions->addSeparator();
    menuOptions->addAction(actionAudioForensicMarking);
    menuOptions->addSeparator();
    menuOptions->addAction(actionSignatureSetup);
    menuOptions->addSeparator();
    menuOptions->addMenu(menuDistributionKdm);

    // Interop KDMs carry neither a trust list nor forensic-marking flags.
    connect(actionModeForceInterop, &QAction::toggled, actionTrustAllDevices, &QAction::setDisabled);
    connect(actionModeForceInterop, &QAction::toggled, actionAudioForensicMarking, &QAction::setDisabled);

    actionHomepage =
        makeAction(QStringLiteral("Homepage"), Qt::Key_F11, QStringLiteral("Open Kelvora Homepage ("));
    actionCheckUpdatesNow = makeAction(QStringLiteral("Now"), Qt::Key_F12,
                                       QStringLiteral("Check online if an update is available ("));
    // No shortcut of its own, so no key text in its tip.
    actionCheckUpdatesOnStartup =
        makeAction(QStringLiteral("On startup"), QKeySequence(),
                   QStringLiteral("Enable or disable automatic checks for updates"));
    actionCheckUpdatesOnStartup->setCheckable(true);
    actionCheckUpdatesOnStartup->setChecked(true);
    actionOpenManual = makeAction(QStringLiteral("Help..."), Qt::Key_F1, QStringLiteral("Open Manual ("));
    actionSendFeedback = makeAction(QStringLiteral("Send Feedback by Email"), Qt::Key_F5, QString());
    actionAbout = makeAction(QStringLiteral("About"), Qt::Key_F6, QString());

    menuCheckForUpdates->addAction(actionCheckUpdatesNow);
    menuCheckForUpdates->addAction(actionCheckUpdatesOnStartup);
    menuHelp->addAction(actionHomepage);
    menuHelp->addMenu(menuCheckForUpdates);
    menuHelp->addSeparator();
    menuHelp->addAction(actionOpenManual);
    menuHelp->addAction(actionSendFeedback);
    menuHelp->addAction(actionAbout);

    for (QAction* action : {actionOpenManual, actionExportServerCertificate, actionImportServerCertificateSet,
                            actionRequestServerCertificateSet, actionAbout, actionSendFeedback,
                            actionCheckUpdatesNow, actionCheckUpdatesOnStartup, actionHomepage})
        addAction(action);

    connect(actionOpenManual, &QAction::triggered, this, [this] { showHelp(); });
    connect(actionSendFeedback, &QAction::triggered, this, [this] { sendFeedback(); });
    connect(actionHomepage, &QAction::triggered, this, [this] { openHomepage(); });
    connect(actionAbout, &QAction::triggered, this, [this] { showAbout(); });
    connect(actionCheckUpdatesNow, &QAction::triggered, this, [this] { checkForUpdates(); });
    connect(actionCheckUpdatesOnStartup, &QAction::toggled, this,
            &KDMVozururarGui::setCheckForUpdatesOnStartup);
    // Only a person's choice triggers an entry; setting it from the engine does not.
    for (QAction* option : {actionModeAutoDetect, actionModeForceSmpte, actionModeForceInterop,
                            actionTrustAllDevices, actionCheckUpdatesOnStartup})
        connect(option, &QAction::triggered, this, [this] { saveOptionChoice(); });
    connect(audioForensicMarkingGroup, &QActionGroup::triggered, this, [this] { saveOptionChoice(); });
    connect(actionSignatureSetup, &QAction::triggered, this, [this] {
        signatureSetupDialog->show();
        signatureSetupDialog->raise();
        signatureSetupDialog->activateWindow();
    });
    connect(actionExportServerCertificate, &QAction::triggered, this, [this] { exportServerCertificates(); });
    connect(actionImportServerCertificateSet, &QAction::triggered, this,
            [this] { importServerCertificates(); });
    connect(actionRequestServerCertificateSet, &QAction::triggered, this,
            [this] { requestServerCertificates(); });

    ui.menuBar->addMenu(menuOptions);
    ui.menuBar->addMenu(menuHelp);
}

void KDMVozururarGui::createSignatureSetupDialog() {
    // With the request and import of signer sets, without the "Signature Enabled" box: the window's
    // runs always sign.
    signatureSetupDialog = new ZAzuvUdi::DCSSignatureSetupDialog(settings, this, false, true);
    signatureSetupDialog->setCertificateSetParameters(
        applicationDataDir() + QStringLiteral("/Signer Certificates"), settingsRootDir(),
        QStringLiteral("kelvora"), QStringLiteral("CS"), ZAzuvUdi::s_strCertificateApplication,
        ZAzuvUdi::s_strCertificateIssuerSuffix,
        QString::fromStdString(ZAzuvUdi::DCSUserPassword::getSystemDependentText()),
        ZAzuvUdi::s_strSupportEmail, ZAzuvUdi::s_strApplicationTitle, ZAzuvUdi::s_strApplicationVersion,
        programId(), programVersionId(), ZAzuvUdi::s_strCertificateRequestPublicKey);
}

// ---- Generation

void KDMVozururarGui::showCritical(const QString& text) {
    QMessageBox box(QMessageBox::Critical, ZAzuvUdi::s_strApplicationTitle, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void KDMVozururarGui::on_toolButtonGenerate_clicked() {
    try {
        // The second click of a double-click, or one pressed before the button changed.
        if (generateGuard && !generateGuard->takesClick())
            return;
        if (running) {
            // The run ends before its next KDM and reports through finished(); until then the form
            // shows it running, so that nothing is changed or started under it.
            model->stopGenerating();
            stopping = true;
            updateControls();
            // A run that still waits for the own set to begin does not begin: its wait ends now.
            if (readingOwnSetForRun)
                KDMVozururarLockWait::cancelOpenWait();
            return;
        }
        // A run would use the set or the settings that a wait at the window is about to change.
        if (KDMVozururarLockWait::waiting())
            return;
        setGenerating(true);
        QString problem;
        if (!QFile::exists(digestPath))
            problem =
                tr("Input file does not exist.\nPlease select a Distribution KDM or Kelvora Creator+ DCP "
                   "Digest file first.");
        else if (certFolder.isEmpty())
            problem =
                tr("No Server Certificate input folder selected.\nPlease select Certificate input folder "
                   "first.");
        else if (outputFolder.isEmpty())
            problem = tr("No KDM Output folder selected.\nPlease select KDM Output folder first.");
        else if (validityStart.secsTo(validityEnd) <= 0)
            problem = tr("Invalid validity period.");
        if (!problem.isEmpty()) {
            showCritical(problem);
            ui.tabWidget->setCurrentIndex(0);
            refuseRun();
            return;
        }

        readParametersFromForm();
        if (model->isInputDistributionKdm()) {
            readingOwnSetForRun = true;
            const Hux::ZORRetVal checked = [this] {
                const auto read = qScopeGuard([this] { readingOwnSetForRun = false; });
                return checkServerKeyPassword();
            }();
            // Stop! pressed while the start waited for the set: the run never begins.
            if (checked.getCode() < 0 || stopping) {
                ui.tabWidget->setCurrentIndex(1);
                runLog->restart(s_strAborted);
                runLog->append(QString::fromStdString(stopping ? KDMVozururarModel::s_strAbortedByUser
                                                               : checked.getMessage()));
                refuseRun();
                return;
            }
        }
        // From here a Stop belongs to this run, also one taken while the text below is drawn.
        model->announceRun();
        ui.tabWidget->setCurrentIndex(1);
        runLog->restart(s_strStarted);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        emit generateKDM();
    } catch (const std::exception& e) {
        refuseRun();
        showCritical(QString::fromUtf8(e.what()));
    }
}

void KDMVozururarGui::refuseRun() {
    setGenerating(false);
    if (generateGuard)
        generateGuard->settle();
}

void KDMVozururarGui::closeEvent(QCloseEvent* event) {
    // A run stops like Stop: the KDM in progress is finished or discarded. The window goes at once;
    // the program waits for the worker, so it ends once the run has ended.
    if (running)
        model->stopGenerating();
    // The program ends with the window: from here, as after a stop signal, no thread waits for standard
    // error past the second.
    KDMVozururarStopDeadline::signalled();
    // A wait for a lock ends as Cancel ends it, and the close's own writes, which come once the window
    // has gone (its state, the engine's options), give up at once on a held lock as after a stop
    // signal: no box shows without the window, and the program does not stay on for them.
    KDMVozururarLockWait::endWaitsForClose();
    QMainWindow::closeEvent(event);
}

void KDMVozururarGui::closeOnSignal() {
    // A wait for a lock ends as Cancel ends it, and the close's own writes do not wait either.
    KDMVozururarLockWait::endAllWaits();
    if (signatureSetupDialog && signatureSetupDialog->isVisible())
        signatureSetupDialog->reject();
    // A question of the start (the new set's password) is declined.
    if (!started)
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                dialog->reject();
    close();
    QCoreApplication::exit(0);
}

void KDMVozururarGui::on_pushButtonQuit_clicked() {
    close();
}

void KDMVozururarGui::setGenerating(bool generating) {
    if (generateGuard && generating != running)
        generateGuard->changed();
    running = generating;
    stopping = false;
    ui.toolButtonGenerate->setText(generating ? s_strStop : s_strGenerate);
    updateControls();
}

void KDMVozururarGui::updateControls() {
    const bool idle = !running && !waitOpen;
    ui.tabWidget->setEnabled(idle);
    // Quitting closes the window, which a wait never takes away; a run is stopped first.
    ui.pushButtonQuit->setEnabled(!running);
    // Stop stays under a wait, so that a run ends before its next KDM whatever the wait.
    ui.toolButtonGenerate->setEnabled(running ? !stopping : !waitOpen);
    // Nothing new begins under a wait: the menus and their shortcuts go with it.
    ui.menuBar->setEnabled(!waitOpen);
    // The run uses the own certificate set and the signer settings: no one changes them meanwhile.
    if (menuDistributionKdm)
        menuDistributionKdm->setEnabled(!running);
    const std::vector<QAction*> setActions = {actionSignatureSetup, actionExportServerCertificate,
                                              actionImportServerCertificateSet,
                                              actionRequestServerCertificateSet};
    // Their shortcuts work in the whole window, past the disabled menu.
    for (QAction* action : setActions)
        if (action)
            action->setEnabled(idle);
    for (QAction* action : actions())
        if (std::find(setActions.begin(), setActions.end(), action) == setActions.end())
            action->setEnabled(!waitOpen);
    if (signatureSetupDialog)
        signatureSetupDialog->setEnabled(idle);
}

void KDMVozururarGui::kdmGenerated(QString output) {
    runLog->addReport(output);
}

void KDMVozururarGui::finished(QString output) {
    runLog->append(output);
    setGenerating(false);
}

void KDMVozururarGui::readParametersFromForm() {
    // The signer comes from the signature setup; the engine's own defaults only serve the command line.
    std::string signerPassword;
    if (signatureSetupDialog) {
        signerPassword = signatureSetupDialog->getSignerPrivateKeyPassword().toStdString();
        model->setSignerCertificateFile(signatureSetupDialog->getSignerCertificateFile().toStdString());
    }
    model->setServerCertificateInput(certFolder.toStdString());
    if (signatureSetupDialog) {
        std::vector<std::string> chain;
        for (const QString& file : signatureSetupDialog->getSignerCertificateChain())
            chain.push_back(file.toStdString());
        model->setSignerCertificateChainFiles(chain);
        model->setSignerPrivateKeyFile(signatureSetupDialog->getSignerPrivateKeyFile().toStdString());
    }
    model->setInputFile(digestPath.toStdString());
    model->setOutputFolder(outputFolder.toStdString());
    model->setValidityStart(validityStart.toSecsSinceEpoch());
    model->setValidityEnd(validityEnd.toSecsSinceEpoch());
    if (signatureSetupDialog)
        model->setSignerPrivateKeyPassword(signerPassword);
    model->setAnnotationText(annotationEditable ? ui.lineEditAnnotation->text().toStdString()
                                                : std::string());
    readOptionsFromMenu();
}

void KDMVozururarGui::readOptionsFromMenu() {
    model->setAssumeTrustTDL(actionTrustAllDevices && actionTrustAllDevices->isChecked());
    model->setShowPassword(actionShowSignerPassword && actionShowSignerPassword->isChecked());
    model->setForensicMarkFlags(0, -1);
    if (audioForensicMarkingGroup) {
        if (QAction* checked = audioForensicMarkingGroup->checkedAction()) {
            const int channel = checked->data().toInt();
            if (isAudioChannel(channel))
                model->setForensicMarkFlags(4, channel);
        }
    }
    if (actionModeAutoDetect && actionModeAutoDetect->isChecked())
        model->setConformityMode(0);
    else if (actionModeForceSmpte && actionModeForceSmpte->isChecked())
        model->setConformityMode(2);
    else
        model->setConformityMode(1);
}

Hux::ZORRetVal KDMVozururarGui::checkServerKeyPassword() {
    const Hux::ZORRetVal ok(0, "True.");
    if (!model->isInputDistributionKdm())
        return ok;
    ZAzuvUdi::DCSSecurityManager* manager = model->getSecurityManager();
    if (!manager)
        return Hux::ZORRetVal(-1, ZAzuvUdi::DCSSecurityManager::s_strNoServerCertificates);
    // The run decides from the set as read now under its lock, which another window may hold while it
    // imports a set, and its password is asked before that lock is let go. Its box waits here, never in
    // the run, where it would take Stop! away. A declined question lets the run start: it then says that
    // no password is known.
    const Hux::ZORRetVal read = manager->reloadForUse(std::nullopt, true);
    if (read.getCode() == 3)
        return Hux::ZORRetVal(-1, s_strRunWaitCanceled);
    if (read.getCode() != 0)
        return read;
    if (!manager->getCertificateSetLoaded())
        return Hux::ZORRetVal(-1, ZAzuvUdi::DCSSecurityManager::s_strNoServerCertificates);
    return ok;
}

void KDMVozururarGui::calcTimeDiff() {
    const qint64 s = validityStart.secsTo(validityEnd);
    if (s <= 0) {
        ui.labelDateDiff->setText(QStringLiteral("0 Days 00:00:00"));
        return;
    }
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QChar('0')); };
    durationText = QStringLiteral("%1 Days %2:%3:%4")
                       .arg(s / 86400)
                       .arg(two(s % 86400 / 3600), two(s % 86400 % 3600 / 60), two(s % 86400 % 3600 % 60));
    ui.labelDateDiff->setText(durationText);
}

void KDMVozururarGui::on_dateTimeEditStart_dateTimeChanged(QDateTime dateTime) {
    validityStart = dateTime;
    calcTimeDiff();
}

void KDMVozururarGui::on_dateTimeEditEnd_dateTimeChanged(QDateTime dateTime) {
    validityEnd = dateTime;
    calcTimeDiff();
}

void KDMVozururarGui::on_selectStartTimeButton_clicked() {
    chooseDateTime(ui.dateTimeEditStart);
}

void KDMVozururarGui::on_selectEndTimeButton_clicked() {
    chooseDateTime(ui.dateTimeEditEnd);
}

// Any moment a KDM can hold may be chosen; a period that is not positive is refused when a run starts.
void KDMVozururarGui::chooseDateTime(QDateTimeEdit* field) {
    try {
        Hux::Tools::ZORDateTimeDialog dialog(nullptr);
        // Refused with the command line's words, never clamped by the field.
        dialog.setRefusal([](const QDate& date, const QTime& time) {
            const std::string text = (date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') +
                                      time.toString(QStringLiteral("HH:mm:ss")))
                                         .toStdString();
            const Hux::ZORRetVal parsed = KDMVozururarLocalTime::parse(text, nullptr);
            return parsed.isOk() ? QString() : QString::fromStdString(parsed.getMessage());
        });
        if (dialog.exec() == QDialog::Accepted)
            field->setDateTime(dialog.getDateTime());
    } catch (const std::exception& e) {
        showCritical(QString::fromUtf8(e.what()));
    }
}

QString KDMVozururarGui::ownSetId() const {
    const ZAzuvUdi::DCSSecurityManager* manager = model->getSecurityManager();
    // Without a set there is no id to show, and About hides its S/N line.
    if (!manager || !manager->getCertificateSetExists())
        return QString();
    return QString::fromStdString(manager->getServerId());
}

void KDMVozururarGui::showAbout() {
    // The own set may have been created or imported since the dialog was filled.
    aboutDialog->setSerialNumber(ownSetId());
    aboutDialog->show();
}

void KDMVozururarGui::on_checkBoxEditAnnotation_stateChanged(int state) {
    annotationEditable = state != 0;
    ui.lineEditAnnotation->setEnabled(annotationEditable);
    ui.lineEditAnnotation->setText(annotationEditable ? QString() : s_strDefaultAnnotation);
}

void KDMVozururarGui::certFileChooserTextChanged(QString text) {
    certFolder = text;
    writeSetting(settings, s_strGroupDevices, s_strDefaultServerCertificatesInputFolder, certFolder);
}

void KDMVozururarGui::outFileChooserTextChanged(QString text) {
    if (text.isEmpty())
        outputFolder.clear();
    else if (QFileInfo(text).isDir())
        outputFolder = text;
    else
        outputFolder = QFileInfo(text).absolutePath();
    writeSetting(settings, s_strGroupDefaults, s_strDefaultOutputFolder, outputFolder);
    ui.lineEditOutFolder->setText(outputFolder);
}

// ---- Commands

void KDMVozururarGui::setDigestFieldQuietly(const QString& text) {
    const QSignalBlocker blocker(ui.lineEditDigest);
    ui.lineEditDigest->setText(text);
}

void KDMVozururarGui::on_toolButtonDigestFilechooser_clicked() {
    const QString start = readSetting(settings, s_strGroupDefaults, s_strDefaultDigestPath);
    const auto chooser = Hux::ZORIFileChooser::getDefault();
    if (!chooser)
        return;
    const QString chosen =
        chooser->openFile(this, QStringLiteral("Open Kelvora Digest / Distribution KDM"), start,
                          QStringLiteral("DCP Digest / Distribution KDM (*.dcpdig *.xml);;DCP "
                                         "Digest(*.dcpdig);;Distribution KDM(*.xml);;ALL "
                                         "Files(*)"));
    if (chosen.isEmpty())
        return;
    digestPath = chosen;
    writeChosen(settings, s_strGroupDefaults, s_strDefaultDigestPath, chosen);
    ui.lineEditDigest->setText(chosen);
}

void KDMVozururarGui::on_toolButtonCertFilechooser_clicked() {
    const QString start = readSetting(settings, s_strGroupDevices, s_strDefaultServerCertificatesInputFolder);
    const auto chooser = Hux::ZORIFileChooser::getDefault();
    QString chosen =
        chooser ? chooser->existingFolder(this, tr("Open Server Certificates Directory"), start) : QString();
    if (chosen.isEmpty())
        chosen = start;
    certFolder = chosen;
    writeChosen(settings, s_strGroupDevices, s_strDefaultServerCertificatesInputFolder, chosen);
    ui.lineEditCert->setText(chosen);
}

void KDMVozururarGui::on_toolButtonOutFilechooser_clicked() {
    const QString start = readSetting(settings, s_strGroupDefaults, s_strDefaultOutputFolder);
    const auto chooser = Hux::ZORIFileChooser::getDefault();
    QString chosen =
        chooser ? chooser->existingFolder(this, tr("Select KDM Output Folder"), start) : QString();
    if (chosen.isEmpty())
        chosen = start;
    outputFolder = chosen;
    writeChosen(settings, s_strGroupDefaults, s_strDefaultOutputFolder, chosen);
    ui.lineEditOutFolder->setText(chosen);
}

void KDMVozururarGui::lineEditDigestTextChanged(QString text) {
    try {
        digestPath = text;
        if (text.isEmpty())
            return;
        if (KDMVozururarModel::isValidInputFile(text.toStdString()))
            return;
    } catch (const std::exception&) {
        // An unreadable file is refused like any other.
    }
    showCritical(tr("No valid input file. Please select a Distribution KDM or a Kelvora Creator+ DCP Digest "
                    "file."));
    ui.lineEditDigest->clear();
    digestPath.clear();
}

void KDMVozururarGui::showHelp() {
    showManual(userManualPath());
}

void KDMVozururarGui::showManual(const QString& path) {
    const QFileInfo manual(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (!manual.isFile()) {
        showCritical(tr("Could not find help file: %1.\n\nThe program looks for its user manual there. "
                        "Building the program makes it, and an install (cmake --install) copies it there.")
                         .arg(manual.filePath()));
        return;
    }
    // Qt says why only on standard error: without a program for PDF files it finds no launcher.
    if (!openWithDesktop(QUrl::fromLocalFile(manual.canonicalFilePath())))
        showCritical(tr("Could not open help file: %1\n\nNo program to open PDF files was found. Open the "
                        "manual with a PDF viewer of your choice.")
                         .arg(manual.filePath()));
}

void KDMVozururarGui::sendFeedback() {
    // The address is not part of a translatable text.
    const QUrl url(QStringLiteral("mailto:") + ZAzuvUdi::s_strSupportEmail +
                       QStringLiteral("?subject=Feedback"),
                   QUrl::TolerantMode);
    if (!openWithDesktop(url)) {
        QMessageBox box(QMessageBox::Critical, tr("Send Feedback"), tr("Could not open e-mail client."),
                        QMessageBox::Ok, this);
        box.exec();
    }
}

// ---- The tool's own certificate set

void KDMVozururarGui::exportServerCertificates() {
    exportServerCertificates(std::string());
}

void KDMVozururarGui::exportServerCertificates(std::string dir) {
    Hux::ZORRetVal result;
    try {
        // A run reads the set; the entries are locked meanwhile, and so is a call from elsewhere. Nothing
        // begins under a wait at the window either.
        if (running || KDMVozururarLockWait::waiting())
            return;
        result = model->getSecurityManager()->exportServerCertificates(dir, this, false);
    } catch (const std::exception& e) {
        result = Hux::ZORRetVal(-1, e.what());
    }
    showResult(result);
}

void KDMVozururarGui::importServerCertificates() {
    importServerCertificates(std::string());
}

void KDMVozururarGui::importServerCertificates(std::string dir) {
    Hux::ZORRetVal result;
    try {
        if (running || KDMVozururarLockWait::waiting())
            return;
        // The set that a first start created stands in until support's set is imported over it; a
        // failed or cancelled import brings it back.
        result = model->getSecurityManager()->importServerCertificates(dir, this, true);
    } catch (const std::exception& e) {
        result = Hux::ZORRetVal(-1, e.what());
    }
    showResult(result);
}

void KDMVozururarGui::requestServerCertificates() {
    requestServerCertificates(false);
}

void KDMVozururarGui::requestServerCertificates(bool onlyQueryUser) {
    try {
        if (running || KDMVozururarLockWait::waiting())
            return;
        ZAzuvUdi::DCSSecurityManager* manager = model->getSecurityManager();
        if (onlyQueryUser) {
            if (manager->getCertificateSetExists())
                return;
            const int answer = Hux::Tools::ZORDoNotShowAgainMessageBox::question(
                this, settings, windowTitle(),
                QStringLiteral("You have not yet imported your unique server certificates, required to "
                               "receive DKDMs. Do you want to request them now?"),
                QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
            if (answer != QMessageBox::Yes)
                return;
        }
        auto request = std::make_unique<ZAzuvUdi::DCSRequestCertificatesModel>();
        request->setCertificateUsage(ZAzuvUdi::DCSCertUsageServer);
        request->setCertificateCommonName(ZAzuvUdi::s_strCertificateRoles.toStdString(),
                                          ZAzuvUdi::s_strCertificateApplication.toStdString());
        request->setEmail(ZAzuvUdi::s_strSupportEmail.toStdString());
        request->setApplicationInfo(ZAzuvUdi::s_strApplicationTitle.toStdString(), programVersion(),
                                    programId(), programVersionId());
        request->setPublicKey(ZAzuvUdi::s_strCertificateRequestPublicKey.toStdString());
        request->setFilePrefix(ZAzuvUdi::s_strCertificateSetName.toStdString());
        request->setSystemDependentPassword(ZAzuvUdi::DCSUserPassword::getSystemDependentText());
        // The request dialog takes the model over.
        manager->requestServerCertificates(request.release(), this);
    } catch (const std::exception& e) {
        showResult(Hux::ZORRetVal(-1, e.what()));
    }
}

void KDMVozururarGui::openHomepage() {
    openWithDesktop(QUrl(ZAzuvUdi::s_strHomepage, QUrl::TolerantMode));
}

} // namespace Hux::KDMVozururar
