// The demo's sound effects: short tones made on the fly, played through SDL's audio.
#ifndef ONDAVARI_ENGINES_DEMO_SOUND_H
#define ONDAVARI_ENGINES_DEMO_SOUND_H

namespace demo {

enum class Effect { Catch, Gold, Miss, GameOver };

// Starts SDL's audio (SDL_AUDIODRIVER picks the device). Without a device the
// game plays on silent: false, and the log says why.
bool OpenSound();
// Starts the effect, cutting off the one playing; nothing while muted or silent.
void PlaySound(Effect effect);
void SetMuted(bool muted);
// Stops the audio; harmless when it never opened.
void CloseSound();

}  // namespace demo

#endif
