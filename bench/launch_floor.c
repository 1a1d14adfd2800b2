/* The least a launcher that does every step of a launch must cost: the same
 * steps as the launcher, with the fewest system calls found, leaving the same
 * folders and files during and after the run. Started as the launcher is, from
 * a bundle's Contents/MacOS; the launch figures are measured against it.
 *
 * Steps: crash handlers on an alternate stack and quit handlers, one thread
 * (quit requests and the instance socket); the engine loaded from Resources and
 * its five entry points bound; the user-data folder's write test; the log
 * started anew by a rename; the lock entry written (under its lock file) and the
 * socket bound; SDL's video started, the engine run, SDL stopped; the socket and
 * the lock entry removed, the log closed. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <SDL.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "wyvel.h"

/* What an engine resolves in its host when it is loaded; SendIPC does nothing here. */
int32_t g_nBuild;
char g_UserPath[256];
char g_AppCommandLine[4096];
void SendIPC(const char* message) { (void)message; }

static int g_wake[2];
static int g_listen = -1;
/* In the program's data: no mapping of its own. */
static char g_altStack[64 * 1024];

static void OnCrash(int s) {
    signal(s, SIG_DFL);
    raise(s);
}

static void OnQuit(int s) {
    char byte = 1;
    ssize_t ignored = write(g_wake[1], &byte, 1);
    (void)s, (void)ignored;
}

static void* Serve(void* unused) {
    (void)unused;
    struct pollfd fds[2] = {{g_wake[0], POLLIN, 0}, {g_listen, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents) {
            char bytes[16];
            ssize_t got = read(g_wake[0], bytes, sizeof bytes);
            for (ssize_t k = 0; k < got; k++) {
                if (bytes[k] == 's') return NULL;
                SDL_Event quit;
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
            }
        }
        if (fds[1].revents & POLLIN) {
            int peer = accept4(g_listen, NULL, NULL, SOCK_CLOEXEC);
            if (peer >= 0) close(peer);
        }
    }
}

/* Whether snprintf's result n fitted a buffer of size bytes. */
static int Fits(int n, size_t size) { return n >= 0 && (size_t)n < size; }

static int Fail(const char* what) {
    fprintf(stderr, "launch_floor: %s: %s\n", what, strerror(errno));
    return 1;
}

/* The first line of a file into out (without its end of line). */
static int ReadLine(const char* path, char* out, size_t size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    ssize_t got = read(fd, out, size - 1);
    close(fd);
    if (got <= 0) return 0;
    out[got] = 0;
    out[strcspn(out, "\n")] = 0;
    return 1;
}

/* The log's first or last line, and the blank line after it. */
static void Stamp(const char* what, char* out, size_t size) {
    time_t now = time(NULL);
    struct tm local;
    localtime_r(&now, &local);
    char when[64];
    strftime(when, sizeof when, "%A %B %d, %Y, %I:%M:%S %p", &local);
    snprintf(out, size, "EXE LOG %s %s\n\n", what, when);
}

int main(int argc, char** argv) {
    (void)argc;
    stack_t stack = {g_altStack, 0, sizeof g_altStack};
    sigaltstack(&stack, NULL);
    struct sigaction crash = {0};
    crash.sa_handler = OnCrash;
    crash.sa_flags = SA_ONSTACK;
    const int crashes[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
    for (size_t k = 0; k < sizeof crashes / sizeof *crashes; k++) sigaction(crashes[k], &crash, NULL);
    if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) return Fail("pipe");
    struct sigaction quit = {0};
    quit.sa_handler = OnQuit;
    quit.sa_flags = SA_RESTART;
    const int quits[] = {SIGTERM, SIGINT, SIGHUP};
    for (size_t k = 0; k < 3; k++) {
        struct sigaction old;
        /* Set, and put back where the process was started with it ignored. */
        if (sigaction(quits[k], &quit, &old) == 0 && old.sa_handler == SIG_IGN) sigaction(quits[k], &old, NULL);
    }

    /* The bundle's names: <name>.app/Contents/MacOS/<name>, the engine in Contents/Resources. */
    char resources[4096];
    snprintf(resources, sizeof resources, "%s", argv[0]);
    char* slash = strrchr(resources, '/');
    if (!slash) return Fail("program path");
    const char* exeName = argv[0] + (slash - resources) + 1;
    snprintf(slash, sizeof resources - (size_t)(slash - resources), "/../Resources");
    if (chdir(resources) != 0) return Fail("chdir");
    void* engine = dlopen("./wyvelc.dylib", RTLD_LAZY);
    if (!engine) return Fail("dlopen");
    static const char* const kEntryPoints[] = {"wyvGetAppName", "wyvCreate", "wyvRun", "wyvClose", "wyvSendIPC"};
    void* entry[5];
    for (int k = 0; k < 5; k++)
        if (!(entry[k] = dlsym(engine, kEntryPoints[k]))) return Fail(kEntryPoints[k]);
    char shortName[256] = "", longName[256] = "", appId[256] = "";
    ((void (*)(char*, char*, char*, int*))entry[0])(shortName, longName, appId, &g_nBuild);

    /* The user-data folder, made only when the write test finds it missing. */
    const char* home = getenv("HOME");
    const char* data = getenv("XDG_DATA_HOME");
    char folder[1024], path[1200], temp[1200];
    if (data && data[0] == '/') snprintf(folder, sizeof folder, "%s/Ondavari/%s", data, longName);
    else snprintf(folder, sizeof folder, "%s/.local/share/Ondavari/%s", home ? home : "", longName);
    snprintf(path, sizeof path, "%s/__ONDAVARI_WRITE_TEST__.txt", folder);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT) {
        for (char* p = folder + 1; *p; p++)
            if (*p == '/') {
                *p = 0;
                mkdir(folder, 0700);
                *p = '/';
            }
        mkdir(folder, 0700);
        fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    if (fd < 0) return Fail("write test");
    unlink(path);
    close(fd);
    if (!Fits(snprintf(g_UserPath, sizeof g_UserPath, "%s/", folder), sizeof g_UserPath)) return Fail("user folder");

    /* The log, started anew: a fresh file renamed over the last launch's. */
    char log[1200];
    snprintf(log, sizeof log, "%s/%s.txt", folder, exeName);
    if (!Fits(snprintf(temp, sizeof temp, "%s.new", log), sizeof temp)) return Fail("log");
    int logFd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (logFd < 0 || rename(temp, log) != 0) return Fail("log");
    char text[4096];
    Stamp("opened", text, sizeof text);
    size_t used = strlen(text);
    snprintf(text + used, sizeof text - used, "[main] Wyvel Initialized: %s\n", longName);
    if (write(logFd, text, strlen(text)) < 0) return Fail("log");

    /* This process's identity (start time, process id) names the lock entry's value and the socket. */
    char stat[1024], identity[17];
    if (!ReadLine("/proc/self/stat", stat, sizeof stat)) return Fail("stat");
    const char* field = strrchr(stat, ')');
    unsigned long long start = 0;
    for (int n = 0; field && n < 20; n++) field = strchr(field + 1, ' ');
    if (field) start = strtoull(field + 1, NULL, 10);
    uint32_t words[2] = {(uint32_t)start, (uint32_t)getpid()};
    const unsigned char* bytes = (const unsigned char*)words;
    for (int k = 0; k < 8; k++) snprintf(identity + 2 * k, 3, "%02X", bytes[k]);
    char host[64];
    if (!ReadLine("/etc/machine-id", host, sizeof host)) return Fail("machine-id");

    /* The lock entry: its file written under the lock file, in a folder that is there after the first launch. */
    const char* prefs = getenv("ONDAVARI_ANY_USER_PREFERENCES");
    char entry_[1200], lockPath[1300];
    snprintf(entry_, sizeof entry_, "%s/ByHost/com.ondavari.%s.%s.plist", prefs ? prefs : "", longName, host);
    if (!Fits(snprintf(lockPath, sizeof lockPath, "%s.lock", entry_), sizeof lockPath)) return Fail("lock");
    int lockFd = open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd < 0 && errno == ENOENT) {
        char byHost[1200];
        snprintf(byHost, sizeof byHost, "%s", entry_);
        *strrchr(byHost, '/') = 0;
        mkdir(prefs, 0755);
        mkdir(byHost, 0755);
        lockFd = open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    }
    struct flock whole = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
    if (lockFd < 0 || fcntl(lockFd, F_OFD_SETLK, &whole) != 0) return Fail("lock");
    if (!Fits(snprintf(temp, sizeof temp, "%s.tmp", entry_), sizeof temp)) return Fail("lock entry");
    int entryFd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    int n = snprintf(text, sizeof text,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\">\n<dict>\n\t<key>PSN</key>\n\t<string>%s</string>\n</dict>\n</plist>\n",
                     identity);
    if (entryFd < 0 || write(entryFd, text, (size_t)n) != n || close(entryFd) != 0 || rename(temp, entry_) != 0)
        return Fail("lock entry");
    close(lockFd);

    /* The instance socket, served on the one thread. */
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    char socketFolder[200];
    snprintf(socketFolder, sizeof socketFolder, "%s/ondavari", runtime ? runtime : "");
    if (!Fits(snprintf(address.sun_path, sizeof address.sun_path, "%s/%s.sock", socketFolder, identity),
              sizeof address.sun_path))
        return Fail("socket");
    g_listen = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int bound = bind(g_listen, (struct sockaddr*)&address, sizeof address);
    if (bound != 0 && errno == ENOENT && mkdir(socketFolder, 0700) == 0)
        bound = bind(g_listen, (struct sockaddr*)&address, sizeof address);
    if (bound != 0 || chmod(address.sun_path, 0600) != 0 || listen(g_listen, 64) != 0) return Fail("socket");
    sigset_t blocked, old;
    sigemptyset(&blocked);
    for (size_t k = 0; k < 3; k++) sigaddset(&blocked, quits[k]);
    pthread_sigmask(SIG_BLOCK, &blocked, &old);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, Serve, NULL) != 0) return Fail("thread");
    pthread_sigmask(SIG_SETMASK, &old, NULL);

    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        fprintf(stderr, "launch_floor: %s\n", SDL_GetError());
        return 1;
    }
    int status = ((int (*)(int, char**))entry[1])(argc, argv);
    if (!status) ((void (*)(void))entry[2])();
    status = ((int (*)(void))entry[3])();
    SDL_Quit();

    /* The socket gone and the thread told to end, waiting for nothing; the lock entry removed under its lock. */
    unlink(address.sun_path);
    char stop = 's';
    if (write(g_wake[1], &stop, 1) != 1) return Fail("stop");
    lockFd = open(lockPath, O_RDWR | O_CLOEXEC);
    if (lockFd < 0 || fcntl(lockFd, F_OFD_SETLK, &whole) != 0 || unlink(entry_) != 0) return Fail("unlock");
    close(lockFd);
    used = (size_t)snprintf(text, sizeof text, "[main] Exiting\n");
    Stamp("closed", text + used, sizeof text - used);
    if (write(logFd, text, strlen(text)) < 0) return Fail("log");
    close(logFd);
    return status ? 1 : 0;
}
