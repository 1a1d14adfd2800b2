// A library whose unloading tells the test engine it is inside dlclose, then
// needs the heap, then waits for ever: the loader's lock stays held.
#include <stdlib.h>
#include <unistd.h>

namespace {
void (*s_inside)() = nullptr;
}

extern "C" __attribute__((visibility("default"))) void UnloadHelperArm(void (*inside)()) { s_inside = inside; }

__attribute__((destructor)) static void OnUnload() {
    if (!s_inside) return;
    s_inside();
    volatile size_t size = 64 * 1024;
    free(malloc(size));
    for (;;) pause();
}
