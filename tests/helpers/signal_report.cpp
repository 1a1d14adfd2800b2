// Stands in for a web browser: given "file://<path>", it writes there the signals
// it was started with blocked and ignored, one line each, then ends.
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <string>

int main(int argc, char** argv) {
    const char kScheme[] = "file://";
    if (argc != 2 || strncmp(argv[1], kScheme, strlen(kScheme)) != 0) return 2;
    std::string path = argv[1] + strlen(kScheme);

    sigset_t mask;
    if (sigprocmask(SIG_BLOCK, nullptr, &mask) != 0) return 1;
    std::string blocked = "blocked:", ignored = "ignored:";
    for (int sig = 1; sig < NSIG; sig++) {
        if (sigismember(&mask, sig) == 1) blocked += " " + std::to_string(sig);
        struct sigaction action;
        if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            ignored += " " + std::to_string(sig);
    }
    // Written aside and renamed, so a reader sees the whole report or none.
    std::string part = path + ".part";
    FILE* out = fopen(part.c_str(), "w");
    if (!out) return 1;
    fprintf(out, "%s\n%s\n", blocked.c_str(), ignored.c_str());
    if (fclose(out) != 0) return 1;
    return rename(part.c_str(), path.c_str()) == 0 ? 0 : 1;
}
