// The uninstall list reader on arbitrary bytes, against a plain reference
// reader written from the list's reading rules; nothing is removed.
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include <string>
#include <vector>

#include "lifecycle/uninstall_list.h"

namespace {

// What the entries asked for, one text per entry: kind, then its fields.
using Actions = std::vector<std::string>;

class Recorder : public UninstallListEntries {
public:
    void File(const char* path) override { actions.push_back(std::string("F|") + path); }
    void Pattern(const char* folder, const char* pattern) override {
        actions.push_back(std::string("P|") + folder + "|" + pattern);
    }
    void Folder(const char* path) override { actions.push_back(std::string("D|") + path); }
    Actions actions;
};

struct Cursor {
    const std::string& text;
    size_t at = 0;
    bool AtEnd() const { return at >= text.size(); }
};

// Up to limit characters other than stop. *whole: neither cut at the limit nor
// holding a NUL byte, so that it names what the entry meant.
std::string Take(Cursor& c, char stop, size_t limit, bool* whole) {
    size_t from = c.at;
    while (!c.AtEnd() && c.text[c.at] != stop && c.at - from < limit) c.at++;
    std::string field = c.text.substr(from, c.at - from);
    bool cut = field.size() == limit && !c.AtEnd() && c.text[c.at] != stop;
    *whole = !cut && field.find('\0') == std::string::npos;
    return field;
}

// A path up to its line end, then all white space; an empty one takes nothing more.
std::string TakePath(Cursor& c, bool* whole) {
    std::string path = Take(c, '\n', 512, whole);
    if (path.empty()) {
        *whole = false;
        return path;
    }
    while (!c.AtEnd() && isspace(static_cast<unsigned char>(c.text[c.at]))) c.at++;
    return path;
}

bool Reference(const std::string& bytes, Actions* actions) {
    Cursor c{bytes};
    bool self = false;
    while (!c.AtEnd()) {
        bool ignored;
        std::string key = Take(c, ':', 32, &ignored);
        if (key.empty()) break;
        if (!c.AtEnd() && c.text[c.at] == ':') c.at++;
        key = key.c_str();  // compared up to a NUL byte, as a C text
        bool whole;
        if (strcasecmp(key.c_str(), "File") == 0) {
            std::string path = TakePath(c, &whole);
            if (whole) actions->push_back("F|" + path);
        } else if (strcasecmp(key.c_str(), "Pattern") == 0) {
            bool folderWhole;
            std::string folder = Take(c, ':', 512, &folderWhole);
            if (folder.empty()) folderWhole = false;
            else if (!c.AtEnd() && c.text[c.at] == ':') c.at++;
            std::string pattern = TakePath(c, &whole);
            if (folderWhole && whole) actions->push_back("P|" + folder + "|" + pattern);
        } else if (strcasecmp(key.c_str(), "Self") == 0) {
            self = true;
        } else if (strcasecmp(key.c_str(), "Folder") == 0) {
            std::string path = TakePath(c, &whole);
            if (whole) actions->push_back("D|" + path);
        }
    }
    return self;
}

// Short inputs rarely spell a key or reach a field's limit, so the bytes are
// also read with a few of them standing for keys and long runs of characters.
std::string Expand(const uint8_t* data, size_t size) {
    static const char* const kKeys[4] = {"File:", "Pattern:", "Folder:", "Self:"};
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        if (b >= 0xF8 && b <= 0xFB) text += kKeys[b - 0xF8];
        else if (b == 0xFC) text.append(31, 'k');
        else if (b == 0xFD) text.append(100, 'b');
        else if (b == 0xFE) text.append(255, 'c');
        else if (b == 0xFF) text.append(500, 'a');
        else text += static_cast<char>(b);
    }
    return text;
}

void Check(const std::string& bytes) {
    Actions want;
    bool wantSelf = Reference(bytes, &want);
    FILE* list = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
    if (!list) return;  // fmemopen refuses an empty buffer on some systems
    Recorder got;
    bool gotSelf = ReadUninstallList(list, got);
    fclose(list);
    if (gotSelf != wantSelf || got.actions != want) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Check(std::string(reinterpret_cast<const char*>(data), size));
    Check(Expand(data, size));
    return 0;
}
