// The time a startup id carries, which lets a window manager's focus-stealing
// prevention tell a request the player just made from an old one.
#include <gtest/gtest.h>

#include "os/x11/x11_window.h"

TEST(StartupId, TheTimeIsTheNumberAfterTheLastTimeMark) {
    struct Case {
        const char* id;
        unsigned long time;
    } cases[] = {
        {"openbox-1234-host-game-0_TIME987654", 987654},
        {"gio-launch/1/_TIME12", 12},
        {"a_TIME1-b_TIME5", 5},
        {"_TIME4294967295", 4294967295ul},
        {"", 0},
        {"no-time-at-all", 0},
        {"x_TIME", 0},
        {"x_TIME12abc", 0},
        {"x_TIME-5", 0},
        {"x_TIME 5", 0},
        {"x_TIME4294967296", 0},  // past 32 bits: no X time
        {"x_TIME99999999999999999999999", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(os::StartupIdTime(c.id), c.time);
    }
}
