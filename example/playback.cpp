#include "playback.h"

#include <cstdio>

#include "keys.h"
#include "status_line.h"

void playback_run(Module* song) {
    // Keys first, so Ctrl-C during the prefill already ends the loop cleanly.
    keys_open();
    song_play(song);  // the display runs whether or not a device was found
    printf("Press any key to quit\n");
    printf("=========================================================================\n");
    printf("Playing song...\n");

    uint8_t last_key = 0;
    bool lost_told = false;
    for (;;) {
        if (keys_hit()) last_key = static_cast<uint8_t>(keys_get());
        if (!lost_told && song_device_lost(song)) {
            fprintf(stderr, "\nquibplay: the sound device stopped taking sound (the sound server went away?); Escape quits\n");
            lost_told = true;
        }
        const int32_t order = song_get_order(song);
        const int32_t row = song_get_row(song);
        const uint32_t time_ms = song_get_time(song);
        printf(kStatusFormat, order, row, status_seconds(time_ms), status_marker(row));
        // The line ends in a carriage return, which a line-buffered terminal would hold.
        fflush(stdout);
        // Only Escape ends the loop (or Ctrl-C and termination requests, which main then
        // completes like Escape: the song is freed and the console put back at exit).
        if (last_key == 27 || keys_interrupted()) break;
    }
    printf("\n");
}
