#include "playback.h"

#include <cstdio>

#include "keys.h"
#include "status_line.h"

// Between redraws the loop waits this long for a key: the status line changes every
// 20 ms block at most, and a loop that never waits would take a whole core.
constexpr int kRedrawWaitMs = 10;

static bool is_quit_key(int key) { return key == 27 || key == 'q' || key == 'Q'; }

// One line naming the song before the header: its name (control bytes shown as '.'), its
// channels and the length of one pass, and the file's format version where it is not the
// usual 1.04.
static void print_song_line(const Module* song) {
    SongInfo info{};
    song_get_info(song, &info);
    char name[21] = {};
    for (int i = 0; i < 20 && info.name != nullptr && info.name[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(info.name[i]);
        name[i] = c < 0x20 || c == 0x7F ? '.' : static_cast<char>(c);
    }
    char version[32] = "";
    if (info.version != 0x0104) snprintf(version, sizeof version, ", XM version %X.%02X", info.version >> 8, info.version & 0xFF);
    const int64_t ms = song_duration_ms(song);
    if (ms >= 0) {
        printf("Song \"%s\", %d channels, %02lld:%02lld%s\n", name, info.channels,
               static_cast<long long>(ms / 60000), static_cast<long long>(ms / 1000 % 60), version);
    } else {
        printf("Song \"%s\", %d channels, length unknown (no repeat within 60 minutes)%s\n", name,
               info.channels, version);
    }
}

// Left and Right: the start of the previous or next order position. An order the song's
// first pass never reaches (or one past the end) is refused, and nothing changes.
static void move_order(Module* song, int step) {
    const int32_t order = song_get_order(song) + step;
    song_seek_order(song, order < 0 ? 0 : order, 0);
}

bool playback_run(Module* song, bool once) {
    // Keys first, so Ctrl-C during the prefill already ends the loop cleanly.
    keys_open();
    if (once) song_set_repeat(song, 0);
    if (!song_play(song)) {
        keys_close();
        fprintf(stderr, "quibplay: no sound output: %s\n", song_play_error());
        return false;
    }
    print_song_line(song);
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
        const char* marker = song_is_paused(song) ? "PAUSE" : status_marker(row);
        printf(kStatusFormat, order, row, status_seconds(time_ms), marker);
        // The line ends in a carriage return, which a line-buffered terminal would hold.
        fflush(stdout);
        // Escape, q or Q end the loop (so do Ctrl-C and termination requests, which main
        // then completes the same way: the song is freed and the console put back at exit).
        // The quit key's line has been drawn first, as for any key. Played once through,
        // the loop ends when the end has been heard.
        if (quit || keys_interrupted() || (once && song_is_finished(song))) break;
        if (!keys_wait(kRedrawWaitMs)) continue;
        const int key = keys_get();
        if (is_quit_key(key)) {
            quit = true;
        } else if (key == ' ') {
            if (song_is_paused(song)) {
                song_resume(song);
            } else {
                song_pause(song);
            }
        } else if (key == kKeyLeft || key == kKeyRight) {
            move_order(song, key == kKeyLeft ? -1 : 1);
        }
    }
    printf("\n");
    return true;
}
