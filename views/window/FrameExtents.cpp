/*
 * Asks the X server for the frame extents property of one window, in two blocking round trips, and
 * answers with zero margins whenever a step yields nothing usable.
 */
#include "views/window/FrameExtents.h"

#include <QGuiApplication>
#include <QWindow>
#include <cmath>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

QMargins announcedFrameExtents(const QWindow* window) {
    auto* x11 = qApp != nullptr ? qApp->nativeInterface<QNativeInterface::QX11Application>()
                                : nullptr;
    if (x11 == nullptr || window == nullptr || x11->connection() == nullptr) {
        return {};
    }
    xcb_connection_t* connection = x11->connection();
    static const char NAME[] = "_NET_FRAME_EXTENTS";
    // The 1 asks for the atom only if it already exists, so a server where nobody has interned the
    // name answers XCB_ATOM_NONE. xcb replies are malloc'ed, hence std::free.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 1, sizeof(NAME) - 1, NAME), nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE) {
        return {};
    }
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0,
                                                static_cast<xcb_window_t>(window->winId()),
                                                atom->atom, XCB_ATOM_CARDINAL, 0, 4),
                               nullptr),
        &std::free);
    // Four 32-bit values make 16 bytes; any other shape would leave the copy below short.
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) != 16) {
        return {};
    }
    uint32_t extents[4];  // left, right, top, bottom
    std::memcpy(extents, xcb_get_property_value(property.get()), sizeof(extents));
    const qreal ratio = window->devicePixelRatio() > 0 ? window->devicePixelRatio() : 1.0;
    // Rounds up, so 5 pixels at ratio 2 become 3, never less than the frame.
    const auto logical = [ratio](uint32_t pixels) {
        return static_cast<int>(std::ceil(static_cast<qreal>(pixels) / ratio));
    };
    // QMargins takes left, top, right, bottom.
    return QMargins(logical(extents[0]), logical(extents[2]), logical(extents[1]),
                    logical(extents[3]));
}
