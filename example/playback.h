// Playback and the status display, between loading and freeing the song.
#pragma once
#include "traklet.h"

void playback_run(Module* song);
