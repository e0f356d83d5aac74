// The real program's window under a virtual X server of the test's own, closed the way a window manager
// closes it: a WM_DELETE_WINDOW message of the WM_PROTOCOLS type sent to the top-level window. Clicks and
// keys go through XTest. Every wait is bounded; the program is killed when it does not end in time.
#include "tests/app/EndToEndFixture.h"

#include <QElapsedTimer>
#include <QThread>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace {

using TestSupport::EndToEnd::KDMVozururarDistributionKdm;

// Finds windows, clicks, presses keys and sends the window manager's close request, through libX11 and
// libXtst by ctypes. Exits with 77 where those libraries cannot be loaded.
const char* const s_x11Script = R"PY(
import ctypes, sys, time
try:
    x11 = ctypes.CDLL("libX11.so.6")
    xtest = ctypes.CDLL("libXtst.so.6")
except OSError as error:
    print(error)
    sys.exit(77)
D, W = ctypes.c_void_p, ctypes.c_ulong

class Attributes(ctypes.Structure):
    _fields_ = [(n, ctypes.c_int) for n in ("x", "y", "width", "height", "border_width", "depth")] + [
        ("visual", ctypes.c_void_p), ("root", W)] + [(n, ctypes.c_int) for n in (
        "c_class", "bit_gravity", "win_gravity", "backing_store")] + [
        ("backing_planes", W), ("backing_pixel", W), ("save_under", ctypes.c_int), ("colormap", W),
        ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int)] + [(n, ctypes.c_long) for n in (
        "all_event_masks", "your_event_mask", "do_not_propagate_mask")] + [
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", W), ("send_event", ctypes.c_int), ("display", D),
                ("window", W), ("message_type", W), ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]

x11.XOpenDisplay.restype = D
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = W
x11.XDefaultRootWindow.argtypes = [D]
x11.XQueryTree.argtypes = [D, W, ctypes.POINTER(W), ctypes.POINTER(W), ctypes.POINTER(ctypes.POINTER(W)),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XGetWindowAttributes.argtypes = [D, W, ctypes.POINTER(Attributes)]
x11.XFetchName.argtypes = [D, W, ctypes.POINTER(ctypes.c_char_p)]
x11.XInternAtom.restype = W
x11.XInternAtom.argtypes = [D, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [D, W, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x11.XSync.argtypes = [D, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [D, W]
xtest.XTestFakeMotionEvent.argtypes = [D, ctypes.c_int, ctypes.c_int, ctypes.c_int, W]
xtest.XTestFakeButtonEvent.argtypes = [D, ctypes.c_uint, ctypes.c_int, W]
xtest.XTestFakeKeyEvent.argtypes = [D, ctypes.c_uint, ctypes.c_int, W]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
root = x11.XDefaultRootWindow(display)

# The shown top-level windows (no window manager reparents them) with their titles and geometry.
def windows():
    parent, rootOut, children, count = W(), W(), ctypes.POINTER(W)(), ctypes.c_uint()
    x11.XQueryTree(display, root, ctypes.byref(rootOut), ctypes.byref(parent), ctypes.byref(children),
                   ctypes.byref(count))
    found = [children[i] for i in range(count.value)]
    if children:
        x11.XFree(children)
    for window in found:
        attributes, name = Attributes(), ctypes.c_char_p()
        if not x11.XGetWindowAttributes(display, window, ctypes.byref(attributes)) or attributes.map_state != 2:
            continue
        title = b""
        if x11.XFetchName(display, window, ctypes.byref(name)) and name.value is not None:
            title = name.value
        yield window, title.decode("utf-8", "replace"), attributes

def matching(title, minimum_width):
    return [(w, a) for w, name, a in windows() if name == title and a.width >= minimum_width]

command, arguments = sys.argv[1], sys.argv[2:]
if command in ("shown", "gone"):
    title, minimum_width, seconds = arguments[0], int(arguments[1]), float(arguments[2])
    deadline = time.monotonic() + seconds
    while True:
        found = matching(title, minimum_width)
        if command == "shown" and found:
            window, a = found[0]
            print(window, a.x, a.y, a.width, a.height)
            break
        if command == "gone" and not found:
            break
        if time.monotonic() > deadline:
            sys.exit("timed out waiting for the window \"%s\" to be %s" % (title, command))
        time.sleep(0.05)
elif command == "click":
    xtest.XTestFakeMotionEvent(display, -1, int(arguments[0]), int(arguments[1]), 0)
    x11.XSync(display, 0)
    for pressed in (1, 0):
        xtest.XTestFakeButtonEvent(display, 1, pressed, 0)
        x11.XSync(display, 0)
elif command == "key":
    code = x11.XKeysymToKeycode(display, int(arguments[0], 0))
    for pressed in (1, 0):
        xtest.XTestFakeKeyEvent(display, code, pressed, 0)
        x11.XSync(display, 0)
elif command == "close":
    window = int(arguments[0])
    event = Event()
    event.message.type = 33  # ClientMessage
    event.message.window = window
    event.message.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.message.format = 32
    event.message.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.message.data[1] = 0  # CurrentTime
    # Sent when the test says so, without this interpreter's start-up in between.
    print("ready", flush=True)
    sys.stdin.readline()
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XSync(display, 0)
else:
    sys.exit("unknown command " + command)
)PY";

const QString s_title = QStringLiteral("Kelvora KDM Vozururar+");

// The interpreter itself: a version manager's launcher in front of it costs half a second a call.
const QString& python() {
    static const QString path = [] {
        const auto found = TestSupport::runCommand("python3", {"-c", "import sys; print(sys.executable)"});
        const QString executable = QString::fromStdString(found.out).trimmed();
        return found.exitCode == 0 && !executable.isEmpty() ? executable : QStringLiteral("python3");
    }();
    return path;
}

// An X server on a display number it picks itself, reachable only through its local socket; stopped
// when this goes, also when a test fails.
class VirtualScreen {
public:
    VirtualScreen() {
        m_server.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
        QElapsedTimer waited;
        waited.start();
        while (m_server.state() != QProcess::NotRunning && !m_server.canReadLine() &&
               waited.elapsed() < 15000)
            m_server.waitForReadyRead(100);
        if (m_server.canReadLine())
            m_display = ':' + QString::fromLatin1(m_server.readLine()).trimmed();
    }
    ~VirtualScreen() {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    // Empty when the server did not start.
    QString display() const { return m_display; }
    std::string errors() { return m_server.readAllStandardError().toStdString(); }

private:
    QProcess m_server;
    QString m_display;
};

struct Geometry {
    QString window;
    int x = 0, y = 0, width = 0, height = 0;
};

class KDMVozururarWindowCloseTest : public KDMVozururarDistributionKdm {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "python3"})
            if (!TestSupport::haveProgram(tool))
                GTEST_SKIP() << tool << " is not installed: the real window is not tried";
        KDMVozururarDistributionKdm::SetUp();
        m_screen = std::make_unique<VirtualScreen>();
        ASSERT_FALSE(m_screen->display().isEmpty()) << "Xvfb did not start: " << m_screen->errors();
        m_environment.insert("DISPLAY", m_screen->display());
        m_environment.insert("QT_QPA_PLATFORM", "xcb");
        m_environment.insert("XDG_CACHE_HOME", QString::fromStdString(m_data->file("cache")));
        const auto probe = x11({"gone", "none", "0", "0"});
        if (probe.exitCode == 77)
            GTEST_SKIP() << "libX11 or libXtst cannot be loaded: " << probe.out;
        ASSERT_EQ(probe.exitCode, 0) << probe.err;
    }

    void TearDown() override { m_screen.reset(); }

    TestSupport::CommandResult x11(const QStringList& arguments) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", m_screen->display());
        return TestSupport::runCommand(python(), QStringList{"-c", s_x11Script} + arguments, {}, 30000,
                                       &environment);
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
        const auto found = x11({"shown", title, QString::number(minimumWidth), "30"});
        const QStringList fields = QString::fromStdString(found.out).split(' ', Qt::SkipEmptyParts);
        if (found.exitCode != 0 || fields.size() != 5) {
            ADD_FAILURE() << found.err;
            return std::nullopt;
        }
        return Geometry{fields[0], fields[1].toInt(), fields[2].toInt(), fields[3].toInt(),
                        fields[4].toInt()};
    }

    // Starts the window on the input and waits for it; the main window is the program's wide one.
    std::optional<Geometry> startWindow(QProcess& program, const std::string& input) const {
        start(program, {QString::fromStdString(input)});
        if (!program.waitForStarted(10000))
            return std::nullopt;
        return shown(s_title, 700);
    }

    bool click(const Geometry& window, int fromRight, int fromBottom) const {
        return x11({"click", QString::number(window.x + window.width - fromRight),
                    QString::number(window.y + window.height - fromBottom)})
                   .exitCode == 0;
    }

    // As a window manager asks a window to close, right after justBefore; the time it takes the program
    // to end, or nothing when it had to be killed.
    std::optional<qint64> closeAndWait(
        QProcess& program, const Geometry& window, const std::function<void()>& justBefore = [] {}) const {
        QProcess sender;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", m_screen->display());
        sender.setProcessEnvironment(environment);
        sender.start(python(), {"-c", s_x11Script, "close", window.window});
        QElapsedTimer waited;
        waited.start();
        while (!sender.canReadLine() && sender.state() != QProcess::NotRunning && waited.elapsed() < 30000)
            sender.waitForReadyRead(100);
        EXPECT_EQ(sender.readLine().trimmed(), "ready") << sender.readAllStandardError().toStdString();
        justBefore();
        QElapsedTimer ended;
        ended.start();
        sender.write("\n");
        sender.closeWriteChannel();
        EXPECT_TRUE(sender.waitForFinished(10000));
        EXPECT_EQ(sender.exitCode(), 0) << sender.readAllStandardError().toStdString();
        // It ends at once; the bound is far above that on a loaded machine, so only a hang fails.
        if (!program.waitForFinished(30000)) {
            program.kill();
            program.waitForFinished(5000);
            return std::nullopt;
        }
        return ended.elapsed();
    }

    std::unique_ptr<VirtualScreen> m_screen;
};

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

TEST_F(KDMVozururarWindowCloseTest, ClosingTheWindowDuringALargeRunStopsItAndTheProgramEnds) {
    const int compositions = 5000;
    const int total = compositions * 2;
    const std::string output = m_data->file("KDMs");
    QDir().mkpath(QString::fromStdString(output));
    writeWindowSettings(output);
    const std::string input = digest(compositions);

    QProcess program;
    KillOnExit killer{program};
    const auto window = startWindow(program, input);
    ASSERT_TRUE(window) << "the main window did not show";
    // The output folder as a person takes it: its chooser opens in the stored folder, Return takes it.
    ASSERT_TRUE(click(*window, 57, 87));
    ASSERT_TRUE(shown("Select KDM Output Folder")) << "the folder chooser did not open";
    ASSERT_EQ(x11({"key", "0xff0d"}).exitCode, 0);
    ASSERT_EQ(x11({"gone", "Select KDM Output Folder", "0", "10"}).exitCode, 0);
    ASSERT_TRUE(click(*window, 75, 43)) << "Generate";
    ASSERT_TRUE(waitForFirstKdm(program, output)) << program.readAllStandardError().toStdString();

    qsizetype beforeClose = 0;
    const auto took = closeAndWait(program, *window, [&] {
        QThread::msleep(1000);
        beforeClose = kdmFiles(output).size();
    });
    ASSERT_TRUE(took) << "the program did not end within 30 s of the close";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    ASSERT_LT(beforeClose, total / 2) << "the run is too short to show a stop";
    const QStringList files = kdmFiles(output);
    // The KDM in progress is finished or discarded; a few more may land before the close is handled.
    EXPECT_LT(files.size() - beforeClose, (total - beforeClose) / 2)
        << "most KDMs left at the close stay unwritten; " << beforeClose << " were written before it";
    EXPECT_EQ(QDir(QString::fromStdString(output))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                  .size(),
              files.size())
        << "no temporary file is left";
    for (const QString& name : files) {
        const std::string kdm = TestSupport::readFile(output + "/" + name.toStdString());
        ASSERT_NE(kdm.find("</DCinemaSecurityMessage>"), std::string::npos)
            << name.toStdString() << " is cut";
    }
}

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
            EXPECT_EQ(window->width, first->width);
            EXPECT_EQ(window->height, first->height);
        } else {
            first = window;
        }
        ASSERT_TRUE(closeAndWait(program, *window)) << "the program did not end within 10 s of the close";
    }
}

} // namespace
