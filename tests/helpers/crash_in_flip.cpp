// Preloaded into a game: the engine's first SDL_Flip crashes, so the report's
// next frame is the engine's own call.
extern "C" int SDL_Flip(void*) {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
