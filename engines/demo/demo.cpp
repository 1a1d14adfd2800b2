// The demo game: catch the falling blocks with the paddle. Gold blocks count 5.
//
// A title screen shows the controls; Space, Enter, a click or an arrow key
// starts a round. Left/Right or the mouse move the paddle. A round ends when
// the lives are used up: the game-over screen shows the score and the high
// score, and Space, Enter or a click starts the next round. P pauses, and so
// does the window losing the keyboard or being minimized. F11 or Alt+Enter
// switch between the window and the full screen, M turns the sound off and on;
// the game's preferences remember both. R asks the launcher for a restart;
// Escape or closing the window ends the game. While the window has no focus
// or is hidden, a level opened starts its round paused, saying so, and attract
// mode starts none: nobody would see the round play itself out.
// "--help" and "--version" are answered on standard output, and the game
// ends without opening its window.
//
// Settings (environment):
//   DEMO_AUTOPLAY_SECONDS  attract mode: after a moment of the title screen the
//                          computer plays, for this many seconds in all (a
//                          positive number, fractions allowed), then the game
//                          ends as if the player had quit. An arrow key or a
//                          click hands the paddle to the player.
//   SDL_VIDEODRIVER=dummy  no input can arrive, so with DEMO_AUTOPLAY_SECONDS
//                          unset the computer plays for 5 seconds; the same on
//                          SDL 2's "offscreen", which it picks itself headless.
//   SDL_AUDIODRIVER        SDL's own: where the sound goes ("dummy": nowhere).
//                          Without a device the game plays on silent, and
//                          its screens say that there is no sound.
// A document opened from the desktop ("OpenFile|<path>") is read as a level
// file when it is one (see level.h), e.g. the lines "speed=5" and "lives=2".
// A round in play then ends as finished (its score counts for the high score)
// and the new level starts. The screen names the level for a moment, or says
// why it refused the file.
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "font.h"
#include "level.h"
#include "sound.h"
#include "wyvel.h"

namespace {

const char kShortName[] = "Demo";
const char kLongName[] = "Ondavari Demo";
const char kAppId[] = "ondavari.demo";
const int kBuild = 1;
const char kHighScoreKey[] = "HighScore";
const char kFullscreenKey[] = "Fullscreen";  // "1" or "0"
const char kMutedKey[] = "Muted";            // "1" or "0"

const int kWidth = 640, kHeight = 480;
const int kPaddleY = 440, kPaddleH = 14;
const int kBlock = 24;
const int kMaxBlocks = 32;
const float kPaddleSpeed = 0.6f;       // pixels per millisecond
const double kHeadlessAutoplay = 5.0;  // seconds
const Uint32 kFlashMs = 150, kAutoRestartMs = 2000, kTitleMs = 2000;
const Uint32 kLevelNoticeMs = 4000, kRefusedNoticeMs = 8000;
const char kWaitingLine[] = "A NEW ROUND WAITS FOR YOU";

enum class Screen { Title, Playing, Over };

struct Block {
    bool live;
    bool gold;
    int color;
    float x, y, speed;
};

struct Game {
    SDL_Surface* screen = nullptr;
    Block blocks[kMaxBlocks] = {};
    float paddleX = kWidth / 2;  // the paddle's centre
    int score = 0, lives = 0, best = 0, storedBest = 0;
    bool haveStoredBest = false;
    bool newBest = false;  // the round just over beat the high score
    bool beating = false;  // the round in play has passed the high score
    Screen shown = Screen::Title;
    Uint32 shownAt = 0, nextSpawn = 0, flashUntil = 0;
    bool flashGood = false;
    bool autoplay = false;
    Uint32 autoplayMs = 0;
    bool headless = false;  // no window at all: nobody to wait for
    int restart = 0;
    unsigned rng = 1;
    bool paused = false;
    Uint32 pausedAt = 0;
    // Why a round waits that started while nobody could see it; null for any other pause.
    const char* waitsFor = nullptr;
    bool waitLogged = false;
    // What the window's events said last: a round that nobody sees must not play itself out.
    bool focused = true, visible = true;
    bool fullscreen = false, muted = false;
    bool sound = false;  // an audio device is open
    // One line about the level opened last: its name, or why it was refused.
    char notice[600] = "";
    bool noticeRefused = false, noticeLogged = false;
    Uint32 noticeUntil = 0;
};

Game g;
demo::Level g_level;  // kept across restarts: a loaded level stays in force

unsigned Random(unsigned n) {
    g.rng = g.rng * 1103515245u + 12345u;
    return (g.rng >> 16) % n;
}

Uint32 Rgb(int r, int gr, int b) {
    return SDL_MapRGB(g.screen->format, static_cast<Uint8>(r), static_cast<Uint8>(gr),
                      static_cast<Uint8>(b));
}

void Fill(int x, int y, int w, int h, Uint32 color) {
    SDL_Rect r = {static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w),
                  static_cast<Uint16>(h)};
    SDL_FillRect(g.screen, &r, color);
}

void DrawText(int x, int y, const char* text, int cell, Uint32 color) {
    for (const char* c = text; *c; c += demo::CharLength(c), x += demo::kGlyphAdvance * cell) {
        const unsigned char* rows = demo::GlyphAt(c);
        if (!rows) continue;
        for (int row = 0; row < demo::kGlyphRows; row++)
            for (int col = 0; col < demo::kGlyphColumns; col++)
                if (rows[row] & (0x10 >> col)) Fill(x + col * cell, y + row * cell, cell, cell, color);
    }
}

// Text with a dark shadow, so that it reads over blocks and the background.
void Label(int x, int y, const char* text, int cell, Uint32 color) {
    int offset = cell > 1 ? cell / 2 : 1;
    DrawText(x + offset, y + offset, text, cell, Rgb(0, 0, 10));
    DrawText(x, y, text, cell, color);
}

void LabelCentred(int y, const char* text, int cell, Uint32 color) {
    Label((kWidth - demo::TextWidth(text, cell)) / 2, y, text, cell, color);
}

void LabelRight(int right, int y, const char* text, int cell, Uint32 color) {
    Label(right - demo::TextWidth(text, cell), y, text, cell, color);
}

void LoadBest() {
    // The result lives in the launcher's shared buffer: read it at once.
    const char* stored = GetSystemPreference(0, g_AppNameLong, kHighScoreKey, nullptr);
    g.haveStoredBest = stored != nullptr;
    g.best = g.storedBest = stored ? atoi(stored) : 0;
    if (g.best < 0) g.best = g.storedBest = 0;
}

// Writes the high score when it beat the stored one, or when none is stored yet.
void SaveBest() {
    if (g.haveStoredBest && g.best <= g.storedBest) return;
    char value[16];
    snprintf(value, sizeof value, "%d", g.best);
    if (SetSystemPreference(0, g_AppNameLong, kHighScoreKey, value)) {
        g.storedBest = g.best;
        g.haveStoredBest = true;
        Logf("[demo] High score %d saved\n", g.best);
    } else {
        Logf("[demo] Could not save the high score %d\n", g.best);
    }
}

// A yes/no setting of the game's preferences: "1" is yes, anything else no.
bool LoadFlag(const char* key) {
    const char* stored = GetSystemPreference(0, g_AppNameLong, key, nullptr);
    return stored && strcmp(stored, "1") == 0;
}

void SaveFlag(const char* key, bool on) {
    if (!SetSystemPreference(0, g_AppNameLong, key, on ? "1" : "0"))
        Logf("[demo] Could not save the setting %s\n", key);
}

// The picture is always 640x480; in full screen SDL centres or scales it.
bool SetVideo(bool fullscreen) {
    Uint32 flags = SDL_SWSURFACE | (fullscreen ? SDL_FULLSCREEN : 0);
    SDL_Surface* screen = SDL_SetVideoMode(kWidth, kHeight, 32, flags);
    if (!screen) return false;
    g.screen = screen;
    g.fullscreen = fullscreen;
    SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);
    return true;
}

// False when neither the new mode nor the old one opens: the game cannot go on.
bool ToggleFullscreen() {
    bool want = !g.fullscreen;
    if (!SetVideo(want)) {
        Logf("[demo] Cannot switch to %s: %s\n", want ? "full screen" : "a window", SDL_GetError());
        if (!SetVideo(!want)) {
            // Nothing is drawn any more, but the round's score is still saved on closing.
            Logf("[demo] No video mode left: %s\n", SDL_GetError());
            return false;
        }
        return true;
    }
    Logf("[demo] Fullscreen %s\n", want ? "on" : "off");
    SaveFlag(kFullscreenKey, want);
    return true;
}

void ToggleMute() {
    g.muted = !g.muted;
    demo::SetMuted(g.muted);
    Logf("[demo] Sound %s\n", g.muted ? "off" : "on");
    SaveFlag(kMutedKey, g.muted);
}

void Notify(const char* text, bool refused, Uint32 now) {
    snprintf(g.notice, sizeof g.notice, "%s", text);
    g.noticeRefused = refused;
    g.noticeLogged = false;
    g.noticeUntil = now + (refused ? kRefusedNoticeMs : kLevelNoticeMs);
}

void Pause(const char* why) {
    if (g.shown != Screen::Playing || g.paused) return;
    g.paused = true;
    g.pausedAt = SDL_GetTicks();
    g.waitsFor = nullptr;
    Logf("[demo] Paused: %s\n", why);
}

// Why no player can be watching the window, or null when one may be.
const char* Away() {
    if (!g.visible) return "window hidden";
    if (!g.focused) return "window has no focus";
    return nullptr;
}

void Resume(Uint32 now) {
    if (!g.paused) return;
    g.paused = false;
    g.nextSpawn += now - g.pausedAt;  // the next block comes as late as it would have
    Logf("[demo] Resumed\n");
}

void ClampPaddle() {
    float half = static_cast<float>(g_level.paddle) / 2;
    if (g.paddleX < half) g.paddleX = half;
    if (g.paddleX > kWidth - half) g.paddleX = kWidth - half;
}

void NewRound(Uint32 now) {
    for (Block& b : g.blocks) b.live = false;
    g.score = 0;
    g.beating = false;
    g.lives = g_level.lives;
    g.paddleX = kWidth / 2;
    g.nextSpawn = now + 600;
    g.paused = false;
}

// byPlayer: a key or a click of the player's own, who is there whatever the focus says.
void StartRound(Uint32 now, bool byPlayer) {
    NewRound(now);
    g.shown = Screen::Playing;
    g.shownAt = now;
    Logf("[demo] Round started\n");
    // A level opened from another window: the round waits for the player to come back.
    const char* away = byPlayer ? nullptr : Away();
    if (!away) return;
    Pause(away);
    g.waitsFor = g.visible ? "(THE WINDOW HAD NO FOCUS)" : "(THE WINDOW WAS HIDDEN)";
    g.waitLogged = false;
}

// A finished round's score may be the new high score, saved at once.
void CountScore() {
    g.newBest = g.score > g.best;
    if (g.newBest) g.best = g.score;
    SaveBest();
}

void GameOver(Uint32 now) {
    g.shown = Screen::Over;
    g.shownAt = now;
    Logf("[demo] Game over: score %d\n", g.score);
    demo::PlaySound(demo::Effect::GameOver);
    CountScore();
}

void TakeOver() {
    if (!g.autoplay) return;
    g.autoplay = false;
    Logf("[demo] Player took over\n");
}

void Spawn(Uint32 now) {
    for (Block& b : g.blocks) {
        if (b.live) continue;
        b.live = true;
        b.gold = Random(10) == 0;
        b.color = static_cast<int>(Random(5));
        b.x = static_cast<float>(Random(kWidth - kBlock));
        b.y = -kBlock;
        b.speed = (0.05f + 0.03f * static_cast<float>(g_level.speed)) *
                  (1.0f + static_cast<float>(g.score) / 40.0f) * (b.gold ? 1.4f : 1.0f);
        break;
    }
    int interval = 1100 - g.score * 15 - g_level.speed * 40;
    g.nextSpawn = now + static_cast<Uint32>(interval < 350 ? 350 : interval);
}

// The computer chases the block that will reach the paddle's row first.
float AutoplayTarget() {
    float target = g.paddleX, soonest = 1e30f;
    for (const Block& b : g.blocks) {
        if (!b.live || b.y > kPaddleY + kPaddleH) continue;
        float arrives = (kPaddleY - kBlock - b.y) / b.speed;
        if (arrives < soonest) {
            soonest = arrives;
            target = b.x + kBlock / 2;
        }
    }
    return target;
}

void Update(Uint32 dt, Uint32 now) {
    if (g.paused) return;
    if (g.shown != Screen::Playing) {
        Uint32 wait = g.shown == Screen::Title ? kTitleMs : kAutoRestartMs;
        // Attract mode plays to a window someone may see.
        if (g.autoplay && now - g.shownAt >= wait && !Away()) StartRound(now, false);
        return;
    }
    float step = kPaddleSpeed * static_cast<float>(dt);
    if (g.autoplay) {
        float d = AutoplayTarget() - g.paddleX;
        g.paddleX += d > step ? step : (d < -step ? -step : d);
    } else {
        const Uint8* keys = SDL_GetKeyState(nullptr);
        if (keys[SDLK_LEFT]) g.paddleX -= step;
        if (keys[SDLK_RIGHT]) g.paddleX += step;
    }
    ClampPaddle();
    float half = static_cast<float>(g_level.paddle) / 2;

    if (now >= g.nextSpawn) Spawn(now);
    for (Block& b : g.blocks) {
        if (!b.live) continue;
        b.y += b.speed * static_cast<float>(dt);
        bool atPaddle = b.y + kBlock >= kPaddleY && b.y <= kPaddleY + kPaddleH;
        if (atPaddle && b.x + kBlock > g.paddleX - half && b.x < g.paddleX + half) {
            b.live = false;
            g.score += b.gold ? 5 : 1;
            g.flashGood = true;
            g.flashUntil = now + kFlashMs;
            demo::PlaySound(b.gold ? demo::Effect::Gold : demo::Effect::Catch);
            if (g.score > g.best && !g.beating) {
                g.beating = true;
                Logf("[demo] Beating the high score %d\n", g.best);
            }
        } else if (b.y > kHeight) {
            b.live = false;
            g.flashGood = false;
            g.flashUntil = now + kFlashMs;
            if (--g.lives <= 0) {
                GameOver(now);
                return;
            }
            demo::PlaySound(demo::Effect::Miss);
        }
    }
}

void DrawBackground() {
    for (int y = 0; y < kHeight; y += 16)
        Fill(0, y, kWidth, 16, Rgb(12 + y / 24, 14 + y / 40, 40 + y / 12));
}

const int kPalette[5][3] = {{230, 70, 70}, {70, 200, 110}, {70, 140, 240}, {200, 90, 220}, {240, 150, 50}};

void DrawBlock(int x, int y, int size, bool gold, int color) {
    const int* c = kPalette[color];
    Uint32 body = gold ? Rgb(255, 210, 40) : Rgb(c[0], c[1], c[2]);
    if (y + size <= 0) return;
    Fill(x, y < 0 ? 0 : y, size, y < 0 ? size + y : size, body);
    if (y >= 0) Fill(x + size / 6, y + size / 6, size / 4, size / 4, Rgb(255, 255, 255));
}

// One line of a table of keys: the key on the left, what it does on the right.
void KeyLine(int keyX, int actionX, int y, const char* key, const char* action) {
    Label(keyX, y, key, 2, Rgb(255, 210, 40));
    Label(actionX, y, action, 2, Rgb(235, 235, 245));
}

void DrawTitle(Uint32 now) {
    LabelCentred(36, "ONDAVARI DEMO", 6, Rgb(255, 210, 40));  // the title keeps its capitals
    LabelCentred(92, "CATCH THE FALLING BLOCKS", 2, Rgb(140, 200, 255));
    const int keys = 120, actions = 340;
    KeyLine(keys, actions, 128, "ARROWS / MOUSE", "MOVE THE PADDLE");
    KeyLine(keys, actions, 152, "SPACE / CLICK", "START A ROUND");
    KeyLine(keys, actions, 176, "P", "PAUSE");
    KeyLine(keys, actions, 200, "F11 / ALT+ENTER", "FULL SCREEN");
    KeyLine(keys, actions, 224, "M",
            !g.sound ? "NO SOUND (NO DEVICE)" : g.muted ? "SOUND (OFF NOW)" : "SOUND (ON NOW)");
    KeyLine(keys, actions, 248, "R", "RESTART THE GAME");
    KeyLine(keys, actions, 272, "ESC", "QUIT");

    DrawBlock(keys, 308, 14, false, 0);
    Label(keys + 24, 308, "1 POINT", 2, Rgb(235, 235, 245));
    DrawBlock(actions, 308, 14, true, 0);
    Label(actions + 24, 308, "5 POINTS", 2, Rgb(235, 235, 245));
    char line[64];
    snprintf(line, sizeof line, "MISS %d AND THE ROUND IS OVER", g_level.lives);
    LabelCentred(336, line, 2, Rgb(170, 170, 200));

    if ((now / 600) % 3 != 2) LabelCentred(376, "PRESS SPACE TO PLAY", 3, Rgb(255, 255, 255));
    snprintf(line, sizeof line, "HIGH SCORE %d", g.best);
    LabelCentred(418, line, 2, Rgb(255, 210, 40));
}

void DrawField(Uint32 now) {
    for (const Block& b : g.blocks)
        if (b.live) DrawBlock(static_cast<int>(b.x), static_cast<int>(b.y), kBlock, b.gold, b.color);
    bool flashing = now < g.flashUntil;
    Uint32 paddle =
        flashing ? (g.flashGood ? Rgb(120, 255, 140) : Rgb(255, 90, 90)) : Rgb(230, 230, 240);
    int half = g_level.paddle / 2;
    Fill(static_cast<int>(g.paddleX) - half, kPaddleY, 2 * half, kPaddleH, paddle);
    if (flashing) Fill(0, kHeight - 6, kWidth, 6, paddle);

    char number[16];
    Label(16, 14, "SCORE", 2, Rgb(170, 170, 200));
    snprintf(number, sizeof number, "%d", g.score);
    Label(16, 34, number, 4, Rgb(255, 255, 255));
    int best = g.score > g.best ? g.score : g.best;
    LabelRight(kWidth - 16, 14, "BEST", 2, Rgb(170, 170, 200));
    snprintf(number, sizeof number, "%d", best);
    LabelRight(kWidth - 16, 34, number, 4, Rgb(255, 210, 40));
    for (int i = 0; i < g_level.lives; i++)
        Fill(kWidth / 2 - g_level.lives * 8 + i * 16, 20, 10, 10,
             i < g.lives ? Rgb(255, 80, 80) : Rgb(70, 60, 80));
    if (g.autoplay && (now / 500) % 2 == 0)
        LabelCentred(44, "DEMO - PRESS AN ARROW KEY TO PLAY", 2, Rgb(120, 200, 255));
    Label(16, kHeight - 14,
          !g.sound  ? "P PAUSE   F11 FULL SCREEN   NO SOUND   R RESTART   ESC QUIT"
          : g.muted ? "P PAUSE   F11 FULL SCREEN   M SOUND ON   R RESTART   ESC QUIT"
                    : "P PAUSE   F11 FULL SCREEN   M SOUND OFF   R RESTART   ESC QUIT",
          1, Rgb(130, 130, 160));
}

void DrawPaused() {
    const int left = kWidth / 2 - 170, top = 170, w = 340, h = g.waitsFor ? 160 : 120;
    Fill(left - 2, top - 2, w + 4, h + 4, Rgb(140, 200, 255));
    Fill(left, top, w, h, Rgb(20, 20, 34));
    LabelCentred(top + 24, "PAUSED", 6, Rgb(255, 255, 255));
    if (g.waitsFor) {
        LabelCentred(top + 82, kWaitingLine, 2, Rgb(140, 200, 255));
        LabelCentred(top + 102, g.waitsFor, 2, Rgb(140, 200, 255));
        if (!g.waitLogged) Logf("[demo] On screen: %s %s\n", kWaitingLine, g.waitsFor);
        g.waitLogged = true;
    }
    LabelCentred(top + h - 36, "PRESS P OR SPACE TO GO ON", 2, Rgb(255, 210, 40));
}

// The notice about the level opened last, in one line: smaller type, then cut, to fit.
void DrawNotice(int y, Uint32 now) {
    if (!g.notice[0] || now >= g.noticeUntil) return;
    const int room = kWidth - 16;
    int cell = demo::TextWidth(g.notice, 2) <= room ? 2 : 1;
    char line[sizeof g.notice];
    snprintf(line, sizeof line, "%s", g.notice);
    int fits = (room + 1) / (demo::kGlyphAdvance * cell);
    if (demo::CharCount(line) > fits) {
        size_t cut = demo::PrefixBytes(line, fits - 3);
        snprintf(line + cut, sizeof line - cut, "...");
    }
    LabelCentred(y, line, cell, g.noticeRefused ? Rgb(255, 120, 100) : Rgb(120, 255, 140));
    if (!g.noticeLogged) Logf("[demo] On screen: %s\n", line);
    g.noticeLogged = true;
}

void DrawGameOver(Uint32 now) {
    const int left = kWidth / 2 - 190, top = 112, w = 380, h = 256;
    Fill(left - 2, top - 2, w + 4, h + 4, Rgb(255, 210, 40));
    Fill(left, top, w, h, Rgb(20, 20, 34));
    LabelCentred(top + 22, "GAME OVER", 5, Rgb(255, 90, 90));
    char line[64];
    snprintf(line, sizeof line, "SCORE %d", g.score);
    LabelCentred(top + 78, line, 3, Rgb(255, 255, 255));
    snprintf(line, sizeof line, "HIGH SCORE %d", g.best);
    LabelCentred(top + 110, line, 3, Rgb(255, 210, 40));
    if (g.newBest && (now / 400) % 2 == 0) LabelCentred(top + 142, "NEW HIGH SCORE!", 2, Rgb(120, 255, 140));
    const int keys = left + 60, actions = left + 170;
    KeyLine(keys, actions, top + 172, "SPACE", "PLAY AGAIN");
    KeyLine(keys, actions, top + 196, "R", "RESTART");
    KeyLine(keys, actions, top + 220, "ESC", "QUIT");
}

void Draw(Uint32 now) {
    DrawBackground();
    if (g.shown == Screen::Title) {
        DrawTitle(now);
        DrawNotice(452, now);
        return;
    }
    DrawField(now);
    if (g.shown == Screen::Over) DrawGameOver(now);
    if (g.paused) DrawPaused();
    DrawNotice(84, now);
}

// Whether the video driver shows no window, so no player can reach the game.
bool Headless(const char* driver) {
    return strcmp(driver, "dummy") == 0 || strcmp(driver, "offscreen") == 0;
}

// Attract-mode length in milliseconds; 0 when the player plays.
Uint32 AutoplayMs(const char* driver) {
    const char* setting = getenv("DEMO_AUTOPLAY_SECONDS");
    double seconds = 0;
    if (setting && *setting) {
        char* end = nullptr;
        seconds = strtod(setting, &end);
        if (*end != 0 || !(seconds > 0)) {
            Logf("[demo] DEMO_AUTOPLAY_SECONDS=%s is not a positive number: ignored\n", setting);
            seconds = 0;
        }
    }
    if (seconds == 0 && Headless(driver)) seconds = kHeadlessAutoplay;
    if (seconds > 86400) seconds = 86400;
    return static_cast<Uint32>(seconds * 1000);
}

// The name the player typed to start the game, for the usage lines.
const char* ProgramName(int argc, char** argv) {
    const char* path = argc > 0 && argv[0] && argv[0][0] ? argv[0] : kLongName;
    const char* slash = strrchr(path, '/');
    return slash && slash[1] ? slash + 1 : path;
}

// Answers --help or --version, the first of them on the command line, on
// standard output; false when neither is there and the game should start.
bool AnswerCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (!argv[i]) continue;
        if (strcmp(argv[i], "--version") == 0) {
            printf("%s build %d\n", kLongName, kBuild);
        } else if (strcmp(argv[i], "--help") == 0) {
            const char* name = ProgramName(argc, argv);
            printf("Usage: %s [--help | --version]\n"
                   "       %s -psn LEVEL\n"
                   "%s: catch the falling blocks with the paddle.\n"
                   "\n"
                   "  --help      print this text, and end\n"
                   "  --version   print the game's name and build, and end\n"
                   "  -psn LEVEL  start with the level file LEVEL (*.odlevel), or hand it\n"
                   "              to the game when it is running already\n"
                   "\n"
                   "Keys: Left/Right or the mouse move the paddle; Space, Enter or a click\n"
                   "start a round; P pauses; F11 or Alt+Enter: full screen; M: sound;\n"
                   "R restarts the game; Escape quits.\n"
                   "\n"
                   "Environment:\n"
                   "  DEMO_AUTOPLAY_SECONDS=N  the computer plays; after N seconds the game ends\n"
                   "  SDL_VIDEODRIVER          SDL's video driver (dummy: no window)\n"
                   "  SDL_AUDIODRIVER          SDL's audio driver (dummy: no sound)\n",
                   name, name, kLongName);
        } else {
            continue;
        }
        fflush(stdout);
        Logf("[demo] Answered %s; the game does not start\n", argv[i]);
        return true;
    }
    return false;
}

}  // namespace

extern "C" {

void wyvGetAppName(char* shortName, char* longName, char* appId, int* build) {
    snprintf(shortName, 256, "%s", kShortName);
    snprintf(longName, 256, "%s", kLongName);
    snprintf(appId, 256, "%s", kAppId);
    *build = kBuild;
}

int wyvCreate(int argc, char** argv) {
    g = Game();
    if (AnswerCommandLine(argc, argv)) return 1;
    Logf("[demo] %s build %d starting\n", kLongName, kBuild);
    bool fullscreen = LoadFlag(kFullscreenKey);
    // A full screen that no longer opens (another monitor, say) falls back to the window.
    if (!SetVideo(fullscreen) && !(fullscreen && SetVideo(false))) {
        Logf("[demo] SDL_SetVideoMode %dx%d failed: %s\n", kWidth, kHeight, SDL_GetError());
        return 1;
    }
    SDL_WM_SetCaption(kLongName, kShortName);
    char driver[32] = "";
    SDL_VideoDriverName(driver, sizeof driver);
    Logf("[demo] Video %dx%d, %d bits, driver %s\n", g.screen->w, g.screen->h,
         g.screen->format->BitsPerPixel, driver);
    if (g.fullscreen) Logf("[demo] Fullscreen\n");
    LoadBest();
    Logf("[demo] High score %d\n", g.best);
    g.muted = LoadFlag(kMutedKey);
    demo::SetMuted(g.muted);
    g.sound = demo::OpenSound();
    g.headless = Headless(driver);
    if (!g.headless) {
        Uint8 state = SDL_GetAppState();
        g.visible = (state & SDL_APPACTIVE) != 0;
        g.focused = (state & SDL_APPINPUTFOCUS) != 0;
    }
    g.autoplayMs = AutoplayMs(driver);
    g.autoplay = g.autoplayMs > 0;
    if (g.autoplay) Logf("[demo] Attract mode for %u ms\n", static_cast<unsigned>(g.autoplayMs));
    g.rng = static_cast<unsigned>(time(nullptr)) ^ SDL_GetTicks();
    NewRound(SDL_GetTicks());
    g.shown = Screen::Title;
    g.shownAt = SDL_GetTicks();
    return 0;
}

namespace {

// What a key does; *quit set ends the game.
void OnKey(const SDL_keysym& key, bool* quit) {
    Uint32 now = SDL_GetTicks();
    SDLKey sym = key.sym;
    bool enter = sym == SDLK_RETURN || sym == SDLK_KP_ENTER;
    if (sym == SDLK_F11 || (enter && (key.mod & KMOD_ALT))) {
        if (!ToggleFullscreen()) *quit = true;
        return;
    }
    if (sym == SDLK_ESCAPE || sym == SDLK_r) {
        if (sym == SDLK_r) g.restart = 1;
        *quit = true;
        return;
    }
    if (sym == SDLK_m) {
        ToggleMute();
        return;
    }
    bool play = enter || sym == SDLK_SPACE;
    if (g.paused) {
        if (sym == SDLK_p || play) Resume(now);
        return;
    }
    if (sym == SDLK_p) Pause("P pressed");
    bool arrow = sym == SDLK_LEFT || sym == SDLK_RIGHT;
    if (arrow || (play && g.shown != Screen::Playing)) TakeOver();
    if ((g.shown == Screen::Title && (arrow || play)) || (g.shown == Screen::Over && play))
        StartRound(now, true);
}

}  // namespace

void wyvRun() {
    Uint32 start = SDL_GetTicks(), last = start;
    for (;;) {
        SDL_Event e;
        bool quit = false;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) quit = true;
            if (e.type == SDL_KEYDOWN) OnKey(e.key.keysym, &quit);
            if (e.type == SDL_ACTIVEEVENT && !g.headless) {
                if (e.active.state & SDL_APPACTIVE) g.visible = e.active.gain != 0;
                if (e.active.state & SDL_APPINPUTFOCUS) g.focused = e.active.gain != 0;
            }
            // Losing the keyboard or being minimized pauses; the pointer leaving does not.
            if (e.type == SDL_ACTIVEEVENT && !e.active.gain) {
                if (e.active.state & SDL_APPACTIVE) Pause("window minimized");
                else if (e.active.state & SDL_APPINPUTFOCUS) Pause("window lost focus");
            }
            if (e.type == SDL_MOUSEBUTTONDOWN && !g.paused) {
                TakeOver();
                if (g.shown != Screen::Playing) StartRound(SDL_GetTicks(), true);
            }
            if (e.type == SDL_MOUSEMOTION && !g.autoplay && !g.paused) {
                g.paddleX = e.motion.x;
                ClampPaddle();
            }
        }
        Uint32 now = SDL_GetTicks();
        if (quit) break;
        if (g.autoplay && now - start >= g.autoplayMs) {
            Logf("[demo] Attract mode over\n");
            break;
        }
        // Small steps, so that a fast block cannot pass through the paddle.
        for (Uint32 left = now - last > 100 ? 100 : now - last; left > 0;) {
            Uint32 dt = left < 8 ? left : 8;
            Update(dt, now);
            left -= dt;
        }
        last = now;
        Draw(now);
        SDL_Flip(g.screen);
        Uint32 spent = SDL_GetTicks() - now;
        SDL_Delay(spent < 16 ? 16 - spent : 1);
    }
}

int wyvClose() {
    demo::CloseSound();
    if (!g.screen) return 0;  // the video mode never came up: nothing to keep
    if (g.score > g.best) g.best = g.score;
    SaveBest();
    Logf("[demo] Closing: score %d, high score %d%s\n", g.score, g.best,
         g.restart ? ", restart requested" : "");
    g.screen = nullptr;  // SDL frees it when the launcher stops the video
    return g.restart;
}

void wyvSendIPC(const char* message) {
    if (!message) return;
    // A message is outside input: quoted, so that no control byte reaches the log.
    char quoted[1024];
    demo::Quote(message, quoted, sizeof quoted);
    Logf("[demo] Message: %s\n", quoted);
    const char kOpenFile[] = "OpenFile|";
    if (strncmp(message, kOpenFile, sizeof kOpenFile - 1) != 0) return;
    const char* path = message + sizeof kOpenFile - 1;
    const char* slash = strrchr(path, '/');
    char name[256], where[1024];
    demo::Quote(slash ? slash + 1 : path, name, sizeof name);
    demo::Quote(path, where, sizeof where);

    demo::Level level = g_level;
    char error[256], notice[sizeof g.notice];
    Uint32 now = SDL_GetTicks();
    if (!demo::LoadLevel(path, &level, error, sizeof error)) {
        Logf("[demo] Ignored level %s: %s\n", where, error);
        snprintf(notice, sizeof notice, "Level %s refused: %s", name, error);
        Notify(notice, true, now);
        return;
    }
    g_level = level;
    Logf("[demo] Loaded level %s: speed=%d lives=%d paddle=%d\n", where, level.speed, level.lives,
         level.paddle);
    snprintf(notice, sizeof notice, "Level %s: speed=%d lives=%d paddle=%d", name, level.speed,
             level.lives, level.paddle);
    Notify(notice, false, now);
    if (!g.screen) return;
    // A round in play ends as finished, so its score counts; then the new level starts.
    if (g.shown == Screen::Playing) {
        Logf("[demo] Round ended by a new level: score %d\n", g.score);
        CountScore();
    }
    if (g.shown == Screen::Title) {
        NewRound(now);
    } else {
        StartRound(now, false);
    }
}

}  // extern "C"
