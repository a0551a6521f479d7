// Playback and the status display, between loading and freeing a song.
#pragma once
#include "traklet.h"

// How a song's playback ended.
enum class PlayEnd {
    quit,        // Escape, q, Q, Ctrl-C or a termination request
    next,        // n: on to the next song
    previous,    // p: back to the previous song
    finished,    // played once through (`once`) and its end heard
    no_output,   // there is no sound output (said on standard error)
};

// Plays the song until a quit key, n or p, or with `once` also until its end has been
// heard. Space pauses and resumes, Left and Right go to the previous and next order, 1..9
// and 0 mute channels 1..10, + and - change the tempo, [ and ] the stereo separation, j
// jumps to the next order.
// `title` (may be null) goes in front of the song line, e.g. "[3/41] song.xm"; `header`:
// print the keys' header before the status line (the first song of a run).
// PlayEnd::no_output, with the reason on standard error and nothing on standard output,
// when there is no sound output.
// `previous` (may be null) is the song heard until now: it is freed once this one plays,
// which then takes over its device at the same rate without a gap. `next_follows`: another
// song will take over this one's device, so its end needs no time to be heard.
PlayEnd playback_run(Module* song, bool once, const char* title, bool header, Module* previous = nullptr,
                     bool next_follows = false);
