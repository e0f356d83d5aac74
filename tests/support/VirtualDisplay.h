#pragma once

// An X server of the test's own (Xvfb on a display number it picks itself, reachable only through its
// local socket), with or without a window manager, and what a person does there: find a shown window by
// its title, see where its frame lies, click, press keys, type, and close a window as a window manager
// asks it to. Everything is stopped when the object goes, also when a test fails.
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace TestSupport {

class VirtualDisplay {
public:
    enum class WindowManager { None, Openbox };

    explicit VirtualDisplay(WindowManager manager = WindowManager::None, QSize screen = QSize(1280, 1024));
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // The programs this needs that are not installed, for a test to skip with; empty when all are.
    static QString missingPrograms(WindowManager manager = WindowManager::None);

    // Why the display cannot be used (the server or the window manager did not start); empty when ready.
    const QString& problem() const;
    QSize screenSize() const { return m_screen; }
    // `base` with this display and Qt's X11 platform.
    QProcessEnvironment
    environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

    struct Window {
        unsigned long id = 0;
        // Both on the screen. Without a window manager the frame is the window itself.
        QRect client;
        QRect frame;
        // The program asked for the window's position (WM_NORMAL_HINTS); otherwise a window manager
        // chooses it.
        bool positionGiven = false;
    };
    // The shown windows with exactly this title and at least this width, now.
    std::vector<Window> findAll(const QString& title, int minimumWidth = 0) const;
    std::optional<Window> find(const QString& title, int minimumWidth = 0) const;
    // Waits (up to ms, running this thread's events) until such a window shows, or until none does.
    std::optional<Window> waitForWindow(const QString& title, int minimumWidth = 0, int ms = 60000) const;
    bool waitUntilGone(const QString& title, int ms = 10000) const;

    // Gives the window the keyboard focus, as a window manager does when it is clicked.
    void focus(const Window& window) const;
    // Waits (up to ms) until the window has the keyboard focus, so that keys sent now reach it.
    bool waitForFocus(const Window& window, int ms = 10000) const;

    void click(QPoint at) const;
    // An X key symbol (0xff0d Return, 0xff09 Tab, 0xff1b Escape), pressed while the `held` ones are
    // (0xffe3 Control).
    void key(unsigned long keySymbol, std::initializer_list<unsigned long> held = {}) const;
    // Printable ASCII, through the keys of the server's keyboard map.
    void type(const QString& text) const;
    // WM_DELETE_WINDOW of WM_PROTOCOLS, sent to the window as a window manager sends it.
    void requestClose(const Window& window) const;

private:
    struct X;
    QSize m_screen;
    std::unique_ptr<X> m_x;
};

} // namespace TestSupport
