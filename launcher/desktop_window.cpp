#include "launcher/desktop_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <string.h>

#include "services/own_bundle.h"
#include "os/posix/environment.h"
#include "os/xdg/launch_tokens.h"
#include "os/wayland/wayland_activation.h"
#include "os/x11/x11_window.h"
#include "util/message_verbs.h"
#include "wyvel.h"

namespace {

const char kStartupIdKey[] = "DESKTOP_STARTUP_ID=";
const char kActivationTokenKey[] = "XDG_ACTIVATION_TOKEN=";

SDL_Surface* g_icon = nullptr;
bool g_launchCompleted = false;

// SDL's X11 connection and the game's top-level window; false when there is
// no window yet or it is not on X11. Takes SDL's display lock.
class X11Window {
public:
    X11Window() {
        if (!SDL_GetVideoSurface()) return;
        SDL_VERSION(&info_.version);
        if (SDL_GetWMInfo(&info_) <= 0 || info_.subsystem != SDL_SYSWM_X11 || !info_.info.x11.display) return;
        // The window manager's frame holds SDL's window; SDL 1.2 names that one wmwindow.
        window_ = info_.info.x11.wmwindow ? info_.info.x11.wmwindow : info_.info.x11.window;
        if (!window_) return;
        if (info_.info.x11.lock_func) info_.info.x11.lock_func();
        locked_ = true;
    }
    ~X11Window() {
        if (locked_ && info_.info.x11.unlock_func) info_.info.x11.unlock_func();
    }
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    bool ok() const { return locked_; }
    void* display() const { return info_.info.x11.display; }
    unsigned long window() const { return window_; }

private:
    SDL_SysWMinfo info_ = {};
    unsigned long window_ = 0;
    bool locked_ = false;
};

// The classic SDL 1.2 reads no alpha from a BMP: a 32-bit icon whose fourth
// bytes are in use carries it there. The mask SDL_WM_SetIcon takes from it, a
// bit a pixel (1 opaque), rows whole bytes; empty when the bytes are unused or
// SDL read them as alpha itself.
std::vector<Uint8> MaskFromFourthBytes(SDL_Surface* icon) {
    const SDL_PixelFormat* f = icon->format;
    Uint32 fourth = ~(f->Rmask | f->Gmask | f->Bmask);
    if (f->BitsPerPixel != 32 || f->Amask || !fourth || icon->w <= 0 || icon->h <= 0) return {};
    int shift = __builtin_ctz(fourth);
    size_t rowBytes = (static_cast<size_t>(icon->w) + 7) / 8;
    std::vector<Uint8> mask(rowBytes * static_cast<size_t>(icon->h), 0);
    bool used = false;
    if (SDL_LockSurface(icon) != 0) return {};
    for (int y = 0; y < icon->h; y++) {
        const Uint32* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(icon->pixels) + y * icon->pitch);
        for (int x = 0; x < icon->w; x++) {
            Uint32 alpha = (row[x] & fourth) >> shift;
            used = used || alpha;
            if (alpha >= 0x80) mask[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) / 8] |= 0x80 >> (x % 8);
        }
    }
    SDL_UnlockSurface(icon);
    return used ? mask : std::vector<Uint8>();
}

// startupIds: those of the launches handed over, oldest first; the newest
// one's time asks for the focus. token: the newest Wayland one a launch sent, if any.
void BringForward(const std::vector<std::string>& startupIds, const std::string& token) {
    if (!token.empty()) os::ActivateWaylandWindow(token);
    X11Window x;
    if (!x.ok()) return;
    os::ActivateX11Window(x.display(), x.window(), startupIds.empty() ? 0 : os::StartupIdTime(startupIds.back()));
    // A later launch ends without a window: its launch feedback ends here, each
    // launch's own; the window is left naming the newest.
    for (const std::string& id : startupIds) os::CompleteX11Startup(x.display(), x.window(), id);
}

}  // namespace

void PrepareWindowIdentity() {
    std::string id = bundle::String("CFBundleIdentifier");
    if (id.empty()) return;
    os::SetEnvironmentDefault("SDL_VIDEO_X11_WMCLASS", id.c_str());
    os::SetEnvironmentDefault("SDL_VIDEO_WAYLAND_WMCLASS", id.c_str());
}

void SetBundleIcon() {
    std::string path = bundle::Resource("CFBundleIconFile");
    if (path.empty()) return;
    SDL_Surface* icon = SDL_LoadBMP(path.c_str());
    if (!icon) return;
    std::vector<Uint8> mask = MaskFromFourthBytes(icon);
    SDL_WM_SetIcon(icon, mask.empty() ? nullptr : mask.data());
    ReleaseBundleIcon();
    g_icon = icon;
}

void ReleaseBundleIcon() {
    if (g_icon) SDL_FreeSurface(g_icon);
    g_icon = nullptr;
}

void HandOverRequests(const std::vector<std::string>& messages) {
    const size_t verb = strlen(kActivateVerb);
    bool handed = false;
    // A launch's tokens come right before its first request, in the same batch.
    std::string startupId;
    std::vector<std::string> startupIds;
    std::string token;
    for (const std::string& message : messages) {
        if (message.compare(0, verb, kActivateVerb) == 0) {
            if (message.compare(verb, strlen(kStartupIdKey), kStartupIdKey) == 0)
                startupId = message.substr(verb + strlen(kStartupIdKey));
            if (message.compare(verb, strlen(kActivationTokenKey), kActivationTokenKey) == 0)
                token = message.substr(verb + strlen(kActivationTokenKey));
            continue;
        }
        SendIPC(message.c_str());
        handed = true;
        if (!startupId.empty()) startupIds.push_back(startupId);
        startupId.clear();
    }
    if (handed) BringForward(startupIds, token);
}

void CompleteLaunchOnceMapped() {
    if (g_launchCompleted) return;
    const std::string& id = os::TheLaunchTokens().startupId;
    if (id.empty()) {
        g_launchCompleted = true;
        return;
    }
    X11Window x;
    if (!x.ok()) return;
    os::CompleteX11Startup(x.display(), x.window(), id);
    g_launchCompleted = true;
}
