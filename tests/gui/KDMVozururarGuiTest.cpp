// The main window headless, through its real widgets, around a real engine on certificates and digests
// made here. Every test runs in a process of its own with its own per-user data folder.
#include "gui/KDMVozururarGui.h"
#include "app/KDMVozururarModel.h"
#include "app/KDMVozururarPaths.h"
#include "app/KDMVozururarProcess.h"
#include "app/KDMVozururarStopDeadline.h"
#include "foundation/ZORIFileChooser.h"
#include "foundation/ZORLineEdit.h"
#include "foundation/ZORRetVal.h"
#include "foundation/ZORSettingsFile.h"
#include "foundation/ZORThread.h"
#include "gui/KDMVozururarLockWait.h"
#include "gui/KDMVozururarWindowMode.h"
#include "gui/Ui_kdmguiClass.h"
#include "gui/ZORAboutDialog.h"
#include "gui/ZORDateTimeDialog.h"
#include "gui/ZORUpdateDialog.h"
#include "kdm/DCSApplicationConstants.h"
#include "security/DCSCertificate.h"
#include "security/DCSCertificateSetLock.h"
#include "security/DCSIPasswordPrompt.h"
#include "security/DCSIPasswordVerifier.h"
#include "security/DCSKeyPairFileSet.h"
#include "security/DCSSecurityManager.h"
#include "security/DCSSignatureSetupDialog.h"
#include "security/DCSUserPassword.h"
#include "style/ZORQCineStyle.h"
#include "tests/gui/UpdateTestSupport.h"
#include "tests/security/KeyPairSetFixture.h"
#include "tests/style/StyleTestSupport.h"
#include "tests/support/DigestBuilder.h"
#include "tests/support/DistributionKdm.h"
#include "tests/support/KdmChecks.h"
#include "tests/support/PdfText.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TextSettingSpellings.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QLockFile>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QNetworkProxy>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSemaphore>
#include <QSettings>
#include <QStyleHints>
#include <QSysInfo>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Hux::KDMVozururar;
using TestSupport::KdmChecks;

// Takes the URLs that the window opens, so that no browser or mail program starts.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

namespace {

// Answers file and folder questions from a script; an empty answer is a cancel.
class ScriptedChooser : public Hux::ZORIFileChooser {
public:
    QStringList answers;
    QStringList startFolders;
    QString next() { return answers.isEmpty() ? QString() : answers.takeFirst(); }
    QString openFile(QWidget*, const QString&, const QString& dir, const QString&) override {
        startFolders << dir;
        return next();
    }
    QStringList openFiles(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString existingFolder(QWidget*, const QString&, const QString& dir) override {
        startFolders << dir;
        return next();
    }
};

const char* const s_passPhrase = "dzobhnchieoqagmal";

// Gives the tests the window's form, menus and state.
class Window : public KDMVozururarGui {
public:
    using KDMVozururarGui::aboutDialog;
    using KDMVozururarGui::actionAbout;
    using KDMVozururarGui::actionAudioFmAutoDetect;
    using KDMVozururarGui::actionAudioForensicMarking;
    using KDMVozururarGui::actionCheckUpdatesNow;
    using KDMVozururarGui::actionCheckUpdatesOnStartup;
    using KDMVozururarGui::actionExportServerCertificate;
    using KDMVozururarGui::actionImportServerCertificateSet;
    using KDMVozururarGui::actionModeAutoDetect;
    using KDMVozururarGui::actionModeForceInterop;
    using KDMVozururarGui::actionModeForceSmpte;
    using KDMVozururarGui::actionRequestServerCertificateSet;
    using KDMVozururarGui::actionShowSignerPassword;
    using KDMVozururarGui::actionSignatureSetup;
    using KDMVozururarGui::actionTrustAllDevices;
    using KDMVozururarGui::audioForensicMarkingGroup;
    using KDMVozururarGui::KDMVozururarGui;
    using KDMVozururarGui::menuDistributionKdm;
    using KDMVozururarGui::menuHelp;
    using KDMVozururarGui::menuOptions;
    using KDMVozururarGui::readParametersFromForm;
    using KDMVozururarGui::showManual;
    using KDMVozururarGui::signatureSetupDialog;
    using KDMVozururarGui::ui;
    using KDMVozururarGui::updateChecker;
};

// Runs `answer` on every modal widget that shows while it lives, and counts them.
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(QWidget*)> answer) : m_state(std::make_shared<State>()) {
        m_state->answer = std::move(answer);
        poll(m_state);
    }
    ~ModalAnswer() { m_state->stop = true; }
    int seen() const { return m_state->seen; }

private:
    struct State {
        std::function<void(QWidget*)> answer;
        int seen = 0;
        bool stop = false;
    };
    static void poll(std::shared_ptr<State> state) {
        QTimer::singleShot(10, qApp, [state] {
            if (state->stop)
                return;
            // Armed again first: an answer may open a nested modal loop.
            poll(state);
            if (QWidget* modal = modalWidget()) {
                ++state->seen;
                state->answer(modal);
            }
        });
    }
    // A frameless tool window is modal without being the active modal widget on every platform.
    static QWidget* modalWidget() {
        if (QWidget* modal = QApplication::activeModalWidget())
            return modal;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->isModal())
                return widget;
        return nullptr;
    }
    std::shared_ptr<State> m_state;
};

// Types text as key presses, also characters that no key of a test keyboard map makes.
void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

QString boxText(QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    return box ? box->text() : QString();
}

// Runs `command` and returns the texts of the message boxes it shows, each closed as it shows.
QStringList boxesOf(const std::function<void()>& command) {
    QStringList texts;
    ModalAnswer answer([&](QWidget* modal) {
        texts << boxText(modal);
        modal->close();
    });
    command();
    return texts;
}

class KDMVozururarGuiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<TestSupport::TempDir>();
        s_examples = s_dir->file("Example Certificates");
        s_keys = s_dir->file("keys");
        const auto made =
            TestSupport::makeExampleCertificates(KDM_EXAMPLE_CERTIFICATES, s_examples, 3, s_keys);
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override {
        m_work = std::make_unique<TestSupport::TempDir>();
        // Each test starts as a first start: no settings and no own set left by the one before it in
        // this process.
        QDir(QFileInfo(settingsFilePath()).absolutePath()).removeRecursively();
        // The window checks for updates when it starts; requests for outside hosts reach this local
        // server as a proxy, so no test talks to the network.
        m_proxy = std::make_unique<UpdateTest::LocalHttpServer>();
        m_proxy->reply = UpdateTest::LocalHttpServer::Reply(404, "Not Found", {});
        const QUrl proxy(m_proxy->url(QString()));
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, proxy.host(), static_cast<quint16>(proxy.port())));
    }

    void TearDown() override {
        closeWindow();
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }

    static std::string signerDir() { return s_examples + "/Example Signer Certificates"; }
    static QString serverDir() { return QString::fromStdString(s_examples + "/Example Server Certificates"); }

    // The signer as the signature setup leaves it, plus whatever the test adds.
    void writeSettings(const std::string& extra = {}) {
        QDir().mkpath(QFileInfo(settingsFilePath()).absolutePath());
        const std::string s = signerDir() + "/";
        TestSupport::writeFile(
            settingsFilePath().toStdString(),
            "[Signature]\nSignerCertificateFile=" + s + "Example Signer Leaf.crt\nSignerPrivateKeyFile=" + s +
                "Example Signer Leaf.privkey.pem\nSignerPrivateKeyFilePassword=" + s_passPhrase +
                "\nSignerCertificateChainItem_0=" + s +
                "Example Signer Intermediate 2.crt\nSignerCertificateChainItem_1=" + s +
                "Example Signer Intermediate 1.crt\nSignerCertificateChainItem_2=" + s +
                "Example Signer Root.crt\n" + extra);
    }

    // The engine in its worker thread, as the program runs it, and the window around it.
    void openWindow(bool worker = true) {
        // As the program makes a window's engine: what it reads at start-up is written once the start is
        // through.
        m_engine = std::make_unique<KDMVozururarModel>(KDMVozururarModel::StartUpWriteBack::OnceStarted);
        if (worker) {
            m_thread = std::make_unique<Hux::Tools::ZORThread>();
            m_thread->start();
            m_engine->moveToThread(m_thread.get());
        }
        m_window = std::make_unique<Window>(m_engine.get());
        m_window->init();
        m_window->show();
    }

    // In the program's order: the window first, then the thread (a run completes), then the engine.
    void closeWindow() {
        m_window.reset();
        if (m_thread) {
            m_thread->exit(0);
            // A run that the close did not stop fails here rather than holding the test.
            if (!m_thread->wait(120000))
                ADD_FAILURE() << "the engine's thread did not end within 2 minutes of the window's close";
            m_thread.reset();
        }
        m_engine.reset();
    }

    // Fills the paths as a drop on the fields does.
    void fillForm(const std::string& digest, const QString& output) {
        m_window->ui.lineEditDigest->setText(QString::fromStdString(digest));
        m_window->ui.lineEditCert->setText(serverDir());
        m_window->ui.lineEditOutFolder->setText(output);
    }

    // The window filled as a user leaves it before Generate: a digest of `compositions` compositions
    // and an empty output folder, which it returns. `extraSettings` as for writeSettings.
    QString openFilledForm(int compositions, const std::string& extraSettings = {}) {
        writeSettings(extraSettings);
        const std::string digestFile =
            TestSupport::DigestBuilder(compositions, 1).write(m_work->file("feature.dcpdig"));
        const QString output = QString::fromStdString(m_work->file("KDMs"));
        QDir().mkpath(output);
        openWindow();
        fillForm(digestFile, output);
        return output;
    }

    QString log() const { return m_window->ui.textEditOutput->toPlainText(); }

    // The KDMs of the engine's runs, counted in the worker as each is out: what a stop may still let
    // through is the one in progress.
    std::shared_ptr<std::atomic<int>> countKdms() {
        auto reports = std::make_shared<std::atomic<int>>(0);
        QObject::connect(
            m_engine.get(), &KDMVozururarModel::kdmGenerated, m_engine.get(), [reports] { ++*reports; },
            Qt::DirectConnection);
        return reports;
    }

    bool waitForLog(const QString& text, int ms = 60000) {
        QElapsedTimer clock;
        clock.start();
        while (!log().contains(text) && clock.elapsed() < ms)
            QTest::qWait(20);
        return log().contains(text);
    }

    // Waits for the text in the log; until it shows, the form must show a live run. Returns what was
    // wrong, empty when nothing was.
    std::string expectRunningUntil(const QString& text, int ms = 120000) {
        QElapsedTimer clock;
        clock.start();
        while (!log().contains(text)) {
            if (m_window->ui.pushButtonQuit->isEnabled() || m_window->ui.tabWidget->isEnabled() ||
                m_window->ui.toolButtonGenerate->text() != "Stop!")
                return "the form looked idle before the run reported: " + log().right(200).toStdString();
            if (clock.elapsed() > ms)
                return "no report: " + log().right(200).toStdString();
            QTest::qWait(5);
        }
        return {};
    }

    // The desktop joins two clicks closer than this into one action.
    static int doubleClickInterval() { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }

    // A person's next click on Generate/Stop, once the button's last change is no longer part of a
    // double-click.
    void clickGenerateLater() {
        QTest::qWait(doubleClickInterval() + 50);
        QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
    }

    QStringList kdmFiles(const QString& folder) const {
        return QDir(folder).entryList({"*.kdm.xml"}, QDir::Files, QDir::Name);
    }

    inline static std::unique_ptr<TestSupport::TempDir> s_dir;
    inline static std::string s_examples;
    inline static std::string s_keys;
    std::unique_ptr<TestSupport::TempDir> m_work;
    std::unique_ptr<UpdateTest::LocalHttpServer> m_proxy;
    std::unique_ptr<KDMVozururarModel> m_engine;
    std::unique_ptr<Hux::Tools::ZORThread> m_thread;
    std::unique_ptr<Window> m_window;
};

TEST(KDMVozururarGuiFormTest, BuildsTheFormWithItsTabOrderAndFirstValues) {
    QMainWindow window;
    Ui_kdmguiClass ui;
    ui.setupUi(&window);
    EXPECT_EQ(window.size(), QSize(760, 409));
    EXPECT_EQ(window.windowTitle(), "Kelvora KDM Vozururar");
    EXPECT_FALSE(ui.lineEditAnnotation->isEnabled());
    EXPECT_FALSE(ui.lineEditCert->isEnabled());
    EXPECT_FALSE(ui.lineEditOutFolder->isEnabled());
    EXPECT_EQ(ui.dateTimeEditStart->text(), "20.05.2010 - 00:00:00");
    EXPECT_EQ(ui.dateTimeEditEnd->text(), "27.05.2010 - 00:00:00");
    EXPECT_EQ(ui.tabWidget->tabText(0), "General Settings");
    EXPECT_EQ(ui.tabWidget->tabText(1), "Output");
    EXPECT_EQ(ui.toolButtonGenerate->text(), "Generate KDM!");
    EXPECT_TRUE(ui.textEditOutput->isReadOnly());
    EXPECT_EQ(ui.selectEndTimeButton->toolTip(), "Open calender");

    const std::vector<QWidget*> chain = {ui.tabWidget,
                                         ui.lineEditDigest,
                                         ui.toolButtonDigestFilechooser,
                                         ui.lineEditAnnotation,
                                         ui.checkBoxEditAnnotation,
                                         ui.lineEditCert,
                                         ui.toolButtonCertFilechooser,
                                         ui.dateTimeEditStart,
                                         ui.selectStartTimeButton,
                                         ui.dateTimeEditEnd,
                                         ui.selectEndTimeButton,
                                         ui.lineEditOutFolder,
                                         ui.toolButtonOutFilechooser,
                                         ui.pushButtonQuit,
                                         ui.toolButtonGenerate,
                                         ui.textEditOutput};
    // Inner widgets (a tab bar, an editor's line edit) sit between; the named ones keep their order.
    std::vector<QWidget*> order;
    for (QWidget* next = chain[0]; order.size() < chain.size(); next = next->nextInFocusChain())
        if (std::find(chain.begin(), chain.end(), next) != chain.end() &&
            std::find(order.begin(), order.end(), next) == order.end())
            order.push_back(next);
    QStringList names;
    for (QWidget* widget : order)
        names << widget->objectName();
    QStringList expected;
    for (QWidget* widget : chain)
        expected << widget->objectName();
    EXPECT_EQ(names, expected);
}

TEST_F(KDMVozururarGuiTest, FirstStartCreatesTheUpdateKeysAndShowsTheEnginesValues) {
    openWindow(false);
    EXPECT_EQ(m_window->width(), 760);
    EXPECT_EQ(m_window->windowTitle(), ZAzuvUdi::s_strApplicationTitle);
    EXPECT_EQ(m_window->ui.labelDigest->text(), "Digest / Distribution KDM");
    EXPECT_EQ(m_window->ui.toolButtonGenerate->text(), "Generate KDMs!");
    EXPECT_TRUE(m_window->ui.lineEditCert->isEnabled());
    EXPECT_TRUE(m_window->ui.lineEditCert->isReadOnly());
    EXPECT_EQ(m_window->ui.lineEditAnnotation->text(), " -Default to Input-File's Annotation Text- ");
    EXPECT_EQ(m_window->ui.dateTimeEditStart->dateTime().toSecsSinceEpoch(), m_engine->getValidityStart());
    EXPECT_EQ(m_window->ui.labelDateDiff->text(), "2 Days 00:00:00");
    EXPECT_TRUE(m_window->actionCheckUpdatesOnStartup->isChecked());

    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.beginGroup("SoftwareUpdate");
    EXPECT_EQ(settings.value("checkOnStartup").toString(), "true");
    EXPECT_EQ(settings.value("location").toString(), ZAzuvUdi::s_strUpdateLocation);
    EXPECT_EQ(settings.value("showNewVersionDialog").toString(), "true");
    EXPECT_EQ(settings.value("lastNewVersion").toInt(), 0);

    // A silent check of the built-in feed address starts, and its failure shows nothing.
    ModalAnswer answer([](QWidget* modal) { modal->close(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_proxy->requests == 1; }, 10000));
    EXPECT_TRUE(m_proxy->requestLines[0].contains(QUrl(ZAzuvUdi::s_strUpdateLocation).host().toUtf8()))
        << m_proxy->requestLines[0].toStdString();
    QTest::qWait(300);
    EXPECT_EQ(answer.seen(), 0);
}

TEST_F(KDMVozururarGuiTest, FirstStartSizeIsTheFormsWidthAndTheHeightItsRowsNeed) {
    // In the program's own style; in its font, whose rows need more than 409 pixels, and in a small one
    // whose rows need less.
    QApplication::setStyle(new ZORQCineStyle);
    const QFont programFont = QApplication::font();
    QFont small = programFont;
    small.setPointSizeF(programFont.pointSizeF() * 0.7);
    for (const QFont& font : {programFont, small}) {
        SCOPED_TRACE(font.toString().toStdString());
        QApplication::setFont(font);
        QFile::remove(settingsFilePath());
        openWindow(false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        // What the rows need, from the layout itself rather than from the size the window took.
        m_window->layout()->invalidate();
        const int rows = m_window->layout()->totalMinimumSize().height();
        EXPECT_EQ(m_window->size(), QSize(760, std::max(409, rows))) << "the rows need " << rows;
        if (font == small) {
            EXPECT_LT(rows, 409) << "the small font shows the form's height";
        }
        closeWindow();
    }
    QApplication::setFont(programFont);
}

TEST_F(KDMVozururarGuiTest, RestoresTheWindowStateAndIgnoresValuesOfTheWrongType) {
    openWindow(false);
    const QSize built = m_window->size();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect fits(screen.left() + 40, screen.top() + 50, screen.width() - 100, screen.height() - 90);
    m_window->setGeometry(fits);
    m_window->actionCheckUpdatesOnStartup->setChecked(false);
    closeWindow();
    openWindow(false);
    EXPECT_EQ(m_window->geometry(), fits);
    EXPECT_FALSE(m_window->actionCheckUpdatesOnStartup->isChecked());
    closeWindow();

    // A rectangle that no screen shows gives the form's size, centred on the screen.
    for (const char* stored :
         {"@Rect(50000 50000 760 429)", "@Rect(-5000 -3000 760 429)", "@Rect(10 10 0 0)"}) {
        SCOPED_TRACE(stored);
        TestSupport::writeFile(settingsFilePath().toStdString(),
                               std::string("[WindowState]\nMainGeometry=") + stored + "\n");
        openWindow(false);
        EXPECT_EQ(m_window->size(), built);
        EXPECT_LE((m_window->geometry().center() - screen.center()).manhattanLength(), 2);
        closeWindow();
    }
    // One that a screen shows in part keeps its size where the screen has room and moves onto it; one
    // larger than the screen becomes as large as the screen, its frame included.
    const struct {
        const char* stored;
        QSize size;
        bool ofTheFrame;
    } kept[] = {{"@Rect(-500 -300 760 429)", QSize(760, 429), false},
                {"@Rect(0 0 100000 100000)", screen.size(), true}};
    for (const auto& k : kept) {
        SCOPED_TRACE(k.stored);
        TestSupport::writeFile(settingsFilePath().toStdString(),
                               std::string("[WindowState]\nMainGeometry=") + k.stored + "\n");
        openWindow(false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen.contains(m_window->frameGeometry()); }, 10000))
            << "frame " << m_window->frameGeometry().x() << "," << m_window->frameGeometry().y() << " "
            << m_window->frameGeometry().width() << "x" << m_window->frameGeometry().height();
        EXPECT_EQ(k.ofTheFrame ? m_window->frameGeometry().size() : m_window->size(), k.size);
        closeWindow();
    }

    QSettings(settingsFilePath(), QSettings::IniFormat)
        .setValue("WindowState/MainGeometry", "not a rectangle");
    openWindow(false);
    EXPECT_EQ(m_window->size(), built);
}

TEST_F(KDMVozururarGuiTest, AnnotationFieldRefusesTypedSpecialCharacters) {
    openWindow(false);
    QTest::mouseClick(m_window->ui.checkBoxEditAnnotation, Qt::LeftButton);
    QLineEdit* field = m_window->ui.lineEditAnnotation;
    ASSERT_TRUE(field->isEnabled());
    EXPECT_EQ(field->text(), "");
    typeText(field, QString::fromUtf8("a<b\u00e4|c"));
    EXPECT_EQ(field->text(), QString::fromUtf8("ab\u00e4|c"));
    field->clear();
    typeText(field, QString::fromUtf8("<>!\u00a7$%&=?\u00b4`;:'*#^\u00b0~\u00b2\u00b3@\\/[]{}"));
    EXPECT_EQ(field->text(), "");
    // Pasted text is not typed.
    field->insert("<pasted>");
    EXPECT_EQ(field->text(), "<pasted>");
}

TEST_F(KDMVozururarGuiTest, ShowResultPicksTheBoxByCode) {
    struct Case {
        Hux::ZORRetVal result;
        int boxes;
        QMessageBox::Icon icon;
        QString detail;
    };
    const Case cases[] = {
        {Hux::ZORRetVal(3, "Canceled."), 0, QMessageBox::NoIcon, ""},
        {Hux::ZORRetVal(1, "Warning: something"), 1, QMessageBox::Information, ""},
        {Hux::ZORRetVal(0, "True."), 1, QMessageBox::Information, ""},
        {Hux::ZORRetVal(-1, "Failed <b>x</b>", "the detail"), 1, QMessageBox::Warning, "the detail"},
    };
    for (const Case& c : cases) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString detail, text;
        ModalAnswer answer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            icon = box->icon();
            detail = box->detailedText();
            text = box->text();
            box->accept();
        });
        KDMVozururarGui::showResult(c.result);
        QTest::qWait(30);
        EXPECT_EQ(answer.seen(), c.boxes) << c.result.getMessage();
        EXPECT_EQ(icon, c.icon) << c.result.getMessage();
        EXPECT_EQ(detail, c.detail);
        if (c.boxes) {
            EXPECT_EQ(text, QString::fromStdString(c.result.getMessage()));
        }
    }
}

TEST_F(KDMVozururarGuiTest, DurationLabelAndTheChecksBeforeARun) {
    writeSettings();
    openWindow(false);
    struct Case {
        QDateTime start, end;
        QString label;
    };
    const QDate day(2030, 1, 1);
    const Case cases[] = {
        {QDateTime(day, QTime(10, 0)), QDateTime(day.addDays(2), QTime(9, 59, 59)), "1 Days 23:59:59"},
        {QDateTime(day, QTime(10, 0)), QDateTime(day.addDays(100), QTime(10, 0)), "100 Days 00:00:00"},
        {QDateTime(day, QTime(10, 0)), QDateTime(day, QTime(10, 0)), "0 Days 00:00:00"},
    };
    for (const Case& c : cases) {
        m_window->ui.dateTimeEditStart->setDateTime(c.start);
        m_window->ui.dateTimeEditEnd->setDateTime(c.end);
        EXPECT_EQ(m_window->ui.labelDateDiff->text(), c.label);
    }

    // Only the first failed check is reported, the input file first; the engine is not started.
    const std::string digest = TestSupport::DigestBuilder(1, 1).write(m_work->file("a.dcpdig"));
    m_window->ui.lineEditDigest->setText(QString::fromStdString(digest));
    m_window->ui.lineEditCert->setText("");
    QFile::remove(QString::fromStdString(digest));
    const QStringList texts = boxesOf([&] {
        m_window->ui.tabWidget->setCurrentIndex(1);
        QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
        TestSupport::DigestBuilder(1, 1).write(digest);
        m_window->ui.lineEditOutFolder->setText(QString::fromStdString(m_work->path()));
        QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
        m_window->ui.lineEditCert->setText(serverDir());
        QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
    });
    EXPECT_EQ(texts, QStringList({"Input file does not exist.\nPlease select a Distribution KDM or Kelvora "
                                  "Creator+ DCP Digest file first.",
                                  "No Server Certificate input folder selected.\nPlease select Certificate "
                                  "input folder first.",
                                  "Invalid validity period."}));
    EXPECT_EQ(m_window->ui.tabWidget->currentIndex(), 0);
    EXPECT_EQ(m_window->ui.toolButtonGenerate->text(), "Generate KDMs!");
    EXPECT_TRUE(m_window->ui.tabWidget->isEnabled());
    EXPECT_EQ(log(), "");
}

// With the input file and the recipient folder chosen, an empty output folder keeps the run from
// starting; chosen, the same form runs.
TEST_F(KDMVozururarGuiTest, RunWithoutAnOutputFolderIsNotStarted) {
    writeSettings();
    openWindow();
    const std::string digest = TestSupport::DigestBuilder(1, 1).write(m_work->file("a.dcpdig"));
    fillForm(digest, "");
    const QStringList texts = boxesOf([&] {
        m_window->ui.tabWidget->setCurrentIndex(1);
        QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
    });
    EXPECT_EQ(texts, QStringList{"No KDM Output folder selected.\nPlease select KDM Output folder first."});
    EXPECT_EQ(m_window->ui.tabWidget->currentIndex(), 0);
    EXPECT_EQ(m_window->ui.toolButtonGenerate->text(), "Generate KDMs!");
    EXPECT_TRUE(m_window->ui.tabWidget->isEnabled());
    EXPECT_EQ(log(), "");

    const QString output = QString::fromStdString(m_work->file("KDMs"));
    QDir().mkpath(output);
    m_window->ui.lineEditOutFolder->setText(output);
    clickGenerateLater();
    ASSERT_TRUE(waitForLog("3/3 KDM(s) successfully generated.")) << log().toStdString();
    EXPECT_EQ(kdmFiles(output).size(), 3);
}

TEST_F(KDMVozururarGuiTest, DistributionKdmWithoutOwnCertificateSetIsNotStarted) {
    writeSettings();
    openWindow();
    ASSERT_FALSE(m_engine->getSecurityManager()->getCertificateSetExists());
    const std::string dkdm = m_work->file("distribution.kdm.xml");
    TestSupport::writeFile(
        dkdm, "<DCinemaSecurityMessage "
              "xmlns=\"http://www.smpte-ra.org/schemas/430-3/2006/ETM\">\n</DCinemaSecurityMessage>\n");
    fillForm(dkdm, QString::fromStdString(m_work->path()));
    QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
    EXPECT_EQ(log(),
              "KDM generation process aborted! \nNo server certificates have been loaded during program "
              "initialization. Please contact customer support and ask for your server certificate.");
    EXPECT_EQ(m_window->ui.tabWidget->currentIndex(), 1);
    EXPECT_EQ(m_window->ui.toolButtonGenerate->text(), "Generate KDMs!");
    QTest::qWait(200);
    EXPECT_FALSE(log().contains("KDM(s)")) << "the engine never ran";
}

TEST_F(KDMVozururarGuiTest, InputFieldRefusesAFileThatIsNoDigestOrKdm) {
    openWindow(false);
    const std::string other = m_work->file("other.xml");
    TestSupport::writeFile(other, "<Other/>");
    const QStringList texts = boxesOf([&] {
        m_window->ui.lineEditDigest->setText(QString::fromStdString(other));
        QTest::qWait(30);
    });
    EXPECT_EQ(texts,
              QStringList({"No valid input file. Please select a Distribution KDM or a Kelvora Creator+ "
                           "DCP Digest file."}));
    EXPECT_EQ(m_window->ui.lineEditDigest->text(), "");
}

TEST_F(KDMVozururarGuiTest, OutputFieldTakesTheFolderOfADroppedFile) {
    openWindow(false);
    const std::string file = m_work->file("some.kdm.xml");
    TestSupport::writeFile(file, "x");
    m_window->ui.lineEditOutFolder->setText(QString::fromStdString(file));
    EXPECT_EQ(m_window->ui.lineEditOutFolder->text(), QString::fromStdString(m_work->path()));
    m_window->ui.lineEditOutFolder->setText("");
    EXPECT_EQ(m_window->ui.lineEditOutFolder->text(), "") << "an empty field is no folder";
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(settings.value("KDMDefaults/DefaultOutputFolder").toString(), "");
}

TEST_F(KDMVozururarGuiTest, MenusCarryTheirTextsShortcutsAndTips) {
    openWindow(false);
    const QList<QAction*> bar = m_window->ui.menuBar->actions();
    ASSERT_EQ(bar.size(), 2);
    EXPECT_EQ(bar[0]->text(), "Options");
    EXPECT_EQ(bar[1]->text(), "?");
    const QList<QAction*> options = m_window->menuOptions->actions();
    ASSERT_EQ(options.size(), 13);
    EXPECT_TRUE(options[0]->isSeparator());
    EXPECT_FALSE(m_window->menuOptions->separatorsCollapsible());
    EXPECT_EQ(options[12]->text(), "Distribution KDM");

    struct Entry {
        QString text;
        QString shortcut;
        QString tip;
    };
    const Entry entries[] = {
        {"Force SMPTE Mode", "Ctrl+S", "All KDMs will be generated in SMPTE mode."},
        {"Trust all Devices connected to Recipient", "Ctrl+T",
         "(Recommended) Permit all devices conntected to the recipient to use the content keys."},
        {"KDM Signature Setup...", "Ctrl+D",
         "Import your customized signature chain, generated by Wendelmark."},
        {"Export Public Server Certificate", "F7",
         "Export your server certificate's public key and certificate chain to a directory (F7)"},
        {"Homepage", "F11", "Open Kelvora Homepage (F11)"},
        {"Now", "F12", "Check online if an update is available (F12)"},
        {"Help...", "F1", "Open Manual (F1)"},
        {"Send Feedback by Email", "F5", ""},
        {"About", "F6", ""},
        {"On startup", "", "Enable or disable automatic checks for updates"},
    };
    for (const Entry& e : entries) {
        QAction* found = nullptr;
        for (QAction* action : m_window->findChildren<QAction*>())
            if (action->text() == e.text && action != m_window->ui.actionHelp)
                found = action;
        ASSERT_NE(found, nullptr) << e.text.toStdString();
        EXPECT_EQ(found->shortcut().toString(QKeySequence::PortableText), e.shortcut) << e.text.toStdString();
        if (!e.tip.isEmpty()) {
            EXPECT_EQ(found->toolTip(), e.tip);
            EXPECT_EQ(found->statusTip(), e.tip);
        }
    }
    // The window-wide entries answer their shortcuts from anywhere in the window.
    EXPECT_GE(m_window->actions().size(), 9);
}

// What the manual must name: every entry of the menu bar and its menus. Entries that differ only in the
// number at their end (the channels of audio forensic marking) are named as a range, first and last.
TEST_F(KDMVozururarGuiTest, TheManualNamesEveryMenuEntry) {
    QString problem;
    const std::optional<QString> manual = TestSupport::pdfText(QStringLiteral(KDM_USER_MANUAL), &problem);
    if (!manual)
        GTEST_SKIP() << problem.toStdString();
    openWindow(false);
    QStringList names;
    const std::function<void(QMenu*)> collect = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            names << action->text();
            if (action->menu())
                collect(action->menu());
        }
    };
    for (QAction* entry : m_window->ui.menuBar->actions()) {
        names << entry->text();
        collect(entry->menu());
    }
    ASSERT_GE(names.size(), 30);
    static const QRegularExpression numbered(QStringLiteral("^(.*\\D)(\\d+)$"));
    QMap<QString, QList<int>> series;
    for (const QString& name : names)
        if (const QRegularExpressionMatch match = numbered.match(name); match.hasMatch())
            series[match.captured(1)] << match.captured(2).toInt();
    for (const QString& name : names) {
        const QRegularExpressionMatch match = numbered.match(name);
        if (match.hasMatch()) {
            const QList<int>& numbers = series[match.captured(1)];
            const int number = match.captured(2).toInt();
            if (numbers.size() > 2 && number != *std::min_element(numbers.begin(), numbers.end()) &&
                number != *std::max_element(numbers.begin(), numbers.end()))
                continue;
        }
        EXPECT_TRUE(manual->contains(name))
            << "the manual does not name the entry \"" << name.toStdString() << "\"";
    }
}

TEST_F(KDMVozururarGuiTest, OptionEntriesFollowTheStoredOptions) {
    struct Case {
        std::string stored;
        QAction* Window::*mode;
        QString audio;
        bool trust;
    };
    const Case cases[] = {
        {"", &Window::actionModeAutoDetect, "Auto-Detect (recommended)", true},
        {"ForceInterOpMode=true\nDefaultTDLMode=false\nDisableForensicMarkingAudioAboveChannel=8\n",
         &Window::actionModeForceInterop, "Disable above channel 8", false},
        {"ForceSmpteMode=true\nDisableForensicMarkingAudioAboveChannel=16\n", &Window::actionModeForceSmpte,
         "Disable above channel 16", true},
        {"DisableForensicMarkingAudioAboveChannel=7\n", &Window::actionModeAutoDetect,
         "Auto-Detect (recommended)", true},
        {"DisableForensicMarkingAudioAboveChannel=17\n", &Window::actionModeAutoDetect,
         "Auto-Detect (recommended)", true},
    };
    for (const Case& c : cases) {
        writeSettings("[KDMDefaults]\n" + c.stored);
        openWindow(false);
        EXPECT_TRUE((m_window.get()->*c.mode)->isChecked()) << c.stored;
        ASSERT_NE(m_window->audioForensicMarkingGroup->checkedAction(), nullptr);
        EXPECT_EQ(m_window->audioForensicMarkingGroup->checkedAction()->text(), c.audio) << c.stored;
        EXPECT_EQ(m_window->actionTrustAllDevices->isChecked(), c.trust);
        const bool interop = c.mode == &Window::actionModeForceInterop;
        EXPECT_EQ(m_window->actionTrustAllDevices->isEnabled(), !interop) << c.stored;
        EXPECT_EQ(m_window->actionAudioForensicMarking->isEnabled(), !interop) << c.stored;
        closeWindow();
    }
}

TEST_F(KDMVozururarGuiTest, OptionEntriesReachTheEngineBeforeARun) {
    openWindow(false);
    m_window->actionModeForceInterop->setChecked(true);
    EXPECT_FALSE(m_window->actionModeAutoDetect->isChecked());
    EXPECT_FALSE(m_window->actionTrustAllDevices->isEnabled());
    m_window->actionTrustAllDevices->setChecked(false);
    for (QAction* action : m_window->audioForensicMarkingGroup->actions())
        if (action->data().toInt() == 12)
            action->setChecked(true);
    m_window->readParametersFromForm();
    int channel = 0;
    EXPECT_EQ(m_engine->getForensicMarkFlags(&channel), 4);
    EXPECT_EQ(channel, 12);
    EXPECT_EQ(m_engine->getConformityMode(), 1);
    EXPECT_FALSE(m_engine->isAssumeTrustTDL()) << "a disabled entry still counts";
    EXPECT_EQ(m_engine->getAnnotationText(), "") << "never the placeholder";

    m_window->actionModeForceSmpte->setChecked(true);
    EXPECT_TRUE(m_window->actionTrustAllDevices->isEnabled());
    m_window->actionAudioFmAutoDetect->setChecked(true);
    QTest::mouseClick(m_window->ui.checkBoxEditAnnotation, Qt::LeftButton);
    QTest::keyClicks(m_window->ui.lineEditAnnotation, "Premiere");
    m_window->readParametersFromForm();
    EXPECT_EQ(m_engine->getForensicMarkFlags(&channel), 0);
    EXPECT_EQ(channel, -1);
    EXPECT_EQ(m_engine->getConformityMode(), 2);
    EXPECT_EQ(m_engine->getAnnotationText(), "Premiere");

    // The choices become the next start's.
    closeWindow();
    openWindow(false);
    EXPECT_TRUE(m_window->actionModeForceSmpte->isChecked());
    EXPECT_FALSE(m_window->actionTrustAllDevices->isChecked());
}

TEST_F(KDMVozururarGuiTest, AnOptionChoiceIsStoredAtOnceOrToldWhyNot) {
    writeSettings();
    openWindow(false);
    const std::string file = settingsFilePath().toStdString();
    m_window->actionModeForceSmpte->trigger();
    EXPECT_EQ(
        QSettings(settingsFilePath(), QSettings::IniFormat).value("KDMDefaults/ForceSmpteMode").toString(),
        "true");
    const std::string stored = TestSupport::readFile(file);

    const QStringList boxes = boxesOf([&] {
        {
            const TestSupport::FileSizeLimit full(16);
            m_window->actionModeForceInterop->trigger();
        }
        QTest::qWait(50);
    });
    EXPECT_EQ(boxes, QStringList{"File \"" + QFileInfo(settingsFilePath()).absoluteFilePath() +
                                 "\" was left unchanged: File too large."});
    EXPECT_EQ(TestSupport::readFile(file), stored);
}

TEST_F(KDMVozururarGuiTest, GeneratesFromTheFormAndLogsTheReport) {
    writeSettings();
    TestSupport::DigestBuilder digest(2, 3);
    digest.compositions[0].contentTitle = "Title <b>One</b>";
    const std::string digestFile = digest.write(m_work->file("feature.dcpdig"));
    const QString output = QString::fromStdString(m_work->file("KDMs"));
    QDir().mkpath(output);
    openWindow();
    fillForm(digestFile, output);
    m_window->ui.dateTimeEditStart->setDateTime(QDateTime::currentDateTime().addSecs(3600));
    m_window->ui.dateTimeEditEnd->setDateTime(QDateTime::currentDateTime().addDays(5));

    QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
    EXPECT_EQ(m_window->ui.toolButtonGenerate->text(), "Stop!");
    EXPECT_FALSE(m_window->ui.tabWidget->isEnabled());
    EXPECT_FALSE(m_window->ui.pushButtonQuit->isEnabled());
    EXPECT_EQ(m_window->ui.tabWidget->currentIndex(), 1);
    ASSERT_TRUE(waitForLog("6/6 KDM(s) successfully generated.")) << log().toStdString();
    EXPECT_TRUE(log().startsWith("KDM generation process started...\n"));
    EXPECT_TRUE(log().contains("Title <b>One</b>")) << "the report is plain text";
    EXPECT_EQ(m_window->ui.toolButtonGenerate->text(), "Generate KDMs!");
    EXPECT_TRUE(m_window->ui.tabWidget->isEnabled());
    EXPECT_TRUE(m_window->ui.pushButtonQuit->isEnabled());

    const QStringList files = kdmFiles(output);
    ASSERT_EQ(files.size(), 6);
    for (const QString& name : files) {
        const std::string file = (output + "/" + name).toStdString();
        EXPECT_TRUE(log().contains(name)) << name.toStdString();
        if (KdmChecks::schemaCheckUnavailable().empty()) {
            EXPECT_TRUE(KdmChecks::validatesAgainstSchema(file));
        }
        EXPECT_TRUE(KdmChecks::signatureVerifies(file, signerDir() + "/Example Signer Root.crt"));
        const std::string text = TestSupport::readFile(file);
        const int composition = text.find(digest.compositions[0].cplUuid) != std::string::npos ? 0 : 1;
        KdmChecks::Expectation expected =
            KdmChecks::exampleExpectation(s_keys, signerDir(), name.toStdString());
        expected.cplId = digest.compositions[composition].cplUuid;
        for (const auto& reel : digest.compositions[composition].reels)
            for (const auto* essence : {&reel.picture, &reel.sound, &reel.subtitle})
                if (*essence)
                    expected.keys.push_back(
                        {(*essence)->keyUuid, (*essence)->keyType, (*essence)->key.value_or("")});
        EXPECT_TRUE(KdmChecks::cipherBlocksMatch(file, expected)) << name.toStdString();
    }
}

// A recipient folder with no file that is read: the report names each file and why, then refuses.
TEST_F(KDMVozururarGuiTest, ReportNamesTheRecipientFilesNotReadBeforeItRefuses) {
    const QString output = openFilledForm(1);
    const std::string folder = m_work->file("recipients");
    const std::string certificate =
        TestSupport::readFile(serverDir().toStdString() + "/Example Server 001.pem");
    QDir().mkpath(QString::fromStdString(folder));
    for (const char* name : {"Cinema Screen1.cert", "screen2.pem.txt"})
        TestSupport::writeFile(folder + "/" + name, certificate);
    m_window->ui.lineEditCert->setText(QString::fromStdString(folder));

    QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
    ASSERT_TRUE(waitForLog("No server certificate found!")) << log().toStdString();
    const QString rule = "\" (only .crt, .pem, .cer and .der files are read)\n";
    EXPECT_TRUE(log().contains(QString::fromStdString("WARNING: Not read as a server certificate: \"" +
                                                      folder + "/Cinema Screen1.cert") +
                               rule +
                               QString::fromStdString("WARNING: Not read as a server certificate: \"" +
                                                      folder + "/screen2.pem.txt") +
                               rule + "No server certificate found!"))
        << log().toStdString();
    EXPECT_TRUE(kdmFiles(output).isEmpty());
}

// Past the file-size limit no KDM is written; each one's reason ends its line in the log, so that the
// ERROR line after it starts one of its own.
TEST_F(KDMVozururarGuiTest, LogShowsWhyAKdmWasNotWrittenOnALineOfItsOwn) {
    const QString output = openFilledForm(1);
    {
        const TestSupport::FileSizeLimit full(4096);
        QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
        ASSERT_TRUE(waitForLog("0/3 KDM(s) successfully generated.")) << log().toStdString();
    }
    EXPECT_EQ(log().count(".kdm.xml\" could not be written completely. File too large.\n"
                          "ERROR: While trying to create KDM: \""),
              3)
        << log().toStdString();
    EXPECT_TRUE(kdmFiles(output).isEmpty());
}

TEST_F(KDMVozururarGuiTest, StopEndsTheRunAndTheFormShowsItRunningUntilItsReport) {
    writeSettings();
    // Long enough that Stop lands while the worker is still writing, also on a fast or busy machine.
    const std::string digestFile = TestSupport::DigestBuilder(400, 1).write(m_work->file("long.dcpdig"));
    const std::string shortFile = TestSupport::DigestBuilder(1, 1).write(m_work->file("short.dcpdig"));
    const QString output = QString::fromStdString(m_work->file("KDMs"));
    QDir().mkpath(output);
    openWindow();
    fillForm(digestFile, output);
    // Stop as soon as a report reaches the window after the start is no longer part of a double-click.
    bool clicked = false;
    QElapsedTimer sinceStart;
    QObject::connect(m_engine.get(), &KDMVozururarModel::kdmGenerated, m_window.get(), [&] {
        if (sinceStart.elapsed() > doubleClickInterval() + 20 && !std::exchange(clicked, true))
            QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
    });
    sinceStart.start();
    QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
    EXPECT_FALSE(m_window->menuDistributionKdm->isEnabled()) << "the own set is in use";
    EXPECT_FALSE(m_window->actionSignatureSetup->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicked; }, 60000));

    // Until the stopped run reports: running, with no second Stop and no new run.
    EXPECT_EQ(expectRunningUntil("KDM(s) successfully generated."), "");
    EXPECT_TRUE(log().contains("Aborted by user.\n")) << log().toStdString();
    EXPECT_EQ(m_window->ui.toolButtonGenerate->text(), "Generate KDMs!");
    EXPECT_TRUE(m_window->ui.toolButtonGenerate->isEnabled());
    EXPECT_TRUE(m_window->ui.pushButtonQuit->isEnabled());
    EXPECT_TRUE(m_window->menuDistributionKdm->isEnabled());
    const int written = kdmFiles(output).size();
    EXPECT_GE(written, 1);
    EXPECT_LT(written, 1200);
    EXPECT_TRUE(log().contains(QString("%1/1200 KDM(s) successfully generated.").arg(written)));
    EXPECT_EQ(QDir(output).entryList(QDir::Files).size(), written) << "no partial file is left";

    // A new run is not aborted by the earlier stop.
    fillForm(shortFile, output);
    clickGenerateLater();
    ASSERT_TRUE(waitForLog("3/3 KDM(s) successfully generated.")) << log().toStdString();
    EXPECT_EQ(kdmFiles(output).size(), written + 3);
}

// Double-clicks and longer series of clicks on Generate/Stop, each one action whatever the button showed:
// clicks queued before the first is handled, a click or a release as a run's end turns the button back
// (also long after the click that started it), the later clicks of a series well past the button's change
// (also where a short run ends late in the series). The interval is raised for the test, and the clicks
// of a series are spaced at half of it, so that a busy machine's late click still falls inside it.
TEST_F(KDMVozururarGuiTest, DoubleClicksAndSeriesOfClicksOnGenerateOrStopAreOneAction) {
    writeSettings();
    const int desktopInterval = doubleClickInterval();
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(2000);
    const auto restoreInterval =
        qScopeGuard([&] { QGuiApplication::styleHints()->setMouseDoubleClickInterval(desktopInterval); });
    const std::string small = TestSupport::DigestBuilder(2, 1).write(m_work->file("small.dcpdig"));
    const int smallKdms = 3 * 2;
    // Three recipients: long enough that a run of it outlasts any click pattern and the Stop after it.
    const int largeKdms = 3 * 10000;
    const std::string large =
        TestSupport::DigestBuilder(largeKdms / 3, 1).write(m_work->file("large.dcpdig"));
    openWindow();
    QToolButton* button = m_window->ui.toolButtonGenerate;
    const auto idle = [&] { return button->text() == "Generate KDMs!" && button->isEnabled(); };
    const auto settled = [&] {
        QTest::qWait(doubleClickInterval() + 300);
        return log().count("KDM(s) successfully generated.");
    };

    // Both clicks wait in the queue before the first is handled.
    const auto queuedDoubleClick = [&] {
        const QPointF centre = QRectF(button->rect()).center();
        for (int click = 0; click < 2; ++click)
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                QCoreApplication::postEvent(button,
                                            new QMouseEvent(type, centre, button->mapToGlobal(centre),
                                                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::processEvents();
    };
    const auto doubleClick = [&] {
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::qWait(100);
        QTest::mouseClick(button, Qt::LeftButton);
    };
    const auto series = [&] {
        for (int click = 0; click < 4; ++click) {
            if (click > 0)
                QTest::qWait(doubleClickInterval() / 2);
            QTest::mouseClick(button, Qt::LeftButton);
        }
    };
    // The second click arrives right after the run's end has turned the button back.
    const auto clickAgainAtTheEnd = [&] {
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(idle, 120000)) << log().right(300).toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    };
    // The run ends without a click (as a close of the window stops it) long after the click that started
    // it: the next click comes within the interval of the button's change only.
    const auto clickAsTheRunEndsWithoutAClick = [&] {
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::qWait(doubleClickInterval() + 50);
        m_engine->stopGenerating();
        ASSERT_TRUE(QTest::qWaitFor(idle, 120000)) << log().right(300).toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    };
    // Pressed on "Stop!", let go long after the run's end turned it into "Generate KDMs!".
    const auto releaseAfterTheEnd = [&] {
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mousePress(button, Qt::LeftButton);
        ASSERT_TRUE(waitForLog("KDM(s) successfully generated.")) << log().toStdString();
        QTest::qWait(doubleClickInterval() + 50);
        QTest::mouseRelease(button, Qt::LeftButton);
    };

    enum class Outcome {
        // The clicks start one run, written whole.
        OneRun,
        // The clicks start a run and do not stop it.
        RunGoesOn,
        // The run stops at the first click or without one; the other clicks start no new run.
        RunStopped,
    };
    struct Case {
        const char* name;
        const std::string& digest;
        // A run of the digest is going when the clicks begin.
        bool onStop;
        std::function<void()> clicks;
        Outcome outcome;
    } cases[] = {
        {"queued double-click on Generate, a short job", small, false, queuedDoubleClick, Outcome::OneRun},
        {"click as a short run ends", small, false, clickAgainAtTheEnd, Outcome::OneRun},
        {"release after a short run ended", small, false, releaseAfterTheEnd, Outcome::OneRun},
        {"series on Generate, a short job", small, false, series, Outcome::OneRun},
        {"double-click on Generate, a long job", large, false, doubleClick, Outcome::RunGoesOn},
        {"series on Generate, a long job", large, false, series, Outcome::RunGoesOn},
        {"double-click on Stop", large, true, clickAgainAtTheEnd, Outcome::RunStopped},
        {"click as a long run ends without a click", large, false, clickAsTheRunEndsWithoutAClick,
         Outcome::RunStopped},
        {"series on Stop", large, true, series, Outcome::RunStopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString output = QString::fromStdString(m_work->file(std::string("KDMs ") + c.name));
        QDir().mkpath(output);
        fillForm(c.digest, output);
        const int kdms = &c.digest == &small ? smallKdms : largeKdms;
        if (c.onStop) {
            clickGenerateLater();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !kdmFiles(output).isEmpty(); }, 60000));
        }
        QTest::qWait(doubleClickInterval() + 50);
        c.clicks();
        switch (c.outcome) {
        case Outcome::OneRun:
            EXPECT_EQ(expectRunningUntil("KDM(s) successfully generated."), "");
            EXPECT_TRUE(log().endsWith(QString("\n%1/%1 KDM(s) successfully generated.\n\n").arg(kdms)))
                << log().right(300).toStdString();
            EXPECT_EQ(settled(), 1) << log().right(300).toStdString();
            EXPECT_EQ(kdmFiles(output).size(), kdms) << "one run";
            EXPECT_EQ(button->text(), "Generate KDMs!");
            break;
        case Outcome::RunGoesOn:
            QTest::qWait(doubleClickInterval());
            EXPECT_EQ(button->text(), "Stop!") << "the clicks did not stop the run they started";
            EXPECT_TRUE(button->isEnabled()) << "no Stop was taken";
            clickGenerateLater();
            EXPECT_EQ(expectRunningUntil("KDM(s) successfully generated."), "");
            EXPECT_LT(kdmFiles(output).size(), kdms);
            EXPECT_TRUE(log().contains("Aborted by user.\n")) << log().right(300).toStdString();
            break;
        case Outcome::RunStopped: {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return log().contains("KDM(s) successfully generated."); }, 120000));
            const int written = kdmFiles(output).size();
            EXPECT_EQ(settled(), 1) << log().right(300).toStdString();
            EXPECT_EQ(button->text(), "Generate KDMs!");
            EXPECT_EQ(kdmFiles(output).size(), written) << "no new run started";
            EXPECT_LT(written, kdms);
            EXPECT_TRUE(log().endsWith(
                QString("Aborted by user.\n%1/%2 KDM(s) successfully generated.\n\n").arg(written).arg(kdms)))
                << log().right(300).toStdString();
            break;
        }
        }
    }
}

TEST_F(KDMVozururarGuiTest, StopInTheMiddleOfALargeRunLandsAtOnceAndTheLogStaysSmall) {
    // 3 recipients x 3,000 compositions.
    const QString output = openFilledForm(3000);
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
    // Past the double-click interval, so that the click is a Stop of its own.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return kdmFiles(output).size() >= 300 && sinceStart.elapsed() > doubleClickInterval() + 20; },
        120000));
    const int atClick = kdmFiles(output).size();
    QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
    EXPECT_EQ(expectRunningUntil("KDM(s) successfully generated."), "");
    const int written = kdmFiles(output).size();
    EXPECT_LT(written, 4500) << "most of the run is left unwritten";
    // A busy machine may lag, but not by a batch of thousands.
    EXPECT_LT(written - atClick, 200);
    EXPECT_TRUE(
        log().endsWith(QString("Aborted by user.\n%1/9000 KDM(s) successfully generated.\n\n").arg(written)))
        << log().right(300).toStdString();
    EXPECT_TRUE(log().startsWith("KDM generation process started...\n"));
    EXPECT_TRUE(log().contains("CPL(s) found               : 3000\n")) << "the header stays";
    EXPECT_LT(m_window->ui.textEditOutput->document()->characterCount(), 700 * 1024);
}

TEST_F(KDMVozururarGuiTest, ClosingTheWindowDuringARunStopsItLikeStop) {
    const QString output = openFilledForm(1000);
    QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kdmFiles(output).isEmpty(); }, 60000));
    // Closed while the program's event loop runs: the loop ends, as the program's does.
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    limit.start(30000);
    QTimer::singleShot(0, m_window.get(), [this] { m_window->close(); });
    QApplication::exec();
    ASSERT_FALSE(timedOut) << "closing the window did not end the event loop";
    EXPECT_FALSE(m_window->isVisible());
    // The program's order: the window, then the worker, whose run ends before its next KDM.
    closeWindow();

    const QStringList files = kdmFiles(output);
    EXPECT_LT(files.size(), 1500) << "most KDMs stay unwritten";
    EXPECT_EQ(QDir(output).entryList(QDir::Files | QDir::Hidden).size(), files.size())
        << "no temporary file is left";
    for (const QString& name : files)
        EXPECT_TRUE(
            TestSupport::readFile((output + "/" + name).toStdString()).find("</DCinemaSecurityMessage>") !=
            std::string::npos);
}

// A stop signal to the window during a run, routed as the program routes it: the run ends before its next
// KDM, however late the event loop reads the signal. Here the main thread does not turn the event loop
// at all until the run has ended, so every KDM written after the signal is one that the window's close
// would have come too late for. The program ends after the signal; this test's process goes on, so it
// forgets the stop at its end.
TEST_F(KDMVozururarGuiTest, AStopSignalEndsTheWindowsRunBeforeItsNextKdm) {
    const QString output = openFilledForm(20);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &previous), 0);
    const auto restore = qScopeGuard([&] {
        ::sigaction(SIGTERM, &previous, nullptr);
        KDMVozururarModel::forgetStopSignal();
        KDMVozururarStopDeadline::forget();
    });
    int reachedTheWindow = 0;
    KDMVozururarProcess::routeStopSignalsTo(m_window.get(), [&] { ++reachedTheWindow; });
    constexpr int s_beforeTheSignal = 3;
    std::atomic<int> reports{0};
    QSemaphore ended;
    // In the worker, right after its third KDM: the signal is handled in that thread before it goes on.
    QObject::connect(
        m_engine.get(), &KDMVozururarModel::kdmGenerated, m_engine.get(),
        [&] {
            if (++reports == s_beforeTheSignal)
                ::raise(SIGTERM);
        },
        Qt::DirectConnection);
    QObject::connect(
        m_engine.get(), &KDMVozururarModel::finished, m_engine.get(), [&] { ended.release(); },
        Qt::DirectConnection);
    QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
    ASSERT_TRUE(ended.tryAcquire(1, 120000)) << "the run did not end";
    EXPECT_EQ(kdmFiles(output).size(), s_beforeTheSignal);
    EXPECT_EQ(reports.load(), s_beforeTheSignal);
    ASSERT_TRUE(waitForLog("Aborted by user."));
    EXPECT_EQ(reachedTheWindow, 1) << "the window is told as well";
}

TEST_F(KDMVozururarGuiTest, CalendarButtonsSetTheFieldsAndTheRunRefusesAPeriodThatIsNotPositive) {
    writeSettings();
    openWindow(false);
    const std::string digest = TestSupport::DigestBuilder(1, 1).write(m_work->file("a.dcpdig"));
    fillForm(digest, QString::fromStdString(m_work->path()));
    const QDateTime start = m_window->ui.dateTimeEditStart->dateTime();
    const auto button = [](QWidget* dialog, const QString& text) -> QPushButton* {
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    };
    // Picks a day and a time in the dialog as a person does and confirms it; a refused choice, whose
    // reason is kept, is cancelled.
    QString refusal;
    const auto choose = [&](QToolButton* opener, QDate day, QTime time) {
        bool okEnabled = false;
        refusal.clear();
        ModalAnswer answer([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<Hux::Tools::ZORDateTimeDialog*>(modal)) {
                dialog->findChild<QCalendarWidget*>()->setSelectedDate(day);
                dialog->findChild<QTimeEdit*>()->setTime(time);
                QPushButton* ok = button(dialog, QStringLiteral("OK"));
                okEnabled = ok->isEnabled();
                const auto* reason = dialog->findChild<QLabel*>(QStringLiteral("refusalLabel"));
                if (reason->isVisible())
                    refusal = reason->text();
                QTest::mouseClick(okEnabled ? ok : button(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
            }
        });
        QTest::mouseClick(opener, Qt::LeftButton);
        return okEnabled;
    };

    EXPECT_TRUE(choose(m_window->ui.selectEndTimeButton, start.date().addDays(10), QTime(18, 30)));
    EXPECT_EQ(m_window->ui.dateTimeEditEnd->dateTime(), QDateTime(start.date().addDays(10), QTime(18, 30)));
    EXPECT_TRUE(m_window->ui.labelDateDiff->text().startsWith("10 Days") ||
                m_window->ui.labelDateDiff->text().startsWith("9 Days"));

    // A day before the start is chosen like any other; the run refuses the period.
    EXPECT_TRUE(choose(m_window->ui.selectEndTimeButton, start.date().addDays(-1), QTime(0, 0)));
    EXPECT_EQ(m_window->ui.dateTimeEditEnd->dateTime(), QDateTime(start.date().addDays(-1), QTime(0, 0)));
    EXPECT_EQ(m_window->ui.labelDateDiff->text(), "0 Days 00:00:00");
    const QStringList texts =
        boxesOf([&] { QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton); });
    EXPECT_EQ(texts, QStringList({"Invalid validity period."}));
    EXPECT_EQ(m_window->ui.toolButtonGenerate->text(), "Generate KDMs!");

    // The last moment a KDM can hold is taken as it is; a moment past it is refused in the dialog with
    // the command line's words, and the field keeps its value.
    const QDateTime last = QDateTime::fromSecsSinceEpoch(0xFFFFFFFFLL);
    EXPECT_TRUE(choose(m_window->ui.selectEndTimeButton, last.date(), last.time()));
    EXPECT_EQ(m_window->ui.dateTimeEditEnd->dateTime(), last);
    m_window->ui.dateTimeEditEnd->setDateTime(start.addDays(3));
    const struct {
        QDateTime chosen;
        QString text;
    } refused[] = {
        {last.addSecs(1), last.addSecs(1).toString("yyyy-MM-ddTHH:mm:ss")},
        {QDateTime(QDate(2200, 1, 1), QTime(0, 0)), "2200-01-01T00:00:00"},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(choose(m_window->ui.selectEndTimeButton, r.chosen.date(), r.chosen.time()));
        EXPECT_EQ(refusal, "Time \"" + r.text +
                               "\" lies outside the period a KDM can hold (1970-01-01 to 2106-02-07, UTC).");
        EXPECT_EQ(m_window->ui.dateTimeEditEnd->dateTime(), start.addDays(3));
        EXPECT_EQ(m_window->ui.labelDateDiff->text(), "3 Days 00:00:00");
    }

    // A cancelled dialog changes nothing.
    {
        ModalAnswer answer([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<Hux::Tools::ZORDateTimeDialog*>(modal))
                button(dialog, QStringLiteral("Cancel"))->click();
        });
        QTest::mouseClick(m_window->ui.selectStartTimeButton, Qt::LeftButton);
    }
    EXPECT_EQ(m_window->ui.dateTimeEditStart->dateTime(), start);
}

TEST_F(KDMVozururarGuiTest, ChoosersRememberTheirFoldersAndACancelKeepsTheStoredOne) {
    openWindow(false);
    auto chooser = std::make_shared<ScriptedChooser>();
    Hux::ZORIFileChooser::setDefault(chooser);
    const std::string digest = TestSupport::DigestBuilder(1, 1).write(m_work->file("a.dcpdig"));
    const QString out = QString::fromStdString(m_work->path());
    chooser->answers = {QString::fromStdString(digest), "", out, ""};
    const QString stored = QSettings(settingsFilePath(), QSettings::IniFormat)
                               .value("KDMDefaults/DefaultOutputFolder")
                               .toString();
    QTest::mouseClick(m_window->ui.toolButtonDigestFilechooser, Qt::LeftButton);
    EXPECT_EQ(m_window->ui.lineEditDigest->text(), QString::fromStdString(digest));
    QTest::mouseClick(m_window->ui.toolButtonDigestFilechooser, Qt::LeftButton);
    EXPECT_EQ(m_window->ui.lineEditDigest->text(), QString::fromStdString(digest))
        << "a cancel keeps the file";
    QTest::mouseClick(m_window->ui.toolButtonOutFilechooser, Qt::LeftButton);
    EXPECT_EQ(m_window->ui.lineEditOutFolder->text(), out);
    QTest::mouseClick(m_window->ui.toolButtonOutFilechooser, Qt::LeftButton);
    EXPECT_EQ(m_window->ui.lineEditOutFolder->text(), out) << "a cancel puts the stored folder back";
    EXPECT_EQ(chooser->startFolders, QStringList({"", QString::fromStdString(digest), stored, out}));
    Hux::ZORIFileChooser::setDefault(nullptr);
}

// A folder chosen through its button that cannot be stored is told once, naming the file; the field
// takes the folder all the same, and the file stays as it was.
TEST_F(KDMVozururarGuiTest, AChosenFolderThatCannotBeStoredIsToldOnce) {
    writeSettings();
    openWindow(false);
    auto chooser = std::make_shared<ScriptedChooser>();
    Hux::ZORIFileChooser::setDefault(chooser);
    const QString out = QString::fromStdString(m_work->path());
    const std::string file = settingsFilePath().toStdString();
    const std::string stored = TestSupport::readFile(file);
    for (QToolButton* button :
         {m_window->ui.toolButtonOutFilechooser, m_window->ui.toolButtonCertFilechooser}) {
        chooser->answers = {out};
        const QStringList boxes = boxesOf([&] {
            const TestSupport::FileSizeLimit full(16);
            QTest::mouseClick(button, Qt::LeftButton);
            QTest::qWait(50);
        });
        EXPECT_EQ(boxes, QStringList{"File \"" + QFileInfo(settingsFilePath()).absoluteFilePath() +
                                     "\" was left unchanged: File too large."});
        EXPECT_EQ(TestSupport::readFile(file), stored);
    }
    EXPECT_EQ(m_window->ui.lineEditOutFolder->text(), out);
    EXPECT_EQ(m_window->ui.lineEditCert->text(), out);
    Hux::ZORIFileChooser::setDefault(nullptr);
}

// The choosers start where settings.ini says, as it spells it; opening the window, cancelling the
// choosers and closing it leave every line the user wrote as it was, and a second round the whole
// file.
TEST_F(KDMVozururarGuiTest, ChooserFoldersAreUsedAsWrittenAndNeverRewritten) {
    auto chooser = std::make_shared<ScriptedChooser>();
    Hux::ZORIFileChooser::setDefault(chooser);
    const std::string base = m_work->path() + "/";
    const auto digests = TestSupport::textSpellings(base + "in/", "/a.dcpdig");
    const auto certs = TestSupport::textSpellings(base + "certs/");
    const auto outs = TestSupport::textSpellings(base + "out/");
    const auto q = [](const std::string& text) { return QString::fromStdString(text); };
    const auto clickChoosers = [&] {
        chooser->startFolders.clear();
        QTest::mouseClick(m_window->ui.toolButtonDigestFilechooser, Qt::LeftButton);
        QTest::mouseClick(m_window->ui.toolButtonCertFilechooser, Qt::LeftButton);
        QTest::mouseClick(m_window->ui.toolButtonOutFilechooser, Qt::LeftButton);
    };
    // Without its position: the offscreen platform does not put a window back where it was.
    const auto closeAndRead = [&] {
        m_window->close();
        closeWindow();
        std::string text = TestSupport::readFile(settingsFilePath().toStdString());
        if (const std::size_t at = text.find("\nMainGeometry=@Rect("); at != std::string::npos)
            text.erase(at + 1, text.find('\n', at + 1) - at);
        return text;
    };
    for (std::size_t i = 0; i < digests.size(); ++i) {
        SCOPED_TRACE(digests[i].name);
        QDir().mkpath(q(certs[i].meant));
        QDir().mkpath(q(outs[i].meant));
        const std::string user =
            "[KDMDefaults]\nDefaultDigestPath=" + digests[i].written +
            "\nDefaultOutputFolder=" + outs[i].written +
            "\n[KDMDefaultDevices]\nDefaultServerCertificatesInputFolder=" + certs[i].written + "\n";
        writeSettings(user);
        std::string kept;
        for (int round = 0; round < 2; ++round) {
            openWindow(false);
            EXPECT_EQ(m_window->ui.lineEditCert->text(), q(certs[i].meant));
            clickChoosers();
            EXPECT_EQ(chooser->startFolders,
                      QStringList({q(digests[i].meant), q(certs[i].meant), q(outs[i].meant)}));
            EXPECT_EQ(m_window->ui.lineEditOutFolder->text(), q(outs[i].meant));
            const std::string after = closeAndRead();
            if (round == 0) {
                for (const QString& line : q(user).split('\n', Qt::SkipEmptyParts))
                    EXPECT_NE(after.find(line.toStdString() + "\n"), std::string::npos) << line.toStdString();
                kept = after;
            } else {
                EXPECT_EQ(after, kept);
            }
        }
    }

    // A spelling that cannot be known is named on standard error; the chooser starts nowhere in
    // particular and the line stays.
    const std::string user = "[KDMDefaults]\nDefaultDigestPath=" + TestSupport::s_unknowableSpelling + "\n";
    writeSettings(user);
    openWindow(false);
    testing::internal::CaptureStderr();
    clickChoosers();
    EXPECT_NE(testing::internal::GetCapturedStderr().find(TestSupport::unknowableSpellingRefusal(
                  "KDMDefaults/DefaultDigestPath", settingsFilePath().toStdString())),
              std::string::npos);
    EXPECT_EQ(chooser->startFolders.value(0), QString());
    EXPECT_NE(closeAndRead().find(user), std::string::npos);
    Hux::ZORIFileChooser::setDefault(nullptr);
}

TEST_F(KDMVozururarGuiTest, HelpFeedbackAndHomepageOpenTheirAddresses) {
    openWindow(false);
    UrlRecorder recorder;
    for (const char* scheme : {"mailto", "https", "file"})
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    m_window->actionAbout->trigger();
    EXPECT_TRUE(m_window->aboutDialog->isVisible());
    m_window->aboutDialog->close();

    // The shortcuts answer anywhere in the active window.
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(m_window->ui.tabWidget, Qt::Key_F5);
    QTest::keyClick(m_window->ui.tabWidget, Qt::Key_F11);
    const QStringList texts = boxesOf([&] { QTest::keyClick(m_window->ui.tabWidget, Qt::Key_F1); });
    for (const char* scheme : {"mailto", "https", "file"})
        QDesktopServices::unsetUrlHandler(scheme);
    ASSERT_EQ(recorder.urls.size(), 2);
    EXPECT_EQ(recorder.urls[0].toString(), "mailto:" + ZAzuvUdi::s_strSupportEmail + "?subject=Feedback");
    EXPECT_EQ(recorder.urls[1].toString(), ZAzuvUdi::s_strHomepage);
    // No manual beside the test program: one box says where it was looked for and what makes it.
    const QString manual = QDir::cleanPath(QFileInfo(userManualPath()).absoluteFilePath());
    EXPECT_EQ(texts, QStringList({"Could not find help file: " + manual +
                                  ".\n\nThe program looks for its user manual there. Building the program "
                                  "makes it, and an install (cmake --install) copies it there."}));
    // A manual that no program opens here (the platform of the test has none): the box names it.
    const TestSupport::TempDir folder;
    const std::string there = folder.file("Manual.pdf");
    TestSupport::writeFile(there, "%PDF-1.4\n");
    EXPECT_EQ(boxesOf([&] { m_window->showManual(QString::fromStdString(there)); }),
              QStringList({QString::fromStdString("Could not open help file: " + there +
                                                  "\n\nNo program to open PDF files was found. Open the "
                                                  "manual with a PDF viewer of your choice.")}));
}

TEST_F(KDMVozururarGuiTest, NowChecksForUpdatesOnRequestAndStartupCheckCanBeSwitchedOff) {
    UpdateTest::LocalHttpServer feedServer;
    feedServer.reply.body = UpdateTest::feed(ZAzuvUdi::s_strApplicationVersion);
    writeSettings(
        ("[SoftwareUpdate]\ncheckOnStartup=false\nlocation=" + feedServer.url() + "\n").toStdString());
    openWindow(false);
    QTest::qWait(300);
    EXPECT_EQ(feedServer.requests, 0);

    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    QStringList texts;
    {
        ModalAnswer answer([&](QWidget* modal) {
            texts << boxText(modal);
            modal->close();
        });
        QTest::keyClick(m_window->ui.tabWidget, Qt::Key_F12);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !texts.isEmpty(); }, 10000));
    }
    EXPECT_EQ(feedServer.requests, 1);
    EXPECT_EQ(texts,
              QStringList({"Current version " + ZAzuvUdi::s_strApplicationVersion + " is up to date."}));
    EXPECT_EQ(m_window->actionCheckUpdatesNow->shortcut(), QKeySequence(Qt::Key_F12));
}

TEST_F(KDMVozururarGuiTest, NewerVersionAtStartupShowsTheUpdateDialogWithTheHomepageButton) {
    UpdateTest::LocalHttpServer feedServer;
    feedServer.reply.body = UpdateTest::feed("1.5.0");
    writeSettings(("[SoftwareUpdate]\nlocation=" + feedServer.url() + "\n").toStdString());
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    QStringList titles;
    {
        ModalAnswer answer([&](QWidget* modal) {
            titles << modal->windowTitle();
            if (auto* dialog = qobject_cast<Hux::Tools::ZORUpdateDialog*>(modal))
                QTest::mouseClick(dialog->homepageButton(), Qt::LeftButton);
            modal->close();
        });
        openWindow(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !titles.isEmpty(); }, 10000));
        QTest::qWait(300);
    }
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(feedServer.requests, 1);
    EXPECT_EQ(titles, QStringList({"Version Information"}));
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0].toString(), ZAzuvUdi::s_strHomepage);
    closeWindow();
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(settings.value("SoftwareUpdate/lastNewVersion").toString(), "1.5.0");
    EXPECT_EQ(settings.value("SoftwareUpdate/showNewVersionDialog").toString(), "true");
}

// Answers password questions from a script; records whether the window was showing when asked.
class ScriptedPrompt : public ZAzuvUdi::DCSIPasswordPrompt {
public:
    std::string password = "own set pass phrase";
    bool cancel = false;
    int asked = 0;
    std::function<void()> onAsk;

    bool queryPassword(QWidget*, const std::string&, const ZAzuvUdi::DCSIPasswordVerifier* verifier,
                       std::string& typed, bool& save) override {
        return answer(verifier, typed, save);
    }
    bool createPassword(QWidget*, const std::string&, std::string& typed, bool& save) override {
        return answer(nullptr, typed, save);
    }

private:
    bool answer(const ZAzuvUdi::DCSIPasswordVerifier* verifier, std::string& typed, bool& save) {
        ++asked;
        if (onAsk)
            onAsk();
        if (cancel || (verifier && !verifier->verify(password)))
            return false;
        typed = password;
        save = false;
        return true;
    }
};

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// The tool's own certificate set and the signer setup, with passwords and folders answered by scripts.
class KDMVozururarGuiOwnSetTest : public KDMVozururarGuiTest {
protected:
    void SetUp() override {
        KDMVozururarGuiTest::SetUp();
        ZAzuvUdi::DCSIPasswordPrompt::setDefault(m_prompt);
        Hux::ZORIFileChooser::setDefault(m_chooser);
    }
    void TearDown() override {
        closeWindow();
        ZAzuvUdi::DCSIPasswordPrompt::setDefault(nullptr);
        Hux::ZORIFileChooser::setDefault(nullptr);
    }

    ZAzuvUdi::DCSSecurityManager* manager() const { return m_engine->getSecurityManager(); }

    // The keys of the digest builder's first composition, as a distribution KDM carries them.
    static std::vector<KdmChecks::ExpectedKey> distributionKeys() {
        std::vector<KdmChecks::ExpectedKey> keys;
        for (int k = 0; k < 2; ++k)
            keys.push_back({TestSupport::DigestBuilder::keyUuid(0, k), k == 0 ? "MDIK" : "MDAK",
                            TestSupport::DigestBuilder::keyHex(0, k)});
        return keys;
    }

    // The form filled for a run from a distribution KDM for the own set, written by the example signer,
    // into an empty output folder, which it returns.
    QString fillFormWithADistributionKdm() {
        const ZAzuvUdi::DCSCertificate* own = manager()->getCertificateLeaf();
        if (!own) {
            ADD_FAILURE() << "no own set";
            return {};
        }
        const TestSupport::DistributionKdm distribution{.signerFolder = signerDir(),
                                                        .passPhrase = s_passPhrase,
                                                        .cplId = TestSupport::DigestBuilder::cplUuid(0),
                                                        .keys = distributionKeys()};
        const std::string dkdm = distribution.write(m_work->file("distribution.kdm.xml"), *own);
        const QString output = QString::fromStdString(m_work->file("KDMs"));
        QDir().mkpath(output);
        fillForm(dkdm, output);
        m_window->ui.dateTimeEditStart->setDateTime(QDateTime::currentDateTime().addSecs(3600));
        m_window->ui.dateTimeEditEnd->setDateTime(QDateTime::currentDateTime().addDays(5));
        return output;
    }

    std::shared_ptr<ScriptedPrompt> m_prompt = std::make_shared<ScriptedPrompt>();
    std::shared_ptr<ScriptedChooser> m_chooser = std::make_shared<ScriptedChooser>();
};

TEST_F(KDMVozururarGuiOwnSetTest, FirstStartCreatesTheOwnSetBeforeTheWindowShows) {
    bool visibleWhenAsked = true;
    m_prompt->onAsk = [&] { visibleWhenAsked = m_window && m_window->isVisible(); };
    openWindow(false);
    EXPECT_EQ(m_prompt->asked, 1);
    EXPECT_FALSE(visibleWhenAsked);
    // The window shows the defaults of a fresh settings file, which the start writes once it is through.
    EXPECT_EQ(m_window->ui.lineEditCert->text(), exampleServerCertificatesDir());
    ASSERT_TRUE(manager()->getCertificateSetExists());
    const std::string id = manager()->getServerId();
    const QString leaf = QString::fromStdString(manager()->getKeyPairFileSet()->getLeafCertificatePath());
    EXPECT_TRUE(leaf.startsWith(certificatesDir())) << leaf.toStdString();

    // The next start loads that set and asks nothing.
    closeWindow();
    openWindow(false);
    EXPECT_EQ(m_prompt->asked, 1);
    EXPECT_EQ(manager()->getServerId(), id);
}

// Another start is making the own set and holds its lock; this start finds a part of the set, the key
// without its chain (as a maker that writes the key first leaves it) or the leaf and chain without the key
// (as this program's maker leaves it). It waits for the lock, and the maker finishes the set meanwhile:
// the start then takes that one set, asks for no password and makes no set of its own.
TEST_F(KDMVozururarGuiOwnSetTest, AStartThatFindsAPartOfTheSetWaitsForItsMakerAndTakesTheSet) {
    namespace F = KeyPairSetFixture;
    const struct {
        const char* name;
        std::vector<std::string> there;
        std::vector<std::string> toCome;
    } cases[] = {
        {"key and leaf there, chain to come", {".privkey.pem", ".cert.sha256.crt"}, {".chain.sha256.pem"}},
        {"leaf and chain there, key to come", {".cert.sha256.crt", ".chain.sha256.pem"}, {".privkey.pem"}},
    };
    const std::string folder = certificatesDir().toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        closeWindow();
        QDir(certificatesDir()).removeRecursively();
        QDir().mkpath(certificatesDir());
        const auto put = [&](const std::vector<std::string>& suffixes) {
            for (const std::string& suffix : suffixes)
                ASSERT_TRUE(QFile::copy(QString::fromStdString(F::path(F::made().dir.path(), suffix)),
                                        QString::fromStdString(F::path(folder, suffix))));
        };
        put(c.there);
        QLockFile maker(certificatesLockPath());
        ASSERT_TRUE(maker.tryLock(0));
        int waits = 0;
        ZAzuvUdi::DCSCertificateSetLock::setWaitHook([&] {
            ++waits;
            put(c.toCome);
            maker.unlock();
        });
        const auto noHook = qScopeGuard([] { ZAzuvUdi::DCSCertificateSetLock::setWaitHook({}); });
        m_prompt->asked = 0;
        openWindow(false);
        EXPECT_EQ(waits, 1);
        EXPECT_EQ(m_prompt->asked, 0);
        ASSERT_TRUE(manager()->getCertificateSetExists());
        EXPECT_EQ(manager()->getServerId(), F::made().id);
        EXPECT_EQ(filesIn(certificatesDir()).size(), 3) << filesIn(certificatesDir()).join(' ').toStdString();
    }
}

// The box of a wait for a lock while it shows, or null.
QDialog* waitBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QDialog*>(widget);
            box && box->isVisible() && box->windowTitle() == Hux::KDMVozururar::KDMVozururarLockWait::title())
            return box;
    return nullptr;
}

QString textOf(const QDialog* box) {
    return box->findChild<QLabel*>()->text();
}

// Watches a wait at the window while it goes on: counts the event loop's turns, takes down any message
// box and keeps its text, and hands the wait's box to `answer` once, as it first shows, keeping its text.
class LockBoxWatch {
public:
    explicit LockBoxWatch(std::function<void(QDialog*)> answer) : m_answer(std::move(answer)) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            ++ticks;
            if (auto* other = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                other && other->isVisible()) {
                boxes << other->text();
                other->close();
            }
            QDialog* box = waitBox();
            if (!box || !shown.isEmpty())
                return;
            shown = textOf(box);
            m_answer(box);
        });
        m_timer.start();
    }
    void stop() { m_timer.stop(); }

    int ticks = 0;
    QString shown;
    QStringList boxes;

private:
    std::function<void(QDialog*)> m_answer;
    QTimer m_timer;
};

// A wait for the set's lock shows after about a second what it waits for, with Cancel, while the event
// loop goes on; the box names the holder that the lock file names: another start of this program, or
// another program. Return ends nothing; Escape cancels. Cancel ends a start without touching the set,
// also one that found a part of it, and keeps the working set of an import; a holder that lets go lets
// the wait go on by itself.
TEST_F(KDMVozururarGuiOwnSetTest, AWaitForTheSetsLockSaysWhatItWaitsForAndCanBeCancelled) {
    namespace F = KeyPairSetFixture;
    Hux::KDMVozururar::KDMVozururarLockWait::installForCertificateSet();
    const auto noWaiter = qScopeGuard([] { ZAzuvUdi::DCSCertificateSetLock::setWaiter({}); });
    const std::string folder = certificatesDir().toStdString();
    const auto put = [&](std::initializer_list<const char*> suffixes) {
        for (const char* suffix : suffixes)
            ASSERT_TRUE(QFile::copy(QString::fromStdString(F::path(F::made().dir.path(), suffix)),
                                    QString::fromStdString(F::path(folder, suffix))));
    };
    const QString anotherStart = QStringLiteral("Another start or window of Kelvora KDM Vozururar+ is making "
                                                "or changing the tool's own certificate set");
    enum class Holder { ThisProgram, AnotherProgram };
    enum class Answer { Cancel, HolderLetsGo };
    const struct {
        const char* name;
        bool import;
        bool partOfASet; // the key and leaf without the chain, as another start's maker leaves them
        Holder holder;
        Answer answer;
    } cases[] = {
        {"a start, cancelled", false, false, Holder::ThisProgram, Answer::Cancel},
        {"a start beside a part of the set, cancelled", false, true, Holder::ThisProgram, Answer::Cancel},
        {"a start, the holder lets go", false, false, Holder::ThisProgram, Answer::HolderLetsGo},
        {"a start, another program holds the lock", false, false, Holder::AnotherProgram, Answer::Cancel},
        {"an import, cancelled", true, false, Holder::ThisProgram, Answer::Cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        closeWindow();
        QDir(certificatesDir()).removeRecursively();
        QDir().mkpath(certificatesDir());
        m_prompt->asked = 0;
        if (c.import)
            openWindow(false);
        if (c.partOfASet)
            put({".privkey.pem", ".cert.sha256.crt"});
        const QStringList before = filesIn(certificatesDir());
        const std::string id = c.import ? manager()->getServerId() : std::string();

        // This process's own lock names this very program; another program's is a sleeping process's.
        QLockFile holder(certificatesLockPath());
        QProcess sleeper;
        const auto endSleeper = qScopeGuard([&] {
            sleeper.kill();
            sleeper.waitForFinished(5000);
        });
        QString holderSays = anotherStart;
        if (c.holder == Holder::ThisProgram) {
            ASSERT_TRUE(holder.tryLock(0));
        } else {
            sleeper.start("sleep", {"60"});
            ASSERT_TRUE(sleeper.waitForStarted(10000));
            TestSupport::writeFile(certificatesLockPath().toStdString(),
                                   std::to_string(sleeper.processId()) + "\nsleep\n" +
                                       QSysInfo::machineHostName().toStdString() + "\n" +
                                       QSysInfo::machineUniqueId().toStdString() + "\n");
            holderSays =
                QStringLiteral("Process %1 (\"sleep\") of this computer holds the lock of the tool's own "
                               "certificate set. The wait ends as soon as it lets go of it.")
                    .arg(sleeper.processId());
        }
        // The wait's box is answered as the case says; any other box is taken down and kept.
        bool returnEndedIt = false;
        LockBoxWatch watch([&](QDialog* box) {
            if (c.answer == Answer::Cancel) {
                QTest::keyClick(box, Qt::Key_Return);
                returnEndedIt = !box->isVisible();
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                put({".cert.sha256.crt", ".chain.sha256.pem", ".privkey.pem"});
                holder.unlock();
            }
        });
        if (c.import) {
            m_window->importServerCertificates(F::made().dir.path());
        } else if (c.answer == Answer::Cancel) {
            EXPECT_EQ(TestSupport::messageOf([&] { openWindow(false); }),
                      ZAzuvUdi::DCSSecurityManager::s_strWaitCanceled);
        } else {
            openWindow(false);
        }
        watch.stop();
        EXPECT_TRUE(watch.shown.startsWith(holderSays)) << watch.shown.toStdString();
        EXPECT_TRUE(watch.shown.endsWith("Lock file: \"" + certificatesLockPath() + "\""))
            << watch.shown.toStdString();
        EXPECT_FALSE(returnEndedIt) << "Return cancelled the wait";
        // The event loop ran on while the start or the import waited.
        EXPECT_GE(watch.ticks, 10);
        EXPECT_EQ(waitBox(), nullptr);
        EXPECT_EQ(m_prompt->asked, c.import ? 1 : 0);
        if (c.answer == Answer::Cancel) {
            EXPECT_TRUE(watch.boxes.isEmpty()) << watch.boxes.join('|').toStdString();
            EXPECT_EQ(filesIn(certificatesDir()), before);
            if (c.import) {
                EXPECT_EQ(manager()->getServerId(), id);
            }
        } else {
            ASSERT_TRUE(manager()->getCertificateSetExists());
            EXPECT_EQ(manager()->getServerId(), F::made().id);
        }
        holder.unlock();
        QFile::remove(certificatesLockPath());
    }
}

// A stop signal reaches an open window while an import waits for the set's lock: the wait ends as Cancel
// ends it, its box gone with it, and the working set stays. The close's own writes then find the
// settings' lock held by another program and wait for nothing, so no box comes back.
TEST_F(KDMVozururarGuiOwnSetTest, AStopSignalEndsTheWaitsOfAnOpenWindow) {
    namespace F = KeyPairSetFixture;
    Hux::KDMVozururar::KDMVozururarLockWait::installForCertificateSet();
    Hux::KDMVozururar::KDMVozururarLockWait::installForSettings();
    const auto noWaiter = qScopeGuard([] {
        ZAzuvUdi::DCSCertificateSetLock::setWaiter({});
        Hux::Tools::ZORSettingsFile::setWaiter({});
    });
    openWindow(false);
    const std::string id = manager()->getServerId();
    QLockFile setHolder(certificatesLockPath());
    ASSERT_TRUE(setHolder.tryLock(0));
    bool boxGone = false;
    LockBoxWatch watch([&](QDialog* box) {
        m_window->closeOnSignal();
        boxGone = !box->isVisible();
    });
    m_window->importServerCertificates(F::made().dir.path());
    watch.stop();
    EXPECT_FALSE(watch.shown.isEmpty()) << "the import did not wait";
    EXPECT_TRUE(boxGone) << "the box outlasted the window's close";
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(waitBox(), nullptr);
    EXPECT_EQ(manager()->getServerId(), id);

    // The program's event loop ends here, which lets later loops run again.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    QLockFile settingsHolder(settingsFilePath() + ".lock");
    ASSERT_TRUE(settingsHolder.tryLock(0));
    LockBoxWatch atClose([](QDialog*) {});
    closeWindow();
    atClose.stop();
    EXPECT_TRUE(atClose.shown.isEmpty()) << atClose.shown.toStdString();
}

// A wait at the window disables the window that asked: an import's wait for the set's lock, which a live
// process holds, begun once the folder dialog has closed and no window of the program is active, and a
// wait for the settings' lock. While its box shows, the person comes back to the main window: neither a
// click on Generate nor the export's key begins anything, and neither does an entry triggered from
// elsewhere: no run, export, import or request begins until the wait has ended.
TEST_F(KDMVozururarGuiOwnSetTest, NothingBeginsWhileAWaitOfTheWindowIsOpen) {
    namespace F = KeyPairSetFixture;
    KDMVozururarLockWait::installForCertificateSet();
    KDMVozururarLockWait::installForSettings();
    const auto noWaiter = qScopeGuard([] {
        ZAzuvUdi::DCSCertificateSetLock::setWaiter({});
        Hux::Tools::ZORSettingsFile::setWaiter({});
    });
    const QString output = openFilledForm(1);
    const std::string id = manager()->getServerId();
    const struct {
        const char* name;
        QString lock;
        std::function<void()> begin;
    } waits[] = {
        {"the import waits for the set", certificatesLockPath(),
         [&] {
             m_chooser->answers = {QString::fromStdString(F::made().dir.path())};
             m_window->actionImportServerCertificateSet->trigger();
         }},
        {"an option waits for the settings", settingsFilePath() + ".lock",
         [&] { m_window->actionModeForceSmpte->trigger(); }},
    };
    for (const auto& w : waits) {
        SCOPED_TRACE(w.name);
        QProcess holder;
        const auto endHolder = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished(5000);
            QFile::remove(w.lock);
        });
        holder.start("sleep", {"60"});
        ASSERT_TRUE(holder.waitForStarted(10000));
        TestSupport::writeFile(w.lock.toStdString(), std::to_string(holder.processId()) + "\nsleep\n" +
                                                         QSysInfo::machineHostName().toStdString() + "\n" +
                                                         QSysInfo::machineUniqueId().toStdString() + "\n");
        bool disabled = false;
        qsizetype askedBefore = 0;
        qsizetype askedAfter = 0;
        std::string generate;
        QStringList modals;
        LockBoxWatch watch([&](QDialog* box) {
            disabled = !m_window->ui.tabWidget->isEnabled() && !m_window->ui.menuBar->isEnabled() &&
                       !m_window->ui.toolButtonGenerate->isEnabled();
            askedBefore = m_chooser->startFolders.size();
            QApplication::setActiveWindow(m_window.get());
            {
                ModalAnswer answer([&](QWidget* modal) {
                    modals << QString::fromLatin1(modal->metaObject()->className());
                    modal->close();
                });
                // A run that began would lock the other entries; it is tried last.
                QTest::keyClick(m_window.get(), Qt::Key_F7);
                for (QAction* action :
                     {m_window->actionExportServerCertificate, m_window->actionImportServerCertificateSet,
                      m_window->actionRequestServerCertificateSet})
                    action->trigger();
                QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
                generate = m_window->ui.toolButtonGenerate->text().toStdString();
                QTest::qWait(100);
            }
            askedAfter = m_chooser->startFolders.size();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QApplication::setActiveWindow(nullptr);
        w.begin();
        watch.stop();
        ASSERT_FALSE(watch.shown.isEmpty()) << "nothing waited";
        EXPECT_TRUE(disabled) << "the window's form stayed enabled under the box";
        EXPECT_EQ(generate, "Generate KDMs!") << "a run began";
        EXPECT_EQ(askedAfter, askedBefore) << "an export or import began";
        EXPECT_TRUE(modals.isEmpty()) << modals.join(", ").toStdString();
        EXPECT_TRUE(m_window->ui.tabWidget->isEnabled() && m_window->ui.menuBar->isEnabled() &&
                    m_window->ui.toolButtonGenerate->isEnabled());
        EXPECT_EQ(waitBox(), nullptr);
        QTest::qWait(200);
        EXPECT_TRUE(kdmFiles(output).isEmpty());
        EXPECT_EQ(manager()->getServerId(), id);
    }
}

// Holds `lock` as another program does while it lives: a sleeping process named in a lock file.
void holdLockBy(QProcess& sleeper, const QString& lock) {
    sleeper.start("sleep", {"120"});
    ASSERT_TRUE(sleeper.waitForStarted(10000));
    TestSupport::writeFile(lock.toStdString(), std::to_string(sleeper.processId()) + "\nsleep\n" +
                                                   QSysInfo::machineHostName().toStdString() + "\n" +
                                                   QSysInfo::machineUniqueId().toStdString() + "\n");
}

void endHolder(QProcess& sleeper) {
    sleeper.kill();
    sleeper.waitForFinished(5000);
}

// Holds the settings' lock as another program does, from its making until end() or its end.
class SettingsLockHolder {
public:
    SettingsLockHolder() { holdLockBy(m_sleeper, settingsFilePath() + ".lock"); }
    ~SettingsLockHolder() {
        end();
        QFile::remove(settingsFilePath() + ".lock");
    }
    SettingsLockHolder(const SettingsLockHolder&) = delete;
    SettingsLockHolder& operator=(const SettingsLockHolder&) = delete;
    void end() { endHolder(m_sleeper); }

private:
    QProcess m_sleeper;
};

// The window's waits for the settings' lock, until the guard goes: then the default waiter, the default
// bound and a fresh count of the time waited are back.
[[nodiscard]] auto settingsWaitsAtTheWindow() {
    KDMVozururarLockWait::installForSettings();
    return qScopeGuard([] {
        Hux::Tools::ZORSettingsFile::setWaiter({});
        Hux::Tools::ZORSettingsFile::setLockWait(Hux::Tools::ZORSettingsFile::s_lockWait);
        Hux::Tools::ZORSettingsFile::forgetLockWaits();
    });
}

// A 9,000-KDM run behind a live holder of the settings' lock: an option chosen mid-run waits in its box,
// which locks the rest of the window. Stop! stays usable and ends the run before its next KDM while the
// box stays open with its own Cancel; closing the window ends the run the same way and takes the box
// with it, and nothing shows after it.
TEST_F(KDMVozururarGuiTest, StopAndCloseEndARunBeforeItsNextKdmUnderAnOpenWait) {
    using Hux::Tools::ZORSettingsFile;
    const auto restore = settingsWaitsAtTheWindow();
    // Long enough that the box stays while the stopped run reports, also on a busy machine.
    ZORSettingsFile::setLockWait(std::chrono::minutes(2));
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "the window is closed" : "Stop! is clicked");
        ZORSettingsFile::forgetLockWaits();
        m_work = std::make_unique<TestSupport::TempDir>();
        const QString output = openFilledForm(3000);
        SettingsLockHolder holder;
        const auto reports = countKdms();
        QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return *reports >= 3; }, 120000));

        int atStop = -1;
        bool stopUsable = false;
        bool restLocked = false;
        bool boxGone = false;
        bool reportedUnderTheBox = false;
        LockBoxWatch watch([&](QDialog* box) {
            stopUsable = m_window->ui.toolButtonGenerate->isEnabled() &&
                         m_window->ui.toolButtonGenerate->text() == "Stop!";
            restLocked = !m_window->ui.menuBar->isEnabled() && !m_window->ui.tabWidget->isEnabled() &&
                         !m_window->actionExportServerCertificate->isEnabled();
            if (close) {
                m_window->close();
                atStop = *reports;
                boxGone = !box->isVisible();
                return;
            }
            QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
            atStop = *reports;
            reportedUnderTheBox =
                QTest::qWaitFor([&] { return log().contains("KDM(s) successfully generated."); }, 60000) &&
                box->isVisible();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        // Ctrl+S in the middle of the run.
        m_window->actionModeForceSmpte->trigger();
        watch.stop();
        ASSERT_GE(atStop, 0) << "the option did not wait";
        EXPECT_TRUE(stopUsable) << "the wait took Stop! away";
        EXPECT_TRUE(restLocked);
        if (close) {
            EXPECT_TRUE(boxGone) << "the box outlasted the window";
            EXPECT_TRUE(watch.boxes.isEmpty()) << watch.boxes.join('|').toStdString();
            LockBoxWatch atClose([](QDialog*) {});
            closeWindow();
            atClose.stop();
            EXPECT_TRUE(atClose.shown.isEmpty()) << "the close's writes waited in a box";
        } else {
            EXPECT_TRUE(reportedUnderTheBox) << log().right(300).toStdString();
            EXPECT_TRUE(log().contains("Aborted by user.\n")) << log().right(300).toStdString();
            EXPECT_EQ(m_window->ui.toolButtonGenerate->text(), "Generate KDMs!");
            EXPECT_TRUE(m_window->ui.toolButtonGenerate->isEnabled());
            EXPECT_TRUE(m_window->ui.menuBar->isEnabled());
            // Gone before the close, whose writes would otherwise wait for it.
            holder.end();
            closeWindow();
        }
        EXPECT_EQ(waitBox(), nullptr);
        EXPECT_LE(reports->load(), atStop + 1) << "a KDM began after the stop";
        EXPECT_EQ(kdmFiles(output).size(), reports->load());
    }
}

// Clicks the widget as a person's mouse does, through the window system: a modal window blocks it.
void clickAsAPerson(QWidget* widget) {
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      widget->mapTo(window, widget->rect().center()));
}

// The update check answers while an option waits for the settings' lock, which a live process holds.
// Its boxes are modal: one opened inside the wait would hold the wait, its Cancel and Stop! until
// someone closed it. The answer shows once the wait has ended instead; meanwhile the wait ends within
// its limit, at Cancel, at the window's close or at a stop signal, and Stop! ends a run before its next
// KDM. After the close or the signal the answer does not show at all.
TEST_F(KDMVozururarGuiTest, AnUpdateAnswerThatComesDuringAWaitShowsOnceTheWaitHasEnded) {
    using Hux::Tools::ZORSettingsFile;
    const auto restore = settingsWaitsAtTheWindow();
    enum class Then { Nothing, Cancel, Stop, Close, StopSignal };
    const struct {
        const char* name;
        Then then;
        std::chrono::milliseconds limit;
        // The start-up check's answer, a newer version, in place of F12's "up to date".
        bool atStart = false;
    } cases[] = {
        {"the wait runs to its limit", Then::Nothing, std::chrono::seconds(5)},
        {"the start-up check, the wait runs to its limit", Then::Nothing, std::chrono::seconds(8), true},
        {"Cancel", Then::Cancel, std::chrono::seconds(30)},
        // Long enough that the box stays while the stopped run reports, also on a busy machine.
        {"Stop! during a run", Then::Stop, std::chrono::minutes(2)},
        {"the window is closed", Then::Close, std::chrono::seconds(30)},
        // Last: after a stop signal every later wait of the process ends at once.
        {"a stop signal", Then::StopSignal, std::chrono::seconds(30)},
    };
    // A person answers a box that stood this long inside a wait, so that the test ends where one does.
    constexpr qint64 patienceMs = 10000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZORSettingsFile::forgetLockWaits();
        ZORSettingsFile::setLockWait(c.limit);
        m_work = std::make_unique<TestSupport::TempDir>();
        UpdateTest::LocalHttpServer feedServer;
        feedServer.reply.body = UpdateTest::feed(c.atStart ? "1.5.0" : ZAzuvUdi::s_strApplicationVersion);
        const QString answer =
            c.atStart ? QStringLiteral("Version Information")
                      : "Current version " + ZAzuvUdi::s_strApplicationVersion + " is up to date.";
        // After the wait has begun; the start-up check asks before the window shows, and a run must
        // still be going, however fast the machine.
        feedServer.reply.delayMs = c.atStart ? 3000 : c.then == Then::Stop ? 700 : 1500;
        const QString output = openFilledForm(
            3000, std::string("[SoftwareUpdate]\ncheckOnStartup=") + (c.atStart ? "true" : "false") +
                      "\nlocation=" + feedServer.url().toStdString() + "\n");
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        SettingsLockHolder holder;
        const auto reports = countKdms();
        if (c.then == Then::Stop) {
            QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return *reports >= 3; }, 120000));
        }
        // After the window's own slot: on a box opened inside the wait, only once that box has closed.
        bool answered = false;
        QObject::connect(m_window->updateChecker, &Hux::Tools::ZORUpdateChecker::done, m_window.get(),
                         [&] { answered = true; });
        if (!c.atStart)
            QTest::keyClick(m_window.get(), Qt::Key_F12);
        ASSERT_TRUE(QTest::qWaitFor([&] { return feedServer.requests == 1; }, 30000));

        // The person: answers the boxes other than the wait's, and once the answer has come during the
        // wait, does what the case says.
        QElapsedTimer clock;
        QStringList inside;
        QStringList after;
        qint64 actedAt = -1;
        qint64 endedAt = -1;
        int atStop = -1;
        bool stopSeen = false;
        bool reportedUnderTheBox = false;
        QTimer person;
        person.setInterval(20);
        QObject::connect(&person, &QTimer::timeout, [&] {
            const bool open = KDMVozururarLockWait::waiting();
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(widget);
                if (!dialog || !dialog->isVisible() || dialog->windowTitle() == KDMVozururarLockWait::title())
                    continue;
                if (!dialog->property("seenAt").isValid()) {
                    dialog->setProperty("seenAt", clock.elapsed());
                    dialog->setProperty("inside", open);
                    const QString text = boxText(dialog);
                    (open ? inside : after) << (text.isEmpty() ? dialog->windowTitle() : text);
                }
                if (!dialog->property("inside").toBool() ||
                    clock.elapsed() - dialog->property("seenAt").toLongLong() > patienceMs)
                    dialog->close();
            }
            QDialog* box = waitBox();
            // Cancel is clicked on the box, which shows after about a second.
            if (actedAt < 0 && open && (answered || !inside.isEmpty()) && (box || c.then != Then::Cancel)) {
                actedAt = clock.elapsed();
                switch (c.then) {
                case Then::Nothing:
                    break;
                case Then::Cancel:
                    clickAsAPerson(box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel));
                    break;
                case Then::Stop:
                    clickAsAPerson(m_window->ui.toolButtonGenerate);
                    // What the stop may still let through is the KDM in progress.
                    atStop = *reports;
                    break;
                case Then::Close:
                    m_window->close();
                    break;
                case Then::StopSignal:
                    m_window->closeOnSignal();
                    break;
                }
            } else if (c.then == Then::Stop && actedAt >= 0 && !stopSeen && box) {
                // The stopped run reports while the wait goes on; then the box is cancelled.
                const bool reported = log().contains("KDM(s) successfully generated.");
                if (reported || clock.elapsed() - actedAt > 60000) {
                    stopSeen = true;
                    reportedUnderTheBox = reported;
                    QTest::keyClick(box, Qt::Key_Escape);
                }
            }
            if (actedAt >= 0 && endedAt < 0 && !open)
                endedAt = clock.elapsed();
        });
        clock.start();
        person.start();
        QTest::keyClick(m_window.get(), Qt::Key_S, Qt::ControlModifier);
        const bool closing = c.then == Then::Close || c.then == Then::StopSignal;
        if (closing)
            QTest::qWait(1000);
        else
            (void)QTest::qWaitFor([&] { return after.contains(answer); }, 10000);
        person.stop();

        ASSERT_GE(actedAt, 0) << "the answer did not come during the wait";
        EXPECT_TRUE(inside.isEmpty()) << "shown inside the wait: " << inside.join('|').toStdString();
        ASSERT_GE(endedAt, 0) << "the wait did not end";
        if (c.then == Then::Nothing) {
            EXPECT_LE(endedAt, c.limit.count() + 3000) << "the wait outlasted its limit";
        } else if (c.then != Then::Stop) {
            EXPECT_LE(endedAt - actedAt, 3000) << "the wait went on after it was ended";
        }
        if (closing) {
            EXPECT_FALSE(after.contains(answer)) << "the answer showed after the window had gone";
            EXPECT_FALSE(m_window->isVisible());
        } else {
            EXPECT_EQ(after.count(answer), 1) << after.join('|').toStdString();
        }
        if (c.then == Then::Stop) {
            EXPECT_TRUE(reportedUnderTheBox) << log().right(300).toStdString();
            EXPECT_TRUE(log().contains("Aborted by user.\n")) << log().right(300).toStdString();
            EXPECT_LE(reports->load(), atStop + 1) << "a KDM began after the stop";
            EXPECT_EQ(kdmFiles(output).size(), reports->load());
        }
        EXPECT_EQ(waitBox(), nullptr);
        if (c.then == Then::StopSignal) {
            // The program's event loop ends here, which lets later loops run again.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
        }
        // Gone before the close, whose writes would otherwise wait for it.
        holder.end();
        closeWindow();
    }
}

// An option chosen from the Options menu, by its key or in its submenu, while another program holds the
// settings' lock waits in the box; Cancel there, or the wait's end, leaves settings.ini as it was and
// takes the choice back: the menu's marks and the engine's options show what the file holds, and only
// the show-password option, which is never stored, stays as chosen. Once the holder has gone, the
// close writes nothing of the choices taken back.
TEST_F(KDMVozururarGuiTest, AnOptionThatWasNotStoredIsTakenBackFromTheMenu) {
    using Hux::Tools::ZORSettingsFile;
    const auto restore = settingsWaitsAtTheWindow();
    writeSettings("[KDMDefaults]\nForceSmpteMode=true\nDisableForensicMarkingAudioAboveChannel=10\n"
                  "[SoftwareUpdate]\ncheckOnStartup=false\n");
    openWindow();
    const auto marks = [this] {
        std::vector<QAction*> entries = {
            m_window->actionModeAutoDetect,     m_window->actionModeForceSmpte,
            m_window->actionModeForceInterop,   m_window->actionTrustAllDevices,
            m_window->actionShowSignerPassword, m_window->actionCheckUpdatesOnStartup};
        for (QAction* channel : m_window->audioForensicMarkingGroup->actions())
            entries.push_back(channel);
        QStringList checked;
        for (const QAction* entry : entries)
            if (entry->isChecked())
                checked << entry->text();
        return checked.join(", ").toStdString();
    };
    const auto engine = [this] {
        int channel = 0;
        const int flags = m_engine->getForensicMarkFlags(&channel);
        return std::to_string(m_engine->getConformityMode()) + " " +
               std::to_string(m_engine->isAssumeTrustTDL()) + " " + std::to_string(flags) + " " +
               std::to_string(channel);
    };
    const QStringList keys = {
        "KDMDefaults/ForceSmpteMode", "KDMDefaults/ForceInterOpMode", "KDMDefaults/DefaultTDLMode",
        "KDMDefaults/DisableForensicMarkingAudioAboveChannel", "SoftwareUpdate/checkOnStartup"};
    const auto stored = [&] {
        const QSettings file(settingsFilePath(), QSettings::IniFormat);
        QStringList values;
        for (const QString& key : keys)
            values << key + "=" + file.value(key).toString();
        return values.join(", ").toStdString();
    };
    // The key a person presses: in the window that has the keyboard, where its focus is.
    const auto press = [this](Qt::Key key) {
        QApplication::setActiveWindow(m_window.get());
        QWidget* focus = m_window->focusWidget();
        QTest::keyClick(focus ? focus : m_window.get(), key, Qt::ControlModifier);
    };
    const auto channel = [this](int limit) {
        for (QAction* entry : m_window->audioForensicMarkingGroup->actions())
            if (entry->data().toInt() == limit)
                return entry;
        return static_cast<QAction*>(nullptr);
    };
    // Not stored, so nothing waits for it: it stays on through the choices taken back.
    press(Qt::Key_P);
    ASSERT_TRUE(m_window->actionShowSignerPassword->isChecked());
    const std::string menu = marks();
    ASSERT_EQ(menu, "Force SMPTE Mode, Trust all Devices connected to Recipient, Show Signer Password in "
                    "Output Window, Disable above channel 10");
    const std::string options = engine();
    const std::string file = TestSupport::readFile(settingsFilePath().toStdString());
    const std::string values = stored();

    SettingsLockHolder holder;
    const struct {
        const char* name;
        std::function<void()> choose;
        // Cancel is clicked in the box; else the wait runs out.
        bool cancel = true;
    } cases[] = {
        {"Auto-Detect by its key", [&] { press(Qt::Key_A); }},
        {"Force InterOp Mode by its key", [&] { press(Qt::Key_I); }},
        {"Trust all Devices by its key", [&] { press(Qt::Key_T); }},
        {"an audio channel in its submenu", [&] { channel(12)->trigger(); }},
        {"audio Auto-Detect in its submenu", [&] { m_window->actionAudioFmAutoDetect->trigger(); }},
        {"checks for updates on startup", [&] { m_window->actionCheckUpdatesOnStartup->trigger(); }},
        {"Force InterOp Mode, the wait runs out", [&] { press(Qt::Key_I); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZORSettingsFile::forgetLockWaits();
        ZORSettingsFile::setLockWait(c.cancel ? std::chrono::milliseconds(std::chrono::minutes(2))
                                              : std::chrono::milliseconds(5000));
        bool cancelled = false;
        LockBoxWatch watch([&](QDialog* box) {
            if (!c.cancel)
                return;
            QTest::mouseClick(box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel),
                              Qt::LeftButton);
            cancelled = !box->isVisible();
        });
        c.choose();
        watch.stop();
        ASSERT_FALSE(watch.shown.isEmpty()) << "the choice did not wait";
        EXPECT_EQ(cancelled, c.cancel) << "Cancel did not end the wait";
        EXPECT_EQ(watch.boxes.size(), 1) << "the window did not say the settings were kept as they were";
        EXPECT_EQ(waitBox(), nullptr);
        EXPECT_EQ(marks(), menu);
        EXPECT_EQ(engine(), options);
        EXPECT_EQ(TestSupport::readFile(settingsFilePath().toStdString()), file);
    }
    EXPECT_TRUE(m_window->actionTrustAllDevices->isEnabled()) << "Force InterOp Mode still disables it";

    holder.end();
    closeWindow();
    EXPECT_EQ(stored(), values);
}

// One wait at a time for the whole program. The signature setup's OK waits for the settings' lock, which
// a live process holds: the main window's menus and their keys are locked as well as the setup, and a
// wait that comes meanwhile (here one for the own set's lock, which another live process holds) gives
// up at once, with no second box and without turning the event loop, so it cannot hold the first wait
// past its limit. The box counts down to "1 second".
TEST_F(KDMVozururarGuiOwnSetTest, OneWaitAtATimeAndItsBoxCountsDownTruly) {
    using Hux::Tools::ZORSettingsFile;
    KDMVozururarLockWait::installForCertificateSet();
    KDMVozururarLockWait::installForSettings();
    ZORSettingsFile::forgetLockWaits();
    ZORSettingsFile::setLockWait(std::chrono::seconds(4));
    const auto restore = qScopeGuard([] {
        ZAzuvUdi::DCSCertificateSetLock::setWaiter({});
        ZORSettingsFile::setWaiter({});
        ZORSettingsFile::setLockWait(ZORSettingsFile::s_lockWait);
        ZORSettingsFile::forgetLockWaits();
    });
    writeSettings();
    openWindow(false);
    QProcess settingsHolder;
    QProcess setHolder;
    const auto letGo = qScopeGuard([&] {
        endHolder(settingsHolder);
        endHolder(setHolder);
        QFile::remove(settingsFilePath() + ".lock");
        QFile::remove(certificatesLockPath());
    });
    holdLockBy(settingsHolder, settingsFilePath() + ".lock");
    holdLockBy(setHolder, certificatesLockPath());

    ZAzuvUdi::DCSSignatureSetupDialog* setup = m_window->signatureSetupDialog;
    m_window->actionSignatureSetup->trigger();
    ASSERT_TRUE(setup->isVisible());
    // A change, so that OK has something to write.
    setup->findChild<QCheckBox*>("savePassword")->toggle();

    // The box's texts as they change, and how often the event loop turned.
    QStringList texts;
    int turns = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        ++turns;
        if (const QDialog* box = waitBox(); box && (texts.isEmpty() || texts.last() != textOf(box)))
            texts << textOf(box);
    });
    sampler.start(20);
    // Only where a second wait opened a box of its own: taken down, so that the test ends.
    int secondBoxes = 0;
    QDialog* first = nullptr;
    QTimer takeDown;
    QObject::connect(&takeDown, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QDialog*>(widget);
                box && box != first && box->isVisible() &&
                box->windowTitle() == KDMVozururarLockWait::title()) {
                ++secondBoxes;
                box->reject();
            }
    });
    bool locked = false;
    bool interopChosen = true;
    int turnsDuringSecond = -1;
    bool secondCanceled = false;
    LockBoxWatch watch([&](QDialog* box) {
        first = box;
        takeDown.start(50);
        locked = !m_window->ui.menuBar->isEnabled() && !setup->isEnabled() &&
                 !m_window->actionImportServerCertificateSet->isEnabled() &&
                 !m_window->ui.toolButtonGenerate->isEnabled();
        QApplication::setActiveWindow(m_window.get());
        QTest::keyClick(m_window.get(), Qt::Key_I, Qt::ControlModifier);
        interopChosen = m_window->actionModeForceInterop->isChecked();
        const int before = turns;
        secondCanceled =
            ZAzuvUdi::DCSCertificateSetLock::take(certificatesLockPath().toStdString()).canceled();
        turnsDuringSecond = turns - before;
    });
    QTest::mouseClick(setup->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
    watch.stop();
    sampler.stop();
    takeDown.stop();
    ASSERT_FALSE(watch.shown.isEmpty()) << "OK did not wait";
    EXPECT_TRUE(locked) << "the rest of the program stayed usable under the wait";
    EXPECT_FALSE(interopChosen) << "Ctrl+I reached the main window";
    EXPECT_TRUE(secondCanceled);
    EXPECT_EQ(turnsDuringSecond, 0) << "the second wait waited";
    EXPECT_EQ(secondBoxes, 0);
    EXPECT_EQ(waitBox(), nullptr);
    const QString last =
        QStringLiteral("at the latest in 1 second; the settings are then left as they were.");
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(last); }))
        << texts.join("\n---\n").toStdString();
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains("in 1 seconds")) << text.toStdString();
    // The setup says why it kept the settings as they were, and everything is usable again.
    ASSERT_EQ(watch.boxes.size(), 1) << watch.boxes.join('|').toStdString();
    EXPECT_TRUE(m_window->ui.menuBar->isEnabled() && setup->isEnabled());
}

// Export reads the own set under its lock, as import does: behind a live holder that has moved the set
// aside (as another window's import does while it asks for the password), F7 waits in the box and shows
// no error; once the holder has put the set back and gone, the leaf and the chain are written.
TEST_F(KDMVozururarGuiOwnSetTest, ExportWaitsForTheSetsLockAndThenExportsTheWholeSet) {
    KDMVozururarLockWait::installForCertificateSet();
    const auto noWaiter = qScopeGuard([] { ZAzuvUdi::DCSCertificateSetLock::setWaiter({}); });
    openWindow(false);
    const auto* set = manager()->getKeyPairFileSet();
    QStringList expected = {QFileInfo(QString::fromStdString(set->getCertChainPath())).fileName(),
                            QFileInfo(QString::fromStdString(set->getLeafCertificatePath())).fileName()};
    expected.sort();
    const QString target = QString::fromStdString(m_work->file("export"));
    QDir().mkpath(target);
    m_chooser->answers = {target};

    QDir folder(certificatesDir());
    const QStringList setFiles = folder.entryList({"*.pem", "*.crt", "*.passwd"}, QDir::Files);
    ASSERT_GE(setFiles.size(), 3);
    const auto move = [&](const QString& suffixFrom, const QString& suffixTo) {
        for (const QString& name : setFiles)
            ASSERT_TRUE(folder.rename(name + suffixFrom, name + suffixTo)) << name.toStdString();
    };
    move("", ".bak");
    QProcess holder;
    const auto letGo = qScopeGuard([&] {
        endHolder(holder);
        QFile::remove(certificatesLockPath());
    });
    holdLockBy(holder, certificatesLockPath());
    LockBoxWatch watch([&](QDialog*) {
        move(".bak", "");
        endHolder(holder);
    });
    QApplication::setActiveWindow(m_window.get());
    QTest::keyClick(m_window.get(), Qt::Key_F7);
    QTest::qWait(100);
    watch.stop();
    EXPECT_FALSE(watch.shown.isEmpty()) << "the export did not wait";
    EXPECT_EQ(watch.boxes, QStringList({"Your public key certificate has been successfully exported."}));
    EXPECT_EQ(filesIn(target), expected);
}

// The window refuses an empty recipient field; a folder that is chosen but does not exist is the
// run's to report.
TEST_F(KDMVozururarGuiTest, ARecipientFolderThatDoesNotExistIsReportedByTheRun) {
    const QString output = openFilledForm(1);
    const QString missing = QString::fromStdString(m_work->file("no recipients here"));
    m_window->ui.lineEditCert->setText(missing);
    const QStringList boxes = boxesOf([&] {
        QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
        ASSERT_TRUE(waitForLog("No server certificate found!")) << log().toStdString();
    });
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
    EXPECT_TRUE(log().contains("Not read as a server certificate: \"" + missing + "\" (not found)"))
        << log().toStdString();
    EXPECT_TRUE(kdmFiles(output).isEmpty());
}

// Whatever keeps a lock, a wait at the window shows its box once it has lasted long enough: a lock file
// that names no process is not blamed on another start, nor one whose process has ended while another
// program keeps the folder locked, and both are taken within seconds all the same.
TEST(KDMVozururarLockWaitTest, TheBoxShowsWhateverKeepsTheLockAndBlamesNoOneForAFileOfNoLiveProcess) {
    const pid_t gone = TestSupport::goneProcess();
    const struct {
        const char* name;
        std::string content;
        bool folderLocked;
        QString text;
    } cases[] = {
        {"names no process", "garbage\n", false,
         "The lock file of the tool's own certificate set does not read as a lock (it names no process). "
         "Unless a process of this computer comes to hold it, the wait ends within seconds."},
        {"a gone process, the folder locked",
         std::to_string(gone) + "\nprogram\n" + QSysInfo::machineHostName().toStdString() + "\n", true,
         QStringLiteral(
             "The lock file of the tool's own certificate set names process %1 (\"program\") of this "
             "computer, which has ended. The wait ends within seconds.")
             .arg(gone)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        const std::string lockPath = dir.file("Certificates.lock");
        TestSupport::writeFile(lockPath, c.content);
        // Another program's lock on the folder delays the removal of a gone holder's file by the grace.
        const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        if (c.folderLocked) {
            ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
        }
        QLockFile lock(QString::fromStdString(lockPath));
        lock.setStaleLockTime(0);
        Hux::Tools::ZORLockTaker taker(lock);
        ASSERT_FALSE(taker.attempt()) << "the lock is waited for at first";
        QString shown;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (QDialog* box = waitBox(); box && shown.isEmpty())
                shown = textOf(box);
        });
        watch.start();
        const Hux::Tools::LockOutcome outcome = Hux::KDMVozururar::KDMVozururarLockWait::wait(
            taker, Hux::KDMVozururar::KDMVozururarLockWait::certificateSetHolder, nullptr, 0);
        watch.stop();
        ::close(folder);
        EXPECT_EQ(outcome.state, Hux::Tools::LockWait::Held) << outcome.refusal;
        EXPECT_EQ(shown, c.text + "\n\nLock file: \"" + QString::fromStdString(lockPath) + "\"");
        EXPECT_EQ(waitBox(), nullptr);
    }
}

// A first start sits at its password dialog. Meanwhile the user writes a signer into settings.ini by
// hand and another window of the program chooses a recipient folder. The start reads them once it goes
// on: nothing is set back, the window shows them, and its period starts when it goes on.
TEST_F(KDMVozururarGuiOwnSetTest, WhatIsSavedWhileAFirstStartWaitsIsWhatItGoesOnWith) {
    const std::string s = signerDir() + "/";
    const std::string signer = "\n[Signature]\nSignerCertificateFile=" + s + "Example Signer Leaf.crt\n" +
                               "SignerPrivateKeyFile=" + s + "Example Signer Leaf.privkey.pem\n" +
                               "SignerPrivateKeyFilePassword=" + s_passPhrase + "\n" +
                               "SignerCertificateChainItem_0=" + s + "Example Signer Intermediate 2.crt\n" +
                               "SignerCertificateChainItem_1=" + s + "Example Signer Intermediate 1.crt\n" +
                               "SignerCertificateChainItem_2=" + s + "Example Signer Root.crt\n";
    const QString chosen = QString::fromStdString(m_work->file("chosen in another window"));
    QDir().mkpath(chosen);
    const std::string file = settingsFilePath().toStdString();
    qint64 wentOn = 0;
    m_prompt->onAsk = [&] {
        // The period of a start that waited begins when it goes on, not when the program began.
        QTest::qWait(1100);
        TestSupport::writeFile(file, TestSupport::readFile(file) + signer);
        QSettings other(settingsFilePath(), QSettings::IniFormat);
        ASSERT_FALSE(Hux::Tools::ZORSettingsFile::setValue(
                         other, "KDMDefaultDevices/DefaultServerCertificatesInputFolder", chosen)
                         .isError());
        wentOn = QDateTime::currentSecsSinceEpoch();
    };
    openWindow(false);
    ASSERT_EQ(m_prompt->asked, 1);
    EXPECT_EQ(m_window->ui.lineEditCert->text().toStdString(), chosen.toStdString());
    EXPECT_GE(m_engine->getValidityStart(), wentOn);
    EXPECT_EQ(m_window->ui.dateTimeEditStart->dateTime().toSecsSinceEpoch(), m_engine->getValidityStart());
    closeWindow();

    QSettings stored(settingsFilePath(), QSettings::IniFormat);
    const auto value = [&](const char* key) { return stored.value(key).toString().toStdString(); };
    EXPECT_EQ(value("KDMDefaultDevices/DefaultServerCertificatesInputFolder"), chosen.toStdString());
    EXPECT_EQ(value("Signature/SignerCertificateFile"), s + "Example Signer Leaf.crt");
    EXPECT_EQ(value("Signature/SignerPrivateKeyFile"), s + "Example Signer Leaf.privkey.pem");
    EXPECT_EQ(value("Signature/SignerCertificateChainItem_2"), s + "Example Signer Root.crt");
    EXPECT_FALSE(stored.contains("Signature/SignerCertificateChainItem_3"));
}

// Every key that a window's start and close write is changed while a first start asks for its password,
// by hand or by another program: the start shows what the file holds once it goes on, and its close
// writes nothing back over it. The keys come from what a start and a close write into an empty data
// folder, so a key added later is changed here too. Changed from outside this process, as another
// program changes it: a settings store of this process would refresh the start's own reading.
TEST_F(KDMVozururarGuiOwnSetTest, EveryKeyChangedWhileAFirstStartWaitsHoldsAfterTheStartAndAClose) {
    openWindow(false);
    closeWindow();
    const std::string file = settingsFilePath().toStdString();
    const QString copy = QString::fromStdString(m_work->file("written.ini"));
    TestSupport::writeFile(copy.toStdString(), TestSupport::readFile(file));
    const QStringList keys = QSettings(copy, QSettings::IniFormat).allKeys();
    ASSERT_GE(keys.size(), 20) << keys.join(' ').toStdString();

    const std::string s = signerDir() + "/";
    ZAzuvUdi::DCSUserPassword saved;
    saved.setUserPassword(s_passPhrase);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QMainWindow cornered;
    cornered.setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    const QString output = QString::fromStdString(m_work->file("output"));
    const std::map<QString, QVariant> changed{
        {"SoftwareUpdate/currentVersion", "1.0.1"},
        {"SoftwareUpdate/location", "https://updates.example.org/kdm/feed.xml"},
        {"SoftwareUpdate/lastNewVersion", "1.9.3"},
        {"SoftwareUpdate/checkOnStartup", false},
        {"SoftwareUpdate/showNewVersionDialog", false},
        {"KDMDefaults/DefaultShowPassword", true},
        {"KDMDefaults/DefaultTDLMode", false},
        {"KDMDefaults/DefaultOutputFolder", output},
        {"KDMDefaults/DisableForensicMarkingAudioAboveChannel", 12},
        {"KDMDefaultGeneral/DefaultAnnotationText", "Changed while the start waited"},
        {"KDMDefaultValidity/DefaultValidityPeriodDays", 5},
        {"KDMDefaultValidity/DefaultValidityPeriodStartTime", "2031-05-06T07:08:09"},
        {"KDMDefaultValidity/DefaultValidityPeriodEndTime", "2031-05-20T07:08:09"},
        {"Signature/SignerCertificateFile", QString::fromStdString(s + "Example Signer Leaf.crt")},
        {"Signature/SignerPrivateKeyFile", QString::fromStdString(s + "Example Signer Leaf.privkey.pem")},
        // The same pass phrase in the form the signature setup saves it.
        {"Signature/SignerPrivateKeyFilePassword", QString::fromStdString(saved.getSavePassword())},
        {"Signature/SignerCertificateChainItem_0",
         QString::fromStdString(s + "Example Signer Intermediate 2.crt")},
        {"Signature/SignerCertificateChainItem_1",
         QString::fromStdString(s + "Example Signer Intermediate 1.crt")},
        {"Signature/SignerCertificateChainItem_2", QString::fromStdString(s + "Example Signer Root.crt")},
        {"KDMDefaultDevices/DefaultServerCertificatesInputFolder", serverDir()},
        {"WindowState/MainState", cornered.saveState(0)},
        {"WindowState/MainGeometry",
         QRect(screen.left() + 30, screen.top() + 40, screen.width() - 90, screen.height() - 80)},
    };
    // The two forced modes exclude each other: one round each.
    for (const QString mode : {"KDMDefaults/ForceSmpteMode", "KDMDefaults/ForceInterOpMode"}) {
        SCOPED_TRACE(mode.toStdString());
        QDir(QFileInfo(settingsFilePath()).absolutePath()).removeRecursively();
        std::map<QString, QVariant> meant = changed;
        meant["KDMDefaults/ForceSmpteMode"] = mode.endsWith("SmpteMode");
        meant["KDMDefaults/ForceInterOpMode"] = mode.endsWith("InterOpMode");
        for (const QString& key : keys)
            ASSERT_TRUE(meant.count(key)) << "no changed value for " << key.toStdString();
        m_prompt->asked = 0;
        m_prompt->onAsk = [&] {
            // Made through a store of its own file, then put in place as another program writes it.
            TestSupport::writeFile(copy.toStdString(), TestSupport::readFile(file));
            {
                QSettings other(copy, QSettings::IniFormat);
                for (const auto& [key, value] : meant)
                    other.setValue(key, value);
            }
            TestSupport::writeFile(file, TestSupport::readFile(copy.toStdString()));
        };
        openWindow(false);
        ASSERT_EQ(m_prompt->asked, 1);
        EXPECT_EQ(m_window->actionModeForceSmpte->isChecked(), mode.endsWith("SmpteMode"));
        EXPECT_EQ(m_window->ui.lineEditCert->text(), serverDir());
        closeWindow();
        m_prompt->onAsk = nullptr;

        TestSupport::writeFile(copy.toStdString(), TestSupport::readFile(file));
        const QSettings stored(copy, QSettings::IniFormat);
        for (const auto& [key, value] : meant) {
            if (key != "WindowState/MainState") {
                EXPECT_EQ(stored.value(key).toString(), value.toString()) << key.toStdString();
            }
        }
        EXPECT_EQ(stored.value("WindowState/MainGeometry").toRect(),
                  meant["WindowState/MainGeometry"].toRect());
        // The state holds the window's size too: what must hold is the corner it sets.
        QMainWindow restored;
        EXPECT_TRUE(restored.restoreState(stored.value("WindowState/MainState").toByteArray(), 0));
        EXPECT_EQ(restored.corner(Qt::TopLeftCorner), Qt::LeftDockWidgetArea);
    }
}

// While a first start asks for its password, something other than a regular file takes the place of
// settings.ini: the start reads nothing through it and stops with the message that names it.
TEST_F(KDMVozururarGuiOwnSetTest, AStartWhoseSettingsFileIsReplacedWhileItWaitsStops) {
    const std::string file = settingsFilePath().toStdString();
    const std::string target = m_work->file("elsewhere.ini");
    const std::string targetText = "[KDMDefaults]\nForceSmpteMode=true\n";
    TestSupport::writeFile(target, targetText);
    const struct {
        const char* name;
        std::function<bool()> put;
        const char* says;
    } cases[] = {
        {"FIFO", [&] { return ::mkfifo(file.c_str(), 0600) == 0; }, "is not a regular file and is not used."},
        {"folder", [&] { return ::mkdir(file.c_str(), 0700) == 0; },
         "is not a regular file and is not used."},
        {"link", [&] { return ::symlink(target.c_str(), file.c_str()) == 0; },
         "is a symbolic link and is not used."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        closeWindow();
        QDir(QFileInfo(settingsFilePath()).absolutePath()).removeRecursively();
        bool put = false;
        m_prompt->onAsk = [&] { put = ::unlink(file.c_str()) == 0 && c.put(); };
        EXPECT_EQ(TestSupport::messageOf([&] { openWindow(false); }), "File \"" + file + "\" " + c.says);
        EXPECT_TRUE(put);
        closeWindow();
        EXPECT_EQ(TestSupport::readFile(target), targetText);
    }
    m_prompt->onAsk = nullptr;
}

// A newer version's answer may come while a first start asks for its password: it waits for the window,
// so that nothing takes the keyboard from the password dialog.
TEST_F(KDMVozururarGuiOwnSetTest, TheStartUpUpdateAnswerWaitsForTheWindow) {
    UpdateTest::LocalHttpServer feedServer;
    feedServer.reply.body = UpdateTest::feed("1.5.0");
    writeSettings(("[SoftwareUpdate]\nlocation=" + feedServer.url() + "\n").toStdString());
    QStringList duringThePassword;
    m_prompt->onAsk = [&] {
        ModalAnswer answer([&](QWidget* modal) {
            duringThePassword << modal->windowTitle();
            modal->close();
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return feedServer.requests == 1; }, 10000));
        QTest::qWait(1000);
    };
    openWindow(false);
    ASSERT_EQ(m_prompt->asked, 1);
    EXPECT_TRUE(duringThePassword.isEmpty()) << duringThePassword.join('|').toStdString();
    QStringList titles;
    ModalAnswer afterwards([&](QWidget* modal) {
        titles << modal->windowTitle();
        modal->close();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !titles.isEmpty(); }, 10000));
    EXPECT_EQ(titles, QStringList({"Version Information"}));
}

// Another program holds the settings' lock while an option is chosen: the window goes on (the event
// loop runs), a box says after about a second what the write waits for, and the write is made once
// the holder lets go; Cancel leaves the file as it was and says so.
// A first start whose defaults cannot be stored (another program keeps the settings' lock) still shows
// the recipient folder and the signer that its runs use. Its failure is said on standard error once,
// also when Ctrl+S and the close meet the same holder again.
TEST_F(KDMVozururarGuiTest, AFirstStartWhoseDefaultsCannotBeStoredShowsWhatItsRunsUse) {
    std::ostringstream said;
    std::streambuf* const standardError = std::cerr.rdbuf(said.rdbuf());
    const auto putBack = qScopeGuard([&] { std::cerr.rdbuf(standardError); });
    Hux::Tools::ZORSettingsFile::forgetLockWaits();
    Hux::Tools::ZORSettingsFile::setLockWait(std::chrono::milliseconds(200));
    const auto restore = qScopeGuard([] {
        Hux::Tools::ZORSettingsFile::setLockWait(Hux::Tools::ZORSettingsFile::s_lockWait);
        Hux::Tools::ZORSettingsFile::forgetLockWaits();
    });
    QDir().mkpath(QFileInfo(settingsFilePath()).absolutePath());
    QLockFile holder(settingsFilePath() + ".lock");
    ASSERT_TRUE(holder.tryLock(0));
    openWindow(false);
    EXPECT_FALSE(QSettings(settingsFilePath(), QSettings::IniFormat)
                     .contains("KDMDefaultDevices/DefaultServerCertificatesInputFolder"));
    EXPECT_EQ(m_window->ui.lineEditCert->text().toStdString(), exampleServerCertificatesDir().toStdString());
    EXPECT_EQ(m_window->signatureSetupDialog->getSignerCertificateFile().toStdString(),
              exampleSignerCertificateFile().toStdString());
    EXPECT_EQ(m_window->signatureSetupDialog->getSignerCertificateChain(), exampleSignerChainFiles());
    const QStringList shown = boxesOf([&] { m_window->actionModeForceSmpte->trigger(); });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("is being changed by another program")) << shown[0].toStdString();
    closeWindow();
    const std::string text = said.str();
    const std::string failure = shown[0].toStdString() + "\n";
    std::size_t times = 0;
    for (std::size_t at = text.find(failure); at != std::string::npos; at = text.find(failure, at + 1))
        ++times;
    EXPECT_EQ(times, 1u) << text;
}

TEST_F(KDMVozururarGuiTest, AnOptionWrittenWhileAnotherProgramHoldsTheSettingsLockWaitsInABox) {
    Hux::KDMVozururar::KDMVozururarLockWait::installForSettings();
    const auto noWaiter = qScopeGuard([] { Hux::Tools::ZORSettingsFile::setWaiter({}); });
    writeSettings();
    openWindow(false);
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    const std::string file = settingsFilePath().toStdString();
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "the holder lets go");
        QLockFile holder(settingsFilePath() + ".lock");
        ASSERT_TRUE(holder.tryLock(0));
        const std::string before = TestSupport::readFile(file);
        bool windowDisabled = false;
        bool cancelledAtOnce = false;
        LockBoxWatch watch([&](QDialog* box) {
            windowDisabled = !m_window->ui.tabWidget->isEnabled() && !m_window->ui.menuBar->isEnabled();
            if (cancel) {
                QTest::keyClick(box, Qt::Key_Escape);
                cancelledAtOnce = !box->isVisible();
            } else {
                holder.unlock();
            }
        });
        (cancel ? m_window->actionModeForceInterop : m_window->actionModeForceSmpte)->trigger();
        QTest::qWait(100);
        watch.stop();
        EXPECT_GE(watch.ticks, 10) << "the window froze while the write waited";
        EXPECT_TRUE(watch.shown.startsWith(
            QStringLiteral("Another start or window of Kelvora KDM Vozururar+ is writing "
                           "the settings and holds their lock.")))
            << watch.shown.toStdString();
        EXPECT_TRUE(watch.shown.endsWith("Lock file: \"" + settingsFilePath() + ".lock\""))
            << watch.shown.toStdString();
        EXPECT_TRUE(windowDisabled);
        EXPECT_TRUE(m_window->ui.tabWidget->isEnabled() && m_window->ui.menuBar->isEnabled());
        EXPECT_EQ(waitBox(), nullptr);
        if (cancel) {
            EXPECT_TRUE(cancelledAtOnce);
            EXPECT_EQ(TestSupport::readFile(file), before);
            ASSERT_EQ(watch.boxes.size(), 1);
            EXPECT_TRUE(watch.boxes[0].contains("was left as it was")) << watch.boxes[0].toStdString();
        } else {
            EXPECT_TRUE(watch.boxes.isEmpty()) << watch.boxes.join('|').toStdString();
            EXPECT_EQ(QSettings(settingsFilePath(), QSettings::IniFormat)
                          .value("KDMDefaults/ForceSmpteMode")
                          .toString(),
                      "true");
        }
        holder.unlock();
    }
}

// Under a wait the window's form is disabled, and in the program's style and palette each of its fields
// looks so: its text dims as the labels' text does, and comes back as the wait ends. The log, disabled
// with the form, stays readable, as a run writes its progress there.
TEST_F(KDMVozururarGuiTest, TheFormsFieldsLookDisabledUnderAWait) {
    KDMVozururarLockWait::installForSettings();
    const auto noWaiter = qScopeGuard([] { Hux::Tools::ZORSettingsFile::setWaiter({}); });
    const ProgramLook look;
    openFilledForm(1);
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    Ui_kdmguiClass& ui = m_window->ui;
    QTest::mouseClick(ui.checkBoxEditAnnotation, Qt::LeftButton);
    ASSERT_TRUE(ui.lineEditAnnotation->isEnabled());
    QTest::keyClicks(ui.lineEditAnnotation, "Premiere");
    ui.textEditOutput->setPlainText(QStringLiteral("Generating KDM 1/6..."));
    const std::vector<QWidget*> fields = {ui.lineEditDigest,    ui.lineEditAnnotation, ui.lineEditCert,
                                          ui.dateTimeEditStart, ui.dateTimeEditEnd,    ui.lineEditOutFolder,
                                          ui.textEditOutput};
    // The brightest grey inside each one's frame: that of its text.
    const auto textBrightness = [&fields] {
        std::vector<int> brightness;
        for (QWidget* field : fields) {
            const QImage image = field->grab().toImage();
            brightness.push_back(brightestGrey(image, image.rect().adjusted(3, 3, -3, -3)));
        }
        return brightness;
    };
    const std::vector<int> before = textBrightness();
    std::vector<int> during;
    QLockFile holder(settingsFilePath() + ".lock");
    ASSERT_TRUE(holder.tryLock(0));
    LockBoxWatch watch([&](QDialog* box) {
        during = textBrightness();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    m_window->actionModeForceSmpte->trigger();
    QTest::qWait(100);
    watch.stop();
    ASSERT_EQ(during.size(), fields.size()) << "no wait showed its box";
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    const std::vector<int> after = textBrightness();
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(fields[i]->objectName().toStdString());
        if (fields[i] == ui.textEditOutput)
            EXPECT_GE(during[i], before[i] - 40) << "the log is dimmed as a disabled field";
        else
            EXPECT_LT(during[i], before[i] - 40) << "the text under the wait is as bright as before";
        EXPECT_EQ(after[i], before[i]);
    }
}

TEST_F(KDMVozururarGuiOwnSetTest, ACancelledFirstPasswordOpensTheWindowWithoutASet) {
    m_prompt->cancel = true;
    openWindow(false);
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_FALSE(manager()->getCertificateSetExists());
    EXPECT_TRUE(filesIn(certificatesDir()).isEmpty()) << filesIn(certificatesDir()).join(' ').toStdString();
}

TEST_F(KDMVozururarGuiOwnSetTest, ExportWritesExactlyTheLeafAndTheChain) {
    openWindow(false);
    const auto* set = manager()->getKeyPairFileSet();
    const QString target = QString::fromStdString(m_work->file("export"));
    QDir().mkpath(target);

    m_chooser->answers = {""};
    EXPECT_TRUE(boxesOf([&] { m_window->actionExportServerCertificate->trigger(); }).isEmpty())
        << "a cancelled folder shows nothing";
    m_chooser->answers = {target};
    EXPECT_EQ(boxesOf([&] { m_window->actionExportServerCertificate->trigger(); }),
              QStringList({"Your public key certificate has been successfully exported."}));
    QStringList expected = {QFileInfo(QString::fromStdString(set->getCertChainPath())).fileName(),
                            QFileInfo(QString::fromStdString(set->getLeafCertificatePath())).fileName()};
    expected.sort();
    EXPECT_EQ(filesIn(target), expected);

    // A folder given that does not exist is a failure in the box, not an exception.
    const QStringList missing = boxesOf([&] { m_window->exportServerCertificates(m_work->file("none")); });
    ASSERT_EQ(missing.size(), 1);
    EXPECT_TRUE(missing[0].contains("does not exist.")) << missing[0].toStdString();

    // With a set in place the question before a request never comes up.
    EXPECT_TRUE(boxesOf([&] { m_window->requestServerCertificates(true); }).isEmpty());
}

TEST_F(KDMVozururarGuiOwnSetTest, ImportReplacesTheSetAndACancelledPasswordKeepsTheOldOne) {
    openWindow(false);
    const std::string ownId = manager()->getServerId();
    const QStringList ownFiles = filesIn(certificatesDir());

    // Another installation's set, under its own password.
    const std::string other = m_work->file("other set");
    auto otherPrompt = std::make_shared<ScriptedPrompt>();
    otherPrompt->password = "other pass phrase";
    std::string otherId;
    {
        ZAzuvUdi::DCSSecurityManager maker(ZAzuvUdi::s_strCertificateSetName.toStdString(), nullptr, nullptr);
        maker.setPrivateKeyDir(other);
        maker.setCertificatesDir(other);
        maker.setPasswordPrompt(otherPrompt);
        // Pass phrases are derived as the tool derives them on this machine.
        auto* encrypter = new ZAzuvUdi::DCSUserPassword();
        encrypter->setSalt2(ZAzuvUdi::DCSUserPassword::getSystemDependentText());
        maker.setUserPasswordEncrypter(encrypter, true);
        QDir().mkpath(QString::fromStdString(other));
        maker.init();
        ASSERT_EQ(maker
                      .createNewCertificateSet(ZAzuvUdi::s_strCertificateRoles.toStdString(),
                                               ZAzuvUdi::s_strCertificateApplication.toStdString(),
                                               ZAzuvUdi::s_strCertificateIssuerSuffix.toStdString())
                      .getCode(),
                  0);
        otherId = maker.getServerId();
    }

    struct Case {
        const char* name;
        bool cancel;
        QStringList boxes;
        bool replaced;
    };
    const Case cases[] = {
        {"cancelled password", true, {}, false},
        {"right password",
         false,
         {"Your unique private/public key pair has been successfully imported."},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_prompt->cancel = c.cancel;
        m_prompt->password = "other pass phrase";
        EXPECT_EQ(boxesOf([&] { m_window->importServerCertificates(other); }), c.boxes);
        EXPECT_EQ(manager()->getServerId(), c.replaced ? otherId : ownId);
        EXPECT_TRUE(manager()->getCertificateSetExists());
        if (!c.replaced) {
            EXPECT_EQ(filesIn(certificatesDir()), ownFiles);
        }
    }
}

TEST_F(KDMVozururarGuiOwnSetTest, RequestAsksFirstOnlyWithoutASetAndOpensTheRequestDialog) {
    m_prompt->cancel = true;
    openWindow(false);
    ASSERT_FALSE(manager()->getCertificateSetExists());
    const QString question = "You have not yet imported your unique server certificates, required to "
                             "receive DKDMs. Do you want to request them now?";

    // Each answer: what the modal is, then how it is closed.
    QStringList seen;
    std::function<void(QWidget*)> close = [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        seen << (box ? box->text() : QString::fromLatin1(modal->metaObject()->className()));
        if (box)
            box->button(QMessageBox::Yes)->click();
        else
            modal->close();
    };
    {
        ModalAnswer answer([&](QWidget* modal) { close(modal); });
        m_window->requestServerCertificates(true);
    }
    EXPECT_EQ(seen, QStringList({question, "ZAzuvUdi::DCSRequestCertificatesDialog"}));

    // "Do not show again" with No: the question is answered from the settings from then on.
    seen.clear();
    {
        ModalAnswer answer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            seen << (box ? box->text() : QString::fromLatin1(modal->metaObject()->className()));
            if (box) {
                box->findChild<QCheckBox*>()->setChecked(true);
                box->button(QMessageBox::No)->click();
            } else {
                modal->close();
            }
        });
        m_window->requestServerCertificates(true);
        m_window->requestServerCertificates(true);
    }
    EXPECT_EQ(seen, QStringList({question}));

    // The menu entry asks nothing and goes straight to the request.
    seen.clear();
    {
        ModalAnswer answer([&](QWidget* modal) { close(modal); });
        m_window->actionRequestServerCertificateSet->trigger();
    }
    EXPECT_EQ(seen, QStringList({"ZAzuvUdi::DCSRequestCertificatesDialog"}));
}

TEST_F(KDMVozururarGuiOwnSetTest, SignatureSetupChangesTheSignerOfTheNextRun) {
    writeSettings();
    const std::string otherExamples = m_work->file("Other Examples");
    const auto made = TestSupport::runCommand(
        KDM_EXAMPLE_CERTIFICATES,
        {QString::fromStdString(otherExamples), "--recipients", "1", "--password", "other signer pass"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const QString otherSigner = QString::fromStdString(otherExamples + "/Example Signer Certificates/");

    openWindow();
    ZAzuvUdi::DCSSignatureSetupDialog* dialog = m_window->signatureSetupDialog;
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isVisible()) << "built hidden";
    EXPECT_EQ(dialog->getSignerCertificateChain().size(), 3) << "the stored signer, checked at start";
    EXPECT_EQ(dialog->getSignerPrivateKeyPassword(), s_passPhrase);
    m_window->actionSignatureSetup->trigger();
    ASSERT_TRUE(dialog->isVisible());

    // The other signer, chosen through the dialog's own buttons.
    m_chooser->answers = {
        otherSigner + "Example Signer Leaf.crt", otherSigner + "Example Signer Leaf.privkey.pem",
        otherSigner + "Example Signer Root.crt", otherSigner + "Example Signer Intermediate 1.crt",
        otherSigner + "Example Signer Intermediate 2.crt"};
    QTest::mouseClick(dialog->findChild<QPushButton*>("signerCertificateButton"), Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QPushButton*>("signerPrivateKeyButton"), Qt::LeftButton);
    auto* chain = dialog->findChild<QListWidget*>("signerCertificateChain");
    while (chain->count() > 0) {
        chain->setCurrentRow(0);
        QTest::mouseClick(dialog->findChild<QPushButton*>("removeChainButton"), Qt::LeftButton);
    }
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(dialog->findChild<QPushButton*>("addChainButton"), Qt::LeftButton);
    auto* password = dialog->findChild<QLineEdit*>("signerPrivateKeyPassword");
    password->clear();
    QTest::keyClicks(password, "other signer pass");
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
    ASSERT_FALSE(dialog->isVisible()) << "the other signer passes the check";

    TestSupport::DigestBuilder digest(1, 1);
    const std::string digestFile = digest.write(m_work->file("feature.dcpdig"));
    const QString output = QString::fromStdString(m_work->file("KDMs"));
    QDir().mkpath(output);
    fillForm(digestFile, output);
    m_window->ui.dateTimeEditStart->setDateTime(QDateTime::currentDateTime().addSecs(3600));
    m_window->ui.dateTimeEditEnd->setDateTime(QDateTime::currentDateTime().addDays(5));
    QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
    // The run reads the own set and the signer: neither can be changed meanwhile.
    for (QAction* action :
         {m_window->actionSignatureSetup, m_window->actionExportServerCertificate,
          m_window->actionImportServerCertificateSet, m_window->actionRequestServerCertificateSet})
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    ASSERT_TRUE(waitForLog("3/3 KDM(s) successfully generated.")) << log().toStdString();
    EXPECT_TRUE(m_window->actionExportServerCertificate->isEnabled());
    EXPECT_TRUE(m_window->actionSignatureSetup->isEnabled());

    const QStringList files = kdmFiles(output);
    ASSERT_EQ(files.size(), 3);
    for (const QString& name : files) {
        const std::string file = (output + "/" + name).toStdString();
        EXPECT_TRUE(
            KdmChecks::signatureVerifies(file, (otherSigner + "Example Signer Root.crt").toStdString()));
        EXPECT_FALSE(KdmChecks::signatureVerifies(file, signerDir() + "/Example Signer Root.crt"));
    }
}

TEST_F(KDMVozururarGuiOwnSetTest, DistributionKdmRunAsksForTheOwnPasswordWhenItIsNotKnown) {
    writeSettings();
    openWindow(false);
    ASSERT_TRUE(manager()->getCertificateSetExists());
    // The password was not saved: the next start holds the set without it.
    closeWindow();
    openWindow();
    ASSERT_FALSE(manager()->verifyUserPassword());

    const QString output = fillFormWithADistributionKdm();
    const std::string cplId = TestSupport::DigestBuilder::cplUuid(0);
    const std::vector<KdmChecks::ExpectedKey> keys = distributionKeys();
    // The question comes while the reading holds the set's lock: the typed password is checked against
    // the key as read, and a saved one goes into that set.
    QList<bool> lockHeld;
    m_prompt->onAsk = [&] { lockHeld << QFile::exists(certificatesLockPath()); };

    // Cancelled: the run starts and the engine ends it with its own check of the password.
    m_prompt->cancel = true;
    const int asked = m_prompt->asked;
    clickGenerateLater();
    EXPECT_EQ(m_prompt->asked, asked + 1);
    EXPECT_EQ(lockHeld, QList<bool>({true}));
    ASSERT_TRUE(waitForLog("cannot be verified.")) << log().toStdString();
    EXPECT_EQ(log(), "KDM generation process started...\nUser password for accessing the private server "
                     "certificate key is not available or cannot be verified.\n");
    EXPECT_TRUE(kdmFiles(output).isEmpty());
    EXPECT_EQ(m_window->ui.toolButtonGenerate->text(), "Generate KDMs!");

    // The right password: a KDM per recipient, each passing the checks.
    m_prompt->cancel = false;
    m_prompt->password = "own set pass phrase";
    clickGenerateLater();
    ASSERT_TRUE(waitForLog("3/3 KDM(s) successfully generated.")) << log().toStdString();
    EXPECT_EQ(lockHeld, QList<bool>({true, true}));
    EXPECT_FALSE(QFile::exists(certificatesLockPath()));
    const QStringList files = kdmFiles(output);
    ASSERT_EQ(files.size(), 3);
    for (const QString& name : files) {
        const std::string file = (output + "/" + name).toStdString();
        if (KdmChecks::schemaCheckUnavailable().empty()) {
            EXPECT_TRUE(KdmChecks::validatesAgainstSchema(file));
        }
        EXPECT_TRUE(KdmChecks::signatureVerifies(file, signerDir() + "/Example Signer Root.crt"));
        KdmChecks::Expectation expected =
            KdmChecks::exampleExpectation(s_keys, signerDir(), name.toStdString());
        expected.cplId = cplId;
        expected.keys = keys;
        EXPECT_TRUE(KdmChecks::cipherBlocksMatch(file, expected)) << name.toStdString();
    }
}

// A key or password file of the set that cannot be read is said once on standard error as the window
// starts, though the engine and the window each read the set.
TEST_F(KDMVozururarGuiOwnSetTest, AnUnreadableFileOfTheSetIsSaidOnceAtTheStart) {
    writeSettings();
    openWindow(false);
    const QString key = QString::fromStdString(manager()->getKeyPairFileSet()->getPrivateKeyPath());
    closeWindow();
    ASSERT_TRUE(key.endsWith(".privkey.pem"));
    const std::string passwordFile = key.chopped(4).toStdString() + ".passwd";
    const struct {
        std::string file;
        std::string problem;
    } cases[] = {
        {passwordFile, "File \"" + passwordFile + " cannot be opened. It is a FIFO, not a regular file.\n"},
        {key.toStdString(), "Private key file \"" + key.toStdString() +
                                "\" cannot be used. It is a FIFO, not a regular file.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string kept = TestSupport::readFile(c.file);
        QFile::remove(QString::fromStdString(c.file));
        ASSERT_EQ(::mkfifo(c.file.c_str(), 0600), 0);
        std::ostringstream said;
        std::streambuf* const standardError = std::cerr.rdbuf(said.rdbuf());
        const auto putBack = qScopeGuard([&] { std::cerr.rdbuf(standardError); });
        try {
            openWindow();
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
        }
        const std::string text = said.str();
        EXPECT_EQ(text.find(c.problem), text.rfind(c.problem)) << text;
        EXPECT_NE(text.find(c.problem), std::string::npos) << text;
        EXPECT_FALSE(m_engine && manager() && manager()->getUserPasswordKnown());
        closeWindow();
        std::filesystem::remove(c.file);
        TestSupport::writeFile(c.file, kept);
    }
}

// Another window imports a set: it holds the set's lock while it asks for the password, the old set
// moved aside. "Generate KDMs!" with a distribution KDM waits in the box before its run begins and, once
// the lock is free, runs with the set as it stands then; Cancel leaves the run unstarted.
TEST_F(KDMVozururarGuiOwnSetTest, ADistributionKdmRunWaitsForTheSetsLockBeforeItBegins) {
    KDMVozururarLockWait::installForCertificateSet();
    const auto noWaiter = qScopeGuard([] { ZAzuvUdi::DCSCertificateSetLock::setWaiter({}); });
    writeSettings();
    openWindow(false);
    closeWindow();
    openWindow();
    const QString output = fillFormWithADistributionKdm();
    const QString aside = QString::fromStdString(m_work->file("aside"));
    const auto moveAll = [](const QString& from, const QString& to) {
        QDir().mkpath(to);
        for (const QString& name : filesIn(from))
            ASSERT_TRUE(QFile::rename(from + "/" + name, to + "/" + name));
    };
    enum class End { Cancel, Stop, HolderLetsGo };
    const struct {
        const char* name;
        End end;
        std::string log;
    } cases[] = {
        {"cancelled", End::Cancel,
         "KDM generation process aborted! \nThe run was cancelled while it waited for the tool's own "
         "certificate set."},
        {"stopped", End::Stop,
         "KDM generation process aborted! \n" + std::string(KDMVozururarModel::s_strAbortedByUser)},
        {"the holder lets go", End::HolderLetsGo, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        moveAll(certificatesDir(), aside);
        QProcess holder;
        holdLockBy(holder, certificatesLockPath());
        const auto noHolder = qScopeGuard([&] {
            endHolder(holder);
            QFile::remove(certificatesLockPath());
        });
        LockBoxWatch watch([&](QDialog* box) {
            if (c.end == End::Cancel) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else if (c.end == End::Stop) {
                ASSERT_EQ(m_window->ui.toolButtonGenerate->text(), "Stop!");
                QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
            } else {
                moveAll(aside, certificatesDir());
                endHolder(holder);
            }
        });
        clickGenerateLater();
        if (c.end != End::HolderLetsGo) {
            // The holder still keeps the lock: the wait ended at the click.
            EXPECT_EQ(log().toStdString(), c.log);
            EXPECT_EQ(holder.state(), QProcess::Running);
            moveAll(aside, certificatesDir());
        } else {
            ASSERT_TRUE(waitForLog("3/3 KDM(s) successfully generated.")) << log().toStdString();
        }
        watch.stop();
        EXPECT_FALSE(watch.shown.isEmpty()) << "the run did not wait";
        EXPECT_TRUE(watch.boxes.isEmpty()) << watch.boxes.join('|').toStdString();
        EXPECT_EQ(waitBox(), nullptr);
        EXPECT_EQ(kdmFiles(output).size(), c.end == End::HolderLetsGo ? 3 : 0);
        EXPECT_EQ(m_window->ui.toolButtonGenerate->text(), "Generate KDMs!");
    }
}

TEST_F(KDMVozururarGuiTest, ShownSignerPasswordReachesTheRunAndIsNotSaved) {
    writeSettings();
    const std::string digest = TestSupport::DigestBuilder(1, 1).write(m_work->file("a.dcpdig"));
    const QString output = QString::fromStdString(m_work->file("KDMs"));
    QDir().mkpath(output);
    openWindow();
    ASSERT_FALSE(m_window->actionShowSignerPassword->isChecked());
    fillForm(digest, output);
    m_window->ui.dateTimeEditStart->setDateTime(QDateTime::currentDateTime().addSecs(3600));
    m_window->ui.dateTimeEditEnd->setDateTime(QDateTime::currentDateTime().addDays(5));
    m_window->actionShowSignerPassword->trigger();
    QTest::mouseClick(m_window->ui.toolButtonGenerate, Qt::LeftButton);
    ASSERT_TRUE(waitForLog("3/3 KDM(s) successfully generated.")) << log().toStdString();
    EXPECT_EQ(log().count(QString(" Signer Private Password : ") + s_passPhrase + "\n"), 3);

    closeWindow();
    EXPECT_EQ(QSettings(settingsFilePath(), QSettings::IniFormat)
                  .value("KDMDefaults/DefaultShowPassword")
                  .toString(),
              "false");
    openWindow(false);
    EXPECT_FALSE(m_window->actionShowSignerPassword->isChecked());
}

// settings.ini swapped while the window runs: closing the window (as a window manager asks it to)
// writes nothing through the link and never waits on the FIFO.
TEST_F(KDMVozururarGuiTest, SettingsSwappedWhileTheWindowRunsAreLeftAlone) {
    const std::string settingsFile = settingsFilePath().toStdString();
    const std::string users = m_work->file("users-notes.txt");
    struct Case {
        const char* name;
        std::function<void()> swap;
    } cases[] = {{"link to a user's file", [&] { std::filesystem::create_symlink(users, settingsFile); }},
                 {"fifo", [&] { ASSERT_EQ(::mkfifo(settingsFile.c_str(), 0600), 0); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::writeFile(users, "notes\n");
        ASSERT_EQ(::chmod(users.c_str(), 0644), 0);
        writeSettings();
        openWindow();
        // Something to write at close: another size and another update choice.
        m_window->resize(m_window->width() + 40, m_window->height() + 30);
        m_window->actionCheckUpdatesOnStartup->setChecked(
            !m_window->actionCheckUpdatesOnStartup->isChecked());
        std::filesystem::remove(settingsFile);
        c.swap();
        const auto started = std::chrono::steady_clock::now();
        QCloseEvent close;
        QApplication::sendEvent(m_window.get(), &close);
        closeWindow();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        EXPECT_EQ(TestSupport::readFile(users), "notes\n");
        EXPECT_EQ(TestSupport::modeOf(users), 0644u);
        std::filesystem::remove(settingsFile);
    }
}

// A failed start may name a path or quote a file: its box shows the text as written, never as markup.
TEST(KDMVozururarWindowMode, TheFailureBoxShowsItsTextAsPlainText) {
    Qt::TextFormat format = Qt::AutoText;
    QString text;
    ModalAnswer answer([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            text = box->text();
            if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                format = label->textFormat();
        }
        modal->close();
    });
    Hux::KDMVozururar::KDMVozururarWindowMode::showFailure(
        QStringLiteral("Cannot read /data/<b>x</b>/settings.ini"));
    EXPECT_EQ(answer.seen(), 1);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(text, "Cannot read /data/<b>x</b>/settings.ini\nApplication will now exit.");
}

} // namespace

#include "KDMVozururarGuiTest.moc"
