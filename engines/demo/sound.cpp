#include "sound.h"

#include <SDL.h>

#include "wyvel.h"

namespace demo {

namespace {

const int kRate = 22050;  // samples per second, mono
const int kVolume = 2500;  // of 32767: effects, not music

struct Note {
    int hertz;  // 0: a rest
    int ms;
};

struct Tune {
    const Note* notes;
    int count;
};

const Note kCatch[] = {{880, 40}, {1320, 50}};
const Note kGold[] = {{988, 50}, {1319, 50}, {1568, 50}, {1976, 90}};
const Note kMiss[] = {{220, 70}, {165, 110}};
const Note kGameOver[] = {{392, 150}, {0, 30}, {330, 150}, {0, 30}, {262, 150}, {196, 320}};

Tune TuneOf(Effect effect) {
    switch (effect) {
        case Effect::Catch: return {kCatch, sizeof kCatch / sizeof kCatch[0]};
        case Effect::Gold: return {kGold, sizeof kGold / sizeof kGold[0]};
        case Effect::Miss: return {kMiss, sizeof kMiss / sizeof kMiss[0]};
        case Effect::GameOver: return {kGameOver, sizeof kGameOver / sizeof kGameOver[0]};
    }
    return {nullptr, 0};
}

// Shared with the audio thread: changed only between SDL_LockAudio and SDL_UnlockAudio.
struct Player {
    Tune tune = {nullptr, 0};
    int note = 0;       // the note playing
    int left = 0;       // its samples still to play
    int length = 1;     // its samples in all
    int phase = 0;      // position in the square wave's period, in samples
};

Player g_player;
bool g_open = false;
bool g_muted = false;

void StartNote(Player* p) {
    int samples = kRate * p->tune.notes[p->note].ms / 1000;
    p->length = p->left = samples > 0 ? samples : 1;
    p->phase = 0;
}

// SDL's audio thread asks for the next samples: a square wave, fading over each note.
void Fill(void*, Uint8* stream, int bytes) {
    Sint16* out = reinterpret_cast<Sint16*>(stream);
    int samples = bytes / static_cast<int>(sizeof(Sint16));
    Player* p = &g_player;
    for (int i = 0; i < samples; i++) {
        while (p->tune.notes && p->left == 0) {
            if (++p->note >= p->tune.count) {
                p->tune = {nullptr, 0};
                break;
            }
            StartNote(p);
        }
        if (!p->tune.notes) {
            out[i] = 0;
            continue;
        }
        int hertz = p->tune.notes[p->note].hertz;
        int value = 0;
        if (hertz > 0) {
            int period = kRate / hertz;
            value = (p->phase < period / 2 ? kVolume : -kVolume) * p->left / p->length;
            p->phase = (p->phase + 1) % period;
        }
        out[i] = static_cast<Sint16>(value);
        p->left--;
    }
}

}  // namespace

bool OpenSound() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
        Logf("[demo] No sound: %s\n", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want = {};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;  // about 23 ms: an effect starts with the catch it belongs to
    want.callback = Fill;
    // No spec back: SDL converts our format to the device's.
    if (SDL_OpenAudio(&want, nullptr) < 0) {
        Logf("[demo] No sound: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    g_player = Player();
    g_open = true;
    char driver[32] = "";
    SDL_AudioDriverName(driver, sizeof driver);
    Logf("[demo] Sound on driver %s, %d Hz%s\n", driver, kRate, g_muted ? ", muted" : "");
    SDL_PauseAudio(0);
    return true;
}

void PlaySound(Effect effect) {
    if (!g_open || g_muted) return;
    SDL_LockAudio();
    g_player.tune = TuneOf(effect);
    g_player.note = 0;
    StartNote(&g_player);
    SDL_UnlockAudio();
}

void SetMuted(bool muted) {
    g_muted = muted;
    if (!g_open || !muted) return;
    SDL_LockAudio();
    g_player.tune = {nullptr, 0};  // an effect playing stops at once
    SDL_UnlockAudio();
}

void CloseSound() {
    if (!g_open) return;
    SDL_CloseAudio();  // waits for the audio thread to end
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_open = false;
    Logf("[demo] Sound closed\n");
}

}  // namespace demo
