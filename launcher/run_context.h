// One run's state, handed from stage to stage: each takes what it needs from
// it and puts back what it found. The exported g_* that engines read are its
// mirror, written by MirrorRun alone.
#pragma once

#include <stdint.h>

struct RunContext {
    int argc = 0;
    char** argv = nullptr;
    char* programPath = nullptr;  // argv[0]; "" for a process started without one
    int restartIndex = 0;
    bool endsProcess = false;     // the process ends after a run that asks for no restart
    bool quiet = false;           // no box, every question no: "-MakeGob", "-MakePatchGob" or the engine
    bool inResources = false;     // the run entered the resources folder
    const char* appName = "";     // the engine's long name, the preference domain
    char userFolder[256] = "";    // with its closing "/"; found once per process
    int32_t haveLock = 0;         // this process holds the single-instance lock
    char commandLine[4096] = "";  // the text the engine reads before wyvCreate
    bool couldNotStart = false;   // the run ended because the game could not start
};

// The parts of the context that the exported globals mirror.
enum class Mirrored { QuietMode, UserFolder, Lock, CommandLine };

// Copies one part of the context into its exported globals, at the moment the
// run settles it: the one writer of g_bNoNativeGui (which engines may also set),
// g_UserPath, g_HaveLock and g_AppCommandLine in the run.
void MirrorRun(const RunContext& run, Mirrored part);

// Hands the message held in g_sDelayedIPC to the engine, and empties the slot.
void DeliverHeldMessage();

// The run under way, for the crash report, which may strike inside a stage
// before the run mirrors what the stage found; null between runs.
const RunContext* RunInProgress();
// Marks run as under way (null: none), from its start to its end.
void EnterRun(const RunContext* run);
