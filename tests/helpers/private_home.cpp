// Linked into every test program: before any test runs, HOME and the XDG_*
// folders point into a temporary folder, so nothing a test starts sees the real home.
#include "e2e/harness.h"

namespace {
[[maybe_unused]] const bool s_privateHome = !e2e::TestHome().empty();
}  // namespace
