// When the engine crashes: the report goes to the log and to a file of its own,
// then the player gets a box.
#pragma once

// Installs the crash handlers; call once, before SDL starts.
bool InstallCrashReport();
