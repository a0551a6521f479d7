// Playback and the status display, between loading and freeing the song.
#pragma once
#include "traklet.h"

// Plays the song until Escape, q, Q or Ctrl-C, or with `once` also until its end has been
// heard. Space pauses and resumes, Left and Right go to the previous and next order, 1..9
// and 0 mute channels 1..10, + and - change the tempo, j jumps to the next order.
// False, with the reason on standard error and nothing on standard output, when there is
// no sound output.
bool playback_run(Module* song, bool once);
