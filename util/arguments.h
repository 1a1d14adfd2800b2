// Options on the command line, matched whole and case-sensitively.
#pragma once

#include <string.h>

// True when one of argv[1..argc-1] is option itself.
inline bool HasArgument(int argc, char** argv, const char* option) {
    for (int k = 1; k < argc; k++)
        if (strcmp(argv[k], option) == 0) return true;
    return false;
}
