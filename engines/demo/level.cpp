/*
 * Turns a short text of settings into a Level, or into a message saying why it was refused.
 * LoadLevel reads the whole text into a buffer on the stack, checks it and splits it into lines,
 * then hands each setting to ParseLine, which looks its key up in a table of names and ranges.
 * Results collect in a local copy, and the caller's Level is written only once every line has
 * passed. Text that goes into a message passes through Quote first.
 */
#include "level.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "wyvel.h"

namespace demo {

namespace {

// A level is a handful of lines; anything bigger is some other document.
const size_t kMaxLevelBytes = 4096;

// The member pointer lets one loop check and store any setting, so a new int setting needs only a
// row in kKeys.
struct Key {
    const char* name;
    int Level::*field;
    int low, high;
};

const Key kKeys[] = {
    {"speed", &Level::speed, 1, 9},
    {"lives", &Level::lives, 1, 9},
    {"paddle", &Level::paddle, 40, 320},
};

// Only plain decimal digits: atoi alone would take "3x" or "" as a number.
bool ParseNumber(const char* text, int* out) {
    size_t len = strlen(text);
    // Four digits at most keep the value within 9999, so the sum below cannot overflow. Leading
    // zeros pass: "0003" gives 3.
    if (len == 0 || len > 4 || strspn(text, "0123456789") != len) return false;
    int value = 0;
    for (size_t i = 0; i < len; i++) value = value * 10 + (text[i] - '0');
    *out = value;
    return true;
}

// The length of the well-formed UTF-8 character at text, 0 for none; C1
// controls (U+0080 to U+009F) count as none.
size_t Utf8Length(const unsigned char* text) {
    unsigned char c = text[0];
    // ASCII gives 0 here as well, so Quote has to handle it in branches of its own.
    size_t length = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    // The terminating zero is no continuation byte, so a character cut off by the end of the
    // string stops the loop there.
    for (size_t i = 1; i < length; i++)
        if ((text[i] & 0xc0) != 0x80) return 0;
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((c == 0xe0 && text[1] < 0xa0) || (c == 0xed && text[1] > 0x9f) ||
        (c == 0xf0 && text[1] < 0x90) || (c == 0xf4 && text[1] > 0x8f) ||
        (c == 0xc2 && text[1] < 0xa0))
        return 0;
    return length;
}

bool ParseLine(const char* line, Level* level, char* error, size_t errorSize) {
    char quoted[128];
    SStringList parts(line, '=', 1, 0, 0);
    if (parts.m_nCount != 2) {
        Quote(line, quoted, sizeof quoted);
        snprintf(error, errorSize, "not a key=value line: %s", quoted);
        return false;
    }
    const char* name = parts.GetItem(0);
    for (const Key& key : kKeys) {
        if (strcmp(name, key.name) != 0) continue;
        int value = 0;
        // "speed=12" parses to 12 but exceeds the high of 9, so it gets the same message as
        // "speed=fast".
        if (!ParseNumber(parts.GetItem(1), &value) || value < key.low || value > key.high) {
            snprintf(error, errorSize, "%s must be a number from %d to %d", key.name, key.low,
                     key.high);
            return false;
        }
        // A key given twice passes, and the later line wins.
        level->*key.field = value;
        return true;
    }
    Quote(name, quoted, sizeof quoted);
    // On the screen's capitals "Speed" and "speed" look alike: say what differs.
    for (const Key& key : kKeys)
        if (strcasecmp(name, key.name) == 0) {
            snprintf(error, errorSize, "unknown key: %s (keys are lower case: %s)", quoted, key.name);
            return false;
        }
    snprintf(error, errorSize, "unknown key: %s", quoted);
    return false;
}

}  // namespace

void Quote(const char* text, char* out, size_t outSize) {
    if (outSize == 0) return;
    size_t used = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c;) {
        char piece[8];
        // length counts the bytes written, take the bytes consumed: byte 0x1b writes the four
        // characters "\x1b" but consumes one.
        size_t length = Utf8Length(c), take = length;
        if (length > 0) {
            memcpy(piece, c, length);
        } else if (*c == '\\') {
            memcpy(piece, "\\\\", 2);
            length = 2, take = 1;
        } else if (*c >= 0x20 && *c < 0x7f) {
            piece[0] = static_cast<char>(*c);
            length = take = 1;
        } else {
            snprintf(piece, sizeof piece, "\\x%02x", *c);
            length = 4, take = 1;
        }
        // Equality stops too, keeping a byte for the terminator: with outSize 5, one
        // four-character escape fits and nothing more.
        if (used + length >= outSize) break;
        memcpy(out + used, piece, length);
        used += length;
        c += take;
    }
    out[used] = 0;
}

bool LoadLevel(const char* path, Level* level, char* error, size_t errorSize) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        snprintf(error, errorSize, "cannot open it: %s", strerror(errno));
        return false;
    }
    // The extra byte reveals an oversized file, and holds the terminator when the file is exactly
    // 4096 bytes.
    char text[kMaxLevelBytes + 1];
    size_t size = fread(text, 1, sizeof text, f);
    bool readError = ferror(f) != 0;
    fclose(f);
    if (readError) {
        snprintf(error, errorSize, "cannot read it");
        return false;
    }
    if (size > kMaxLevelBytes) {
        snprintf(error, errorSize, "larger than %zu bytes", kMaxLevelBytes);
        return false;
    }
    // A zero byte would end the string early, and the lines after it would be ignored without an
    // error.
    if (memchr(text, 0, size)) {
        snprintf(error, errorSize, "not a text file");
        return false;
    }
    text[size] = 0;
    const char kByteOrderMark[] = "\xef\xbb\xbf";
    const char* start = strncmp(text, kByteOrderMark, 3) == 0 ? text + 3 : text;

    // Starting from the caller's values keeps those of keys the file leaves out.
    Level parsed = *level;
    int settings = 0;
    SStringList lines(start, '\n', 1, 0, 0);
    for (int i = 0; i < lines.m_nCount; i++) {
        const char* line = lines.GetItem(i);
        if (line[0] == 0 || line[0] == '#') continue;
        if (!ParseLine(line, &parsed, error, errorSize)) return false;
        settings++;
    }
    if (settings == 0) {
        snprintf(error, errorSize, "no settings in it");
        return false;
    }
    *level = parsed;
    return true;
}

}  // namespace demo
