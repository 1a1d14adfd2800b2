// The verbs that open every message to the engine: the one list the shell and
// the single-instance stage use; the stage hands the socket the ones it takes.
#pragma once

constexpr char kCommandLineVerb[] = "CommandLine|";  // then every argument, each closed by "|"
constexpr char kOpenFileVerb[] = "OpenFile|";        // then a document's path
constexpr const char* kMessageVerbs[] = {kCommandLineVerb, kOpenFileVerb};

// Not for the engine: a later launch's token for bringing the game forward, sent
// before its requests: "Activate|DESKTOP_STARTUP_ID=<id>" or
// "Activate|XDG_ACTIVATION_TOKEN=<token>". A holder that knows no such verb drops it.
constexpr char kActivateVerb[] = "Activate|";
// What the holder's socket takes.
constexpr const char* kInstanceVerbs[] = {kCommandLineVerb, kOpenFileVerb, kActivateVerb};
