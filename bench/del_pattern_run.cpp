// One "Pattern:" entry of an uninstall, as a program of its own, so that it is
// timed the way its reference, find, is: start, remove, end.
#include <stdio.h>

#include "wyvel.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s FOLDER PATTERN\n", argc > 0 ? argv[0] : "del_pattern_run");
        return 2;
    }
    DelPattern(argv[1], argv[2]);
    return 0;
}
