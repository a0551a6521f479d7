#include "playback.h"

#include <cstdio>

#include "keys.h"
#include "status_line.h"

// Between redraws the loop waits this long for a key: the status line changes every
// 20 ms block at most, and a loop that never waits would take a whole core.
constexpr int kRedrawWaitMs = 10;

static bool is_quit_key(int key) { return key == 27 || key == 'q' || key == 'Q'; }

bool playback_run(Module* song) {
    // Keys first, so Ctrl-C during the prefill already ends the loop cleanly.
    keys_open();
    if (!song_play(song)) {
        keys_close();
        fprintf(stderr, "quibplay: no sound output: %s\n", song_play_error());
        return false;
    }
    printf("Press Escape or q to quit\n");
    printf("=========================================================================\n");
    printf("Playing song...\n");

    bool quit = false;
    bool lost_told = false;
    for (;;) {
        if (!lost_told && song_device_lost(song)) {
            fprintf(stderr, "\nquibplay: the sound device stopped taking sound (the sound server went away?); Escape or q quits\n");
            lost_told = true;
        }
        const int32_t order = song_get_order(song);
        const int32_t row = song_get_row(song);
        const uint32_t time_ms = song_get_time(song);
        printf(kStatusFormat, order, row, status_seconds(time_ms), status_marker(row));
        // The line ends in a carriage return, which a line-buffered terminal would hold.
        fflush(stdout);
        // Escape, q or Q end the loop (so do Ctrl-C and termination requests, which main
        // then completes the same way: the song is freed and the console put back at exit).
        // The quit key's line has been drawn first, as for any key.
        if (quit || keys_interrupted()) break;
        if (keys_wait(kRedrawWaitMs)) quit = is_quit_key(keys_get());
    }
    printf("\n");
    return true;
}
