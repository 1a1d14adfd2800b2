// A window of another client for the activation tests: it maps a small
// toplevel (app id "ondavari-front"), adds a virtual keyboard so the seat
// gives it a serial when it takes the focus, then makes an activation token
// with that serial and its surface and writes it to the file named by its
// argument. It stays until it is ended.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <string>

#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// zwp_virtual_keyboard_manager_v1 and zwp_virtual_keyboard_v1: only the
// requests used here, whose opcodes come first in the protocol.
const wl_interface* g_keyboardTypes[] = {nullptr, nullptr};
const wl_message g_keyboardRequests[] = {{"keymap", "uhu", g_keyboardTypes}};
const wl_interface g_keyboardInterface = {"zwp_virtual_keyboard_v1", 1, 1, g_keyboardRequests, 0, nullptr};
// One entry for each argument of the signature "on" below: the seat object passed in, then the
// interface of the keyboard object the request creates.
const wl_interface* g_managerTypes[] = {&wl_seat_interface, &g_keyboardInterface};
const wl_message g_managerRequests[] = {{"create_virtual_keyboard", "on", g_managerTypes}};
const wl_interface g_managerInterface = {"zwp_virtual_keyboard_manager_v1", 1, 1, g_managerRequests, 0, nullptr};

// Lives in main for the whole run; the listeners reach it through their data pointer. The protocol
// pointers stay null until Global binds them or main creates the object.
struct State {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm = nullptr;
    wl_seat* seat = nullptr;
    xdg_activation_v1* activation = nullptr;
    wl_proxy* keyboards = nullptr;
    wl_surface* surface = nullptr;
    wl_buffer* buffer = nullptr;
    uint32_t serial = 0;
    bool entered = false;
    bool asked = false;
    std::string tokenFile;
};

// Runs during main's first roundtrip, once for each global the compositor announces. A global that
// is not announced leaves its pointer null, which main checks before using any of them.
void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    State* s = static_cast<State*>(data);
    if (!strcmp(interface, wl_compositor_interface.name))
        s->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (!strcmp(interface, wl_shm_interface.name))
        s->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (!strcmp(interface, xdg_wm_base_interface.name))
        s->wm = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    else if (!strcmp(interface, wl_seat_interface.name) && !s->seat)
        s->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (!strcmp(interface, xdg_activation_v1_interface.name))
        s->activation = static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    else if (!strcmp(interface, g_managerInterface.name))
        s->keyboards = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &g_managerInterface, 1));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {Global, GlobalRemove};

void Ping(void*, xdg_wm_base* wm, uint32_t serial) { xdg_wm_base_pong(wm, serial); }
const xdg_wm_base_listener kWm = {Ping};

// Answers the bufferless first commit in main. The acknowledgement has to come before the commit
// that attaches the buffer, and that commit is what maps the window. Later configures just attach
// the same 64x64 buffer again.
void Configure(void* data, xdg_surface* xdg, uint32_t serial) {
    State* s = static_cast<State*>(data);
    xdg_surface_ack_configure(xdg, serial);
    wl_surface_attach(s->surface, s->buffer, 0, 0);
    wl_surface_damage(s->surface, 0, 0, 64, 64);
    wl_surface_commit(s->surface);
}
const xdg_surface_listener kXdgSurface = {Configure};

void ToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void ToplevelClose(void*, xdg_toplevel*) {}
// Events of later versions than the one bound never come.
xdg_toplevel_listener ToplevelListener() {
    // Zeroed first, so that handlers a newer header adds are null instead of indeterminate;
    // libwayland aborts if an event arrives for a null handler.
    xdg_toplevel_listener l = {};
    l.configure = ToplevelConfigure;
    l.close = ToplevelClose;
    return l;
}
const xdg_toplevel_listener kToplevel = ToplevelListener();

// The received descriptor belongs to the client, so it is closed although the keymap is not used.
void Keymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }
void Enter(void* data, wl_keyboard*, uint32_t serial, wl_surface* surface, wl_array*) {
    State* s = static_cast<State*>(data);
    if (surface != s->surface) return;
    s->serial = serial;
    s->entered = true;
}
// If the focus goes before main's loop looks at the flag, no token is asked for until the next
// enter brings a fresh serial.
void Leave(void* data, wl_keyboard*, uint32_t, wl_surface*) { static_cast<State*>(data)->entered = false; }
void Key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void Modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void Repeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboard = {Keymap, Enter, Leave, Key, Modifiers, Repeat};

void Done(void* data, xdg_activation_token_v1* token, const char* text) {
    State* s = static_cast<State*>(data);
    // Whole or not at all: the test reads the file as soon as it is there.
    std::string part = s->tokenFile + ".part";
    FILE* f = fopen(part.c_str(), "w");
    if (f) {
        fputs(text, f);
        // fclose flushes the text, so a failed write leaves only the .part file and the awaited
        // name does not appear. The rename stays within one folder and is therefore atomic.
        if (fclose(f) == 0) rename(part.c_str(), s->tokenFile.c_str());
    }
    xdg_activation_token_v1_destroy(token);
}
const xdg_activation_token_v1_listener kToken = {Done};

// Returns null on failure. The size is 64 * 64 pixels of 4 bytes, 16384 in all, with a stride of
// 256 bytes a row.
wl_buffer* MakeBuffer(wl_shm* shm) {
    const int size = 64 * 64 * 4;
    int fd = memfd_create("front-window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) return nullptr;
    memset(pixels, 0x80, size);
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, 64, 64, 64 * 4, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when it
    // queued the request, so both can go here.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

}  // namespace

// Exit codes tell the failures apart: 2 for a wrong argument count, 3 for no connection, 4 for a
// missing global, 5 for no buffer.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    State s;
    s.tokenFile = argv[1];
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return 3;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &s);
    wl_display_roundtrip(display);
    if (!s.compositor || !s.shm || !s.wm || !s.seat || !s.activation || !s.keyboards) return 4;
    xdg_wm_base_add_listener(s.wm, &kWm, &s);
    // Request 0 is create_virtual_keyboard; the null holds the place of the new object's id. The
    // returned proxy is not kept, as the device lasts as long as the connection.
    wl_proxy_marshal_flags(s.keyboards, 0, &g_keyboardInterface, 1, 0, s.seat, nullptr);
    // Waits until the compositor has handled the new keyboard: asking for wl_keyboard on a seat
    // that never had the keyboard capability is a protocol error.
    wl_display_roundtrip(display);
    wl_keyboard* keyboard = wl_seat_get_keyboard(s.seat);
    wl_keyboard_add_listener(keyboard, &kKeyboard, &s);
    // Made before the surface, because Configure attaches it as soon as the first configure
    // arrives.
    s.buffer = MakeBuffer(s.shm);
    if (!s.buffer) return 5;
    s.surface = wl_compositor_create_surface(s.compositor);
    xdg_surface* xdg = xdg_wm_base_get_xdg_surface(s.wm, s.surface);
    xdg_surface_add_listener(xdg, &kXdgSurface, &s);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdg);
    xdg_toplevel_add_listener(toplevel, &kToplevel, &s);
    xdg_toplevel_set_app_id(toplevel, "ondavari-front");
    xdg_toplevel_set_title(toplevel, "front");
    // The first commit must carry no buffer; it asks the compositor for the configure that
    // Configure answers.
    wl_surface_commit(s.surface);
    // Blocks for events and runs the handlers above, then looks at what they recorded. It ends
    // only when the connection fails.
    while (wl_display_dispatch(display) >= 0) {
        if (s.entered && !s.asked) {
            // Set once and never cleared, so a later return of the focus does not make a second
            // token and replace the file.
            s.asked = true;
            xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(s.activation);
            xdg_activation_token_v1_add_listener(token, &kToken, &s);
            // The serial and surface must be set before the commit, which makes the compositor
            // send the token to Done.
            xdg_activation_token_v1_set_serial(token, s.serial, s.seat);
            xdg_activation_token_v1_set_surface(token, s.surface);
            xdg_activation_token_v1_commit(token);
            wl_display_flush(display);
        }
    }
    return 0;
}
