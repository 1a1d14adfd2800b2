// Linked into every test program: before any test runs, HOME and the XDG_*
// folders point into a temporary folder, so nothing a test starts sees the real home.
#include "e2e/harness.h"

namespace {
[[maybe_unused]] const bool s_privateHome = !e2e::TestHome().empty();
// Asked once before the tests, not first at exit.
[[maybe_unused]] const bool s_sdlIsCompat = e2e::SdlIsCompat();
}  // namespace

// A test program that starts SDL on the SDL 1.2 over SDL 2 keeps what SDL 2's drivers
// allocated and unloaded: no leak of ours. LeakSanitizer asks this at exit.
extern "C" int __lsan_is_turned_off() { return e2e::SdlIsCompat() ? 1 : 0; }
