// Playback and the status display, between loading and freeing the song.
#pragma once
#include "traklet.h"

// Plays the song until Escape, q, Q or Ctrl-C, or with `once` also until its end has been
// heard. Space pauses and resumes, Left and Right go to the previous and next order.
// False, with the reason on standard error and nothing on standard output, when there is
// no sound output.
bool playback_run(Module* song, bool once);
