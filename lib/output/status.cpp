// Placeholder until this file is written; every call aborts.
#include <cstdlib>
#include "traklet.h"
#include "output/status.h"

int32_t song_get_order(Module*) { std::abort(); }
int32_t song_get_row(Module*) { std::abort(); }
uint32_t song_get_time(Module*) { std::abort(); }
BlockStatus* block_status = nullptr; std::atomic<int32_t> status_block{0};
