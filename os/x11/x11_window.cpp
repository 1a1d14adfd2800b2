#include "os/x11/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

namespace os {

namespace {

// libX11's calls, from the copy SDL loaded (a display is SDL's): the launcher links none, so its
// start binds and searches one library less.
struct Xlib {
    decltype(&XInternAtom) internAtom;
    decltype(&XSendEvent) sendEvent;
    decltype(&XChangeProperty) changeProperty;
    decltype(&XFlush) flush;
};

template <typename T>
bool Bind(void* library, const char* name, T& out) {
    out = reinterpret_cast<T>(dlsym(library, name));
    return out != nullptr;
}

// The calls, or false where no libX11 is loaded (then there is no display either).
bool LoadedXlib(Xlib& x) {
    static void* const library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    return library && Bind(library, "XInternAtom", x.internAtom) && Bind(library, "XSendEvent", x.sendEvent) &&
           Bind(library, "XChangeProperty", x.changeProperty) && Bind(library, "XFlush", x.flush);
}

// The startup-notification message form: a value in double quotes, with
// backslash before every " and \ in it.
std::string Quoted(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A message of the startup-notification protocol to the root window, in pieces
// of 20 bytes: the first of type _NET_STARTUP_INFO_BEGIN, the others
// _NET_STARTUP_INFO; the text's NUL ends it.
void SendStartupMessage(const Xlib& x, Display* display, Window window, const std::string& text) {
    Window root = DefaultRootWindow(display);
    Atom begin = x.internAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    Atom more = x.internAtom(display, "_NET_STARTUP_INFO", False);
    const size_t total = text.size() + 1;  // with the NUL
    for (size_t at = 0; at < total; at += 20) {
        XEvent event;
        memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = window;
        event.xclient.message_type = at == 0 ? begin : more;
        event.xclient.format = 8;
        size_t n = total - at < 20 ? total - at : 20;
        memcpy(event.xclient.data.b, text.c_str() + at, n);
        x.sendEvent(display, root, False, PropertyChangeMask, &event);
    }
}

}  // namespace

unsigned long StartupIdTime(const std::string& startupId) {
    size_t at = startupId.rfind("_TIME");
    if (at == std::string::npos) return 0;
    const char* digits = startupId.c_str() + at + strlen("_TIME");
    if (*digits < '0' || *digits > '9') return 0;
    char* end = nullptr;
    unsigned long long time = strtoull(digits, &end, 10);
    // An X timestamp is 32 bits; anything else is not a time.
    if (*end || time > 0xFFFFFFFFull) return 0;
    return static_cast<unsigned long>(time);
}

void ActivateX11Window(void* display, unsigned long window, unsigned long time) {
    Display* d = static_cast<Display*>(display);
    Xlib x;
    if (!d || !window || !LoadedXlib(x)) return;
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.display = d;
    event.xclient.window = window;
    event.xclient.message_type = x.internAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // from an application
    event.xclient.data.l[1] = static_cast<long>(time);
    event.xclient.data.l[2] = 0;  // no window of ours is active
    x.sendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    x.flush(d);
}

void CompleteX11Startup(void* display, unsigned long window, const std::string& startupId) {
    Display* d = static_cast<Display*>(display);
    if (!d || !window || startupId.empty()) return;
    // The protocol's texts are UTF-8 without control characters.
    for (unsigned char c : startupId)
        if (c < 0x20 || c == 0x7F) return;
    Xlib x;
    if (!LoadedXlib(x)) return;
    x.changeProperty(d, window, x.internAtom(d, "_NET_STARTUP_ID", False), x.internAtom(d, "UTF8_STRING", False),
                     8, PropModeReplace, reinterpret_cast<const unsigned char*>(startupId.data()),
                     static_cast<int>(startupId.size()));
    SendStartupMessage(x, d, window, "remove: ID=" + Quoted(startupId));
    x.flush(d);
}

}  // namespace os
