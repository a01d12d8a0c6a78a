// Listens on an X display's root window for what a program tells the
// desktop as it starts or comes forward, and prints one line for each:
//   startup MESSAGE                  a whole startup-notification message
//   activate WINDOW TIME             a request to make WINDOW the active one
// With --claim-active the root window first says that the window manager
// takes activation requests (there is none on a bare server), so that
// programs send them rather than set the focus themselves.  "ready" is
// printed once it listens; it ends when the display goes away.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <xcb/xcb.h>

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

}  // namespace

int main(int argc, char** argv) {
    const bool claimActive = argc > 1 && std::strcmp(argv[1], "--claim-active") == 0;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        std::fprintf(stderr, "startup_listen: cannot open the display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t begin = Atom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = Atom(c, "_NET_STARTUP_INFO");
    const xcb_atom_t active = Atom(c, "_NET_ACTIVE_WINDOW");
    // Activation requests go to the root for the window manager; a program
    // may mark them for the root's structure or for its children's.
    const uint32_t mask =
        XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    if (claimActive) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, 1,
                            &active);
    }
    xcb_flush(c);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("ready\n");

    std::map<xcb_window_t, std::string> partial;  // per sender: a message not ended yet
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if ((message->type == begin || message->type == more) && message->format == 8) {
                std::string& text = partial[message->window];
                if (message->type == begin) text.clear();
                const char* bytes = reinterpret_cast<const char*>(message->data.data8);
                const void* end = std::memchr(bytes, '\0', 20);
                text.append(bytes, end ? static_cast<const char*>(end) - bytes : 20);
                if (end) {
                    std::printf("startup %s\n", text.c_str());
                    partial.erase(message->window);
                }
            } else if (message->type == active && message->format == 32) {
                std::printf("activate 0x%x %u\n", message->window, message->data.data32[1]);
            }
        }
        std::free(event);
    }
    return 0;
}
