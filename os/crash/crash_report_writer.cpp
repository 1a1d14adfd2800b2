#include "os/crash/crash_report_writer.h"

#include <dlfcn.h>
#include <stdint.h>

#include "os/crash/crash_frames.h"
#include "os/posix/write_all.h"
#include "util/base_name.h"
#include "util/log_text.h"

namespace os {

namespace {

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

}  // namespace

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
        uintptr_t pc = 0;
        if (crash_detail::CrashJumped(&pc)) {
            Line jump;
            jump.Add("       jumped to ");
            jump.AddHex(pc);
            jump.Add(callerFirst ? ", called from:\n" : "\n");
            jump.WriteTo(fds, fdCount, failed);
        }
    }
    for (int n = 0; n < count; n++) WriteFrame(fds, fdCount, frames[n], n > 0 || callerFirst, failed);
}

}  // namespace os
