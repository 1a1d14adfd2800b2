// The message that ends a launch's feedback, as a desktop reads it from the root
// window: the id quoted, with a backslash before each " and \ in it, in 20-byte
// pieces ending with the text's NUL; and the id on the window itself.
// gtest before Xlib, whose macros (None, Bool) would rename gtest's own names.
#include <gtest/gtest.h>
#include <string.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

#include "e2e/harness.h"
#include "os/x11/x11_window.h"

namespace {

// Reads the startup messages sent to the root window until one is whole; "" when
// none comes before the marker message the test sends after it.
std::string NextStartupMessage(Display* d) {
    Atom begin = XInternAtom(d, "_NET_STARTUP_INFO_BEGIN", False);
    Atom more = XInternAtom(d, "_NET_STARTUP_INFO", False);
    Atom marker = XInternAtom(d, "ONDAVARI_TEST_MARKER", False);
    std::string text;
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != ClientMessage) continue;
        if (e.xclient.message_type == marker) return "";
        if (e.xclient.message_type != begin && e.xclient.message_type != more) continue;
        if (e.xclient.message_type == begin) text.clear();
        const char* b = e.xclient.data.b;
        size_t n = strnlen(b, 20);
        text.append(b, n);
        if (n < 20) return text;
    }
}

void SendMarker(Display* d) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = DefaultRootWindow(d);
    e.xclient.message_type = XInternAtom(d, "ONDAVARI_TEST_MARKER", False);
    e.xclient.format = 8;
    XSendEvent(d, DefaultRootWindow(d), False, PropertyChangeMask, &e);
    XFlush(d);
}

std::string StartupIdOf(Display* d, Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_STARTUP_ID", False), 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        out.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return out;
}

}  // namespace

TEST(StartupMessage, TheIdIsQuotedEscapedAndSentWhole) {
    e2e::Xvfb x;
    ASSERT_TRUE(x.ok());
    Display* desktop = XOpenDisplay(x.display.c_str());
    Display* game = XOpenDisplay(x.display.c_str());
    ASSERT_TRUE(desktop && game);
    XSelectInput(desktop, DefaultRootWindow(desktop), PropertyChangeMask);
    XSync(desktop, False);
    struct Case {
        std::string id;
        std::string message;  // "": none is sent, the window is left unnamed
    } cases[] = {
        {"plain_TIME5", "remove: ID=\"plain_TIME5\""},
        {"say \"hi\"_TIME5", "remove: ID=\"say \\\"hi\\\"_TIME5\""},
        {"back\\slash\\\\_TIME5", "remove: ID=\"back\\\\slash\\\\\\\\_TIME5\""},
        {"\\\"", "remove: ID=\"\\\\\\\"\""},
        // Exactly two pieces before the NUL, which then goes in a third.
        {"abcdefghijklmnopqrstuvwxyzABCD", "remove: ID=\"abcdefghijklmnopqrstuvwxyzABCD\""},
        {"caf\xc3\xa9_TIME9", "remove: ID=\"caf\xc3\xa9_TIME9\""},
        {"tab\there", ""},
        {"bell\x07", ""},
        {"del\x7f", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Window w = XCreateSimpleWindow(game, DefaultRootWindow(game), 0, 0, 10, 10, 0, 0, 0);
        os::CompleteX11Startup(game, w, c.id);
        XSync(game, False);
        SendMarker(game);
        std::string got = NextStartupMessage(desktop);
        EXPECT_EQ(got, c.message);
        if (!got.empty()) {
            EXPECT_EQ(NextStartupMessage(desktop), "") << "a second message";
        }
        EXPECT_EQ(StartupIdOf(game, w), c.message.empty() ? "" : c.id);
        XDestroyWindow(game, w);
    }
    XCloseDisplay(game);
    XCloseDisplay(desktop);
}
