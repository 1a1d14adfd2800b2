// The test engines' record: each call they receive, one line appended to the
// file named by TEST_ENGINE_RECORD.
#ifndef ONDAVARI_ENGINES_TEST_ENGINE_RECORD_H
#define ONDAVARI_ENGINES_TEST_ENGINE_RECORD_H

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
    const char* path = getenv("TEST_ENGINE_RECORD");
    if (!path || !*path) return;
    FILE* f = fopen(path, "a");
    if (!f) return;
    va_list args;
    va_start(args, format);
    vfprintf(f, format, args);
    va_end(args);
    fputc('\n', f);
    fclose(f);
}

}  // namespace

#endif
