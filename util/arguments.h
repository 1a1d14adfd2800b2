// Options on the command line, matched whole: the run's own options exactly,
// those left out of the command-line text in any mix of upper and lower case.
#pragma once

#include <string.h>
#include <strings.h>

enum class OptionCase { Exact, Any };

// True when arg is option, whole, in the case given.
inline bool IsOption(const char* arg, const char* option, OptionCase letters) {
    return (letters == OptionCase::Exact ? strcmp(arg, option) : strcasecmp(arg, option)) == 0;
}

// True when one of argv[1..argc-1] is option itself, exactly.
inline bool HasArgument(int argc, char** argv, const char* option) {
    for (int k = 1; k < argc; k++)
        if (IsOption(argv[k], option, OptionCase::Exact)) return true;
    return false;
}
