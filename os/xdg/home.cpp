#include "os/xdg/home.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "os/posix/environment.h"
#include "os/posix/files.h"

namespace os {

namespace {

bool CopyWhole(char* out, size_t size, const char* text) {
    size_t len = strlen(text);
    if (len >= size) return false;
    memcpy(out, text, len + 1);
    return true;
}

bool HomeText(std::string* out) {
    std::vector<char> home(4096);
    if (!HomeFolder(home.data(), home.size())) return false;
    *out = home.data();
    return true;
}

void DropClosingSlashes(std::string* path) {
    while (path->size() > 1 && path->back() == '/') path->pop_back();
}

// A base-folder setting as the desktop's rules take it: relative or empty
// means unset, and so does one that names a file, which no folder can be.
bool UsableSetting(const char* variable, std::string* out) {
    const char* value = GetEnvironment(variable);
    if (!value || value[0] != '/') return false;
    struct stat info;
    if (stat(value, &info) == 0 ? !S_ISDIR(info.st_mode) : errno == ENOTDIR) return false;
    *out = value;
    DropClosingSlashes(out);
    return true;
}

bool SettingOrHome(const char* variable, const char* belowHome, std::string* out) {
    if (UsableSetting(variable, out)) return true;
    if (!HomeText(out)) return false;
    *out += belowHome;
    return true;
}

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// What follows a "$" at text[at]: "HOME" or "{HOME}" appends the home and
// moves at past the name; a "$" that starts no expansion stays a "$". Any
// other expansion would need the shell: false.
bool ExpandDollar(const std::string& text, size_t* at, const std::string& home, std::string* out) {
    if (text.compare(*at, 6, "{HOME}") == 0) {
        *at += 6;
    } else if (text.compare(*at, 4, "HOME") == 0 && (*at + 4 >= text.size() || !IsNameChar(text[*at + 4]))) {
        *at += 4;
    } else if (*at < text.size() && (IsNameChar(text[*at]) || strchr("{(?$!#*@-", text[*at]))) {
        return false;
    } else {
        *out += '$';
        return true;
    }
    *out += home;
    return true;
}

// One line "NAME=word [# comment]" as the shell takes it; false when the line
// is no such assignment of name, or the word cannot be read without the shell.
enum class Line { Other, Value, Unreadable };

Line ReadAssignment(const std::string& line, const char* name, const std::string& home, std::string* value) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] == '#') return Line::Other;
    if (line.compare(at, 7, "export ") == 0 || line.compare(at, 7, "export\t") == 0)
        at = line.find_first_not_of(" \t", at + 7);
    size_t nameLen = strlen(name);
    if (at == std::string::npos || line.compare(at, nameLen, name) != 0 || line.size() <= at + nameLen ||
        line[at + nameLen] != '=')
        return Line::Other;
    at += nameLen + 1;
    value->clear();
    // An unquoted "~" opening the value stands for the home; another user's would need a lookup.
    if (at < line.size() && line[at] == '~') {
        if (at + 1 < line.size() && line[at + 1] != '/' && line[at + 1] != ' ' && line[at + 1] != '\t')
            return Line::Unreadable;
        *value += home;
        ++at;
    }
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
        char c = line[at++];
        if (c == '\'') {
            size_t close = line.find('\'', at);
            if (close == std::string::npos) return Line::Unreadable;
            value->append(line, at, close - at);
            at = close + 1;
        } else if (c == '"') {
            for (;;) {
                if (at >= line.size()) return Line::Unreadable;
                char d = line[at++];
                if (d == '"') break;
                if (d == '\\' && at < line.size() && strchr("$`\"\\", line[at])) {
                    *value += line[at++];
                } else if (d == '$') {
                    if (!ExpandDollar(line, &at, home, value)) return Line::Unreadable;
                } else if (d == '`') {
                    return Line::Unreadable;
                } else {
                    *value += d;
                }
            }
        } else if (c == '\\') {
            if (at >= line.size()) return Line::Unreadable;  // a continued line
            *value += line[at++];
        } else if (c == '$') {
            if (!ExpandDollar(line, &at, home, value)) return Line::Unreadable;
        } else if (strchr("`;&|<>()", c)) {
            return Line::Unreadable;
        } else {
            *value += c;
        }
    }
    // Anything after the word but a comment makes the line a command, not an assignment.
    at = line.find_first_not_of(" \t", at);
    if (at != std::string::npos && line[at] != '#') return Line::Unreadable;
    if (value->find('\0') != std::string::npos) return Line::Unreadable;
    return Line::Value;
}

}  // namespace

bool HomeFolder(char* out, size_t size) {
    const char* home = GetEnvironment("HOME");
    if (home && home[0] == '/') return CopyWhole(out, size, home);

    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    if (!found->pw_dir || found->pw_dir[0] != '/') return false;
    return CopyWhole(out, size, found->pw_dir);
}

bool HomePath(std::string* out) {
    if (!HomeText(out)) return false;
    DropClosingSlashes(out);
    return true;
}

bool DataHome(std::string* out) { return SettingOrHome("XDG_DATA_HOME", "/.local/share", out); }

bool ConfigHome(std::string* out) { return SettingOrHome("XDG_CONFIG_HOME", "/.config", out); }

bool UserDirsValue(const std::string& text, const char* name, const std::string& home, std::string* value) {
    bool found = false, readable = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string word;
        Line line = ReadAssignment(text.substr(start, end - start), name, home, &word);
        if (line != Line::Other) {
            found = true;
            readable = line == Line::Value;
            if (readable) *value = word;
        }
        start = end + 1;
    }
    return found && readable;
}

bool DocumentsFolder(std::string* out) {
    std::string home, config, text, value;
    if (!HomePath(&home)) return false;
    if (ConfigHome(&config) && ReadRegularFile((config + "/user-dirs.dirs").c_str(), &text) &&
        UserDirsValue(text, "XDG_DOCUMENTS_DIR", home, &value) && value[0] == '/') {
        DropClosingSlashes(&value);
        // The home itself is how the desktop says "no documents folder".
        if (value != home) {
            *out = value;
            return true;
        }
    }
    if (!HomeText(out)) return false;
    *out += "/Documents";
    return true;
}

bool ConfigFolder(const char* below, std::string* out, size_t* createFrom) {
    if (UsableSetting("XDG_CONFIG_HOME", out)) {
        // The setting's own folders are made as needed, as the desktop's rules ask.
        *createFrom = 0;
    } else {
        if (!HomePath(out)) return false;
        // The home folder itself is never made here.
        *createFrom = out->size();
        *out += "/.config";
    }
    *out += "/";
    *out += below;
    return true;
}

}  // namespace os
