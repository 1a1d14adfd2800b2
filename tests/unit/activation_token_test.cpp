// A later launch's Wayland token is outside input: only a text that can be a
// token goes to the compositor, and where SDL 2 shows no window nothing is done.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "os/wayland/wayland_activation.h"

TEST(ActivationToken, OnlyATextThatCanBeATokenGoesToTheCompositor) {
    EXPECT_TRUE(os::UsableActivationToken("9f1c2a7e0b3d4c5e8a6f7b1c2d3e4f50"));
    EXPECT_TRUE(os::UsableActivationToken("desktop/Files/1234-5-host_TIME99"));
    EXPECT_TRUE(os::UsableActivationToken(std::string(1024, 'a')));
    EXPECT_FALSE(os::UsableActivationToken(""));
    // A request must fit the protocol's message, or the game's connection would end.
    EXPECT_FALSE(os::UsableActivationToken(std::string(1025, 'a')));
    EXPECT_FALSE(os::UsableActivationToken("token\nsecond line"));
    EXPECT_FALSE(os::UsableActivationToken("token\x7f"));
    EXPECT_FALSE(os::UsableActivationToken(std::string("tok\0en", 6)));
}

// The SDL 1.2 this test links may be the one over SDL 2, which loads SDL 2
// itself; its video is not started here.
TEST(ActivationToken, WithoutAShownWindowNothingIsLoadedOrDone) {
    void* sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    os::ActivateWaylandWindow("9f1c2a7e0b3d4c5e8a6f7b1c2d3e4f50");
    void* after = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(after, sdl2) << "SDL 2 was loaded";
    if (!sdl2) {
        EXPECT_EQ(dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr);
    }
    if (after) dlclose(after);
    if (sdl2) dlclose(sdl2);
}
