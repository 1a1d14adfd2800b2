// The user-data folder.
#include "launcher/stages.h"
#include "wyvel.h"

// Until the folder search exists the log stays in the working directory.
void GetUserPath() {}

void UserDataFolderStage() { GetUserPath(); }
