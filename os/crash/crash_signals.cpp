#include "os/crash/crash_signals.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unwind.h>
#include <unistd.h>

#include <atomic>

#include "os/posix/main_thread.h"
#include "os/posix/write_all.h"
#include "util/base_name.h"
#include "util/log_text.h"

namespace os {

namespace {

struct CrashSignal {
    int signal;
    const char* name;
    bool fault;
};

const CrashSignal kCrashSignals[] = {{SIGSEGV, "SIGSEGV", true},
                                     {SIGBUS, "SIGBUS", true},
                                     {SIGILL, "SIGILL", true},
                                     {SIGFPE, "SIGFPE", true},
                                     {SIGABRT, "SIGABRT", false}};

const int kMaxFrames = 64;
// Room for the unwinder, SDL's teardown and starting the dialog program.
const size_t kAltStackSize = 256 * 1024;

void (*s_onCrash)(const Crash&) = nullptr;
// The thread that is reporting a crash; 0 while none is.
std::atomic<long> s_crashingThread{0};
void* s_frames[kMaxFrames];
// The interrupted instruction, and the frames from it once unwound (-1: not yet).
uintptr_t s_pc = 0;
ucontext_t* s_context = nullptr;
int s_firstFrame = 0;
int s_frameCount = -1;
// The program counter left executable code (a call through a null or stale
// pointer); the frames then start at the caller, a return address.
bool s_jumped = false;
bool s_callerFirst = false;

// A line built without the C library's formatting, which a handler must not use.
class Line {
public:
    void Add(const char* text) {
        for (; *text && used_ < sizeof text_ - 1; text++) text_[used_++] = *text;
    }
    // Outside text (a module's path, a symbol) as the log writes it: a byte of
    // no printable character, a line break say, as "\xNN", so no line is forged.
    void AddText(const char* text) {
        const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
        while (*c) {
            if (size_t length = *c >= 0x20 && *c < 0x7f ? 1 : LogCharacterLength(c)) {
                if (used_ + length > sizeof text_ - 1) return;
                for (size_t k = 0; k < length; k++) text_[used_++] = static_cast<char>(*c++);
                continue;
            }
            if (used_ + 4 > sizeof text_ - 1) return;
            text_[used_++] = '\\';
            text_[used_++] = 'x';
            text_[used_++] = "0123456789abcdef"[*c >> 4];
            text_[used_++] = "0123456789abcdef"[*c & 0xf];
            c++;
        }
    }
    void AddHex(uintptr_t value) {
        char digits[2 * sizeof value + 1];
        size_t n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value);
        Add("0x");
        while (n > 0 && used_ < sizeof text_ - 1) text_[used_++] = digits[--n];
    }
    void AddDecimal(int value) {
        char digits[16];
        size_t n = 0;
        unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (value < 0) Add("-");
        while (n > 0 && used_ < sizeof text_ - 1) text_[used_++] = digits[--n];
    }
    // Ends the line: its last byte is kept for the line break, so a line cut
    // for room never runs into the next one.
    void End() {
        if (used_ > sizeof text_ - 1) used_ = sizeof text_ - 1;
        text_[used_++] = '\n';
    }
    // To each descriptor of the report; -1 marks one that is not there. A
    // descriptor that takes it not whole is marked in failed, when given.
    void WriteTo(const int* fds, int fdCount, bool* failed = nullptr) const {
        for (int k = 0; k < fdCount; k++)
            if (fds[k] >= 0 && !WriteAll(fds[k], text_, used_) && failed) failed[k] = true;
    }

private:
    char text_[512];
    size_t used_ = 0;
};

// dladdr is not on the list of async-signal-safe calls, but it allocates
// nothing and takes only the loader's recursive lock, the one the
// unwinder takes too; a table made in advance would miss the libraries that
// the engine and SDL load later.
void WriteFrame(const int* fds, int fdCount, void* frame, bool returnAddress, bool* failed) {
    uintptr_t pc = reinterpret_cast<uintptr_t>(frame);
    // A return address may lie past the end of its caller: look up the call.
    uintptr_t lookup = returnAddress && pc > 0 ? pc - 1 : pc;
    Line line;
    line.Add("       ");
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(lookup), &info) == 0 || !info.dli_fname) {
        line.Add("?? ");
        line.AddHex(pc);
    } else {
        line.AddText(BaseName(info.dli_fname));
        line.Add(" +");
        line.AddHex(pc - reinterpret_cast<uintptr_t>(info.dli_fbase));
        if (info.dli_sname && info.dli_saddr) {
            line.Add(" ");
            line.AddText(info.dli_sname);
            line.Add("+");
            line.AddHex(pc - reinterpret_cast<uintptr_t>(info.dli_saddr));
        }
    }
    line.End();
    line.WriteTo(fds, fdCount, failed);
}

struct Mapping {
    bool known = false;  // /proc/self/maps could be read
    bool found = false;
    bool readable = false;
    bool executable = false;
};

// The mapping that holds address, from /proc/self/maps read with
// async-signal-safe calls: a table made earlier would miss later libraries.
Mapping MappingOf(uintptr_t address) {
    Mapping m;
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return m;
    // Each line: "start-end perms ...": the fields read, the rest skipped.
    enum { kStart, kEnd, kPerms, kSkip } field = kStart;
    uintptr_t start = 0, end = 0;
    int perm = 0;
    char perms[4] = {};
    char buffer[4096];
    ssize_t got;
    bool whole = true;
    while (!m.found && (got = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0) {
            if (errno == EINTR) continue;
            whole = false;
            break;
        }
        for (ssize_t k = 0; k < got && !m.found; k++) {
            char c = buffer[k];
            if (c == '\n') {
                field = kStart;
                start = end = 0;
                perm = 0;
                continue;
            }
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            switch (field) {
                case kStart:
                    if (digit >= 0) start = start << 4 | static_cast<uintptr_t>(digit);
                    else field = c == '-' ? kEnd : kSkip;
                    break;
                case kEnd:
                    if (digit >= 0) end = end << 4 | static_cast<uintptr_t>(digit);
                    else field = c == ' ' ? kPerms : kSkip;
                    break;
                case kPerms:
                    perms[perm++] = c;
                    if (perm == 4) {
                        field = kSkip;
                        if (address >= start && address < end) {
                            m.found = true;
                            m.readable = perms[0] == 'r';
                            m.executable = perms[2] == 'x';
                        }
                    }
                    break;
                case kSkip:
                    break;
            }
        }
    }
    close(fd);
    m.known = whole;
    return m;
}

bool IsExecutable(uintptr_t address) {
    Mapping m = MappingOf(address);
    return !m.known || m.executable;
}

uintptr_t ContextPc(const void* context) {
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

// Puts handler in place for the signal and lets this thread take it.
void Handle(int signal, void (*handler)(int), int flags) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

[[noreturn]] void DieBy(int signal) {
    Handle(signal, SIG_DFL, 0);
    raise(signal);
    _exit(128 + signal);  // the default of these signals ends the process: not reached
}

// The signal being reported, for the watchdog.
volatile sig_atomic_t s_crashSignal = 0;
bool s_fault = false;

// The watchdog: a timer whose signal goes to the crashing thread itself, so no
// other thread takes it and a library resetting alarm() or the interval timer
// (SDL's teardown may) cannot undo it; alarm() where none can be made.
timer_t s_timer;
bool s_haveTimer = false;
struct timespec s_endAt = {};  // CLOCK_MONOTONIC: when the process ends
// A step run by RunCrashStepWithin, left by a jump when its time is up.
sigjmp_buf s_stepExit;
volatile sig_atomic_t s_inStep = 0;

struct timespec MonotonicNow() {
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

struct timespec SecondsFromNow(unsigned seconds) {
    struct timespec at = MonotonicNow();
    at.tv_sec += seconds;
    return at;
}

bool Before(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// The watchdog's signal comes at `at` (a time past: at once).
void ArmWatchdog(const struct timespec& at) {
    if (s_haveTimer) {
        struct itimerspec when = {};
        when.it_value = at;
        if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
        if (timer_settime(s_timer, TIMER_ABSTIME, &when, nullptr) == 0) return;
    }
    struct timespec now = MonotonicNow();
    long left = at.tv_sec - now.tv_sec + (at.tv_nsec > now.tv_nsec ? 1 : 0);
    alarm(left > 0 ? static_cast<unsigned>(left) : 1);
}

void OnWatchdog(int) {
    // alarm()'s signal may reach any thread: the crashing one is told.
    long crashing = s_crashingThread.load();
    if (crashing && CurrentThreadId() != crashing) {
        syscall(SYS_tgkill, static_cast<long>(getpid()), crashing, SIGALRM);
        return;
    }
    if (s_inStep) {
        s_inStep = 0;
        ArmWatchdog(s_endAt);
        siglongjmp(s_stepExit, 1);
    }
    DieBy(s_crashSignal);
}

// A timer of the process whose signal is for this thread alone.
void MakeWatchdog() {
    struct sigevent event = {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    event._sigev_un._tid = static_cast<pid_t>(CurrentThreadId());
    s_haveTimer = timer_create(CLOCK_MONOTONIC, &event, &s_timer) == 0;
}

void OnCrashSignal(int signal, siginfo_t* info, void* context) {
    long self = CurrentThreadId();
    long none = 0;
    if (!s_crashingThread.compare_exchange_strong(none, self)) {
        if (none == self) DieBy(signal);  // the report itself crashed
        for (;;) pause();                 // the first crash ends the process
    }
    s_crashSignal = signal;
    // Before anything that may wait: the loader's lock that dladdr takes may be
    // held by a thread that waits for a malloc lock this thread holds.
    Handle(SIGALRM, OnWatchdog, SA_ONSTACK);
    MakeWatchdog();
    s_endAt = SecondsFromNow(kFirstStepsSeconds);
    ArmWatchdog(s_endAt);
    Crash crash = {};
    crash.signal = signal;
    crash.name = "?";
    for (const CrashSignal& c : kCrashSignals)
        if (c.signal == signal) {
            crash.name = c.name;
            // Sent by kill rather than raised by an instruction: no address to tell.
            crash.fault = c.fault && info && info->si_code > 0;
        }
    if (crash.fault) crash.address = info->si_addr;

    // Unwound only once the heading is out: a broken stack may fault the unwinder.
    s_context = static_cast<ucontext_t*>(context);
    s_pc = context ? ContextPc(context) : 0;
    s_jumped = false;
    s_fault = crash.fault;
    crash.frames = nullptr;
    crash.frameCount = -1;
    s_onCrash(crash);
    DieBy(signal);
}

}  // namespace

namespace {

// A jump out of executable code leaves the unwinder nothing to start from: the
// interrupted context is made the caller's for the unwinding (x86_64: the return
// address the call pushed; aarch64: the link register), then put back as it was.
uintptr_t StartAtTheCaller() {
    s_callerFirst = false;
    if (!s_context) return 0;
#if defined(__x86_64__)
    greg_t* regs = s_context->uc_mcontext.gregs;
    uintptr_t sp = static_cast<uintptr_t>(regs[REG_RSP]);
    Mapping stack = MappingOf(sp);
    if (sp % sizeof(uintptr_t) != 0 || !stack.known || !stack.readable) return 0;
    uintptr_t caller = *reinterpret_cast<const uintptr_t*>(sp);
    if (!caller || !MappingOf(caller).executable) return 0;
    regs[REG_RIP] = static_cast<greg_t>(caller);
    regs[REG_RSP] = static_cast<greg_t>(sp + sizeof(uintptr_t));
#elif defined(__aarch64__)
    uintptr_t caller = static_cast<uintptr_t>(s_context->uc_mcontext.regs[30]);
    if (!caller || !MappingOf(caller).executable) return 0;
    s_context->uc_mcontext.pc = caller;
#else
    return 0;
#endif
    s_callerFirst = true;
    return caller;
}

// The return addresses of the calling thread's stack, from its caller on, with
// the unwinder the program is linked with: nothing is loaded on the way, which
// a loader lock held by the crashed code could stop.
struct Walk {
    void** frames;
    int max;
    int count;  // -1 while in Backtrace's own frame
    _Unwind_Word cfa;
};

_Unwind_Reason_Code TakeFrame(struct _Unwind_Context* context, void* data) {
    Walk* walk = static_cast<Walk*>(data);
    if (walk->count >= 0) {
        void* pc = reinterpret_cast<void*>(_Unwind_GetIP(context));
        _Unwind_Word cfa = _Unwind_GetCFA(context);
        // A frame that repeats the one before goes nowhere: the walk ends.
        if (walk->count > 0 && walk->frames[walk->count - 1] == pc && cfa == walk->cfa) return _URC_END_OF_STACK;
        walk->frames[walk->count] = pc;
        walk->cfa = cfa;
    }
    return ++walk->count == walk->max ? _URC_END_OF_STACK : _URC_NO_REASON;
}

int Backtrace(void** frames, int max) {
    Walk walk = {frames, max, -1, 0};
    if (max <= 0) return 0;
    _Unwind_Backtrace(TakeFrame, &walk);
    int count = walk.count < 0 ? 0 : walk.count;
    // The outermost frame may have no return address.
    if (count > 1 && !frames[count - 1]) count--;
    return count;
}

void UnwindOnce() {
    if (s_frameCount >= 0) return;
#if defined(__x86_64__)
    greg_t saved[NGREG];
    if (s_context) memcpy(saved, s_context->uc_mcontext.gregs, sizeof saved);
#elif defined(__aarch64__)
    uintptr_t savedPc = s_context ? s_context->uc_mcontext.pc : 0;
#endif
    uintptr_t start = s_jumped ? StartAtTheCaller() : s_pc;
    int count = Backtrace(s_frames, kMaxFrames);
    // The state a core dump shows stays the crash's own.
#if defined(__x86_64__)
    if (s_context) memcpy(s_context->uc_mcontext.gregs, saved, sizeof saved);
#elif defined(__aarch64__)
    if (s_context) s_context->uc_mcontext.pc = savedPc;
#endif
    // Leave out the handler's own frames: start at the interrupted instruction.
    int first = 0;
    for (int k = 0; start && k < count; k++)
        if (reinterpret_cast<uintptr_t>(s_frames[k]) == start) {
            first = k;
            break;
        }
    s_firstFrame = first;
    s_frameCount = count - first;
}

}  // namespace

void EndCrashWithin(unsigned seconds) {
    if (!s_crashSignal) return;
    Handle(SIGALRM, OnWatchdog, SA_ONSTACK);
    s_endAt = SecondsFromNow(seconds);
    ArmWatchdog(s_endAt);
}

bool RunCrashStepWithin(unsigned seconds, void (*step)(void*), void* data) {
    if (!s_crashSignal) {
        step(data);
        return true;
    }
    // Saved with the mask as it is here: the jump leaves the crash signals blocked.
    if (sigsetjmp(s_stepExit, 1) != 0) return false;
    Handle(SIGALRM, OnWatchdog, SA_ONSTACK);
    struct timespec stepEnd = SecondsFromNow(seconds);
    s_inStep = 1;
    // The process's own end, when sooner, also ends the step first.
    ArmWatchdog(Before(stepEnd, s_endAt) ? stepEnd : s_endAt);
    step(data);
    s_inStep = 0;
    ArmWatchdog(s_endAt);
    return true;
}

void WriteCrashReport(int fd, const char* tag, const Crash& crash) { WriteCrashReport(&fd, 1, tag, crash); }

void WriteCrashReport(const int* fds, int fdCount, const char* tag, const Crash& crash, bool* failed) {
    Line head;
    head.Add(tag);
    head.Add(crash.name);
    head.Add(" (signal ");
    head.AddDecimal(crash.signal);
    head.Add(")");
    if (crash.fault) {
        head.Add(" at address ");
        head.AddHex(reinterpret_cast<uintptr_t>(crash.address));
    }
    head.Add("\n");
    // Every heading before any frame: looking the frames up may wait.
    head.WriteTo(fds, fdCount, failed);
    void* const* frames = crash.frames;
    int count = crash.frameCount;
    bool callerFirst = false;
    if (count < 0) {
        count = CrashFrames(&frames, &callerFirst);
        if (s_jumped) {
            Line jump;
            jump.Add("       jumped to ");
            jump.AddHex(s_pc);
            jump.Add(callerFirst ? ", called from:\n" : "\n");
            jump.WriteTo(fds, fdCount, failed);
        }
    }
    for (int n = 0; n < count; n++) WriteFrame(fds, fdCount, frames[n], n > 0 || callerFirst, failed);
}

const char* CrashFrameInside(const char* const* prefixes, int prefixCount) {
    void* const* frames = nullptr;
    bool callerFirst = false;
    int count = CrashFrames(&frames, &callerFirst);
    for (int n = 0; n < count; n++) {
        uintptr_t pc = reinterpret_cast<uintptr_t>(frames[n]);
        if ((n > 0 || callerFirst) && pc > 0) pc--;
        Dl_info info;
        if (dladdr(reinterpret_cast<void*>(pc), &info) == 0 || !info.dli_fname) continue;
        const char* file = BaseName(info.dli_fname);
        for (int k = 0; k < prefixCount; k++)
            if (strncmp(file, prefixes[k], strlen(prefixes[k])) == 0) return file;
    }
    return nullptr;
}

int CrashFrames(void* const** frames, bool* callerFirst) {
    if (s_frameCount < 0) {
        // Only a fault can be a jump; one sent by kill leaves the PC where it was.
        s_jumped = s_fault && !IsExecutable(s_pc);
        UnwindOnce();
    }
    *frames = s_frames + s_firstFrame;
    *callerFirst = s_callerFirst;
    return s_frameCount;
}

bool CatchCrashSignals(void (*onCrash)(const Crash& crash)) {
    if (s_onCrash || !onCrash) return false;
    // A guard page below the stack, so that a handler running out of it
    // faults rather than writes over other memory.
    long page = sysconf(_SC_PAGESIZE);
    size_t guard = page > 0 ? static_cast<size_t>(page) : 4096;
    void* area = mmap(nullptr, guard + kAltStackSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area != MAP_FAILED) {
        mprotect(area, guard, PROT_NONE);
        stack_t stack = {};
        stack.ss_sp = static_cast<char*>(area) + guard;
        stack.ss_size = kAltStackSize;
        // Without it every crash but a stack overflow is still caught.
        if (sigaltstack(&stack, nullptr) != 0) munmap(area, guard + kAltStackSize);
    }

    s_onCrash = onCrash;
    struct sigaction action = {};
    action.sa_sigaction = OnCrashSignal;
    // The crash signals stay blocked while the report is made: a fault in the
    // handler then meets the default disposition at once, never the handler again.
    sigemptyset(&action.sa_mask);
    for (const CrashSignal& c : kCrashSignals) sigaddset(&action.sa_mask, c.signal);
    // A report to a pipe whose reader is gone must not end the process first.
    sigaddset(&action.sa_mask, SIGPIPE);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    bool any = false;
    for (const CrashSignal& c : kCrashSignals)
        if (sigaction(c.signal, &action, nullptr) == 0) any = true;
    if (!any) s_onCrash = nullptr;
    return any;
}

}  // namespace os
