#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

class QWindow;

namespace Hux::Tools {

// What the window system itself says about a shown window, where it can be asked (X11); elsewhere
// nothing is known and the answers are empty.
class ZORWindowSystem {
public:
    // Where the window system shows the window's top left; nothing until the window is on the screen
    // (under a window manager: until the manager has placed its frame and shows it).
    static std::optional<QPoint> shownAt(const QWindow* window);
    // Whether a window manager places and frames the windows on the window's screen.
    static std::optional<bool> windowManagerRunning(const QWindow* window);
    // The frames of the shown top-level windows of the window's class (this program's, in any process),
    // the window itself left out, and the widest frame margins a window manager gave them; empty where
    // nothing is known. The window must have been created.
    struct ProgramWindows {
        std::vector<QRect> frames;
        QMargins frameMargins;
    };
    static ProgramWindows programWindows(const QWindow* window);

    // Where a window whose frame has that size stands clear of the other windows' frames within the
    // screen's free area: below, above, right or left of them, else in a corner, else where it covers
    // the least. Nothing when there are no others to keep clear of.
    static std::optional<QPoint> placeClearOf(QSize frame, const QRect& available,
                                              const std::vector<QRect>& others);
};

} // namespace Hux::Tools
