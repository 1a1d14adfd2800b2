// Stands in for crash-names. HOSTILE_NAMES=ignore-alarm: writes its pid to
// HOSTILE_NAMES_PID, ignores SIGALRM and never ends; quiet-hang: the same, but
// closes its outputs first, so the launcher sees it done with them; flood:
// writes 16 MiB of frame lines to each of its outputs (argument 5,
// "fd[,fd...]"), then ends.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* mode = getenv("HOSTILE_NAMES");
    if (!mode || argc < 6) return 2;
    bool quiet = strcmp(mode, "quiet-hang") == 0;
    if (quiet || strcmp(mode, "ignore-alarm") == 0) {
        signal(SIGALRM, SIG_IGN);
        for (const char* at = argv[5]; quiet && *at;) {
            char* end = nullptr;
            long fd = strtol(at, &end, 10);
            if (end == at) return 2;
            close(static_cast<int>(fd));
            at = *end ? end + 1 : end;
        }
        if (const char* pidFile = getenv("HOSTILE_NAMES_PID")) {
            if (FILE* f = fopen(pidFile, "w")) {
                fprintf(f, "%ld\n", static_cast<long>(getpid()));
                fclose(f);
            }
        }
        for (;;) pause();
    }
    char line[64];
    memset(line, 'x', sizeof line);
    memcpy(line, "       ", 7);
    line[sizeof line - 1] = '\n';
    for (long n = 0; n < 16L * 1024 * 1024 / static_cast<long>(sizeof line); n++)
        for (const char* at = argv[5]; *at;) {
            char* end = nullptr;
            long fd = strtol(at, &end, 10);
            if (end == at) return 2;
            if (write(static_cast<int>(fd), line, sizeof line) < 0) return 1;
            at = *end ? end + 1 : end;
        }
    return 0;
}
