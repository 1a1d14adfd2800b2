#include "services/own_bundle.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <map>

#include "os/linux/exe_location.h"
#include "os/plist/bundle_info.h"
#include "os/plist/plist_library.h"
#include "os/xdg/desktop_caches.h"
#include "services/bundle_layout.h"

namespace bundle {

namespace {

const std::string kContentsPart = std::string("/") + kContents + "/";

// The running executable's Info.plist and its strings, read once a process:
// several steps of every launch ask it, and the bundle is the one the process
// started from.
struct OwnBundle {
    std::string plist;  // empty outside a bundle
    std::map<std::string, std::string> strings;
};

// The running executable's folder, asked once a process for the bundle's
// Info.plist and its libraries folder alike; empty when it cannot be told.
const std::string& OwnProgramFolder() {
    static const std::string* folder = [] {
        char dir[PATH_MAX];
        return new std::string(os::ExecutableDirectory(dir, sizeof dir) ? dir : "");
    }();
    return *folder;
}

const OwnBundle& TheOwnBundle() {
    static const OwnBundle* own = [] {
        OwnBundle* bundle = new OwnBundle;
        const std::string& dir = OwnProgramFolder();
        if (!dir.empty() && InfoPlistBeside(dir, &bundle->plist))
            os::PlistFileStrings(bundle->plist, &bundle->strings);
        return bundle;
    }();
    return *own;
}

bool EndsWith(const char* text, size_t len, const std::string& end) {
    return len >= end.size() && memcmp(text + len - end.size(), end.data(), end.size()) == 0;
}

// The bundle's Contents folder, with its closing "/", when exeDir is its programs' folder.
bool ContentsAbove(const std::string& exeDir, std::string* contents) {
    const std::string programs = kContentsPart + kPrograms;
    std::string dir = exeDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.size() < programs.size() || dir.compare(dir.size() - programs.size(), programs.size(), programs) != 0)
        return false;
    *contents = dir.substr(0, dir.size() - strlen(kPrograms));
    return true;
}

// The running bundle's libraries folder, where a tarball carries its libplist.
bool OwnLibraries(std::string* folder) {
    const std::string& dir = OwnProgramFolder();
    if (dir.empty() || !ContentsAbove(dir, folder)) return false;
    *folder += kLibraries;
    return true;
}

// libplist is looked for there before the first call can load it.
struct NameLibraries {
    NameLibraries() { os::SetPlistLibraryFolder(OwnLibraries); }
} g_nameLibraries;

}  // namespace

bool InfoPlistBeside(const std::string& exeDir, std::string* path) {
    if (!ContentsAbove(exeDir, path)) return false;
    *path += kInfoPlist;
    return true;
}

std::string String(const char* key) {
    const OwnBundle& own = TheOwnBundle();
    auto found = own.strings.find(key);
    return found == own.strings.end() ? "" : found->second;
}

std::string Name() { return String("CFBundleName"); }

std::string Resource(const char* key) {
    std::string name = String(key);
    // A name only: the value must not lead out of the resources folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return "";
    const std::string& plist = TheOwnBundle().plist;
    return plist.substr(0, plist.size() - strlen(kInfoPlist)) + kResources + "/" + name;
}

}  // namespace bundle

namespace {

#ifndef WYVEL_GAMES_DIR
#error "WYVEL_GAMES_DIR names the installed games' folder (set by the build)"
#endif
#ifndef WYVEL_DATA_DIR
#error "WYVEL_DATA_DIR names the prefix's data folder (set by the build)"
#endif

// <prefix> of <prefix>/<games folder>/<Name>.app/Contents/Resources; "" is the root.
bool InstalledPrefix(const char* resources, char* prefix, size_t size) {
    if (!resources || resources[0] != '/') return false;
    const std::string inBundle = bundle::kContentsPart + bundle::kResources;
    const std::string suffix = bundle::kSuffix;
    size_t len = strlen(resources);
    while (len > 1 && resources[len - 1] == '/') len--;
    if (!bundle::EndsWith(resources, len, inBundle)) return false;
    len -= inBundle.size();
    size_t name = len;
    while (name > 0 && resources[name - 1] != '/') name--;
    if (len - name <= suffix.size() || !bundle::EndsWith(resources, len, suffix) || name == 0) return false;
    len = name - 1;
    const std::string games = "/" WYVEL_GAMES_DIR;
    if (!bundle::EndsWith(resources, len, games)) return false;
    len -= games.size();
    int n = snprintf(prefix, size, "%.*s", static_cast<int>(len), resources);
    return n >= 0 && static_cast<size_t>(n) < size;
}

}  // namespace

std::vector<std::string> RefreshInstalledCaches(const char* resources, const std::vector<std::string>& madeFolders) {
    char prefix[PATH_MAX];
    if (!InstalledPrefix(resources, prefix, sizeof prefix)) return {};
    return os::RefreshDesktopCaches(std::string(prefix) + "/" WYVEL_DATA_DIR, madeFolders);
}
