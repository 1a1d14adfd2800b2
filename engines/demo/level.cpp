#include "level.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "wyvel.h"

namespace demo {

namespace {

// A level is a handful of lines; anything bigger is some other document.
const size_t kMaxLevelBytes = 4096;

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
    if (len == 0 || len > 4 || strspn(text, "0123456789") != len) return false;
    int value = 0;
    for (size_t i = 0; i < len; i++) value = value * 10 + (text[i] - '0');
    *out = value;
    return true;
}

bool ParseLine(const char* line, Level* level, char* error, size_t errorSize) {
    SStringList parts(line, '=', 1, 0, 0);
    if (parts.m_nCount != 2) {
        snprintf(error, errorSize, "not a key=value line: %s", line);
        return false;
    }
    const char* name = parts.GetItem(0);
    for (const Key& key : kKeys) {
        if (strcmp(name, key.name) != 0) continue;
        int value = 0;
        if (!ParseNumber(parts.GetItem(1), &value) || value < key.low || value > key.high) {
            snprintf(error, errorSize, "%s must be a number from %d to %d", key.name, key.low,
                     key.high);
            return false;
        }
        level->*key.field = value;
        return true;
    }
    snprintf(error, errorSize, "unknown key: %s", name);
    return false;
}

}  // namespace

bool LoadLevel(const char* path, Level* level, char* error, size_t errorSize) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        snprintf(error, errorSize, "cannot open it: %s", strerror(errno));
        return false;
    }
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
    if (memchr(text, 0, size)) {
        snprintf(error, errorSize, "not a text file");
        return false;
    }
    text[size] = 0;

    Level parsed = *level;
    int settings = 0;
    SStringList lines(text, '\n', 1, 0, 0);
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
