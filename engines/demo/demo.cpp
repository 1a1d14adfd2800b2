// The demo game: catch the falling blocks with the paddle. Gold blocks count 5.
//
// Left/Right or the mouse move the paddle; after a game over Space, Enter or a
// click starts a new round; R asks the launcher for a restart; Escape or
// closing the window ends the game.
//
// Settings (environment):
//   DEMO_AUTOPLAY_SECONDS  attract mode: the computer plays for this many
//                          seconds (a positive number, fractions allowed), then
//                          the game ends as if the player had quit. An arrow
//                          key or a click hands the paddle to the player.
//   SDL_VIDEODRIVER=dummy  no input can arrive, so with DEMO_AUTOPLAY_SECONDS
//                          unset the computer plays for 5 seconds.
// A document opened from the desktop ("OpenFile|<path>") is read as a level
// file when it is one (see level.h), e.g. the lines "speed=5" and "lives=2".
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "level.h"
#include "wyvel.h"

namespace {

const char kShortName[] = "Demo";
const char kLongName[] = "Ondavari Demo";
const char kAppId[] = "ondavari.demo";
const int kBuild = 1;
const char kHighScoreKey[] = "HighScore";

const int kWidth = 640, kHeight = 480;
const int kPaddleY = 440, kPaddleH = 14;
const int kBlock = 24;
const int kMaxBlocks = 32;
const float kPaddleSpeed = 0.6f;       // pixels per millisecond
const double kHeadlessAutoplay = 5.0;  // seconds
const Uint32 kFlashMs = 150, kAutoRestartMs = 2000;

// 3x5 digit shapes, row by row.
const char* const kDigits[10] = {
    "111101101101111", "010110010010111", "111001111100111", "111001111001111", "101101111001001",
    "111100111001111", "111100111101111", "111001001001001", "111101111101111", "111101111001111"};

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
    bool over = false;
    Uint32 overAt = 0, nextSpawn = 0, flashUntil = 0;
    bool flashGood = false;
    bool autoplay = false;
    Uint32 autoplayMs = 0;
    int restart = 0;
    unsigned rng = 1;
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

int NumberWidth(int value, int cell) {
    int digits = 1;
    for (int v = value; v >= 10; v /= 10) digits++;
    return digits * 4 * cell - cell;
}

void DrawNumber(int x, int y, int value, int cell, Uint32 color) {
    char text[16];
    snprintf(text, sizeof text, "%d", value < 0 ? 0 : value);
    for (const char* c = text; *c; c++, x += 4 * cell) {
        const char* shape = kDigits[*c - '0'];
        for (int i = 0; i < 15; i++)
            if (shape[i] == '1') Fill(x + (i % 3) * cell, y + (i / 3) * cell, cell, cell, color);
    }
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

void NewRound(Uint32 now) {
    for (Block& b : g.blocks) b.live = false;
    g.score = 0;
    g.lives = g_level.lives;
    g.over = false;
    g.paddleX = kWidth / 2;
    g.nextSpawn = now + 600;
}

void GameOver(Uint32 now) {
    g.over = true;
    g.overAt = now;
    Logf("[demo] Game over: score %d\n", g.score);
    if (g.score > g.best) g.best = g.score;
    SaveBest();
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
    if (g.over) {
        if (g.autoplay && now - g.overAt >= kAutoRestartMs) NewRound(now);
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
    float half = static_cast<float>(g_level.paddle) / 2;
    if (g.paddleX < half) g.paddleX = half;
    if (g.paddleX > kWidth - half) g.paddleX = kWidth - half;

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
        } else if (b.y > kHeight) {
            b.live = false;
            g.flashGood = false;
            g.flashUntil = now + kFlashMs;
            if (--g.lives <= 0) {
                GameOver(now);
                return;
            }
        }
    }
}

void Draw(Uint32 now) {
    for (int y = 0; y < kHeight; y += 16)
        Fill(0, y, kWidth, 16, Rgb(12 + y / 24, 14 + y / 40, 40 + y / 12));
    static const int palette[5][3] = {
        {230, 70, 70}, {70, 200, 110}, {70, 140, 240}, {200, 90, 220}, {240, 150, 50}};
    for (const Block& b : g.blocks) {
        if (!b.live) continue;
        const int* c = b.gold ? nullptr : palette[b.color];
        Uint32 body = c ? Rgb(c[0], c[1], c[2]) : Rgb(255, 210, 40);
        int x = static_cast<int>(b.x), y = static_cast<int>(b.y);
        if (y + kBlock <= 0) continue;
        Fill(x, y < 0 ? 0 : y, kBlock, y < 0 ? kBlock + y : kBlock, body);
        if (y >= 0) Fill(x + 4, y + 4, 6, 6, Rgb(255, 255, 255));
    }
    bool flashing = now < g.flashUntil;
    Uint32 paddle =
        flashing ? (g.flashGood ? Rgb(120, 255, 140) : Rgb(255, 90, 90)) : Rgb(230, 230, 240);
    int half = g_level.paddle / 2;
    Fill(static_cast<int>(g.paddleX) - half, kPaddleY, 2 * half, kPaddleH, paddle);
    if (flashing) Fill(0, kHeight - 6, kWidth, 6, paddle);

    DrawNumber(16, 16, g.score, 5, Rgb(255, 255, 255));
    int best = g.score > g.best ? g.score : g.best;
    DrawNumber(kWidth - 16 - NumberWidth(best, 5), 16, best, 5, Rgb(255, 210, 40));
    for (int i = 0; i < g_level.lives; i++)
        Fill(kWidth / 2 - g_level.lives * 8 + i * 16, 20, 10, 10,
             i < g.lives ? Rgb(255, 80, 80) : Rgb(70, 60, 80));
    if (g.autoplay && (now / 500) % 2 == 0) Fill(kWidth / 2 - 3, 40, 6, 6, Rgb(120, 200, 255));

    if (g.over) {
        Fill(kWidth / 2 - 160, kHeight / 2 - 80, 320, 160, Rgb(20, 20, 30));
        DrawNumber(kWidth / 2 - NumberWidth(g.score, 14) / 2, kHeight / 2 - 35, g.score, 14,
                   Rgb(255, 255, 255));
    }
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
    if (seconds == 0 && strcmp(driver, "dummy") == 0) seconds = kHeadlessAutoplay;
    if (seconds > 86400) seconds = 86400;
    return static_cast<Uint32>(seconds * 1000);
}

}  // namespace

extern "C" {

void wyvGetAppName(char* shortName, char* longName, char* appId, int* build) {
    snprintf(shortName, 256, "%s", kShortName);
    snprintf(longName, 256, "%s", kLongName);
    snprintf(appId, 256, "%s", kAppId);
    *build = kBuild;
}

int wyvCreate(int, char**) {
    g = Game();
    Logf("[demo] %s build %d starting\n", kLongName, kBuild);
    g.screen = SDL_SetVideoMode(kWidth, kHeight, 32, SDL_SWSURFACE);
    if (!g.screen) {
        Logf("[demo] SDL_SetVideoMode %dx%d failed: %s\n", kWidth, kHeight, SDL_GetError());
        return 1;
    }
    SDL_WM_SetCaption(kLongName, kShortName);
    char driver[32] = "";
    SDL_VideoDriverName(driver, sizeof driver);
    Logf("[demo] Video %dx%d, %d bits, driver %s\n", g.screen->w, g.screen->h,
         g.screen->format->BitsPerPixel, driver);
    LoadBest();
    Logf("[demo] High score %d\n", g.best);
    g.autoplayMs = AutoplayMs(driver);
    g.autoplay = g.autoplayMs > 0;
    if (g.autoplay) Logf("[demo] Attract mode for %u ms\n", static_cast<unsigned>(g.autoplayMs));
    g.rng = static_cast<unsigned>(time(nullptr)) ^ SDL_GetTicks();
    NewRound(SDL_GetTicks());
    return 0;
}

void wyvRun() {
    Uint32 start = SDL_GetTicks(), last = start;
    for (;;) {
        SDL_Event e;
        bool quit = false;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) quit = true;
            if (e.type == SDL_KEYDOWN) {
                SDLKey key = e.key.keysym.sym;
                if (key == SDLK_ESCAPE) quit = true;
                if (key == SDLK_r) {
                    g.restart = 1;
                    quit = true;
                }
                if (g.autoplay && (key == SDLK_LEFT || key == SDLK_RIGHT)) {
                    g.autoplay = false;
                    Logf("[demo] Player took over\n");
                }
                if (!g.autoplay && g.over && (key == SDLK_SPACE || key == SDLK_RETURN))
                    NewRound(SDL_GetTicks());
            }
            if (e.type == SDL_MOUSEBUTTONDOWN) {
                if (g.autoplay) {
                    g.autoplay = false;
                    Logf("[demo] Player took over\n");
                } else if (g.over) {
                    NewRound(SDL_GetTicks());
                }
            }
            if (e.type == SDL_MOUSEMOTION && !g.autoplay) g.paddleX = e.motion.x;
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
    Logf("[demo] Message: %s\n", message);
    const char kOpenFile[] = "OpenFile|";
    if (strncmp(message, kOpenFile, sizeof kOpenFile - 1) != 0) return;
    const char* path = message + sizeof kOpenFile - 1;
    demo::Level level = g_level;
    char error[256];
    if (!demo::LoadLevel(path, &level, error, sizeof error)) {
        Logf("[demo] Ignored level %s: %s\n", path, error);
        return;
    }
    g_level = level;
    Logf("[demo] Loaded level %s: speed=%d lives=%d paddle=%d\n", path, level.speed, level.lives,
         level.paddle);
    if (g.screen) NewRound(SDL_GetTicks());
}

}  // extern "C"
