// Placeholder until this file is written; every call aborts.
#include <cstdlib>
#include "traklet.h"
#include "output/output.h"

bool song_play(Module*) { std::abort(); }
// Temporary until streaming exists: nothing can be playing yet.
bool song_stop(Module* song) { return song != nullptr; }
void output_render_block() { std::abort(); }
int output_thread() { std::abort(); }
