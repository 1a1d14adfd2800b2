// Prints the log file a launch of a game writes: its user-data folder found as
// the launcher finds it, and the log's name in it. `make run` tells it so.
// Usage: log-path <executable name> <long application name>
#include <stdio.h>

#include "services/log_file.h"
#include "services/user_folder.h"
#include "util/bounded.h"
#include "wyvel.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: log-path <executable name> <long application name>\n");
        return 2;
    }
    g_bNoNativeGui = 1;  // a folder that cannot be found ends quietly
    if (!CopyBounded(g_AppFilename, sizeof g_AppFilename, argv[1]) ||
        !CopyBounded(g_AppNameLong, sizeof g_AppNameLong, argv[2]))
        return 1;
    if (!FindUserDataFolder()) return 1;
    char name[256];
    if (!LogFileName(name, sizeof name)) return 1;
    puts(name);
    return 0;
}
