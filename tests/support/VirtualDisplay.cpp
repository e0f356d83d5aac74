#include "tests/support/VirtualDisplay.h"

#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <functional>
#include <vector>

// Xlib's macros (None, Bool, Status, ...) stay in this file.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Xlib's None would stand for WindowManager::None below.
#undef None

namespace TestSupport {

namespace {

// A window that goes while it is looked at is no failure; Xlib's default handler would end the test.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

struct VirtualDisplay::X {
    QProcess server;
    QProcess manager;
    std::unique_ptr<TempDir> managerConfig;
    QString name;
    QString problem;
    Display* display = nullptr;

    ~X() {
        if (display)
            XCloseDisplay(display);
        stop(manager);
        stop(server);
    }

    Atom atom(const char* name) const { return XInternAtom(display, name, False); }

    // A text property as UTF-8, empty when the window has none.
    QString text(::Window window, Atom property) const {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) != Success ||
            !data)
            return QString();
        const QString value =
            format == 8 ? QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(count))
                        : QString();
        XFree(data);
        return value;
    }

    QString title(::Window window) const {
        const QString net = text(window, atom("_NET_WM_NAME"));
        return net.isEmpty() ? text(window, XA_WM_NAME) : net;
    }

    std::vector<::Window> children(::Window window) const {
        ::Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        std::vector<::Window> found;
        if (XQueryTree(display, window, &root, &parent, &list, &count) && list) {
            found.assign(list, list + count);
            XFree(list);
        }
        return found;
    }

    ::Window parentOf(::Window window) const {
        ::Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &list, &count))
            return 0;
        if (list)
            XFree(list);
        return parent;
    }

    // The window's rectangle on the screen and that of its top-level ancestor, the frame.
    std::optional<VirtualDisplay::Window> describe(::Window window) const {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes))
            return std::nullopt;
        const ::Window root = DefaultRootWindow(display);
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
        ::Window top = window;
        for (::Window parent = parentOf(top); parent && parent != root; parent = parentOf(top))
            top = parent;
        XWindowAttributes frame{};
        if (!XGetWindowAttributes(display, top, &frame))
            return std::nullopt;
        XSizeHints hints{};
        long supplied = 0;
        const bool positionGiven =
            XGetWMNormalHints(display, window, &hints, &supplied) && (hints.flags & (USPosition | PPosition));
        return VirtualDisplay::Window{window, QRect(x, y, attributes.width, attributes.height),
                                      QRect(frame.x, frame.y, frame.width + 2 * frame.border_width,
                                            frame.height + 2 * frame.border_width),
                                      positionGiven};
    }

    // Depth first through the shown windows; a window manager puts the programs' windows in frames.
    void findAll(::Window under, const QString& wanted, int minimumWidth,
                 std::vector<VirtualDisplay::Window>& found) const {
        for (const ::Window window : children(under)) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
                continue;
            if (attributes.width >= minimumWidth && title(window) == wanted) {
                if (auto described = describe(window))
                    found.push_back(*described);
                continue;
            }
            findAll(window, wanted, minimumWidth, found);
        }
    }

    bool windowManagerRunning() const {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found =
            XGetWindowProperty(display, DefaultRootWindow(display), atom("_NET_SUPPORTING_WM_CHECK"), 0, 1,
                               False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            data && count == 1;
        if (data)
            XFree(data);
        return found;
    }
};

QString VirtualDisplay::missingPrograms(WindowManager manager) {
    QStringList missing;
    for (const char* program : {"Xvfb", manager == WindowManager::Openbox ? "openbox" : nullptr})
        if (program && !haveProgram(program))
            missing << program;
    return missing.join(", ");
}

VirtualDisplay::VirtualDisplay(WindowManager manager, QSize screen)
    : m_screen(screen), m_x(std::make_unique<X>()) {
    XSetErrorHandler(ignoreErrors);
    const QString size = QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
    m_x->server.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", size});
    QElapsedTimer waited;
    waited.start();
    while (m_x->server.state() != QProcess::NotRunning && !m_x->server.canReadLine() &&
           waited.elapsed() < 15000)
        m_x->server.waitForReadyRead(100);
    if (!m_x->server.canReadLine()) {
        m_x->problem = "Xvfb did not start: " + QString::fromLocal8Bit(m_x->server.readAllStandardError());
        return;
    }
    m_x->name = ':' + QString::fromLatin1(m_x->server.readLine()).trimmed();
    m_x->display = XOpenDisplay(m_x->name.toLatin1().constData());
    if (!m_x->display) {
        m_x->problem = "cannot open the display " + m_x->name;
        return;
    }
    if (manager == WindowManager::None)
        return;

    // The window manager's own defaults, not whatever the user running the tests configured; its log
    // and cache go to a folder of the test's own too, never into the user's home.
    m_x->managerConfig = std::make_unique<TempDir>();
    QProcessEnvironment managerEnvironment = environment();
    const QString own = QString::fromStdString(m_x->managerConfig->path());
    managerEnvironment.insert("XDG_CONFIG_HOME", own + "/config");
    managerEnvironment.insert("XDG_CACHE_HOME", own + "/cache");
    managerEnvironment.insert("XDG_DATA_HOME", own + "/data");
    managerEnvironment.insert("HOME", own);
    m_x->manager.setProcessEnvironment(managerEnvironment);
    m_x->manager.setStandardOutputFile(QProcess::nullDevice());
    m_x->manager.start("openbox", {"--sm-disable"});
    if (!QTest::qWaitFor(
            [this] { return m_x->windowManagerRunning() || m_x->manager.state() == QProcess::NotRunning; },
            15000) ||
        !m_x->windowManagerRunning())
        m_x->problem =
            "openbox did not start: " + QString::fromLocal8Bit(m_x->manager.readAllStandardError());
}

VirtualDisplay::~VirtualDisplay() = default;

const QString& VirtualDisplay::problem() const {
    return m_x->problem;
}

QProcessEnvironment VirtualDisplay::environment(QProcessEnvironment base) const {
    base.insert("DISPLAY", m_x->name);
    base.insert("QT_QPA_PLATFORM", "xcb");
    base.remove("WAYLAND_DISPLAY");
    return base;
}

std::vector<VirtualDisplay::Window> VirtualDisplay::findAll(const QString& title, int minimumWidth) const {
    std::vector<Window> found;
    if (m_x->display)
        m_x->findAll(DefaultRootWindow(m_x->display), title, minimumWidth, found);
    return found;
}

std::optional<VirtualDisplay::Window> VirtualDisplay::find(const QString& title, int minimumWidth) const {
    const std::vector<Window> found = findAll(title, minimumWidth);
    return found.empty() ? std::nullopt : std::optional<Window>(found.front());
}

std::optional<VirtualDisplay::Window> VirtualDisplay::waitForWindow(const QString& title, int minimumWidth,
                                                                    int ms) const {
    std::optional<Window> found;
    if (!QTest::qWaitFor([&] { return (found = find(title, minimumWidth)).has_value(); }, ms))
        return std::nullopt;
    return found;
}

bool VirtualDisplay::waitUntilGone(const QString& title, int ms) const {
    return QTest::qWaitFor([&] { return !find(title).has_value(); }, ms);
}

void VirtualDisplay::focus(const Window& window) const {
    XSetInputFocus(m_x->display, window.id, RevertToParent, CurrentTime);
    XSync(m_x->display, False);
}

bool VirtualDisplay::waitForFocus(const Window& window, int ms) const {
    return QTest::qWaitFor(
        [&] {
            ::Window focus = 0;
            int revert = 0;
            XGetInputFocus(m_x->display, &focus, &revert);
            // The window itself, or one inside it.
            for (::Window at = focus; at > PointerRoot; at = m_x->parentOf(at))
                if (at == window.id)
                    return true;
            return false;
        },
        ms);
}

void VirtualDisplay::click(QPoint at) const {
    Display* display = m_x->display;
    XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
    XSync(display, False);
    for (const Bool pressed : {True, False}) {
        XTestFakeButtonEvent(display, 1, pressed, CurrentTime);
        XSync(display, False);
    }
}

void VirtualDisplay::key(unsigned long keySymbol, std::initializer_list<unsigned long> held) const {
    Display* display = m_x->display;
    std::vector<KeyCode> down;
    for (const unsigned long symbol : held)
        down.push_back(XKeysymToKeycode(display, symbol));
    const KeyCode code = XKeysymToKeycode(display, keySymbol);
    // A symbol on the key's second level needs Shift held.
    if (XkbKeycodeToKeysym(display, code, 0, 0) != keySymbol)
        down.push_back(XKeysymToKeycode(display, XK_Shift_L));
    for (const KeyCode modifier : down)
        XTestFakeKeyEvent(display, modifier, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    for (auto modifier = down.rbegin(); modifier != down.rend(); ++modifier)
        XTestFakeKeyEvent(display, *modifier, False, CurrentTime);
    XSync(display, False);
}

void VirtualDisplay::type(const QString& text) const {
    // Latin-1 characters are their own key symbols.
    for (const QChar c : text)
        key(c.unicode());
}

void VirtualDisplay::requestClose(const Window& window) const {
    Display* display = m_x->display;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.id;
    event.xclient.message_type = m_x->atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(m_x->atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window.id, False, NoEventMask, &event);
    XSync(display, False);
}

} // namespace TestSupport
