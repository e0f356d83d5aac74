/*
 * Reads window positions and frames from the X server through xcb, and picks a place for a frame
 * clear of other windows. Built with xcb support, programWindows gathers the viewable top-level
 * windows sharing the given window's WM_CLASS with their frames, shownAt gives where the window is
 * shown, and windowManagerRunning tells whether some client redirects the root's children; built
 * without it, each reports nothing known. Positions and sizes go from the server's device pixels
 * to logical pixels through the window's device pixel ratio. placeClearOf is plain geometry and
 * can take the frames programWindows returns.
 */
#include "gui/ZORWindowSystem.h"

#include <QWindow>

#if defined(KDM_HAVE_XCB) && QT_CONFIG(xcb)
#include <QByteArray>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <array>

namespace Hux::Tools {

#if defined(KDM_HAVE_XCB) && QT_CONFIG(xcb)

namespace {

// xcb hands each reply back in memory the caller must free with free; this owner does it when the
// reply goes out of scope, also on early returns.
template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> Owned<Reply> own(Reply* reply) {
    return Owned<Reply>(reply, &std::free);
}

// Null when the application does not run on X11, which makes each query below answer nothing
// known.
xcb_connection_t* connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The root window of the screen that shows the window, or 0.
xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window) {
    const auto tree = own(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    return tree ? tree->root : 0;
}

// The 1 asks only for an existing atom, so a name no client has interned yields XCB_ATOM_NONE and
// property then returns empty.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const auto reply = own(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

// A property's value as bytes; empty when the window has none.
QByteArray property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    if (name == XCB_ATOM_NONE)
        return {};
    // The length counts 32-bit units, so at most 16 KiB of a value is read; a value of another
    // type than asked comes back empty.
    const auto reply = own(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, 4096), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// The top-level windows: those a window manager lists, or the root's children where none does.
std::vector<xcb_window_t> topLevelWindows(xcb_connection_t* connection, xcb_window_t root) {
    const QByteArray listed =
        property(connection, root, atom(connection, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    // Window ids are 4 bytes, e.g. 12 bytes give three windows; leftover bytes are dropped.
    std::vector<xcb_window_t> windows(static_cast<std::size_t>(listed.size()) / sizeof(xcb_window_t));
    if (!windows.empty()) {
        std::memcpy(windows.data(), listed.constData(), windows.size() * sizeof(xcb_window_t));
        return windows;
    }
    // Without a client list the root's children include unmapped windows; the map state check in
    // programWindows drops them.
    const auto tree = own(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
}

} // namespace

ZORWindowSystem::ProgramWindows ZORWindowSystem::programWindows(const QWindow* window) {
    xcb_connection_t* x = connection();
    // handle is checked first because winId would otherwise create a native window.
    if (!window || !x || !window->handle())
        return {};
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = rootOf(x, id);
    // WM_CLASS is compared as raw bytes; without one, no other window can be matched.
    const QByteArray ourClass = property(x, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    if (!root || ourClass.isEmpty())
        return {};
    const xcb_atom_t frameExtents = atom(x, "_NET_FRAME_EXTENTS");
    const qreal ratio = window->devicePixelRatio();
    // Device to logical pixels, e.g. 1000 at ratio 2 gives 500.
    const auto scaled = [ratio](int value) { return qRound(value / ratio); };
    ProgramWindows found;
    for (const xcb_window_t other : topLevelWindows(x, root)) {
        if (other == id || property(x, other, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING) != ourClass)
            continue;
        const auto attributes =
            own(xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, other), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const auto geometry = own(xcb_get_geometry_reply(x, xcb_get_geometry(x, other), nullptr));
        // Geometry's position is relative to the parent, often a frame; translating the origin to
        // the root gives the absolute position.
        const auto at =
            own(xcb_translate_coordinates_reply(x, xcb_translate_coordinates(x, other, root, 0, 0), nullptr));
        if (!geometry || !at)
            continue;
        // Left, right, top, bottom: what the window manager's frame adds around the window.
        QMargins margins;
        const QByteArray extents = property(x, other, frameExtents, XCB_ATOM_CARDINAL);
        // _NET_FRAME_EXTENTS holds left, right, top, bottom, while QMargins takes left, top,
        // right, bottom: hence e[2] second and e[1] third.
        if (extents.size() == 4 * static_cast<qsizetype>(sizeof(uint32_t))) {
            std::array<uint32_t, 4> e{};
            std::memcpy(e.data(), extents.constData(), sizeof(e));
            margins = QMargins(scaled(static_cast<int>(e[0])), scaled(static_cast<int>(e[2])),
                               scaled(static_cast<int>(e[1])), scaled(static_cast<int>(e[3])));
        }
        // Adding margins grows the rectangle outward, e.g. 100,200 400x300 with left 4 top 30
        // right 4 bottom 4 becomes 96,170 408x334.
        found.frames.push_back(
            QRect(scaled(at->dst_x), scaled(at->dst_y), scaled(geometry->width), scaled(geometry->height)) +
            margins);
        const QMargins& widest = found.frameMargins;
        // Each side keeps the widest margin seen over all found windows.
        found.frameMargins =
            QMargins(std::max(widest.left(), margins.left()), std::max(widest.top(), margins.top()),
                     std::max(widest.right(), margins.right()), std::max(widest.bottom(), margins.bottom()));
    }
    return found;
}

std::optional<QPoint> ZORWindowSystem::shownAt(const QWindow* window) {
    xcb_connection_t* x = connection();
    if (!window || !window->isVisible() || !x)
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // Mapped is not yet shown: a window manager maps the window into its frame, and shows the frame only
    // once it has placed it; before, the window stands where the frame was made.
    const auto attributes =
        own(xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, id), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return std::nullopt;
    const xcb_window_t root = rootOf(x, id);
    if (!root)
        return std::nullopt;
    const auto at =
        own(xcb_translate_coordinates_reply(x, xcb_translate_coordinates(x, id, root, 0, 0), nullptr));
    if (!at)
        return std::nullopt;
    // Rounded to the nearest logical pixel.
    return (QPointF(at->dst_x, at->dst_y) / window->devicePixelRatio()).toPoint();
}

std::optional<bool> ZORWindowSystem::windowManagerRunning(const QWindow* window) {
    xcb_connection_t* x = connection();
    if (!window || !x)
        return std::nullopt;
    const xcb_window_t root = rootOf(x, static_cast<xcb_window_t>(window->winId()));
    if (!root)
        return std::nullopt;
    // A window manager is the one client that redirects the root's children's maps and moves to itself;
    // it need not announce itself in any property.
    const auto attributes =
        own(xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, root), nullptr));
    if (!attributes)
        return std::nullopt;
    // all_event_masks unites every client's selections, and only one client at a time may select
    // substructure redirect on a window, so a set bit means a window manager is there.
    return (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
}

#else

// nullopt means unknown here, not that the window is hidden or no manager runs.
std::optional<QPoint> ZORWindowSystem::shownAt(const QWindow*) {
    return std::nullopt;
}

std::optional<bool> ZORWindowSystem::windowManagerRunning(const QWindow*) {
    return std::nullopt;
}

ZORWindowSystem::ProgramWindows ZORWindowSystem::programWindows(const QWindow*) {
    return {};
}

#endif

std::optional<QPoint> ZORWindowSystem::placeClearOf(QSize frame, const QRect& available,
                                                    const std::vector<QRect>& others) {
    // Nothing to avoid means no reason to move the frame, so no place is proposed.
    if (others.empty())
        return std::nullopt;
    // One bounding rectangle over all others; candidates are placed around it as a group.
    QRect all;
    for (const QRect& other : others)
        all |= other;
    constexpr int gap = 8;
    const int w = frame.width(), h = frame.height();
    // QRect's right edge is inclusive, hence the +1, e.g. right 1919 and width 400 give x at most
    // 1520.
    const auto clampedX = [&](int x) { return std::clamp(x, available.left(), available.right() + 1 - w); };
    const auto clampedY = [&](int y) { return std::clamp(y, available.top(), available.bottom() + 1 - h); };
    // Sides of the group come first, each 8 pixels away, then the available area's four corners; a
    // candidate outside the area is skipped.
    const QPoint candidates[] = {
        {clampedX(all.center().x() - w / 2), all.bottom() + 1 + gap}, // below
        {clampedX(all.center().x() - w / 2), all.top() - gap - h},    // above
        {all.right() + 1 + gap, clampedY(all.top())},                 // right
        {all.left() - gap - w, clampedY(all.top())},                  // left
        {available.right() + 1 - w, available.bottom() + 1 - h},      // corners
        {available.left(), available.bottom() + 1 - h},
        {available.right() + 1 - w, available.top()},
        available.topLeft(),
    };
    const auto covered = [&](const QRect& place) {
        long long area = 0;
        for (const QRect& other : others) {
            const QRect both = place & other;
            // Each other rectangle counts on its own, so where two others overlap the place, that
            // area counts twice; long long keeps large screens from overflowing.
            area += static_cast<long long>(both.width()) * both.height();
        }
        return area;
    };
    std::optional<QPoint> best;
    long long least = 0;
    for (const QPoint& at : candidates) {
        const QRect place(at, frame);
        if (!available.contains(place))
            continue;
        const long long area = covered(place);
        // The first candidate touching nothing wins at once, so order sets preference.
        if (area == 0)
            return at;
        // Strictly less keeps the earlier candidate on a tie.
        if (!best || area < least) {
            best = at;
            least = area;
        }
    }
    // When no candidate fits in the area, the frame goes to its top-left corner.
    return best ? best : std::optional<QPoint>(available.topLeft());
}

} // namespace Hux::Tools
