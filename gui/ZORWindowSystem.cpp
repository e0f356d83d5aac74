#include "gui/ZORWindowSystem.h"

#include <QWindow>

#if defined(KDM_HAVE_XCB) && QT_CONFIG(xcb)
#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#endif

namespace Hux::Tools {

#if defined(KDM_HAVE_XCB) && QT_CONFIG(xcb)

namespace {

template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> Owned<Reply> own(Reply* reply) {
    return Owned<Reply>(reply, &std::free);
}

xcb_connection_t* connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The root window of the screen that shows the window, or 0.
xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window) {
    const auto tree = own(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    return tree ? tree->root : 0;
}

} // namespace

std::optional<QPoint> ZORWindowSystem::shownAt(const QWindow* window) {
    xcb_connection_t* x = connection();
    if (!window || !window->isVisible() || !x)
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = rootOf(x, id);
    if (!root)
        return std::nullopt;
    const auto at =
        own(xcb_translate_coordinates_reply(x, xcb_translate_coordinates(x, id, root, 0, 0), nullptr));
    if (!at)
        return std::nullopt;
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
    return (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
}

#else

std::optional<QPoint> ZORWindowSystem::shownAt(const QWindow*) {
    return std::nullopt;
}

std::optional<bool> ZORWindowSystem::windowManagerRunning(const QWindow*) {
    return std::nullopt;
}

#endif

} // namespace Hux::Tools
