#include "playback.h"

void playback_run(Module*) {}
