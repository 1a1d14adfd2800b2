// The naming program of the crash report: for a crashed process's frames,
// functions (local ones too) and source lines, read from the modules' files by libdw.
#include <cxxabi.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <errno.h>
#include <inttypes.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "os/posix/write_all.h"
#include "services/bundle_layout.h"
#include "util/base_name.h"
#include "util/bounded.h"
#include "util/log_text.h"

namespace os {

namespace {

struct Out {
    const int* fds;
    int count;
    bool ok = true;
    void Put(const std::string& line) {
        for (int k = 0; k < count; k++)
            if (fds[k] >= 0 && !WriteAll(fds[k], line.data(), line.size())) ok = false;
    }
};

std::string Hex(uintptr_t value) {
    char text[2 + 2 * sizeof value + 1];
    snprintf(text, sizeof text, "0x%jx", static_cast<uintmax_t>(value));
    return text;
}

std::string Demangled(const char* name) {
    int status = -1;
    char* plain = name[0] == '_' && name[1] == 'Z' ? abi::__cxa_demangle(name, nullptr, nullptr, &status) : nullptr;
    std::string out = status == 0 && plain ? plain : name;
    free(plain);
    return out;
}

// The source line from the compile unit that holds address: what a module
// without an address index (clang's default) needs.
const char* LineFromUnits(Dwfl_Module* module, Dwarf_Addr address, int* lineNumber) {
    Dwarf_Addr bias = 0;
    for (Dwarf_Die* unit = dwfl_module_nextcu(module, nullptr, &bias); unit;
         unit = dwfl_module_nextcu(module, unit, &bias)) {
        if (dwarf_haspc(unit, address - bias) <= 0) continue;
        Dwarf_Line* line = dwarf_getsrc_die(unit, address - bias);
        if (!line || dwarf_lineno(line, lineNumber) != 0) return nullptr;
        return dwarf_linesrc(line, nullptr, nullptr);
    }
    return nullptr;
}

// "       <module> +<offset>[ <function>+<offset>][ at <file>:<line>]"
std::string NamedFrame(Dwfl* dwfl, uintptr_t pc, bool returnAddress) {
    // A return address may lie past the end of its caller: look up the call.
    Dwarf_Addr lookup = returnAddress && pc > 0 ? pc - 1 : pc;
    std::string line = "       ";
    Dwfl_Module* module = dwfl_addrmodule(dwfl, lookup);
    if (!module) return line + "?? " + Hex(pc) + "\n";
    // The module's file is known once its ELF is opened: open it before asking.
    Dwarf_Addr bias = 0;
    dwfl_module_getelf(module, &bias);
    const char* mainFile = nullptr;
    const char* name = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, &mainFile, nullptr);
    // Outside text, as the log writes it: a line break in a name forges no line.
    line += LogText(BaseName(mainFile ? mainFile : name ? name : "??"));
    line += " +" + Hex(pc - bias);
    GElf_Off offset = 0;
    GElf_Sym symbol;
    const char* function = dwfl_module_addrinfo(module, lookup, &offset, &symbol, nullptr, nullptr, nullptr);
    if (function && function[0]) line += " " + LogText(Demangled(function).c_str()) + "+" + Hex(offset + (pc - lookup));
    int lineNumber = 0;
    Dwfl_Line* source = dwfl_module_getsrc(module, lookup);
    const char* file = source ? dwfl_lineinfo(source, nullptr, &lineNumber, nullptr, nullptr, nullptr) : nullptr;
    if (!file) file = LineFromUnits(module, lookup, &lineNumber);
    if (file && lineNumber > 0) line += " at " + LogText(file) + ":" + std::to_string(lineNumber);
    return line + "\n";
}

// The games' folder relative to the prefix: the build's one setting of it.
#ifndef WYVEL_GAMES_DIR
#error "WYVEL_GAMES_DIR comes from the build"
#endif

// <prefix>/lib/debug of a bundle installed as <prefix>/<games folder>/<Name>.app, where
// this program is Contents/MacOS/crash-names: a package's debug files (its -dbgsym
// package, its debuginfo) lie there, also under a prefix that is not /usr. "" elsewhere.
std::string PrefixDebugFolder() {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof self) return "";
    std::string path(self, static_cast<size_t>(length));
    const std::string inBundle = std::string("/") + bundle::kContents + "/" + bundle::kPrograms + "/crash-names";
    const std::string games = "/" WYVEL_GAMES_DIR;
    auto endsWith = [&](const std::string& end) {
        return path.size() > end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
    };
    if (!endsWith(inBundle)) return "";
    path.erase(path.size() - inBundle.size());
    path.erase(path.rfind('/'));  // the bundle's own name; a '/' stands before it, as the path is absolute
    if (!endsWith(games)) return "";
    return path.substr(0, path.size() - games.size()) + "/lib/debug";
}

bool NameFrames(Out& out, pid_t pid, const char* heading, const char* debugFolder, const uintptr_t* frames,
                int count, bool callerFirst) {
    // The system's places (beside the module, .debug/, /usr/lib/debug with its
    // .build-id/), then the caller's folder, then the installed bundle's prefix's.
    char path[4096] = ":.debug:/usr/lib/debug";
    std::string prefixDebug = PrefixDebugFolder();
    for (const char* folder : {debugFolder, prefixDebug.c_str()}) {
        if (folder && folder[0] == '/' && !strchr(folder, ':')) {
            AppendBounded(path, sizeof path, ":");
            AppendBounded(path, sizeof path, folder);
        }
    }
    char* debugPath = path;
    Dwfl_Callbacks callbacks = {};
    callbacks.find_elf = dwfl_linux_proc_find_elf;
    callbacks.find_debuginfo = dwfl_standard_find_debuginfo;
    callbacks.debuginfo_path = &debugPath;
    Dwfl* dwfl = dwfl_begin(&callbacks);
    if (!dwfl) return false;
    dwfl_report_begin(dwfl);
    bool reported = dwfl_linux_proc_report(dwfl, pid) == 0 && dwfl_report_end(dwfl, nullptr, nullptr) == 0;
    if (reported) {
        out.Put(std::string(heading) + "\n");
        for (int k = 0; k < count; k++) out.Put(NamedFrame(dwfl, frames[k], k > 0 || callerFirst));
    }
    dwfl_end(dwfl);
    return reported && out.ok;
}

bool ParseNumber(const char* text, int base, uintmax_t* value) {
    if (!text[0]) return false;
    char* end = nullptr;
    errno = 0;
    *value = strtoumax(text, &end, base);
    return errno == 0 && *end == 0;
}

}  // namespace

}  // namespace os

// crash-names <pid> <heading> <debug folder or ""> <caller first: 0|1> <fd>[,<fd>...] <pc in hex>...
// Names the frames of the stopped process pid, each line written to every fd.
int main(int argc, char** argv) {
    if (argc < 7) return 2;
    uintmax_t pid = 0;
    if (!os::ParseNumber(argv[1], 10, &pid) || pid == 0 || pid > INT_MAX) return 2;
    int fds[8];
    int fdCount = 0;
    for (const char* at = argv[5]; *at;) {
        char* end = nullptr;
        errno = 0;
        long fd = strtol(at, &end, 10);
        if (errno || end == at || fd < 0 || fd > INT_MAX || fdCount == 8 || (*end && *end != ',')) return 2;
        fds[fdCount++] = static_cast<int>(fd);
        at = *end ? end + 1 : end;
    }
    uintptr_t frames[64];
    int count = 0;
    for (int k = 6; k < argc && count < 64; k++) {
        uintmax_t pc = 0;
        if (!os::ParseNumber(argv[k], 16, &pc) || pc > UINTPTR_MAX) return 2;
        frames[count++] = static_cast<uintptr_t>(pc);
    }
    os::Out out = {fds, fdCount};
    return os::NameFrames(out, static_cast<pid_t>(pid), argv[2], argv[3], frames, count, argv[4][0] == '1') ? 0 : 1;
}
