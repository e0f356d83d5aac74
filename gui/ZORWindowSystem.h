#pragma once

#include <QPoint>
#include <optional>

class QWindow;

namespace Hux::Tools {

// What the window system itself says about a shown window, where it can be asked (X11); elsewhere
// nothing is known and the answers are empty.
class ZORWindowSystem {
public:
    // Where the window system shows the window's top left.
    static std::optional<QPoint> shownAt(const QWindow* window);
    // Whether a window manager places and frames the windows on the window's screen.
    static std::optional<bool> windowManagerRunning(const QWindow* window);
};

} // namespace Hux::Tools
