// Placeholder until this file is written; every call aborts.
#include <cstdlib>
#include "traklet.h"

Module* song_load(const char*, SampleLoader) { std::abort(); }
bool song_free(Module*) { std::abort(); }
bool xm_read(Module*, Stream*) { std::abort(); }
