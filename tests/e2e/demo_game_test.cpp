// The demo game in the real launcher: headless attract mode, the high score in
// the preference store, level files opened from the desktop, and a real window.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "e2e/harness.h"

using e2e::Bundle;
using e2e::RunResult;
using e2e::Xvfb;

namespace {

std::string LogOf(const Bundle& b) {
    return b.UserLog("Ondavari Demo");
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// The current user's preference file of the demo's domain, or "" when there is none.
std::string HighScoreFile(const Bundle& b) {
    std::string folder = b.home + "/Library/Preferences/ByHost";
    const std::string prefix = "com.ondavari.Ondavari Demo.";
    std::string found;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.rfind(prefix, 0) == 0 && name.size() > 6 &&
                name.compare(name.size() - 6, 6, ".plist") == 0)
                found = folder + "/" + name;
        }
        closedir(d);
    }
    return found;
}

void ExpectFinished(const RunResult& r) {
    EXPECT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace

TEST(DemoGame, AttractModeEndsTheGameAndKeepsTheHighScore) {
    Bundle b("Game", DEMO_ENGINE_LIB);
    b.env["DEMO_AUTOPLAY_SECONDS"] = "1";
    ExpectFinished(b.Run());
    std::string log = LogOf(b);
    for (const char* line :
         {"[main] AppName: Ondavari Demo  (Demo)\n", "[demo] Ondavari Demo build 1 starting\n",
          "[demo] Video 640x480, 32 bits, driver dummy\n", "[demo] High score 0\n",
          "[demo] Attract mode for 1000 ms\n", "[main] Running\n", "[demo] Attract mode over\n",
          "[demo] Closing: score "})
        EXPECT_TRUE(Has(log, line)) << line << "\n" << log;
    EXPECT_FALSE(Has(log, "restart requested")) << log;

    // No high score stored yet: the first close stores one.
    std::string prefs = HighScoreFile(b);
    ASSERT_FALSE(prefs.empty()) << log;
    std::string plist = e2e::ReadFile(prefs);
    EXPECT_TRUE(Has(plist, "<key>HighScore</key>")) << plist;

    // A stored score that one second of play cannot beat is read and kept.
    e2e::WriteFile(prefs,
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                   "\t<key>HighScore</key>\n\t<string>4242</string>\n</dict>\n</plist>\n");
    ExpectFinished(b.Run());
    log = LogOf(b);
    EXPECT_TRUE(Has(log, "[demo] High score 4242\n")) << log;
    EXPECT_TRUE(Has(log, ", high score 4242\n")) << log;
    EXPECT_FALSE(Has(log, "saved")) << log;
    EXPECT_TRUE(Has(e2e::ReadFile(prefs), "<string>4242</string>"));
}

struct AutoplayCase {
    const char* name;
    const char* setting;  // nullptr: unset
    const char* expected;
    bool plays;  // long enough for the computer to start a round after the title screen
};

void PrintTo(const AutoplayCase& c, std::ostream* os) { *os << c.name; }

class DemoAutoplaySetting : public testing::TestWithParam<AutoplayCase> {};

TEST_P(DemoAutoplaySetting, DecidesHowLongTheComputerPlays) {
    Bundle b("Game", DEMO_ENGINE_LIB);
    if (GetParam().setting) b.env["DEMO_AUTOPLAY_SECONDS"] = GetParam().setting;
    ExpectFinished(b.Run());
    std::string log = LogOf(b);
    EXPECT_TRUE(Has(log, GetParam().expected)) << log;
    EXPECT_TRUE(Has(log, "[demo] Attract mode over\n")) << log;
    EXPECT_EQ(Has(log, "[demo] Round started\n"), GetParam().plays) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DemoAutoplaySetting,
    testing::Values(
        AutoplayCase{"Unset", nullptr, "[demo] Attract mode for 5000 ms\n", true},
        AutoplayCase{"Fraction", "0.25", "[demo] Attract mode for 250 ms\n", false},
        AutoplayCase{"Zero", "0",
                     "[demo] DEMO_AUTOPLAY_SECONDS=0 is not a positive number: ignored\n"
                     "[demo] Attract mode for 5000 ms\n", true},
        AutoplayCase{"Unit", "2s",
                     "[demo] DEMO_AUTOPLAY_SECONDS=2s is not a positive number: ignored\n"
                     "[demo] Attract mode for 5000 ms\n", true}),
    [](const testing::TestParamInfo<AutoplayCase>& info) { return std::string(info.param.name); });

TEST(DemoGame, LoadsALevelOpenedFromTheDesktopAndIgnoresOtherDocuments) {
    struct Case {
        const char* name;
        std::string content;  // "<none>": no such file
        bool loads;
        const char* outcome;  // after "Loaded level <path>" or "Ignored level <path>"
    } cases[] = {
        {"speed.txt", "speed=5\nlives=2\n", true, ": speed=5 lives=2 paddle=96\n"},
        {"dos.txt", "# wide paddle\r\n\r\n  paddle = 200 \r\n", true,
         ": speed=3 lives=3 paddle=200\n"},
        {"fast.txt", "speed=12\n", false, ": speed must be a number from 1 to 9\n"},
        {"sign.txt", "lives=-1\n", false, ": lives must be a number from 1 to 9\n"},
        {"trailing.txt", "speed=3x\n", false, ": speed must be a number from 1 to 9\n"},
        {"colour.txt", "speed=3\ncolour=red\n", false, ": unknown key: colour\n"},
        {"bare.txt", "speed\n", false, ": not a key=value line: speed\n"},
        {"twice.txt", "speed=1=2\n", false, ": not a key=value line: speed=1=2\n"},
        {"empty.txt", "", false, ": no settings in it\n"},
        {"comments.txt", "# nothing\n\n", false, ": no settings in it\n"},
        {"picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false,
         ": not a text file\n"},
        {"big.txt", "speed=3\n" + std::string(5000, '#') + "\n", false,
         ": larger than 4096 bytes\n"},
        {"missing.txt", "<none>", false, ": cannot open it: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        Bundle b("Game", DEMO_ENGINE_LIB);
        b.env["DEMO_AUTOPLAY_SECONDS"] = "0.2";
        std::string path = b.root + "/" + c.name;
        if (c.content != "<none>") e2e::WriteFile(path, c.content);
        // A desktop launch: the serial-number argument, then the documents.
        ExpectFinished(b.Run({"-psn_0_1", path}));
        std::string log = LogOf(b);
        std::string expected =
            (c.loads ? "[demo] Loaded level " : "[demo] Ignored level ") + path + c.outcome;
        EXPECT_TRUE(Has(log, "[SendIPC] OpenFile|" + path + "\n")) << c.name << "\n" << log;
        EXPECT_TRUE(Has(log, "[demo] Message: OpenFile|" + path + "\n")) << c.name << "\n" << log;
        EXPECT_TRUE(Has(log, expected)) << c.name << "\n" << log;
        EXPECT_EQ(Count(log, "[demo] Loaded level "), c.loads ? 1u : 0u) << c.name << "\n" << log;
        // The game went on with its level either way.
        EXPECT_TRUE(Has(log, "[demo] Attract mode over\n")) << c.name << "\n" << log;
    }
}

namespace {

// A run whose SDL did not come up on the X server: it failed to start, or it
// fell back to another driver (one of which ends the process on a terminal
// it cannot use).
bool XRefused(const std::string& log) {
    return Has(log, "[main] SdlMainInit FAILED\n") ||
           Count(log, "[main] SdlMainInit\n") > Count(log, "[main] Creating GameTree\n") ||
           Count(log, "[demo] Video ") > Count(log, ", driver x11\n");
}

// Waits until the log holds part count times; false when it does not within
// 15 s or when SDL did not come up on the X server.
bool WaitForLog(const Bundle& b, const std::string& part, size_t count) {
    std::string log;
    e2e::Eventually(
        [&] {
            log = LogOf(b);
            return Count(log, part) >= count || Has(log, "[main] SdlMainInit FAILED\n");
        },
        15, 100);
    return Count(log, part) >= count && !XRefused(log);
}

// xdotool and xwd connect anew at every call, and a connection can be refused.
bool PressKey(const Xvfb& x, const std::string& key) {
    for (int i = 0; i < 10; i++) {
        std::string window = x.WaitForWindow();
        if (!window.empty() && x.Key(window, key)) return true;
    }
    return false;
}

int ColoursInWindow(const std::string& shot, std::string* brightest) {
    std::string colours;
    e2e::RunCommand({"convert", shot, "-crop", "640x480+0+0", "-format", "%k", "info:"}, &colours);
    e2e::RunCommand({"convert", shot, "-crop", "640x480+0+0", "-format", "%[fx:maxima]", "info:"},
                    brightest);
    return atoi(colours.c_str());
}

}  // namespace

// Runs the game in a real X window: it draws, R restarts it, Escape ends it.
// This Xvfb now and then refuses a new client (about one connection in 40
// here); a launch whose SDL could not connect is tried again, up to 3 times.
TEST(DemoGame, DrawsInAWindowRestartsOnRAndQuitsOnEscape) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    for (int attempt = 1;; attempt++) {
        Bundle b("Game", DEMO_ENGINE_LIB);
        b.env.erase("SDL_VIDEODRIVER");
        b.env["DISPLAY"] = x.display;
        // Long enough that only the keys end it; a lost key still ends the run.
        b.env["DEMO_AUTOPLAY_SECONDS"] = "30";
        // libX11 never frees the input context that SDL's X11 driver creates
        // (XCreateIC); the fast unwinder sees no further than libX11 itself.
        std::string suppressions = b.root + "/lsan.supp";
        e2e::WriteFile(suppressions, "leak:libX11.so\n");
        std::string lsan = b.env.count("LSAN_OPTIONS") ? b.env["LSAN_OPTIONS"] + ":" : "";
        b.env["LSAN_OPTIONS"] = lsan + "suppressions=" + suppressions;
        int pid = b.Start({});
        bool connected = WaitForLog(b, "[demo] Video ", 1);
        if (connected) {
            std::string window = x.WaitForWindow(), title;
            e2e::RunCommand({"xdotool", "getwindowname", window}, &title, {{"DISPLAY", x.display}});
            EXPECT_EQ(title, "Ondavari Demo\n");

            // Without a window manager the window lies at the origin. The game's
            // picture has its background shades, blocks, paddle and digits: many
            // colours, where an empty window has one.
            std::string shot = b.root + "/shot.png", brightest;
            int colours = 0;
            e2e::Eventually(
                [&] {
                    if (x.Screenshot(shot)) colours = ColoursInWindow(shot, &brightest);
                    return colours >= 8;
                },
                10, 100);
            EXPECT_GE(colours, 8) << "the window looks blank";
            EXPECT_EQ(brightest, "1");  // the score's white digits

            EXPECT_TRUE(PressKey(x, "r"));
            connected = WaitForLog(b, "[demo] Video ", 2);
            if (connected) {
                EXPECT_TRUE(PressKey(x, "Escape"));
            }
        }
        RunResult r = b.Wait(pid, 60);
        std::string log = LogOf(b);
        if (!connected && XRefused(log) && attempt < 3) continue;
        ExpectFinished(r);
        EXPECT_FALSE(XRefused(log)) << "SDL could not connect in 3 attempts\n" << log;
        EXPECT_TRUE(Has(log, "[demo] Video 640x480, 32 bits, driver x11\n")) << log;
        EXPECT_EQ(Count(log, "[demo] Ondavari Demo build 1 starting\n"), 2u) << log;
        EXPECT_EQ(Count(log, ", restart requested\n"), 1u) << log;
        EXPECT_EQ(Count(log, "[main] restart requested\n"), 1u) << log;
        EXPECT_EQ(Count(log, "[main] Exiting\n"), 2u) << log;
        EXPECT_FALSE(Has(log, "[demo] Attract mode over\n")) << "a key was lost\n" << log;
        break;
    }
}
