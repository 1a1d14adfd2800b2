// A library that loads but defines none of the engine's entry points.
extern "C" int TestEngineWithoutEntryPoints() { return 0; }
