#include "os/crash/crash_frames.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <ucontext.h>
#include <unwind.h>
#include <unistd.h>

#include "util/base_name.h"

namespace os {

namespace {

const int kMaxFrames = 64;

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
// The crash was a fault of an instruction, not a signal sent by kill.
bool s_fault = false;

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

namespace crash_detail {

void RememberCrashContext(void* context, bool fault) {
    s_context = static_cast<ucontext_t*>(context);
    s_pc = context ? ContextPc(context) : 0;
    s_jumped = false;
    s_fault = fault;
}

bool CrashJumped(uintptr_t* pc) {
    *pc = s_pc;
    return s_jumped;
}

}  // namespace crash_detail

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

}  // namespace os
