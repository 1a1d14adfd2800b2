/*
 * Brings a window that a loaded SDL 2 already shows on Wayland to the front by sending the
 * compositor an activation token. ActivateWaylandWindow checks the token, looks up SDL 2's
 * functions at run time and searches its windows for one with a Wayland display and surface. It
 * then fills a table of libwayland-client calls and hands both to Activate, which finds the
 * compositor's activation global through OnGlobal and sends the request. Display and surface stay
 * SDL 2's property and are only borrowed. Failure at any step ends the attempt silently.
 */
#include "os/wayland/wayland_activation.h"

#include <dlfcn.h>
#include <stdint.h>
#include <string.h>
#include <wayland-client-core.h>

namespace os {

namespace {

// SDL 2's own names and values, which no header here declares: the build
// compiles against SDL 1.2.
struct Sdl2Version {
    uint8_t major, minor, patch;
};
struct Sdl2WmInfo {
    Sdl2Version version;
    int subsystem;
    union {
        struct {
            wl_display* display;
            void* surface;
        } wl;
        // SDL 2 pads its union to 64 bytes; room to spare for any release.
        uint8_t room[256];
    } info;
};
const int kSdl2SysWmWayland = 6;
const uint32_t kSdl2WindowShown = 0x4, kSdl2WindowHidden = 0x8;
const uint32_t kHighestWindowId = 255;

// libwayland-client's calls, from the copy SDL 2 loaded: the connection is its.
struct Wayland {
    decltype(&wl_display_create_queue) createQueue;
    decltype(&wl_event_queue_destroy) destroyQueue;
    decltype(&wl_proxy_create_wrapper) createWrapper;
    decltype(&wl_proxy_wrapper_destroy) destroyWrapper;
    decltype(&wl_proxy_set_queue) setQueue;
    decltype(&wl_proxy_marshal_flags) marshal;
    decltype(&wl_proxy_add_listener) addListener;
    decltype(&wl_proxy_destroy) destroy;
    decltype(&wl_proxy_get_version) version;
    decltype(&wl_display_roundtrip_queue) roundtrip;
    decltype(&wl_display_flush) flush;
    const wl_interface* registryInterface;
    const wl_interface* surfaceInterface;
};

template <typename T>
bool Bind(void* library, const char* name, T& out) {
    out = reinterpret_cast<T>(dlsym(library, name));
    return out != nullptr;
}

// Stops at the first symbol not found and leaves the later members unset, so the table may be used
// only when this returns true. The last two symbols are data, not functions: dlsym gives the
// address of the interface description itself.
bool BindWayland(void* library, Wayland& w) {
    return Bind(library, "wl_display_create_queue", w.createQueue) &&
           Bind(library, "wl_event_queue_destroy", w.destroyQueue) &&
           Bind(library, "wl_proxy_create_wrapper", w.createWrapper) &&
           Bind(library, "wl_proxy_wrapper_destroy", w.destroyWrapper) &&
           Bind(library, "wl_proxy_set_queue", w.setQueue) && Bind(library, "wl_proxy_marshal_flags", w.marshal) &&
           Bind(library, "wl_proxy_add_listener", w.addListener) && Bind(library, "wl_proxy_destroy", w.destroy) &&
           Bind(library, "wl_proxy_get_version", w.version) &&
           Bind(library, "wl_display_roundtrip_queue", w.roundtrip) && Bind(library, "wl_display_flush", w.flush) &&
           Bind(library, "wl_registry_interface", w.registryInterface) &&
           Bind(library, "wl_surface_interface", w.surfaceInterface);
}

// xdg_activation_v1, version 1: requests destroy, get_activation_token, activate.
const wl_interface* g_activationTypes[] = {nullptr, nullptr, nullptr};
// A request's position here is its opcode on the wire, so get_activation_token keeps its place
// though it is not sent: without it, activate would move from 2 to 1.
const wl_message g_activationRequests[] = {
    {"destroy", "", g_activationTypes},
    {"get_activation_token", "n", g_activationTypes},
    {"activate", "so", g_activationTypes},
};
const wl_interface g_activationInterface = {"xdg_activation_v1", 1, 3, g_activationRequests, 0, nullptr};
const uint32_t kRegistryBind = 0, kDisplayGetRegistry = 1;
const uint32_t kActivationDestroy = 0, kActivationActivate = 2;

struct Globals {
    const Wayland* w;
    wl_proxy* registry;
    wl_proxy* activation;
};

// Runs inside the first roundtrip of Activate, once for each global announced. The first match is
// bound at version 1, the version the table above describes, and later matches are ignored.
void OnGlobal(void* data, wl_proxy* registry, uint32_t name, const char* interface, uint32_t) {
    Globals* g = static_cast<Globals*>(data);
    if (g->activation || strcmp(interface, g_activationInterface.name) != 0) return;
    g->activation = g->w->marshal(registry, kRegistryBind, &g_activationInterface, 1, 0, name,
                                  g_activationInterface.name, 1u, nullptr);
}

// Does nothing but must exist, since libwayland aborts when an event arrives whose listener entry
// is null.
void OnGlobalRemove(void*, wl_proxy*, uint32_t) {}

// libwayland picks the handler by event number, so the members must stay in the protocol's order:
// global, then global_remove.
struct RegistryListener {
    void (*global)(void*, wl_proxy*, uint32_t, const char*, uint32_t);
    void (*globalRemove)(void*, wl_proxy*, uint32_t);
};
const RegistryListener g_registryListener = {OnGlobal, OnGlobalRemove};

// On a registry and event queue of our own, so that SDL 2's objects and its
// queue see nothing of it.
void Activate(const Wayland& w, wl_display* display, void* surface, const std::string& token) {
    g_activationTypes[2] = w.surfaceInterface;
    wl_event_queue* queue = w.createQueue(display);
    if (!queue) return;
    wl_proxy* wrapper = static_cast<wl_proxy*>(w.createWrapper(display));
    if (wrapper) {
        // Proxies made through the wrapper inherit its queue, so the registry is on the private
        // queue from its creation and none of its events can land on SDL 2's.
        w.setQueue(wrapper, queue);
        Globals g = {&w, nullptr, nullptr};
        g.registry = w.marshal(wrapper, kDisplayGetRegistry, w.registryInterface, w.version(wrapper), 0, nullptr);
        if (g.registry) {
            w.addListener(g.registry, reinterpret_cast<void (**)(void)>(const_cast<RegistryListener*>(&g_registryListener)), &g);
            // Delivers the announced globals, so g.activation is set by now or the compositor has
            // no such global.
            w.roundtrip(display, queue);
            if (g.activation) {
                w.marshal(g.activation, kActivationActivate, nullptr, w.version(g.activation), 0, token.c_str(), surface);
                // The flag frees the proxy together with sending the request; g.activation is
                // dangling afterwards.
                w.marshal(g.activation, kActivationDestroy, nullptr, w.version(g.activation), WL_MARSHAL_FLAG_DESTROY);
            }
            w.destroy(g.registry);
            // The compositor has handled the request when this returns.
            w.roundtrip(display, queue);
        }
        w.destroyWrapper(wrapper);
    }
    // Goes last because the registry, the activation object and the wrapper were attached to this
    // queue.
    w.destroyQueue(queue);
    w.flush(display);
}

}  // namespace

// Bytes from 0x80 up pass, so UTF-8 text is accepted, while "a\nb" is refused. Refusing zero bytes
// also means c_str() later carries the whole token.
bool UsableActivationToken(const std::string& token) {
    if (token.empty() || token.size() > 1024) return false;
    for (unsigned char c : token)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

void ActivateWaylandWindow(const std::string& token) {
    if (!UsableActivationToken(token)) return;
    // Only an SDL 2 that is loaded already: this never loads one.
    void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!sdl) return;
    void* (*fromId)(uint32_t) = nullptr;
    uint32_t (*flags)(void*) = nullptr;
    int (*wmInfo)(void*, Sdl2WmInfo*) = nullptr;
    void (*getVersion)(Sdl2Version*) = nullptr;
    Sdl2WmInfo info;
    bool found = false;
    if (Bind(sdl, "SDL_GetWindowFromID", fromId) && Bind(sdl, "SDL_GetWindowFlags", flags) &&
        Bind(sdl, "SDL_GetWindowWMInfo", wmInfo) && Bind(sdl, "SDL_GetVersion", getVersion)) {
        // SDL 1.2 over SDL 2 keeps hidden helper windows and makes the game's
        // anew under some window managers: the shown one is the game's.
        for (uint32_t id = 1; id <= kHighestWindowId && !found; id++) {
            void* window = fromId(id);
            // Exactly the shown bit must be set: flags of 0x4 pass, while 0x8, 0xC and 0 are
            // skipped.
            if (!window || (flags(window) & (kSdl2WindowShown | kSdl2WindowHidden)) != kSdl2WindowShown) continue;
            memset(&info, 0, sizeof info);
            // SDL 2 reads the version from the struct to learn which layout the caller uses, so it
            // is filled in after the clearing and before the query.
            getVersion(&info.version);
            // A match ends the loop before info is cleared again, so its display and surface are
            // still there below.
            found = wmInfo(window, &info) && info.subsystem == kSdl2SysWmWayland && info.info.wl.display &&
                    info.info.wl.surface;
        }
    }
    if (found) {
        // SDL 2 on Wayland has libwayland-client loaded; elsewhere nothing is loaded.
        void* wayland = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
        Wayland w;
        if (wayland && BindWayland(wayland, w)) Activate(w, info.info.wl.display, info.info.wl.surface, token);
        if (wayland) dlclose(wayland);
    }
    // A successful dlopen takes a reference even with RTLD_NOLOAD; this gives it back.
    dlclose(sdl);
}

}  // namespace os
