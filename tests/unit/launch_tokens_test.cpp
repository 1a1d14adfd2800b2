// The launch's startup id is this process's to complete: read once, then gone from
// the environment, so a browser, a dialog or a cache tool it starts never claims it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "os/xdg/launch_tokens.h"

TEST(LaunchTokens, TheStartupIdLeavesTheEnvironmentAndTheActivationTokenStays) {
    setenv("DESKTOP_STARTUP_ID", "menu-launch_TIME42", 1);
    setenv("XDG_ACTIVATION_TOKEN", "token-7", 1);
    const os::LaunchTokens& tokens = os::TheLaunchTokens();
    EXPECT_EQ(tokens.startupId, "menu-launch_TIME42");
    EXPECT_EQ(tokens.activationToken, "token-7");
    EXPECT_EQ(getenv("DESKTOP_STARTUP_ID"), nullptr) << "a child process would inherit it";
    ASSERT_NE(getenv("XDG_ACTIVATION_TOKEN"), nullptr);
    EXPECT_STREQ(getenv("XDG_ACTIVATION_TOKEN"), "token-7");
    // Read once: a later value changes nothing.
    setenv("DESKTOP_STARTUP_ID", "other", 1);
    EXPECT_EQ(os::TheLaunchTokens().startupId, "menu-launch_TIME42");
    unsetenv("DESKTOP_STARTUP_ID");
    unsetenv("XDG_ACTIVATION_TOKEN");
}
