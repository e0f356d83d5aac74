// The real program's window under a virtual X server of the test's own, closed the way a window manager
// closes it: a WM_DELETE_WINDOW message of the WM_PROTOCOLS type sent to the top-level window. Clicks and
// keys go through XTest. Every wait is bounded; the program is killed when it does not end in time.
#include "tests/app/EndToEndFixture.h"
#include "tests/support/VirtualDisplay.h"

#include <QElapsedTimer>
#include <QLockFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <sched.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using TestSupport::EndToEnd::KDMVozururarDistributionKdm;

const QString s_title = QStringLiteral("Kelvora KDM Vozururar+");
// The box of a start that waits for another start's own certificate set.
const QString s_waitTitle = QStringLiteral("Waiting for a lock - Kelvora KDM Vozururar+");

using Geometry = TestSupport::VirtualDisplay::Window;

// Ends the program when a test leaves early.
struct KillOnExit {
    QProcess& program;
    ~KillOnExit() {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }
};

class KDMVozururarWindowCloseTest : public KDMVozururarDistributionKdm {
protected:
    void SetUp() override {
        const QString missing = TestSupport::VirtualDisplay::missingPrograms(windowManager());
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " not installed: the real window is not tried";
        KDMVozururarDistributionKdm::SetUp();
        m_screen = std::make_unique<TestSupport::VirtualDisplay>(windowManager());
        ASSERT_TRUE(m_screen->problem().isEmpty()) << m_screen->problem().toStdString();
        m_environment = m_screen->environment(m_environment);
        m_environment.insert("XDG_CACHE_HOME", QString::fromStdString(m_data->file("cache")));
    }

    void TearDown() override { m_screen.reset(); }

    virtual TestSupport::VirtualDisplay::WindowManager windowManager() const {
        return TestSupport::VirtualDisplay::WindowManager::None;
    }

    // The program's window settings: no update check, and the output folder its chooser starts in.
    void writeWindowSettings(const std::string& output) {
        const std::string signer = TestSupport::readFile(settingsFile());
        TestSupport::writeFile(settingsFile(), signer +
                                                   "[SoftwareUpdate]\ncheckOnStartup=false\n[KDMDefaults]\n"
                                                   "DefaultOutputFolder=" +
                                                   output + "\n");
    }

    // Waits (bounded) for the window titled so and at least that wide.
    std::optional<Geometry> shown(const QString& title, int minimumWidth = 0) const {
        const auto found = m_screen->waitForWindow(title, minimumWidth, 30000);
        if (!found)
            ADD_FAILURE() << "no window \"" << title.toStdString() << "\" showed";
        return found;
    }

    // Waits for the window and until it has the keyboard focus, so that keys go to it.
    std::optional<Geometry> focused(const QString& title) const {
        const auto window = shown(title);
        if (window && !m_screen->waitForFocus(*window)) {
            ADD_FAILURE() << "\"" << title.toStdString() << "\" did not get the keyboard focus";
            return std::nullopt;
        }
        return window;
    }

    // Starts the window on the input and waits for it; the main window is the program's wide one.
    std::optional<Geometry> startWindow(QProcess& program, const std::string& input) const {
        start(program, {QString::fromStdString(input)});
        if (!program.waitForStarted(10000))
            return std::nullopt;
        return shown(s_title, 700);
    }

    void click(const Geometry& window, int fromRight, int fromBottom) const {
        m_screen->click(window.client.bottomRight() + QPoint(1 - fromRight, 1 - fromBottom));
    }

    // As a window manager asks a window to close; the time it takes the program to end, or nothing when
    // it had to be killed.
    std::optional<qint64> closeAndWait(QProcess& program, const Geometry& window) const {
        QElapsedTimer ended;
        ended.start();
        m_screen->requestClose(window);
        return waitForEnd(program, ended);
    }

    // A signal to the program; false when it could not be sent.
    static bool sendSignal(QProcess& program, int signal) {
        return ::kill(static_cast<pid_t>(program.processId()), signal) == 0;
    }

    // A way to ask the program to close; false when the request could not be sent.
    using Close = std::function<bool(QProcess&, const Geometry&)>;
    // As a window manager closes the window at its close button.
    Close byCloseButton() const {
        return [this](QProcess&, const Geometry& window) {
            m_screen->requestClose(window);
            return true;
        };
    }
    Close byQuit() const {
        return [this](QProcess&, const Geometry& window) {
            click(window, 187, 43);
            return true;
        };
    }
    static Close bySignal(int signal) {
        return [signal](QProcess& program, const Geometry&) { return sendSignal(program, signal); };
    }

    // Waits (bounded) until the program has ended; whether a box of a wait for a lock showed meanwhile.
    bool boxShowedUntilTheEnd(QProcess& program, const QElapsedTimer& since) const {
        bool boxShowed = false;
        while (program.state() != QProcess::NotRunning && since.elapsed() < 30000) {
            boxShowed = boxShowed || m_screen->find(s_waitTitle).has_value();
            program.waitForFinished(50);
        }
        return boxShowed;
    }

    // The time since `since` when the program has ended, or nothing when it had to be killed.
    // It ends at once; the bound is far above that on a loaded machine, so only a hang fails.
    static std::optional<qint64> waitForEnd(QProcess& program, const QElapsedTimer& since) {
        if (program.state() != QProcess::NotRunning && !program.waitForFinished(30000)) {
            program.kill();
            program.waitForFinished(5000);
            return std::nullopt;
        }
        return since.elapsed();
    }

    // Starts the window on a digest of that many compositions for the two recipients, takes the output
    // folder as a person takes it (its chooser opens in the stored folder, Return takes it), and starts
    // the run with Generate; waits for its first KDM.
    std::optional<Geometry> startRun(QProcess& program, int compositions, const std::string& output) {
        const auto window = startWindow(program, digest(compositions));
        if (!window || !generate(*window))
            return std::nullopt;
        if (!waitForFirstKdm(program, output)) {
            ADD_FAILURE() << "no KDM was written";
            return std::nullopt;
        }
        return window;
    }

    // Takes the output folder in its chooser and clicks Generate.
    bool generate(const Geometry& window) const {
        click(window, 57, 87);
        if (!focused("Select KDM Output Folder")) {
            ADD_FAILURE() << "the folder chooser did not open";
            return false;
        }
        m_screen->key(0xff0d);
        if (!m_screen->waitUntilGone("Select KDM Output Folder")) {
            ADD_FAILURE() << "the folder chooser did not close";
            return false;
        }
        click(window, 75, 43);
        return true;
    }

    // Every KDM in the folder is whole, and nothing else is there: no temporary file is left.
    static void expectOnlyWholeKdms(const std::string& output) {
        const QStringList files = kdmFiles(output);
        EXPECT_EQ(QDir(QString::fromStdString(output))
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                      .size(),
                  files.size())
            << "no temporary file is left";
        for (const QString& name : files)
            ASSERT_NE(
                TestSupport::readFile(output + "/" + name.toStdString()).find("</DCinemaSecurityMessage>"),
                std::string::npos)
                << name.toStdString() << " is cut";
    }

    void expectTwoStartsToMakeOneOwnCertificateSet();
    void expectACancelledWaitingStartToStoreNothing();
    void expectTypedFoldersToBeChosen();

    // The frame, title bar included, lies on the screen after a first start, after the next start, and
    // with stored rectangles that a window manager's frame would push off the screen or that lie partly
    // off it. A stored rectangle keeps its size where the screen has room; only one that no screen shows
    // gets the form's size. A first start is placed by the window manager, or centred where none is.
    void expectTheFrameOnTheScreenAtEveryStart() {
        writeWindowSettings(m_data->path());
        const std::string input = digest(1);
        const QRect screen(QPoint(0, 0), m_screen->screenSize());
        enum class Size { AsFirst, Stored, ScreenWide };
        struct Case {
            const char* name;
            std::optional<QRect> stored;
            Size size;
            bool first = false;
        } cases[] = {
            {"first start", std::nullopt, Size::AsFirst, true},
            {"next start, as stored at close", std::nullopt, Size::AsFirst},
            {"stored at the screen's top left corner", QRect(0, 0, 760, 429), Size::Stored},
            {"stored off every screen", QRect(-3000, -2000, 760, 429), Size::AsFirst},
            {"stored across the bottom right corner", QRect(900, 800, 760, 429), Size::Stored},
            {"stored wider than the form, partly below the screen", QRect(800, 600, 900, 500), Size::Stored},
            {"stored across the top left corner", QRect(-200, -100, 800, 450), Size::Stored},
            {"stored larger than the screen", QRect(-100, -100, 1600, 1300), Size::ScreenWide},
        };
        std::optional<QSize> firstSize;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.stored)
                QSettings(QString::fromStdString(settingsFile()), QSettings::IniFormat)
                    .setValue("WindowState/MainGeometry", *c.stored);
            QProcess program;
            KillOnExit killer{program};
            const auto window = startWindow(program, input);
            ASSERT_TRUE(window) << "the main window did not show";
            // A window manager may still be placing it.
            QTest::qWait(500);
            const auto placed = m_screen->find(s_title, 700);
            ASSERT_TRUE(placed);
            EXPECT_TRUE(screen.contains(placed->frame))
                << "frame " << placed->frame.x() << "," << placed->frame.y() << " " << placed->frame.width()
                << "x" << placed->frame.height() << " around the window at " << placed->client.x() << ","
                << placed->client.y();
            if (c.first) {
                const QPoint offCentre = placed->frame.center() - screen.center();
                const bool centred = std::abs(offCentre.x()) <= 2 && std::abs(offCentre.y()) <= 2;
                if (windowManager() == TestSupport::VirtualDisplay::WindowManager::None)
                    EXPECT_TRUE(centred) << "frame at " << placed->frame.x() << "," << placed->frame.y();
                else
                    EXPECT_TRUE(centred || !placed->positionGiven)
                        << "placed by the window manager or centred; frame at " << placed->frame.x() << ","
                        << placed->frame.y();
            }
            if (!firstSize)
                firstSize = placed->client.size();
            const auto text = [](QSize size) {
                return std::to_string(size.width()) + "x" + std::to_string(size.height());
            };
            switch (c.size) {
            case Size::AsFirst:
                EXPECT_EQ(placed->client.width(), 760);
                EXPECT_EQ(text(placed->client.size()), text(*firstSize))
                    << "the form's size, or the size stored at close";
                break;
            case Size::Stored:
                EXPECT_EQ(text(placed->client.size()), text(c.stored->size())) << "the stored size";
                break;
            case Size::ScreenWide:
                EXPECT_EQ(text(placed->frame.size()), text(screen.size()))
                    << "as large as the screen has room for";
                break;
            }
            ASSERT_TRUE(closeAndWait(program, *placed)) << "the program did not end within 30 s of the close";
        }
    }

    std::unique_ptr<TestSupport::VirtualDisplay> m_screen;
};

// Something stands in place of settings.ini when the window is closed: the window's writes at close
// (its geometry, the update choices, the engine's options) go nowhere through it, and nothing waits on it.
TEST_F(KDMVozururarWindowCloseTest, SettingsSwappedWhileTheWindowRunsAreLeftAloneAtClose) {
    const std::string settings = settingsFile();
    const std::string users = m_data->file("users-notes.txt");
    const std::string before = TestSupport::readFile(settings);
    struct Case {
        const char* name;
        std::function<bool()> swap;
        std::function<bool()> stillThere;
    } cases[] = {
        {"link to a user's file", [&] { return ::symlink(users.c_str(), settings.c_str()) == 0; },
         [&] {
             return std::filesystem::is_symlink(settings) && std::filesystem::read_symlink(settings) == users;
         }},
        {"fifo", [&] { return ::mkfifo(settings.c_str(), 0600) == 0; },
         [&] { return std::filesystem::is_fifo(std::filesystem::symlink_status(settings)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::writeFile(users, "the user's own notes\n");
        ASSERT_EQ(::chmod(users.c_str(), 0640), 0);
        std::filesystem::remove(settings);
        TestSupport::writeFile(settings, before);
        writeWindowSettings(m_data->path());

        QProcess program;
        KillOnExit killer{program};
        const auto window = startWindow(program, digest(1));
        ASSERT_TRUE(window) << "the main window did not show";
        ASSERT_TRUE(std::filesystem::remove(settings));
        ASSERT_TRUE(c.swap());
        const auto took = closeAndWait(program, *window);
        ASSERT_TRUE(took) << "the program did not end within 30 s of the close";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);

        EXPECT_EQ(TestSupport::readFile(users), "the user's own notes\n");
        EXPECT_EQ(TestSupport::modeOf(users), 0640u);
        EXPECT_TRUE(c.stillThere()) << "what stands in place of settings.ini is left as it is";
        std::filesystem::remove(settings);
    }
}

// Closed as a window manager closes it, the window stores its size; the next start shows that size, also
// where an earlier guess of the form's rows was taller.
TEST_F(KDMVozururarWindowCloseTest, TheNextStartShowsTheSizeStoredAtClose) {
    writeWindowSettings(m_data->path());
    const std::string input = digest(1);
    std::optional<Geometry> first;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "next start");
        QProcess program;
        KillOnExit killer{program};
        const auto window = startWindow(program, input);
        ASSERT_TRUE(window) << "the main window did not show";
        if (first) {
            EXPECT_EQ(window->client.size(), first->client.size());
        } else {
            first = window;
        }
        ASSERT_TRUE(closeAndWait(program, *window)) << "the program did not end within 30 s of the close";
    }
}

// Closed during a large run, by its close button as a window manager closes it or by one of the signals a
// desktop session (logout, shutdown, `kill`) or a terminal sends: the run stops like Stop and the program
// ends by itself, with status 0.
TEST_F(KDMVozururarWindowCloseTest, ClosingTheWindowDuringALargeRunStopsItAndTheProgramEnds) {
    const int compositions = 5000;
    const int total = compositions * 2;
    const std::string output = m_data->file("KDMs");
    QDir().mkpath(QString::fromStdString(output));
    writeWindowSettings(output);
    const struct {
        const char* name;
        Close close;
    } cases[] = {
        {"close button", byCloseButton()},
        {"SIGTERM", bySignal(SIGTERM)},
        {"SIGHUP", bySignal(SIGHUP)},
        {"SIGINT", bySignal(SIGINT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : kdmFiles(output))
            QFile::remove(QString::fromStdString(output + "/") + name);
        QProcess program;
        KillOnExit killer{program};
        const auto window = startRun(program, compositions, output);
        ASSERT_TRUE(window) << program.readAllStandardError().toStdString();

        QThread::msleep(1000);
        const qsizetype beforeClose = kdmFiles(output).size();
        QElapsedTimer ended;
        ended.start();
        ASSERT_TRUE(c.close(program, *window));
        ASSERT_TRUE(waitForEnd(program, ended)) << "the program did not end within 30 s of the close";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

        ASSERT_LT(beforeClose, total / 2) << "the run is too short to show a stop";
        // The KDM in progress is finished or discarded; a few more may land before the close is handled.
        EXPECT_LT(kdmFiles(output).size() - beforeClose, (total - beforeClose) / 2)
            << "most KDMs left at the close stay unwritten; " << beforeClose << " were written before it";
        expectOnlyWholeKdms(output);
    }
}

// A stop signal during a run reaches the worker, whatever the main thread does: the worker is the only
// thread that takes one, and it does before it begins its next KDM. Here the main thread gets hardly any
// time (the idle class, on one processor with a busy loop), so every KDM begun after the signal would be
// one that a main thread taking the signal let through.
TEST_F(KDMVozururarWindowCloseTest, AStopSignalEndsTheRunBeforeItsNextKdmWhileTheMainThreadWaits) {
    const std::string output = m_data->file("KDMs");
    QDir().mkpath(QString::fromStdString(output));
    writeWindowSettings(output);
    QProcess program;
    KillOnExit killer{program};
    const auto window = startRun(program, 5000, output);
    ASSERT_TRUE(window) << program.readAllStandardError().toStdString();
    const pid_t pid = static_cast<pid_t>(program.processId());

    std::vector<std::string> taking;
    const QDir tasks(QString::fromStdString("/proc/" + std::to_string(pid) + "/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::string status = TestSupport::readFile(tasks.filePath(task).toStdString() + "/status");
        const std::size_t blocked = status.find("\nSigBlk:");
        ASSERT_NE(blocked, std::string::npos);
        if ((std::stoull(status.substr(blocked + 8, 17), nullptr, 16) >> (SIGTERM - 1) & 1) == 0)
            taking.push_back(task.toStdString() + " " +
                             TestSupport::readFile(tasks.filePath(task).toStdString() + "/comm"));
    }
    EXPECT_EQ(taking.size(), 1u) << "threads that take a stop signal: " << ::testing::PrintToString(taking);
    EXPECT_TRUE(!taking.empty() && taking.front().substr(0, taking.front().find(' ')) != std::to_string(pid))
        << "the main thread takes the stop signals";

    // The main thread and a busy loop share the last processor the test may use; the main thread runs
    // only when nothing else wants that processor.
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int last = CPU_SETSIZE - 1;
    while (last > 0 && !CPU_ISSET(last, &allowed))
        --last;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(last, &one);
    std::atomic<bool> spinning{true};
    std::thread busy([&] {
        ::sched_setaffinity(0, sizeof one, &one);
        while (spinning.load(std::memory_order_relaxed)) {
        }
    });
    const auto stopSpinning = qScopeGuard([&] {
        spinning = false;
        busy.join();
    });
    ASSERT_EQ(::sched_setaffinity(pid, sizeof one, &one), 0);
    const sched_param idle{};
    const bool idleClass = ::sched_setscheduler(pid, SCHED_IDLE, &idle) == 0;
    QThread::msleep(500);

    ASSERT_TRUE(sendSignal(program, SIGTERM));
    // Counted after the signal: a KDM whose file comes later was begun after it, but for the one in
    // progress.
    const qsizetype atTheSignal = kdmFiles(output).size();
    // Whatever the worker writes after the signal is on the disk within this time.
    QThread::msleep(2000);
    const qsizetype after = kdmFiles(output).size();
    spinning = false;
    ASSERT_LT(atTheSignal, 5000) << "the run is too short to show a stop";
    EXPECT_LE(after, atTheSignal + 1) << atTheSignal << " KDMs at the signal"
                                      << (idleClass ? "" : "; the main thread is not in the idle class");
}

// Every KDM fails past the file-size limit and says so on standard error, a pipe of one page that nobody
// reads: once it is full the worker is held there. Stop! still ends the run (Quit, which a run keeps
// disabled, then closes the window), and a stop signal or the close still ends the program within about a
// second, whatever standard error does.
TEST_F(KDMVozururarWindowCloseTest, AStopEndsTheRunWhileNobodyReadsStandardError) {
    const std::string output = m_data->file("KDMs");
    QDir().mkpath(QString::fromStdString(output));
    writeWindowSettings(output);
    const std::string input = digest(2000);
    struct Case {
        const char* name;
        // Stops the run or the program; false when the request could not be sent.
        std::function<bool(QProcess&, const Geometry&)> stop;
    } cases[] = {
        {"Stop!",
         [this](QProcess& program, const Geometry& window) {
             click(window, 75, 43);
             // Quit stays disabled until the run has ended.
             QElapsedTimer waited;
             waited.start();
             while (!program.waitForFinished(250) && waited.elapsed() < 30000)
                 click(window, 187, 43);
             return true;
         }},
        {"SIGTERM", bySignal(SIGTERM)},
        {"close button", byCloseButton()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int errors[2];
        ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
        ::fcntl(errors[1], F_SETPIPE_SZ, 4096);
        QProcess program;
        KillOnExit killer{program};
        program.setChildProcessModifier([writing = errors[1]] { ::dup2(writing, STDERR_FILENO); });
        {
            const TestSupport::FileSizeLimit limit(4096);
            start(program, {QString::fromStdString(input)});
        }
        ::close(errors[1]);
        ASSERT_TRUE(program.waitForStarted(10000));
        const auto window = shown(s_title, 700);
        ASSERT_TRUE(window) << "the main window did not show";
        ASSERT_TRUE(generate(*window));
        // Full: failures in it, and no more taken for a few hundred milliseconds.
        int queued = 0;
        int unchanged = 0;
        QElapsedTimer filling;
        filling.start();
        while (unchanged < 150 && filling.elapsed() < 60000 && !program.waitForFinished(2)) {
            int now = 0;
            ::ioctl(errors[0], FIONREAD, &now);
            unchanged = now > 0 && now == queued ? unchanged + 1 : 0;
            queued = now;
        }
        ASSERT_EQ(unchanged, 150) << "standard error did not fill";
        EXPECT_TRUE(kdmFiles(output).isEmpty());

        QElapsedTimer ended;
        ended.start();
        ASSERT_TRUE(c.stop(program, *window));
        const auto took = waitForEnd(program, ended);
        ::close(errors[0]);
        if (!took) {
            ADD_FAILURE() << "the program did not end within 30 s of the stop";
            continue;
        }
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        // About a second for standard error and one for the close's own, with room for a loaded machine.
        EXPECT_LT(*took, 5000) << "ms from the stop to the end";
    }
}

// A file chosen in the signature setup is stored at once; a signal while the setup is open cancels it as
// Cancel does, so settings.ini is as it was before the setup opened.
TEST_F(KDMVozururarWindowCloseTest, StopSignalCancelsAnOpenSignatureSetup) {
    writeWindowSettings(m_data->path());
    const std::string input = digest(1);
    // A start and close first, so that the window's own keys (its state, the update choices, the engine's
    // options) are already in the file as it writes them.
    {
        QProcess program;
        KillOnExit killer{program};
        const auto window = startWindow(program, input);
        ASSERT_TRUE(window) << "the main window did not show";
        ASSERT_TRUE(closeAndWait(program, *window));
    }
    QProcess program;
    KillOnExit killer{program};
    const auto window = startWindow(program, input);
    ASSERT_TRUE(window) << "the main window did not show";
    const std::string before = TestSupport::readFile(settingsFile());

    // Ctrl+D opens the setup; its first field has the focus, the "..." beside it opens the file dialog.
    m_screen->focus(*window);
    ASSERT_TRUE(m_screen->waitForFocus(*window));
    m_screen->key('d', {0xffe3});
    ASSERT_TRUE(focused("Signature Setup")) << "the signature setup did not open";
    m_screen->key(0xff09);
    m_screen->key(' ');
    ASSERT_TRUE(focused("Select Signer Public Certificate")) << "the file dialog did not open";
    const std::string chosen = serverDir() + "/Example Server 001.pem";
    m_screen->type(QString::fromStdString(chosen));
    m_screen->key(0xff0d);
    ASSERT_TRUE(m_screen->waitUntilGone("Select Signer Public Certificate"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return TestSupport::readFile(settingsFile()).find(chosen) != std::string::npos; }, 10000))
        << "the chosen file was not stored at once";

    QElapsedTimer ended;
    ended.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(waitForEnd(program, ended)) << "the program did not end within 30 s of the signal";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(TestSupport::readFile(settingsFile()), before);
}

// An open window waits in the settings' box: Force SMPTE (Ctrl+S) is chosen while another program holds
// the settings' lock. A stop signal ends that wait as Cancel does and closes the window: no box stays or
// comes back for the close's own writes, which give up at once, the program ends with 0, and settings.ini
// is as it was.
TEST_F(KDMVozururarWindowCloseTest, StopSignalEndsAWaitForTheSettingsLock) {
    writeWindowSettings(m_data->path());
    QProcess program;
    KillOnExit killer{program};
    const auto window = startWindow(program, digest(1));
    ASSERT_TRUE(window) << "the main window did not show";
    const std::string before = TestSupport::readFile(settingsFile());
    QLockFile holder(QString::fromStdString(settingsFile()) + ".lock");
    ASSERT_TRUE(holder.tryLock(0));
    m_screen->focus(*window);
    ASSERT_TRUE(m_screen->waitForFocus(*window));
    m_screen->key('s', {0xffe3});
    ASSERT_TRUE(shown(s_waitTitle)) << "the write did not wait in a box";

    QElapsedTimer ended;
    ended.start();
    ASSERT_TRUE(sendSignal(program, SIGTERM));
    ASSERT_TRUE(m_screen->waitUntilGone(s_title, 30000)) << "the window did not close";
    // A write that waited out the lock would show its box again after about a second.
    const bool boxShowed = boxShowedUntilTheEnd(program, ended);
    ASSERT_EQ(program.state(), QProcess::NotRunning) << "the program did not end within 30 s of the signal";
    EXPECT_FALSE(boxShowed) << "a box stayed or showed once the window had closed";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(TestSupport::readFile(settingsFile()), before);
}

// A stop signal while the start waits, before the window shows: in the box of a wait for the own set's
// lock (this test holds it), and at the first start's question for the new set's password. The signal
// ends the wait or the question as Cancel does; the program ends with 0 within moments, no box stays,
// and the start stores nothing more.
TEST_F(KDMVozururarWindowCloseTest, AStopSignalEndsTheWaitsOfTheStart) {
    writeWindowSettings(m_data->path());
    const std::string folder = QFileInfo(QString::fromStdString(settingsFile())).absolutePath().toStdString();
    const struct {
        const char* name;
        bool firstStart;
        QString title;
    } cases[] = {{"the set's lock", false, s_waitTitle}, {"the new set's password", true, s_title}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.firstStart)
            std::filesystem::remove_all(m_certificates);
        QLockFile holder(QString::fromStdString(folder + "/Certificates.lock"));
        if (!c.firstStart)
            ASSERT_TRUE(holder.tryLock(0));
        QProcess program;
        KillOnExit killer{program};
        start(program, {QString::fromStdString(digest(1))});
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(shown(c.title)) << "the start did not wait";

        QElapsedTimer ended;
        ended.start();
        ASSERT_TRUE(sendSignal(program, SIGTERM));
        ASSERT_TRUE(m_screen->waitUntilGone(c.title, 30000)) << "the start's wait did not end";
        // A start that went on would show its window or a box.
        const bool boxShowed = boxShowedUntilTheEnd(program, ended);
        const auto took = waitForEnd(program, ended);
        ASSERT_TRUE(took) << "the program did not end within 30 s of the signal";
        EXPECT_FALSE(boxShowed) << "a box stayed after the signal";
        EXPECT_FALSE(m_screen->find(s_title)) << "a window stayed after the signal";
        // Within moments, with room for a loaded machine.
        EXPECT_LT(*took, 5000) << "ms from the signal to the end";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
        EXPECT_EQ(program.exitCode(), 0);
        // The update keys come before the wait, as after Cancel; nothing of the start after it.
        const std::string after = TestSupport::readFile(settingsFile());
        for (const char* stored : {"[WindowState]", "ForceSmpteMode", "[KDMDefaultValidity]"})
            EXPECT_EQ(after.find(stored), std::string::npos) << stored << " was stored:\n" << after;
        if (c.firstStart)
            EXPECT_FALSE(QDir(QString::fromStdString(m_certificates)).exists() &&
                         !QDir(QString::fromStdString(m_certificates)).isEmpty())
                << "the start made a set";
    }
}

// Closed while another program holds the settings' lock and no wait is open, by its close button, by
// Quit or by a stop signal: the close's own writes (the window's place, and the engine's option that
// another program changed meanwhile) give up at once instead of waiting in a box for the lock. The
// program ends within moments, no box shows, settings.ini stays as it was, and standard error says so
// in one line.
TEST_F(KDMVozururarWindowCloseTest, TheClosesWritesGiveUpAtOnceOnAHeldSettingsLock) {
    writeWindowSettings(m_data->path());
    const std::string fresh = TestSupport::readFile(settingsFile());
    const std::string input = digest(1);
    const struct {
        const char* name;
        Close close;
    } cases[] = {{"close button", byCloseButton()}, {"Quit", byQuit()}, {"SIGTERM", bySignal(SIGTERM)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A first start each time: the window's place is not stored yet.
        TestSupport::writeFile(settingsFile(), fresh);
        QProcess program;
        KillOnExit killer{program};
        const auto window = startWindow(program, input);
        ASSERT_TRUE(window) << "the main window did not show";
        std::string before = TestSupport::readFile(settingsFile());
        const std::size_t smpte = before.find("ForceSmpteMode=false\n");
        ASSERT_NE(smpte, std::string::npos) << before;
        before.replace(smpte, std::string("ForceSmpteMode=false").size(), "ForceSmpteMode=true");
        TestSupport::writeFile(settingsFile(), before);
        QLockFile holder(QString::fromStdString(settingsFile()) + ".lock");
        ASSERT_TRUE(holder.tryLock(0));

        QElapsedTimer ended;
        ended.start();
        ASSERT_TRUE(c.close(program, *window));
        // A write that waited for the lock would show its box after about a second.
        const bool boxShowed = boxShowedUntilTheEnd(program, ended);
        const qint64 took = ended.elapsed();
        ASSERT_TRUE(waitForEnd(program, ended)) << "the program did not end within 30 s of the close";
        EXPECT_FALSE(boxShowed) << "a box showed once the window had closed";
        // Within moments, with room for a loaded machine; a wait for the lock would last 10 seconds.
        EXPECT_LT(took, 5000) << "ms from the close to the end";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        holder.unlock();
        EXPECT_EQ(TestSupport::readFile(settingsFile()), before);
        const std::string said = program.readAllStandardError().toStdString();
        const std::string line = "File \"" + settingsFile() + "\" is being changed by another program (";
        std::size_t count = 0;
        for (std::size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << said;
        EXPECT_NE(said.find("); it was left as it was.\n", said.find(line)), std::string::npos) << said;
    }
}

// The output folder's chooser of a fresh start: a folder's full path typed key by key, beside or below the
// folder the chooser starts in, and one Return choose exactly that folder, stored at once.
void KDMVozururarWindowCloseTest::expectTypedFoldersToBeChosen() {
    const QString base = QString::fromStdString(m_data->file("out"));
    const QString start = base + "/start", beside = base + "/runwait", below = start + "/sub/runwait";
    for (const QString& folder : {beside, below})
        ASSERT_TRUE(QDir().mkpath(folder));
    const std::string input = digest(1);
    for (int round = 0; round < 3; ++round) {
        for (const QString& typed : {beside, below}) {
            SCOPED_TRACE(std::to_string(round) + ": " + typed.toStdString());
            writeWindowSettings(start.toStdString());
            QProcess program;
            KillOnExit killer{program};
            const auto window = startWindow(program, input);
            ASSERT_TRUE(window) << "the main window did not show";
            click(*window, 57, 87);
            ASSERT_TRUE(focused("Select KDM Output Folder")) << "the folder chooser did not open";
            m_screen->type(typed);
            m_screen->key(0xff0d);
            ASSERT_TRUE(m_screen->waitUntilGone("Select KDM Output Folder")) << "Return did not choose";
            const std::string stored = "DefaultOutputFolder=" + typed.toStdString() + "\n";
            std::string settings;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return (settings = TestSupport::readFile(settingsFile())).find(stored) !=
                           std::string::npos;
                },
                10000))
                << settings;
            ASSERT_TRUE(closeAndWait(program, *window));
        }
    }
}

// Started twice at once on a fresh data folder, as a double-click on the program's icon does: one own
// certificate set is made, and the start that waited takes it instead of asking for a password. While
// the first start asks for the password, the other start's box says that it waits, under a title of its
// own, beside the password dialog and without taking its keyboard: the person types on undisturbed.
void KDMVozururarWindowCloseTest::expectTwoStartsToMakeOneOwnCertificateSet() {
    ASSERT_TRUE(QDir(QString::fromStdString(m_certificates)).removeRecursively());
    writeWindowSettings(m_data->path());
    QProcess first, second;
    KillOnExit firstKiller{first}, secondKiller{second};
    start(first, {});
    start(second, {});
    ASSERT_TRUE(first.waitForStarted(10000) && second.waitForStarted(10000));

    // The new password, asked in a dialog that carries the application's name, as the window does.
    const auto asked = focused(s_title);
    ASSERT_TRUE(asked) << "no first-start password dialog";
    ASSERT_LT(asked->client.width(), 700) << "a main window showed before its own set was made";
    const auto box = shown(s_waitTitle);
    ASSERT_TRUE(box) << "the waiting start said nothing";
    // A window manager may still be placing it.
    QTest::qWait(500);
    const auto placed = m_screen->find(s_waitTitle);
    ASSERT_TRUE(placed);
    const QRect dialog = m_screen->find(s_title).value_or(*asked).frame;
    EXPECT_FALSE(placed->frame.intersects(dialog))
        << "the box at " << placed->frame.x() << "," << placed->frame.y() << " " << placed->frame.width()
        << "x" << placed->frame.height() << " covers the password dialog at " << dialog.x() << ","
        << dialog.y() << " " << dialog.width() << "x" << dialog.height();
    EXPECT_TRUE(QRect(QPoint(0, 0), m_screen->screenSize()).contains(placed->frame));
    ASSERT_TRUE(m_screen->waitForFocus(*asked, 2000)) << "the box took the keyboard from the password dialog";
    const QString password = QStringLiteral("twostarts2026");
    m_screen->type(password);
    m_screen->key(0xff09);
    m_screen->type(password);
    m_screen->key(0xff0d);

    std::vector<Geometry> windows;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return (windows = m_screen->findAll(s_title, 700)).size() == 2; }, 60000))
        << windows.size() << " main windows showed";
    EXPECT_EQ(m_screen->findAll(s_title).size(), windows.size()) << "a second password dialog showed";
    EXPECT_TRUE(m_screen->findAll(s_waitTitle).empty()) << "the box stayed";
    const QStringList leaves =
        QDir(QString::fromStdString(m_certificates)).entryList({"*.cert.sha256.crt"}, QDir::Files);
    EXPECT_EQ(leaves.size(), 1) << leaves.join(", ").toStdString();

    for (const Geometry& window : windows)
        m_screen->requestClose(window);
    QElapsedTimer ended;
    ended.start();
    for (QProcess* program : {&first, &second}) {
        // What a start said is the first clue when it hung or showed something unexpected.
        const bool end = waitForEnd(*program, ended).has_value();
        const std::string said = program->readAllStandardError().toStdString();
        EXPECT_TRUE(end) << "a start did not end; it said: " << said;
        EXPECT_TRUE(!end || program->exitCode() == 0) << said;
    }
}

// A start that waits for the set's lock, cancelled in its box: Return in the box does not end the wait,
// Escape does. The start ends with 1 and says why on standard error, and stores nothing of a window it
// never showed nor of a run it never made: settings.ini keeps every key it had, and gains only the
// update keys that every start writes before it loads the set.
void KDMVozururarWindowCloseTest::expectACancelledWaitingStartToStoreNothing() {
    ASSERT_TRUE(QDir(QString::fromStdString(m_certificates)).removeRecursively());
    writeWindowSettings(m_data->path());
    const QString settings = QString::fromStdString(settingsFile());
    std::map<QString, QVariant> before;
    {
        const QSettings stored(settings, QSettings::IniFormat);
        for (const QString& key : stored.allKeys())
            before[key] = stored.value(key);
    }
    QLockFile holder(QString::fromStdString(m_certificates) + ".lock");
    ASSERT_TRUE(holder.tryLock(0));
    QProcess program;
    KillOnExit killer{program};
    start(program, {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto box = shown(s_waitTitle);
    ASSERT_TRUE(box) << "the waiting start said nothing";
    m_screen->focus(*box);
    ASSERT_TRUE(m_screen->waitForFocus(*box));
    m_screen->key(0xff0d);
    EXPECT_FALSE(program.waitForFinished(1500)) << "Return ended the wait";
    m_screen->key(0xff1b);
    QElapsedTimer ended;
    ended.start();
    ASSERT_TRUE(waitForEnd(program, ended)) << "Escape did not end the waiting start";
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_NE(program.readAllStandardError().toStdString().find(
                  "The start was cancelled while it waited for the tool's own certificate set."),
              std::string::npos);

    const QSettings stored(settings, QSettings::IniFormat);
    for (const auto& [key, value] : before)
        EXPECT_EQ(stored.value(key), value) << key.toStdString();
    for (const QString& key : stored.allKeys())
        EXPECT_TRUE(before.count(key) || key.startsWith("SoftwareUpdate/"))
            << "stored: " << key.toStdString();
    EXPECT_TRUE(QDir(QString::fromStdString(m_certificates)).entryList(QDir::Files).isEmpty());
}

TEST_F(KDMVozururarWindowCloseTest, TwoStartsAtOnceMakeOneOwnCertificateSet) {
    expectTwoStartsToMakeOneOwnCertificateSet();
}

// A data folder that cannot be made (below a file, which stops root too) ends the start with its box
// before anything else shows, a first start's password dialog included: the message is out as the box
// opens, and Return closes it with exit code 1. A standard output that is a closed pipe changes nothing
// but the message's getting out: the write fails, and no SIGPIPE ends the start before its box.
TEST_F(KDMVozururarWindowCloseTest, ADataFolderThatCannotBeMadeEndsTheStartBeforeAnyDialog) {
    TestSupport::writeFile(m_data->file("file"), "no folder");
    const std::string home = m_data->file("file/home");
    m_environment.insert("HOME", QString::fromStdString(home));
    m_environment.insert("XDG_DATA_HOME", QString());
    for (const bool closedOutput : {false, true}) {
        SCOPED_TRACE(closedOutput ? "standard output a closed pipe" : "standard output read");
        QProcess program;
        KillOnExit killer{program};
        // A pipe whose reading end is closed before the program starts.
        int pipeEnds[2] = {-1, -1};
        if (closedOutput) {
            ASSERT_EQ(::pipe(pipeEnds), 0);
            ::close(pipeEnds[0]);
            program.setChildProcessModifier([writing = pipeEnds[1]] { ::dup2(writing, STDOUT_FILENO); });
        }
        start(program, {});
        if (closedOutput)
            ::close(pipeEnds[1]);
        ASSERT_TRUE(program.waitForStarted(10000));
        const auto box = shown(s_title);
        ASSERT_TRUE(box) << "the start showed nothing; it said: "
                         << program.readAllStandardError().toStdString();
        if (!closedOutput) {
            const std::string says =
                "The data folder \"" + home +
                "/.local/share/Wendelmark ZOR/Kelvora KDM Vozururar+\" cannot be made: creating \"" + home +
                "\" failed: Not a directory (HOME is \"" + home + "\").";
            std::string out = program.readAllStandardOutput().toStdString();
            for (int i = 0; i < 25 && out.find(says) == std::string::npos; ++i) {
                program.waitForReadyRead(200);
                out += program.readAllStandardOutput().toStdString();
            }
            EXPECT_NE(out.find(says), std::string::npos) << "the first window is no failure box: " << out;
        }
        EXPECT_EQ(m_screen->findAll(s_title).size(), 1u);
        m_screen->focus(*box);
        ASSERT_TRUE(m_screen->waitForFocus(*box));
        m_screen->key(0xff0d);
        QElapsedTimer ended;
        ended.start();
        ASSERT_TRUE(waitForEnd(program, ended)) << "Return did not close the box";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        EXPECT_FALSE(std::filesystem::exists(home));
    }
}

// The programs that the window starts, the manual's viewer (F1) and the mail program (F5), find every
// signal as a shell leaves it, not ignored as the window has SIGPIPE and SIGXFSZ, nor as the window was
// started (nohup, a shell's background job). The program here stands in for both and notes the signals
// it was started ignoring and blocking.
TEST_F(KDMVozururarWindowCloseTest, ProgramsTheWindowStartsFindEverySignalAtItsDefault) {
    writeWindowSettings(m_data->path());
    const QString bin = QString::fromStdString(m_data->file("bin"));
    QDir().mkpath(bin);
    const std::string noted = m_data->file("noted-by-the-started-program");
    // The shell reads its own status with its builtins alone, before it starts anything: dash blocks every
    // signal in itself while it starts a program, so its status read from there shows that mask.
    TestSupport::writeFile(bin.toStdString() + "/xdg-open",
                           "#!/bin/sh\nwhile read -r name value; do\n"
                           "    case $name in SigIgn:|SigBlk:) echo \"${name%:} $value\" ;; esac\n"
                           "done < /proc/$$/status > \"" +
                               noted + ".part\" && mv \"" + noted + ".part\" \"" + noted + "\"\n");
    ASSERT_EQ(::chmod((bin + "/xdg-open").toLocal8Bit().constData(), 0700), 0);
    m_environment.insert("PATH", bin + ":" + environment().value("PATH"));
    const std::string input = digest(1);
    const struct {
        const char* name;
        std::vector<int> ignoredAtStart;
    } starts[] = {
        {"started as from a shell", {}},
        {"started ignoring signals", {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ, SIGUSR1}},
    };
    const struct {
        const char* name;
        unsigned key;
    } programs[] = {{"manual viewer", 0xffbe}, {"mail program", 0xffc2}};
    for (const auto& started : starts) {
        SCOPED_TRACE(started.name);
        QProcess program;
        KillOnExit killer{program};
        program.setChildProcessModifier([ignored = started.ignoredAtStart] {
            for (const int signal : ignored)
                ::signal(signal, SIG_IGN);
        });
        const auto window = startWindow(program, input);
        ASSERT_TRUE(window) << "the main window did not show";
        for (const auto& opened : programs) {
            SCOPED_TRACE(opened.name);
            std::filesystem::remove(noted);
            m_screen->focus(*window);
            ASSERT_TRUE(m_screen->waitForFocus(*window));
            m_screen->key(opened.key);
            ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(noted); }, 30000))
                << "the program did not start";
            const std::string text = TestSupport::readFile(noted);
            std::map<std::string, qulonglong> masks;
            std::istringstream lines(text);
            for (std::string name, value; lines >> name >> value;)
                masks[name] = std::stoull(value, nullptr, 16);
            ASSERT_EQ(masks.size(), 2u) << text;
            // The C library keeps the signals between 31 and SIGRTMIN for itself: no program can change
            // them through it, one that the test runner was started ignoring stays so, and every program
            // sets them up again for itself.
            qulonglong reserved = 0;
            for (int signal = 32; signal < SIGRTMIN; ++signal)
                reserved |= 1ull << (signal - 1);
            EXPECT_EQ(masks["SigIgn"] & ~reserved, 0u) << "signals ignored: " << text;
            EXPECT_EQ(masks["SigBlk"], 0u) << "signals blocked: " << text;
        }
        ASSERT_TRUE(closeAndWait(program, *window));
    }
}

// Standard output closed (>&-) or a pipe whose reader is gone: the window has no report to lose there, so
// a close ends it with 0 all the same.
TEST_F(KDMVozururarWindowCloseTest, AWindowWithoutStandardOutputEndsWithZero) {
    writeWindowSettings(m_data->path());
    const std::string input = digest(1);
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "a pipe whose reader is gone" : "closed");
        QProcess program;
        KillOnExit killer{program};
        int pipeEnds[2] = {-1, -1};
        if (pipe) {
            ASSERT_EQ(::pipe(pipeEnds), 0);
            ::close(pipeEnds[0]);
            program.setChildProcessModifier([writing = pipeEnds[1]] { ::dup2(writing, STDOUT_FILENO); });
        } else {
            program.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
        }
        start(program, {QString::fromStdString(input)});
        if (pipe)
            ::close(pipeEnds[1]);
        ASSERT_TRUE(program.waitForStarted(10000));
        const auto window = shown(s_title, 700);
        ASSERT_TRUE(window) << program.readAllStandardError().toStdString();
        ASSERT_TRUE(closeAndWait(program, *window)) << "the program did not end within 30 s of the close";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    }
}

TEST_F(KDMVozururarWindowCloseTest, ACancelledWaitingStartEndsWithOneAndStoresNothing) {
    expectACancelledWaitingStartToStoreNothing();
}

TEST_F(KDMVozururarWindowCloseTest, WithoutAWindowManagerTheWindowIsOnTheScreenAtEveryStart) {
    expectTheFrameOnTheScreenAtEveryStart();
}

TEST_F(KDMVozururarWindowCloseTest, ATypedFolderAndReturnChooseThatFolder) {
    expectTypedFoldersToBeChosen();
}

// The same under a window manager that frames its windows with a title bar.
class KDMVozururarWindowManagerTest : public KDMVozururarWindowCloseTest {
protected:
    TestSupport::VirtualDisplay::WindowManager windowManager() const override {
        return TestSupport::VirtualDisplay::WindowManager::Openbox;
    }
};

TEST_F(KDMVozururarWindowManagerTest, TheFrameAndItsTitleBarAreOnTheScreenAtEveryStart) {
    expectTheFrameOnTheScreenAtEveryStart();
}

TEST_F(KDMVozururarWindowManagerTest, TwoStartsAtOnceMakeOneOwnCertificateSet) {
    expectTwoStartsToMakeOneOwnCertificateSet();
}

TEST_F(KDMVozururarWindowManagerTest, ACancelledWaitingStartEndsWithOneAndStoresNothing) {
    expectACancelledWaitingStartToStoreNothing();
}

TEST_F(KDMVozururarWindowManagerTest, ATypedFolderAndReturnChooseThatFolder) {
    expectTypedFoldersToBeChosen();
}

} // namespace
