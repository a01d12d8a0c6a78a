// Startup notification and the user's time on X11, spoken on Qt's own
// connection to the server.  Qt ends the startup a program was launched
// with when its first window shows; a later start that hands over to the
// first copy shows no window, so the first copy ends that start's startup
// here.
#include "qt/qtx11.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QGuiApplication>
#include <QWidget>

#if defined(CORVANE_HAVE_XCB)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace qtui {

std::uint32_t StartupTime(const std::string& startupId) {
    const std::size_t at = startupId.rfind("_TIME");
    if (at == std::string::npos) return 0;
    const std::string digits = startupId.substr(at + 5);
    if (digits.empty() || digits.size() > 10) return 0;
    std::uint64_t time = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        time = time * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return time <= UINT32_MAX ? static_cast<std::uint32_t>(time) : 0;
}

std::string StartupRemoveMessage(const std::string& startupId) {
    const bool plain = startupId.find_first_of("\"\\ ") == std::string::npos;
    if (plain) return "remove: ID=" + startupId;
    std::string quoted = "\"";
    for (const char c : startupId) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return "remove: ID=" + quoted + "\"";
}

#if defined(CORVANE_HAVE_XCB)

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t window) {
    if (window) {
        if (xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)) {
            const xcb_window_t root = geometry->root;
            std::free(geometry);
            return root;
        }
    }
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// Where the window manager reads the window's user time: the window Qt
// keeps for it, when the window names one, else the window itself.
xcb_window_t UserTimeWindow(xcb_connection_t* c, xcb_window_t window) {
    const xcb_atom_t named = Atom(c, "_NET_WM_USER_TIME_WINDOW");
    xcb_window_t result = window;
    if (xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, named, XCB_ATOM_WINDOW, 0, 1), nullptr)) {
        if (reply->format == 32 && xcb_get_property_value_length(reply) == 4)
            std::memcpy(&result, xcb_get_property_value(reply), 4);
        std::free(reply);
    }
    return result;
}

// The user's action at `time` asks for `window`: its user time says so,
// and the request to activate it carries the time (EWMH: source 1, the
// application).
void ActivateAsOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, std::uint32_t time) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, UserTimeWindow(c, window), Atom(c, "_NET_WM_USER_TIME"),
                        XCB_ATOM_CARDINAL, 32, 1, &time);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom(c, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 1;
    event.data.data32[1] = time;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
}

// A startup message goes to the root window in pieces of 20 bytes, the
// first of type _NET_STARTUP_INFO_BEGIN, and ends with a zero byte.
void SendStartupMessage(xcb_connection_t* c, xcb_window_t root, xcb_window_t sender, const std::string& text) {
    const xcb_atom_t begin = Atom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = Atom(c, "_NET_STARTUP_INFO");
    const std::size_t total = text.size() + 1;
    for (std::size_t at = 0; at < total; at += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = sender;
        event.type = at == 0 ? begin : more;
        const std::size_t n = std::min<std::size_t>(20, total - at);
        std::memcpy(event.data.data8, text.c_str() + at, n);  // c_str() holds the ending zero
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
}

}  // namespace

void EndStartup(QWidget* window, const std::string& startupId) {
    if (startupId.empty() || !qGuiApp) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || xcb_connection_has_error(c)) return;
    const xcb_window_t shown = window ? static_cast<xcb_window_t>(window->window()->winId()) : 0;
    const xcb_window_t root = RootOf(c, shown);
    if (const std::uint32_t time = StartupTime(startupId); shown && time) ActivateAsOf(c, root, shown, time);
    SendStartupMessage(c, root, shown ? shown : root, StartupRemoveMessage(startupId));
    xcb_flush(c);
}

#else

void EndStartup(QWidget*, const std::string&) {}

#endif

}  // namespace qtui
