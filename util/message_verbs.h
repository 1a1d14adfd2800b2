// The verbs that open every message to the engine: the one list the shell,
// the single-instance lock and the instance socket all use.
#ifndef ONDAVARI_UTIL_MESSAGE_VERBS_H
#define ONDAVARI_UTIL_MESSAGE_VERBS_H

constexpr char kCommandLineVerb[] = "CommandLine|";  // then every argument, each closed by "|"
constexpr char kOpenFileVerb[] = "OpenFile|";        // then a document's path
constexpr const char* kMessageVerbs[] = {kCommandLineVerb, kOpenFileVerb};

#endif
