#include "lifecycle/uninstaller.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "lifecycle/uninstall_list.h"
#include "os/posix/files.h"
#include "services/log.h"
#include "services/notices.h"
#include "services/own_bundle.h"
#include "util/arguments.h"
#include "wyvel.h"

namespace {

const char kListName[] = "uninstall.log";
// The game's exit-poll page, which its Info.plist names (wyvel_add_game's EXIT_POLL_URL).
const char kExitPollKey[] = "WyvelExitPollURL";

// The poll page the bundle names, "" for none: only a web address is opened.
std::string ExitPollPage() {
    std::string page = bundle::String(kExitPollKey);
    bool web = page.rfind("https://", 0) == 0 || page.rfind("http://", 0) == 0;
    for (unsigned char c : page) web = web && c > ' ' && c != 127;
    return web ? page : "";
}

enum class Field { Empty, Whole, Cut };

#define WYVEL_TEXT_OF(number) #number
#define WYVEL_FIELD_WIDTH(number) WYVEL_TEXT_OF(number)
const int kFieldMax = WYVEL_LIST_FIELD_MAX;
using FieldText = char[kFieldMax + 1];

// One field of at most kFieldMax characters up to its terminator; a field that
// reaches its limit first is cut, and the rest is read as what follows.
Field ReadField(FILE* list, const char* format, FieldText& field, char terminator) {
    int length = 0;
    if (fscanf(list, format, field, &length) != 1) {
        field[0] = 0;
        return Field::Empty;
    }
    // A NUL byte would end the text early, naming something else as well.
    if (strlen(field) != static_cast<size_t>(length)) return Field::Cut;
    if (length < kFieldMax) return Field::Whole;
    int next = getc(list);
    if (next != EOF) ungetc(next, list);
    return next == EOF || next == terminator ? Field::Whole : Field::Cut;
}

// A path up to the end of its line, then all white space after it (line feeds,
// empty lines, blanks). An empty path stops before that white space.
Field ReadPath(FILE* list, FieldText& path) {
    Field got = ReadField(list, "%" WYVEL_FIELD_WIDTH(WYVEL_LIST_FIELD_MAX) "[^\n]%n", path, '\n');
    if (got == Field::Empty) return got;
    int next;
    while ((next = getc(list)) != EOF && isspace(next)) {
    }
    if (next != EOF) ungetc(next, list);
    return got;
}

// A folder up to the next ":", which is taken when it follows.
Field ReadFolder(FILE* list, FieldText& folder) {
    Field got = ReadField(list, "%" WYVEL_FIELD_WIDTH(WYVEL_LIST_FIELD_MAX) "[^:]%n", folder, ':');
    if (got != Field::Empty) {
        int next = getc(list);
        if (next != ':' && next != EOF) ungetc(next, list);
    }
    return got;
}

// The entries act on the files they name; a folder that still held something
// is kept in mind.
class Removals : public UninstallListEntries {
public:
    void File(const char* path) override { fsRemoveFile(path); }
    void Pattern(const char* folder, const char* pattern) override { DelPattern(folder, pattern); }
    void Folder(const char* path) override {
        if (!fsRemoveDirectory(path)) kept.push_back(path);
    }
    std::vector<std::string> kept;  // in the list's order: the deepest first
};

// Processes the list; *opened tells whether there was one to read, *kept gets
// the listed folders that were not empty. Only a regular file is a list: a
// folder opens but has nothing to read.
int ProcessList(bool* opened, std::vector<std::string>* kept = nullptr) {
    FILE* list = os::OpenRegularFileToRead(kListName);
    *opened = list != nullptr;
    if (!list) return 0;
    Removals removals;
    bool removeList = ReadUninstallList(list, removals);
    fclose(list);
    if (kept) *kept = removals.kept;
    return removeList ? fsRemoveFile(kListName) : 0;
}

}  // namespace

bool ReadUninstallList(FILE* list, UninstallListEntries& entries) {
    bool self = false;
    char key[33];
    FieldText path;
    FieldText folder;
    while (!feof(list)) {
        // A key of more than 32 characters goes on as the next key.
        if (fscanf(list, "%32[^:]:", key) != 1) break;

        // A cut field names something other than what the entry meant: such an
        // entry removes nothing, and what is left of the field is read on.
        if (strcasecmp(key, "File") == 0) {
            if (ReadPath(list, path) == Field::Whole) entries.File(path);
        } else if (strcasecmp(key, "Pattern") == 0) {
            Field folderGot = ReadFolder(list, folder);
            Field patternGot = ReadPath(list, path);
            if (folderGot == Field::Whole && patternGot == Field::Whole) entries.Pattern(folder, path);
        } else if (strcasecmp(key, "Self") == 0) {
            self = true;
        } else if (strcasecmp(key, "Folder") == 0) {
            if (ReadPath(list, path) == Field::Whole) entries.Folder(path);
        }
    }
    return self;
}

int SelfDestruct() {
    bool opened;
    return ProcessList(&opened);
}

void DelPattern(const char* folder, const char* pattern) {
    if (!folder || !pattern) return;
    char text[512];
    int n = folder[0] ? snprintf(text, sizeof text, "%s%c%s", folder, '/', pattern)
                      : snprintf(text, sizeof text, "%s", pattern);
    // A cut pattern would match more than the whole one: remove nothing.
    if (n < 0 || static_cast<size_t>(n) >= sizeof text) return;

    // Folders that match stay, with what they hold.
    for (const std::string& match : os::MatchingFiles(text)) fsRemoveFile(match.c_str());
}

void DeleteExecutableBF() {}

namespace {

// What became of the removal, told, and the exit poll offered when the game has a page for it.
void TellTheOutcome(const UninstallTarget& game, const std::string& pollPage, bool listed) {
    // A game without a poll page of its own asks nothing after the removal: it only tells.
    if (pollPage.empty()) {
        if (listed)
            Tellf("%s has succesfully been removed from your computer.", game.name);
        else
            Alertf("%s could not be removed from your computer: its list of installed files is missing.",
                   game.name);
        return;
    }
    // Without its list nothing was removed, and the question must not say otherwise.
    int poll = listed
                   ? AskYesNof("%s has succesfully been removed from your computer.\nWould you like "
                               "to take an exit poll to tell us why you're uninstalling?",
                               game.name)
                   : AskAfterErrorf("%s could not be removed from your computer: its list of installed "
                               "files is missing.\nWould you like to take an exit poll to tell us "
                               "why you're uninstalling?",
                               game.name);
    if (poll)
        LaunchWebBrowserf("%s%cFrom=%s&Build=%i", pollPage.c_str(), pollPage.find('?') == std::string::npos ? '?' : '&',
                          game.id, game.build);
}

}  // namespace

UninstallOutcome UninstallStage(int argc, char** argv, const UninstallTarget& game) {
    if (!HasArgument(argc, argv, kUninstallOption)) return UninstallOutcome::NotAsked;
    if (!AskYesNof("%s Uninstall\n\nAre you sure you want to remove %s from your computer?",
                   game.name, game.name))
        return UninstallOutcome::Declined;
    Logf("[main] Uninstalling\n");
    CloseLog();
    // Read before the list is: it removes the Info.plist that names the page.
    std::string pollPage = ExitPollPage();

    // Outside the resources folder an "uninstall.log" would be someone else's list.
    bool listed = false;
    std::vector<std::string> kept;
    if (game.inResources) ProcessList(&listed, &kept);
    // The desktop would otherwise go on offering the game's file type and icon.
    if (listed) {
        // A listed folder that held only a cache has lost it by now: it goes, and
        // so do the listed folders above it that it alone kept.
        std::vector<std::string> emptied = RefreshInstalledCaches(game.resources, kept);
        for (const std::string& folder : kept)
            for (const std::string& cacheFolder : emptied)
                if (cacheFolder == folder || cacheFolder.rfind(folder + "/", 0) == 0) {
                    fsRemoveDirectory(folder.c_str());
                    break;
                }
    }
    TellTheOutcome(game, pollPage, listed);
    return UninstallOutcome::Done;
}
