// The window icon from the bundle's BMP: where SDL reads no alpha from it, the
// launcher makes the icon's mask from the fourth bytes, a bit a pixel from the
// left, rows whole bytes, opaque from 0x80 up. Read back from a private X server.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
// Xlib last: its macros (None, Bool) would rename gtest's own names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const int kWidth = 21, kHeight = 5;  // rows of three mask bytes, the last one partly used

// The fourth byte of each pixel. The pattern: every bit place of a mask byte differs
// from its mirror, and the values either side of the threshold. All zero: the bytes
// are unused, and the icon is opaque.
unsigned char FourthByte(bool pattern, int x, int y) {
    static const unsigned char kSteps[] = {0xff, 0x00, 0x00, 0x80, 0x7f, 0xff, 0x00, 0x01};
    return pattern ? kSteps[(x + 3 * y) % 8] : 0;
}

void Put32(std::string* s, uint32_t v) {
    for (int k = 0; k < 4; k++) s->push_back(static_cast<char>(v >> (8 * k) & 0xff));
}

// A bottom-up 32-bit BMP without bit fields: blue, green, red, then the fourth byte.
std::string IconBmp(bool pattern) {
    std::string pixels;
    for (int y = kHeight - 1; y >= 0; y--)
        for (int x = 0; x < kWidth; x++)
            pixels += std::string{'\x20', '\x40', '\x60', static_cast<char>(FourthByte(pattern, x, y))};
    std::string bmp = "BM";
    Put32(&bmp, static_cast<uint32_t>(54 + pixels.size()));
    Put32(&bmp, 0);
    Put32(&bmp, 54);
    Put32(&bmp, 40);
    Put32(&bmp, kWidth);
    Put32(&bmp, kHeight);
    bmp += std::string{1, 0, 32, 0};  // one plane, 32 bits
    for (int k = 0; k < 6; k++) Put32(&bmp, 0);  // BI_RGB, sizes, resolutions, colours
    return bmp + pixels;
}

// Opaque or not, pixel by pixel, as the window carries its icon: the WM_HINTS mask
// (the classic SDL 1.2) or the alpha of _NET_WM_ICON (SDL 2). Empty when it has none.
std::vector<bool> IconOpacity(Display* d, Window w, std::string* how) {
    std::vector<bool> opaque;
    if (XWMHints* hints = XGetWMHints(d, w)) {
        bool masked = hints->flags & IconMaskHint;
        Pixmap mask = hints->icon_mask;
        XFree(hints);
        Window root;
        int px, py;
        unsigned int width, height, border, depth;
        if (masked && XGetGeometry(d, mask, &root, &px, &py, &width, &height, &border, &depth) &&
            width == kWidth && height == kHeight) {
            XImage* image = XGetImage(d, mask, 0, 0, width, height, 1, XYPixmap);
            if (!image) return opaque;
            for (int y = 0; y < kHeight; y++)
                for (int x = 0; x < kWidth; x++) opaque.push_back(XGetPixel(image, x, y) != 0);
            XDestroyImage(image);
            *how = "WM_HINTS icon mask";
            return opaque;
        }
    }
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) != Success || !data)
        return opaque;
    const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
    if (count >= 2 + kWidth * kHeight && values[0] == kWidth && values[1] == kHeight) {
        for (int k = 0; k < kWidth * kHeight; k++) opaque.push_back((values[2 + k] >> 24 & 0xff) >= 0x80);
        *how = "_NET_WM_ICON alpha";
    }
    XFree(data);
    return opaque;
}

}  // namespace

TEST(WindowIcon, TheIconsTransparencyFollowsTheBmpsFourthBytes) {
    for (bool pattern : {true, false}) {
        SCOPED_TRACE(pattern ? "a pattern of fourth bytes" : "fourth bytes all zero");
        e2e::Xvfb x;
        ASSERT_TRUE(x.ok());
        e2e::Bundle b;
        e2e::WriteFile(b.resources + "/icon.bmp", IconBmp(pattern));
        e2e::WriteFile(b.app + "/Contents/Info.plist",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                       "\t<key>CFBundleIconFile</key>\n\t<string>icon.bmp</string>\n</dict>\n</plist>\n");
        b.env.erase("SDL_VIDEODRIVER");
        b.env["DISPLAY"] = x.display;
        b.env["TEST_ENGINE_DRAW"] = "1";
        b.env["TEST_ENGINE_WAIT_QUIT"] = "600";
        int pid = b.Start({});
        std::string window = x.WaitForWindow();
        std::vector<bool> opaque;
        std::string how;
        Display* d = XOpenDisplay(x.display.c_str());
        if (d && !window.empty()) {
            // The icon is set before the window is shown: it is there once the window is.
            opaque = IconOpacity(d, static_cast<Window>(strtoul(window.c_str(), nullptr, 10)), &how);
        }
        if (d) XCloseDisplay(d);
        kill(pid, SIGTERM);
        e2e::RunResult end = b.Wait(pid);
        ASSERT_FALSE(window.empty()) << end.output;
        ASSERT_EQ(opaque.size(), static_cast<size_t>(kWidth * kHeight)) << "no icon of the BMP's size";
        for (int y = 0; y < kHeight; y++)
            for (int x0 = 0; x0 < kWidth; x0++) {
                unsigned char fourth = FourthByte(pattern, x0, y);
                EXPECT_EQ(opaque[static_cast<size_t>(y * kWidth + x0)], !pattern || fourth >= 0x80)
                    << how << ": pixel " << x0 << "," << y << " of fourth byte " << int(fourth);
            }
        EXPECT_TRUE(end.exited) << end.output;
    }
}
