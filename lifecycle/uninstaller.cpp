// The uninstaller.
#include <string.h>

#include "launcher/stages.h"
#include "wyvel.h"

void DeleteExecutableBF() {}

int UninstallStage(int argc, char** argv) {
    for (int k = 1; k < argc; k++)
        if (strcmp(argv[k], "-Uninstall") == 0) return 1;
    return 0;
}
