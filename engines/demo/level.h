// Level files: a few "key=value" lines that tune the demo game.
#ifndef ONDAVARI_ENGINES_DEMO_LEVEL_H
#define ONDAVARI_ENGINES_DEMO_LEVEL_H

#include <stddef.h>

namespace demo {

struct Level {
    int speed = 3;    // how fast blocks fall, 1 to 9
    int lives = 3;    // blocks that may be missed, 1 to 9
    int paddle = 96;  // paddle width in pixels, 40 to 320
};

// Reads the file at path into *level. Every non-empty line that does not begin
// with "#" must set a known key to a number in its range; anything else leaves
// *level unchanged, returns false and says why in error. A byte-order mark
// at the start, as some editors write, is skipped.
// Text from the file, such as a line it refused, is quoted in error (see Quote).
bool LoadLevel(const char* path, Level* level, char* error, size_t errorSize);

// Copies text into out for a log or the screen: printable ASCII and well-formed
// UTF-8 stay, a backslash becomes "\\", every other byte "\xNN" (a control byte
// could rewrite a terminal's screen). Cut at a whole character to fit.
void Quote(const char* text, char* out, size_t outSize);

}  // namespace demo

#endif
