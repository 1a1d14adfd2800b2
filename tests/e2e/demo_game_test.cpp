// The demo game in the real launcher: headless attract mode, the high score in
// the preference store, level files opened from the desktop, and a real window.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <memory>

#include "../../engines/demo/font.h"
#include "e2e/harness.h"

using e2e::Bundle;
using e2e::Now;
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

// The first byte of text that is a control character, C0 or C1 (but a line
// feed), or a byte of no UTF-8 character there; -1 when there is none.
int RawControlByte(const std::string& text) {
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c >= 0x20 && c < 0x7f)) continue;
        size_t length = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return c;
        if (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) return c;
        for (size_t k = 1; k < length; k++)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return c;
        i += length - 1;
    }
    return -1;
}

// The current user's preference file of the demo's domain, or "" when there is none.
std::string HighScoreFile(const Bundle& b) {
    std::string folder = b.home + "/.config/ondavari/ByHost";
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

// Waits until the log holds part count times; false when it does not within the time.
bool LogReaches(const Bundle& b, const std::string& part, size_t count, double seconds = 60) {
    for (double deadline = Now() + seconds; Count(LogOf(b), part) < count; usleep(50000))
        if (Now() > deadline) return false;
    return true;
}

// The number after prefix where the log first holds it, -1 when it holds no prefix.
int NumberAfter(const std::string& log, const std::string& prefix) {
    size_t at = log.find(prefix);
    return at == std::string::npos ? -1 : atoi(log.c_str() + at + prefix.size());
}

// A preference file of the demo's domain with these keys and values.
std::string Preferences(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& e : entries)
        text += "\t<key>" + e.first + "</key>\n\t<string>" + e.second + "</string>\n";
    return text + "</dict>\n</plist>\n";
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

// With no window to play in (SDL 2 picks "offscreen" itself when there is no display)
// the computer plays for a while and the game ends by itself.
TEST(DemoGame, WithoutAWindowTheComputerPlaysAndTheGameEnds) {
    std::vector<std::string> drivers = {"dummy"};
    if (e2e::SdlIsCompat()) drivers.push_back("offscreen");
    for (const std::string& driver : drivers) {
        SCOPED_TRACE(driver);
        Bundle b("Game", DEMO_ENGINE_LIB);
        b.env["SDL_VIDEODRIVER"] = driver;
        ExpectFinished(b.Run());
        std::string log = LogOf(b);
        EXPECT_TRUE(Has(log, "driver " + driver + "\n")) << log;
        EXPECT_TRUE(Has(log, "[demo] Attract mode for 5000 ms\n")) << log;
        EXPECT_TRUE(Has(log, "[demo] Attract mode over\n")) << log;
    }
}

// A level opened while a round is played ends that round as a finished one: its
// score becomes the high score that the preferences keep, and the new level starts.
TEST(DemoGame, ALevelOpenedMidRoundCountsTheRoundsScore) {
    Bundle b("Game", DEMO_ENGINE_LIB);
    b.env["DEMO_AUTOPLAY_SECONDS"] = "300";  // a quit request ends it
    // Quick blocks, the widest paddle and many lives: the computer soon scores.
    std::string quick = b.root + "/quick.odlevel", next = b.root + "/next.odlevel";
    e2e::WriteFile(quick, "speed=9\nlives=9\npaddle=320\n");
    e2e::WriteFile(next, "speed=1\n");
    int pid = b.Start({"-psn_0_1", quick});
    bool scored = LogReaches(b, "[demo] Beating the high score 0\n", 1);
    bool loaded = false;
    if (scored) {
        // A second launch hands its document to the running game.
        ExpectFinished(b.Run({"-psn_0_1", next}));
        loaded = LogReaches(b, "[demo] Loaded level " + next + ":", 1);
    }
    kill(pid, SIGTERM);
    ExpectFinished(b.Wait(pid));
    std::string log = LogOf(b);
    ASSERT_TRUE(scored && loaded) << log;

    int score = NumberAfter(log, "[demo] Round ended by a new level: score ");
    ASSERT_GT(score, 0) << log;
    std::string after = log.substr(log.find("[demo] Round ended by a new level"));
    EXPECT_TRUE(Has(after, "[demo] High score " + std::to_string(score) + " saved\n")) << log;
    EXPECT_TRUE(Has(after, "[demo] Round started\n")) << "the new level did not start\n" << log;
    EXPECT_TRUE(Has(after, ", high score " + std::to_string(score) + "\n")) << log;
    std::string plist = e2e::ReadFile(HighScoreFile(b));
    EXPECT_TRUE(Has(plist, "<key>HighScore</key>\n\t<string>" + std::to_string(score) + "</string>"))
        << plist;
}

// Sound on SDL's dummy device opens and closes with the game; without a device
// the game plays on silent. A stored mute and full screen are taken up at start.
TEST(DemoGame, SoundOpensAndClosesAndItsAbsenceIsHarmless) {
    struct Case {
        const char* driver;
        bool remembered;  // the preferences hold full screen and mute
        const char* says;
    } cases[] = {
        {"dummy", false, "[demo] Sound on driver dummy, 22050 Hz\n"},
        {"dummy", true, "[demo] Sound on driver dummy, 22050 Hz, muted\n"},
        {"no-such-device", false, "[demo] No sound: "},
    };
    for (const Case& c : cases) {
        Bundle b("Game", DEMO_ENGINE_LIB);
        b.env["SDL_AUDIODRIVER"] = c.driver;
        b.env["DEMO_AUTOPLAY_SECONDS"] = "0.5";
        if (c.remembered) {
            ExpectFinished(b.Run());
            e2e::WriteFile(HighScoreFile(b),
                           Preferences({{"Fullscreen", "1"}, {"Muted", "1"}, {"HighScore", "7"}}));
        }
        ExpectFinished(b.Run());
        std::string log = LogOf(b);
        bool opened = strcmp(c.driver, "dummy") == 0;
        EXPECT_TRUE(Has(log, c.says)) << c.driver << "\n" << log;
        EXPECT_EQ(Count(log, "[demo] Sound closed\n"), opened ? 1u : 0u) << log;
        EXPECT_EQ(Has(log, "[demo] Video 640x480, 32 bits, driver dummy\n[demo] Fullscreen\n"),
                  c.remembered) << log;
        EXPECT_TRUE(Has(log, "[demo] Attract mode over\n")) << log;
        EXPECT_TRUE(Has(log, "[demo] Closing: score 0, high score ")) << log;
    }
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
        // A notice that just fills the screen's line in the small type is shown whole.
        {"level-whose-name-is-so-long-that-its-notice-fills-the-line-entirely.txt", "speed=3\n", true,
         ": speed=3 lives=3 paddle=96\n"},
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
        {"bom.txt", "\xef\xbb\xbfspeed=4\n", true, ": speed=4 lives=3 paddle=96\n"},
        {"capital.txt", "Speed=4\n", false, ": unknown key: Speed (keys are lower case: speed)\n"},
        // Bytes that would colour or ring a terminal, and bytes that are no UTF-8.
        {"control.txt", "speed=3\n\x1b[31mcolour\x07=red\n", false,
         ": unknown key: \\x1b[31mcolour\\x07\n"},
        {"latin1.txt", "vitesse\xe9=5\n", false, ": unknown key: vitesse\\xe9\n"},
        {"utf8.txt", "n\xc3\xa9=1\n", false, ": unknown key: n\xc3\xa9\n"},
        {"c1.txt", "\xc2\x9b" "31m=1\n", false, ": unknown key: \\xc2\\x9b31m\n"},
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
        // The player sees the same on the screen, drawn once.
        std::string shown = std::string("[demo] On screen: Level ") + c.name +
                            (c.loads ? "" : " refused") + c.outcome;
        EXPECT_EQ(Count(log, shown), 1u) << shown << "\n" << log;
        EXPECT_EQ(RawControlByte(log), -1) << c.name << "\n" << log;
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
    for (double deadline = Now() + 15; Now() < deadline; usleep(100000)) {
        std::string log = LogOf(b);
        if (Count(log, part) >= count) return !XRefused(log);
        if (Has(log, "[main] SdlMainInit FAILED\n")) return false;
    }
    return false;
}

// xdotool and xwd connect anew at every call, and a connection can be refused.
bool PressKey(const Xvfb& x, const std::string& key) {
    for (int i = 0; i < 10; i++) {
        std::string window = x.WaitForWindow();
        if (!window.empty() && x.Key(window, key)) return true;
    }
    return false;
}

// Starts the game on the X server and returns its pid once its SDL came up
// there, trying again after a refused connection; -1 after 3 refusals.
// autoplay: DEMO_AUTOPLAY_SECONDS, null for none (the title screen then stays).
int StartOnX(const Xvfb& x, Bundle& b, const char* autoplay = "60") {
    b.env.erase("SDL_VIDEODRIVER");
    b.env["DISPLAY"] = x.display;
    if (autoplay) b.env["DEMO_AUTOPLAY_SECONDS"] = autoplay;  // only backs the keys up
    else b.env.erase("DEMO_AUTOPLAY_SECONDS");
    // libX11 never frees the input context that SDL's X11 driver creates.
    std::string suppressions = b.root + "/lsan.supp";
    e2e::WriteFile(suppressions, "leak:libX11.so\n");
    std::string lsan = b.env.count("LSAN_OPTIONS") ? b.env["LSAN_OPTIONS"] + ":" : "";
    b.env["LSAN_OPTIONS"] = lsan + "suppressions=" + suppressions;
    for (int attempt = 0; attempt < 3; attempt++) {
        int pid = b.Start({});
        if (WaitForLog(b, "[demo] Video ", 1)) return pid;
        kill(pid, SIGTERM);
        b.Wait(pid);
    }
    return -1;
}

// The output of a command run against the X server.
std::string OnX(const Xvfb& x, const std::vector<std::string>& command) {
    std::string out;
    e2e::RunCommand(command, &out, {{"DISPLAY", x.display}});
    return out;
}

// True when a visible window other than the root has the screen's size.
bool ScreenSizedWindow(const Xvfb& x) {
    std::string screen = OnX(x, {"xdotool", "getdisplaygeometry"});
    if (screen.size() < 2) return false;
    screen = screen.substr(0, screen.size() - 1);
    screen[screen.find(' ')] = 'x';
    std::string root = OnX(x, {"xdotool", "search", "--maxdepth", "0", "--name", ".*"});
    for (const std::string& id : e2e::Lines(OnX(x, {"xdotool", "search", "--onlyvisible", "--name", ".*"}))) {
        if (id.empty() || id + "\n" == root) continue;
        if (Has(OnX(x, {"xdotool", "getwindowgeometry", id}), "Geometry: " + screen + "\n")) return true;
    }
    return false;
}

// Waits, up to 15 s, until the screen has a window of its size or has none.
bool WaitForScreenSized(const Xvfb& x, bool wanted) {
    for (double deadline = Now() + 15; Now() < deadline; usleep(100000))
        if (ScreenSizedWindow(x) == wanted) return true;
    return false;
}

// A key pressed, the log line it brings (its count-th time) and, when set, whether
// the screen then has a window of its size.
struct Step {
    const char* key;
    const char* line;
    size_t count;
    int screenSized = -1;  // -1: not looked at
};

void Play(const Xvfb& x, const Bundle& b, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        EXPECT_TRUE(PressKey(x, s.key)) << s.key;
        EXPECT_TRUE(WaitForLog(b, s.line, s.count)) << s.key << ": no " << s.line << LogOf(b);
        if (s.screenSized >= 0) {
            EXPECT_TRUE(WaitForScreenSized(x, s.screenSized == 1)) << s.key;
        }
    }
}

int ColoursInWindow(const std::string& shot, std::string* brightest) {
    std::string colours;
    e2e::RunCommand({"convert", shot, "-crop", "640x480+0+0", "-format", "%k", "info:"}, &colours);
    e2e::RunCommand({"convert", shot, "-crop", "640x480+0+0", "-format", "%[fx:maxima]", "info:"},
                    brightest);
    return atoi(colours.c_str());
}

struct Colour {
    int r, g, b;
};

// The game's picture, 640x480, three bytes (red, green, blue) a pixel, row by
// row, as its window shows it; "" when no picture could be taken.
std::string GamePixels(const Xvfb& x, const Bundle& b, const std::string& window) {
    std::string xwd = b.root + "/game.xwd", rgb = b.root + "/game.rgb";
    if (window.empty() ||
        e2e::RunCommand({"xwd", "-silent", "-display", x.display, "-id", window, "-out", xwd}) != 0 ||
        e2e::RunCommand({"convert", xwd, "-crop", "640x480+0+0", "+repage", "-depth", "8", "rgb:" + rgb}) != 0)
        return "";
    std::string pixels = e2e::ReadFile(rgb);
    return pixels.size() == 640u * 480u * 3u ? pixels : "";
}

// The pixels that do not match text drawn in the game's font at (left, y),
// cells of cell pixels: the glyphs' cells in the colour, the rest of the
// text's box in any other (0: the text is there, as written).
int TextMismatches(const std::string& pixels, int left, int y, const std::string& text, int cell,
                   Colour colour) {
    if (pixels.empty()) return -1;
    int width = demo::TextWidth(text.c_str(), cell), wrong = 0;
    for (int py = y; py < y + demo::kGlyphRows * cell; py++) {
        int row = (py - y) / cell;
        for (int px = left; px < left + width; px++) {
            int column = (px - left) / cell % demo::kGlyphAdvance;
            size_t at = demo::PrefixBytes(text.c_str(), (px - left) / cell / demo::kGlyphAdvance);
            const unsigned char* rows = demo::GlyphAt(text.c_str() + at);
            bool ink = rows && column < demo::kGlyphColumns && (rows[row] & (0x10 >> column));
            const unsigned char* p = reinterpret_cast<const unsigned char*>(pixels.data()) + (py * 640 + px) * 3;
            bool coloured = p[0] == colour.r && p[1] == colour.g && p[2] == colour.b;
            if (ink != coloured) wrong++;
        }
    }
    return wrong;
}

// Waits, up to 15 s, until the game's picture shows the text (see TextMismatches);
// centred on the window when left is -1.
bool ShowsText(const Xvfb& x, const Bundle& b, const std::string& window, int left, int y,
               const std::string& text, int cell, Colour colour, int* wrong) {
    if (left < 0) left = (640 - demo::TextWidth(text.c_str(), cell)) / 2;
    return e2e::Eventually(
        [&] {
            *wrong = TextMismatches(GamePixels(x, b, window), left, y, text, cell, colour);
            return *wrong == 0;
        },
        15, 200);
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

// A window manager on the X server, with its settings in the bundle's home:
// the full screen and minimizing are its business.
class WindowManager {
public:
    WindowManager(const Xvfb& x, const Bundle& b) {
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "DISPLAY=" + x.display, "HOME=" + b.home,
                                        "XDG_CONFIG_HOME=" + b.home + "/.config",
                                        "XDG_CACHE_HOME=" + b.home + "/.cache",
                                        "XDG_RUNTIME_DIR=" + b.runtime};
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>("openbox"), nullptr};
        pid_ = fork();
        if (pid_ == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execvpe(argv[0], argv, envp.data());
            _exit(127);
        }
        // Ready once it has named itself on the root window.
        for (double deadline = Now() + 15; !ready && Now() < deadline; usleep(100000))
            ready = Has(OnX(x, {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}), "window id #");
    }
    ~WindowManager() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool ready = false;

private:
    int pid_ = -1;
};

// The game running on its own X server, which has no window manager unless asked.
class DemoOnX : public testing::Test {
protected:
    explicit DemoOnX(bool withWindowManager = false) : withWindowManager_(withWindowManager) {}
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        if (withWindowManager_) {
            wm.reset(new WindowManager(x, b));
            ASSERT_TRUE(wm->ready) << "openbox did not come up";
        }
        pid = StartOnX(x, b);
        ASSERT_NE(pid, -1) << LogOf(b);
    }
    void TearDown() override {
        if (pid > 0) kill(pid, SIGKILL);  // a test that stopped half-way
        if (pid > 0) b.Wait(pid);
    }
    RunResult Finish() {
        RunResult r = b.Wait(pid);
        pid = -1;
        return r;
    }
    Xvfb x;
    Bundle b{"Game", DEMO_ENGINE_LIB};
    std::unique_ptr<WindowManager> wm;
    int pid = -1;

private:
    bool withWindowManager_;
};

class DemoUnderAWindowManager : public DemoOnX {
protected:
    DemoUnderAWindowManager() : DemoOnX(true) {}
};

// Losing the keyboard's focus pauses a round; P pauses and goes on, and so does Space.
TEST_F(DemoOnX, PausesWhenTheWindowLosesFocusAndOnP) {
    Play(x, b, {{"space", "[demo] Round started\n", 1}});
    // Without a window manager the focus goes where xdotool puts it: on the root window.
    std::string root = OnX(x, {"xdotool", "search", "--maxdepth", "0", "--name", ".*"});
    EXPECT_EQ(e2e::RunCommand({"xdotool", "windowfocus", root.substr(0, root.find('\n'))}, nullptr,
                              {{"DISPLAY", x.display}}), 0);
    EXPECT_TRUE(WaitForLog(b, "[demo] Paused: window lost focus\n", 1)) << LogOf(b);
    Play(x, b, {{"p", "[demo] Resumed\n", 1},
                {"p", "[demo] Paused: P pressed\n", 1},
                {"space", "[demo] Resumed\n", 2}});
    EXPECT_TRUE(PressKey(x, "Escape"));
    ExpectFinished(Finish());
    std::string log = LogOf(b);
    EXPECT_EQ(Count(log, "[demo] Paused: "), 2u) << log;
    EXPECT_EQ(Count(log, "[demo] Round started\n"), 1u) << "one round, never over\n" << log;
}

// F11 and Alt+Enter switch the full screen on and off, M the sound; the
// preferences keep both. The window itself has one size only.
// Minimizing the window pauses a round.
TEST_F(DemoUnderAWindowManager, PausesWhenTheWindowIsMinimized) {
    Play(x, b, {{"space", "[demo] Round started\n", 1}});
    EXPECT_EQ(e2e::RunCommand({"xdotool", "windowminimize", x.WaitForWindow()}, nullptr,
                              {{"DISPLAY", x.display}}), 0);
    EXPECT_TRUE(WaitForLog(b, "[demo] Paused: window minimized\n", 1)) << LogOf(b);
    kill(pid, SIGTERM);  // a quit request: no key reaches a minimized window
    ExpectFinished(Finish());
}

TEST_F(DemoUnderAWindowManager, SwitchesToTheFullScreenAndBackAndRemembersItAndTheSound) {
    std::string window = x.WaitForWindow();
    std::string hints = OnX(x, {"xprop", "-id", window, "WM_NORMAL_HINTS"});
    EXPECT_TRUE(Has(hints, "minimum size: 640 by 480\n")) << hints;
    EXPECT_TRUE(Has(hints, "maximum size: 640 by 480\n")) << hints;
    EXPECT_FALSE(ScreenSizedWindow(x));

    Play(x, b, {{"F11", "[demo] Fullscreen on\n", 1, 1},
                {"F11", "[demo] Fullscreen off\n", 1, 0},
                {"alt+Return", "[demo] Fullscreen on\n", 2, 1},
                {"m", "[demo] Sound off\n", 1}});
    EXPECT_TRUE(PressKey(x, "Escape"));
    ExpectFinished(Finish());
    std::string log = LogOf(b);
    // The title screen plays a round of its own after a while: only the player's key counts.
    EXPECT_FALSE(Has(log, "[demo] Player took over\n")) << "Alt+Enter started a round\n" << log;
    std::string plist = e2e::ReadFile(HighScoreFile(b));
    EXPECT_TRUE(Has(plist, "<key>Fullscreen</key>\n\t<string>1</string>")) << plist;
    EXPECT_TRUE(Has(plist, "<key>Muted</key>\n\t<string>1</string>")) << plist;
}

// Each key's ends are in its range, one step past either end is not.
TEST(DemoGame, ALevelsBoundsAreInItsRangeAndOneStepPastThemIsNot) {
    struct Case {
        const char* content;
        const char* outcome;  // after "Loaded level <path>" or "Ignored level <path>"
        bool loads;
    } cases[] = {
        {"speed=9\nlives=9\npaddle=320\n", ": speed=9 lives=9 paddle=320\n", true},
        {"speed=1\nlives=1\npaddle=40\n", ": speed=1 lives=1 paddle=40\n", true},
        {"speed=10\n", ": speed must be a number from 1 to 9\n", false},
        {"speed=0\n", ": speed must be a number from 1 to 9\n", false},
        {"lives=10\n", ": lives must be a number from 1 to 9\n", false},
        {"lives=0\n", ": lives must be a number from 1 to 9\n", false},
        {"paddle=321\n", ": paddle must be a number from 40 to 320\n", false},
        {"paddle=39\n", ": paddle must be a number from 40 to 320\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        Bundle b("Game", DEMO_ENGINE_LIB);
        b.env["DEMO_AUTOPLAY_SECONDS"] = "0.2";
        std::string path = b.root + "/bounds.odlevel";
        e2e::WriteFile(path, c.content);
        ExpectFinished(b.Run({"-psn_0_1", path}));
        std::string log = LogOf(b);
        EXPECT_TRUE(Has(log, (c.loads ? "[demo] Loaded level " : "[demo] Ignored level ") + path + c.outcome))
            << log;
    }
}

// The title screen lists the keys, says what M does now, and that there is no
// sound when no audio device opened.
TEST(DemoGame, TheTitleScreenSaysWhetherThereIsSound) {
    struct Case {
        const char* driver;
        const char* shown;
    } cases[] = {
        {"dummy", "SOUND (ON NOW)"},
        {"no-such-device", "NO SOUND (NO DEVICE)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        Xvfb x;
        ASSERT_TRUE(x.ok());
        Bundle b("Game", DEMO_ENGINE_LIB);
        b.env["SDL_AUDIODRIVER"] = c.driver;
        int pid = StartOnX(x, b, nullptr);  // no attract mode: the title screen stays
        ASSERT_NE(pid, -1) << LogOf(b);
        int wrong = -1;
        // The key table's line for M, in the colour of what a key does.
        std::string window = x.WaitForWindow();
        EXPECT_TRUE(ShowsText(x, b, window, 340, 224, c.shown, 2, {235, 235, 245}, &wrong))
            << wrong << " pixels differ\n" << LogOf(b);
        EXPECT_TRUE(ShowsText(x, b, window, -1, 36, "ONDAVARI DEMO", 6, {255, 210, 40}, &wrong)) << wrong;
        // And every other key the title lists, beside what it does.
        const char* keys[][2] = {{"ARROWS / MOUSE", "MOVE THE PADDLE"}, {"SPACE / CLICK", "START A ROUND"},
                                 {"P", "PAUSE"}, {"F11 / ALT+ENTER", "FULL SCREEN"}, {"M", nullptr},
                                 {"R", "RESTART THE GAME"}, {"ESC", "QUIT"}};
        for (int k = 0; k < 7 && strcmp(c.driver, "dummy") == 0; k++) {
            int y = 128 + 24 * k;
            EXPECT_TRUE(ShowsText(x, b, window, 120, y, keys[k][0], 2, {255, 210, 40}, &wrong)) << keys[k][0];
            if (keys[k][1]) {
                EXPECT_TRUE(ShowsText(x, b, window, 340, y, keys[k][1], 2, {235, 235, 245}, &wrong)) << keys[k][1];
            }
        }
        kill(pid, SIGTERM);
        ExpectFinished(b.Wait(pid));
        EXPECT_EQ(Has(LogOf(b), "[demo] No sound: "), strcmp(c.driver, "dummy") != 0) << LogOf(b);
    }
}

// A level opened while the player is in another window, or the game's window is
// minimized, ends the round as before, but the new round waits paused and says why:
// it never plays itself out unseen. P then plays it.
TEST(DemoGame, ARoundStartedByALevelWhileNobodySeesTheWindowWaits) {
    struct Case {
        const char* name;
        const char* pause;    // the pause that going away brings
        const char* waits;    // why the new round waits
        const char* because;  // the screen's line for it
    } cases[] = {
        {"behind another window", "window lost focus", "window has no focus",
         "(THE WINDOW HAD NO FOCUS)"},
        {"minimized", "window minimized", "window hidden", "(THE WINDOW WAS HIDDEN)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Xvfb x;
        ASSERT_TRUE(x.ok());
        Bundle b("Game", DEMO_ENGINE_LIB);
        WindowManager wm(x, b);
        ASSERT_TRUE(wm.ready) << "openbox did not come up";
        int pid = StartOnX(x, b);
        ASSERT_NE(pid, -1) << LogOf(b);
        std::string game = x.WaitForWindow();
        Play(x, b, {{"space", "[demo] Round started\n", 1}});
        int other = -1;
        if (strcmp(c.pause, "window minimized") == 0) {
            EXPECT_EQ(e2e::RunCommand({"xdotool", "windowminimize", game}, nullptr, {{"DISPLAY", x.display}}), 0);
        } else {
            // A window of another program takes the focus, as the window manager gives it.
            other = e2e::StartCommand({"xlogo"}, {{"DISPLAY", x.display}});
            std::string found;
            e2e::Eventually(
                [&] {
                    found = OnX(x, {"xdotool", "search", "--onlyvisible", "--class", "xlogo"});
                    return !found.empty();
                },
                15, 100);
            ASSERT_FALSE(found.empty()) << "no xlogo window";
            EXPECT_EQ(e2e::RunCommand({"xdotool", "windowactivate", "--sync", found.substr(0, found.find('\n'))},
                                      nullptr, {{"DISPLAY", x.display}}), 0);
        }
        EXPECT_TRUE(WaitForLog(b, std::string("[demo] Paused: ") + c.pause + "\n", 1)) << LogOf(b);

        std::string level = b.root + "/next.odlevel";
        e2e::WriteFile(level, "speed=9\n");
        ExpectFinished(b.Run({"-psn_0_1", level}));
        std::string waiting = std::string("[demo] Round started\n[demo] Paused: ") + c.waits + "\n";
        bool waited = WaitForLog(b, waiting, 1);
        EXPECT_TRUE(waited) << LogOf(b);
        if (waited) {
            // The hand-over brought the window forward: the player finds the round waiting.
            int wrong = -1;
            EXPECT_TRUE(ShowsText(x, b, game, -1, 272, c.because, 2, {140, 200, 255}, &wrong))
                << wrong << " pixels differ\n" << LogOf(b);
            EXPECT_TRUE(Has(LogOf(b), std::string("[demo] On screen: A NEW ROUND WAITS FOR YOU ") + c.because + "\n"))
                << LogOf(b);
            // To the game's window by its id: another program's window is on the screen too.
            EXPECT_TRUE(x.Key(game, "p"));
            EXPECT_TRUE(WaitForLog(b, "[demo] Resumed\n", 1)) << LogOf(b);
            EXPECT_TRUE(x.Key(game, "Escape"));
        } else {
            kill(pid, SIGTERM);
        }
        ExpectFinished(b.Wait(pid));
        if (other > 0) {
            kill(other, SIGTERM);
            waitpid(other, nullptr, 0);
        }
        std::string log = LogOf(b);
        std::string after = log.substr(log.find("[demo] Round ended by a new level"));
        EXPECT_EQ(Count(after, "[demo] Round started\n"), 1u) << log;
        EXPECT_FALSE(Has(log, "[demo] Game over")) << log;
    }
}

namespace {

// Runs the bundle's launcher with standard error apart: a shell in front of it
// sends that to *errors, standard output stays the result's.
RunResult RunSplit(Bundle& b, const std::vector<std::string>& launcherArgs, std::string* errors) {
    std::string launcher = b.exe, errorFile = b.root + "/stderr.txt";
    b.exe = "/bin/sh";
    b.argv0 = "sh";
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" 2>\"" + errorFile + "\"", launcher};
    args.insert(args.end(), launcherArgs.begin(), launcherArgs.end());
    RunResult r = b.Run(args);
    b.exe = b.argv0 = launcher;
    *errors = e2e::ReadFile(errorFile);
    return r;
}

}  // namespace

// --help and --version are the engine's to answer: on standard output, and the
// game ends without a window. The first of them on the command line counts.
TEST(DemoGame, AnswersHelpAndVersionWithoutStarting) {
    struct Case {
        std::vector<std::string> args;
        const char* answered;
        const char* starts;  // what standard output starts with
    } cases[] = {
        {{"--version"}, "--version", "Ondavari Demo build 1\n"},
        {{"--help"}, "--help", "Usage: Ondavari Demo [--help | --version]\n       Ondavari Demo -psn LEVEL\n"},
        {{"-x", "--help", "--version"}, "--help", "Usage: "},
        {{"--version", "--help"}, "--version", "Ondavari Demo build 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answered);
        Bundle b("Ondavari Demo", DEMO_ENGINE_LIB);
        std::string errors;
        RunResult r = RunSplit(b, c.args, &errors);
        ExpectFinished(r);
        EXPECT_EQ(r.output.rfind(c.starts, 0), 0u) << r.output;
        if (strcmp(c.answered, "--version") == 0) EXPECT_EQ(r.output, c.starts);
        else EXPECT_TRUE(Has(r.output, "\n  --version ")) << r.output;
        EXPECT_EQ(errors, "");
        std::string log = LogOf(b);
        EXPECT_TRUE(Has(log, std::string("[demo] Answered ") + c.answered + "; the game does not start\n")) << log;
        EXPECT_TRUE(Has(log, "[main] GameTree requests immediate exit\n")) << log;
        EXPECT_FALSE(Has(log, "[demo] Video ")) << "a window opened\n" << log;
    }

    // While the game runs, the launcher hands the option to it like any command
    // line: this launch prints no answer, only its own line on standard error.
    Bundle b("Ondavari Demo", DEMO_ENGINE_LIB);
    b.env["DEMO_AUTOPLAY_SECONDS"] = "300";  // a quit request ends it
    int pid = b.Start({});
    EXPECT_TRUE(LogReaches(b, "[main] Running\n", 1)) << LogOf(b);
    std::string errors;
    RunResult r = RunSplit(b, {"--help"}, &errors);
    ExpectFinished(r);
    EXPECT_EQ(r.output, "");
    EXPECT_TRUE(Has(errors, "another instance of \"Ondavari Demo\" is running; this launch ends")) << errors;
    EXPECT_TRUE(LogReaches(b, "[demo] Message: CommandLine|" + b.exe + "|--help|\n", 1)) << LogOf(b);
    kill(pid, SIGTERM);
    ExpectFinished(b.Wait(pid));
    EXPECT_FALSE(Has(LogOf(b), "[demo] Answered")) << LogOf(b);
}
