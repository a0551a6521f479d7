// Placeholder until this file is written; every call aborts.
#include <cstdlib>
#include "traklet.h"
#include "output/output.h"

bool song_play(Module*) { std::abort(); }
bool song_stop(Module*) { std::abort(); }
void output_render_block() { std::abort(); }
int output_thread() { std::abort(); }
