#include "playback.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "keys.h"
#include "level_bars.h"
#include "status_line.h"

// Between redraws the loop waits this long for a key (a key ends the wait at once): 25
// redraws a second look smooth, and every wake-up costs the player time.
constexpr int kRedrawWaitMs = 40;
// The library calls a streaming song finished once its end has been handed to the device;
// the device's own buffer (the 200 ms the library asks ALSA for) still holds the last of
// it. Played once through, the loop goes on this long after the end, so it is heard before
// the device closes (a next song takes the device over instead, and nothing is cut).
constexpr auto kDeviceTail = std::chrono::milliseconds(250);
// Left and Right count from the order they last asked for until it is heard; one never seen
// landing (a pattern shorter than a redraw, another key moving the song) stops counting
// after this long.
constexpr auto kSeekPatience = std::chrono::seconds(10);

static bool is_quit_key(int key) { return key == 27 || key == 'q' || key == 'Q'; }

// What the keys changed, drawn with the status line.
struct Steering {
    bool muted[10] = {};  // channels 1..10, toggled by 1..9 and 0
    double tempo = 1.0;   // song_set_tempo_factor, 0.25..4 in steps of 0.1
    int32_t separation = 100;      // song_set_stereo_separation, 0..200 in steps of 10
    int32_t song_separation = 100; // the song's own, which the status line leaves out
    int32_t meters = 0;   // channel meter lines drawn under the status line
    size_t widest = 0;    // the longest status line yet, which a shorter one must cover
    std::string shown;    // the status line on the terminal: drawn again only when it changes
    int32_t order_asked = -1;  // the order Left or Right last moved to, until it is heard
    std::chrono::steady_clock::time_point asked_at;
};

// The status line, then the tempo factor, the stereo separation where a key changed it and
// the muted channels; with meters, one line per
// channel below it, each rewritten in place, and the cursor back on the status line.
static void draw(Module* song, Steering& steering, int32_t channels) {
    const int32_t row = song_get_row(song);
    char status[160];
    snprintf(status, sizeof status, kStatusFormat, song_get_order(song), row, status_seconds(song_get_time(song)),
             song_is_paused(song) ? "PAUSE" : status_marker(row));
    std::string line(status, strlen(status) - 1);  // without the carriage return
    char tempo[32];
    snprintf(tempo, sizeof tempo, "tempo %.2f", steering.tempo);
    line += tempo;
    if (steering.separation != steering.song_separation) {
        char separation[32];
        snprintf(separation, sizeof separation, "  stereo %d%%", steering.separation);
        line += separation;
    }
    std::string muted;
    for (int32_t ch = 0; ch < 10; ++ch)
        if (steering.muted[ch]) (muted += ' ') += std::to_string(ch + 1);
    if (!muted.empty()) (line += "  muted") += muted;
    if (line.size() > steering.widest) steering.widest = line.size();
    line.resize(steering.widest, ' ');
    if (steering.meters == 0) {
        if (line == steering.shown) return;
        printf("%s\r", line.c_str());
        steering.shown = line;
        return;
    }
    steering.shown = line;
    printf("%s", line.c_str());
    int32_t columns = 0, rows = 0;
    terminal_size(columns, rows);
    const int32_t width = columns >= 80 ? 30 : (columns - 10) / 2;
    for (int32_t ch = 0; ch < steering.meters && ch < channels; ++ch) {
        ChannelState state{};
        song_get_channel_state(song, ch, &state);
        const bool muted = ch < 10 && steering.muted[ch];
        printf("\n%s\x1b[K", level_bar_line(ch, state, muted, width > 4 ? width : 4).c_str());
    }
    printf("\x1b[%dA\r", steering.meters);
}

// One line naming the song before the header: the title (its place in the list and its
// file's name), its name (control bytes shown as '.'), its channels and the length of one
// pass, and the file's format version where it is not the usual 1.04 (other formats: the
// format and the tracker that wrote it).
static void print_song_line(const Module* song, const char* title) {
    if (title != nullptr && *title != '\0') printf("%s  ", title);
    SongInfo info{};
    song_get_info(song, &info);
    char name[21] = {};
    for (int i = 0; i < 20 && info.name != nullptr && info.name[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(info.name[i]);
        name[i] = c < 0x20 || c == 0x7F ? '.' : static_cast<char>(c);
    }
    char version[64] = "";
    if (info.format == TRAKLET_FORMAT_XM && info.version != 0x0104)
        snprintf(version, sizeof version, ", XM version %X.%02X", info.version >> 8, info.version & 0xFF);
    else if (info.format != TRAKLET_FORMAT_XM && info.format_name != nullptr)
        snprintf(version, sizeof version, ", %s (%s)", info.format_name, info.tracker != nullptr ? info.tracker : "");
    const int64_t ms = song_duration_ms(song);
    if (ms >= 0) {
        printf("Song \"%s\", %d channels, %02lld:%02lld%s\n", name, info.channels,
               static_cast<long long>(ms / 60000), static_cast<long long>(ms / 1000 % 60), version);
    } else {
        printf("Song \"%s\", %d channels, length unknown (no repeat within 60 minutes)%s\n", name,
               info.channels, version);
    }
}

// Left and Right: the start of the previous or next order position, counted from the order
// the last press asked for while that seek is on its way, so that quick presses add up. An
// order the song's first pass never reaches (or one past the end) is refused, and nothing
// changes.
static void move_order(Module* song, Steering& steering, int step) {
    const int32_t from = steering.order_asked >= 0 ? steering.order_asked : song_get_order(song);
    const int32_t order = from + step < 0 ? 0 : from + step;
    if (song_seek_order(song, order, 0)) {
        steering.order_asked = order;
        steering.asked_at = std::chrono::steady_clock::now();
    }
}

// A seek asked for by Left or Right is over once its order is heard.
static void note_order_heard(Module* song, Steering& steering) {
    if (steering.order_asked >= 0 && (song_get_order(song) == steering.order_asked ||
                                      std::chrono::steady_clock::now() - steering.asked_at > kSeekPatience))
        steering.order_asked = -1;
}

// Meters when the terminal has a line for every channel below the header and a line
// wide enough for a meter; 0 otherwise.
static int32_t meter_lines(int32_t channels) {
    int32_t columns = 0, rows = 0;
    if (channels <= 0 || !terminal_size(columns, rows)) return 0;
    return rows >= channels + 6 && columns >= 40 ? channels : 0;
}

// 1..9 and 0: mute or sound channel 1..10 again; + (or =) and -: faster or slower;
// [ and ]: channels closer together or further apart; j: on to the next order (the first
// after the last) where the pattern ends.
static void steer(Module* song, Steering& steering, int key) {
    if (key >= '0' && key <= '9') {
        const int32_t ch = key == '0' ? 9 : key - '1';
        steering.muted[ch] = !steering.muted[ch];
        song_set_channel_volume(song, ch, steering.muted[ch] ? 0.0f : 1.0f);
    } else if (key == '+' || key == '=' || key == '-') {
        const double tempo = std::round((steering.tempo + (key == '-' ? -0.1 : 0.1)) * 100) / 100;
        steering.tempo = tempo < 0.25 ? 0.25 : tempo > 4 ? 4 : tempo;
        song_set_tempo_factor(song, steering.tempo);
    } else if (key == '[' || key == ']') {
        const int32_t separation = steering.separation + (key == '[' ? -10 : 10);
        steering.separation = separation < 0 ? 0 : separation > 200 ? 200 : separation;
        song_set_stereo_separation(song, steering.separation);
    } else if (key == 'j') {
        SongInfo info{};
        song_get_info(song, &info);
        const int32_t next = song_get_order(song) + 1;
        song_queue_jump(song, next < info.length ? next : 0, 0, 1);
    }
}

PlayEnd playback_run(Module* song, bool once, const char* title, bool header, Module* previous,
                     bool next_follows) {
    // Keys first, so Ctrl-C during the prefill already ends the loop cleanly.
    keys_open();
    if (once) song_set_repeat(song, 0);
    SongInfo info{};
    song_get_info(song, &info);
    Steering steering;
    steering.meters = meter_lines(info.channels);
    steering.song_separation = steering.separation = song_get_stereo_separation(song);
    // Asked before the play starts, the library measures the channels' levels from the
    // first block on; otherwise the meters would stay empty for what is rendered ahead.
    ChannelState first{};
    if (steering.meters > 0) song_get_channel_state(song, 0, &first);
    const bool playing = song_play(song);
    if (previous != nullptr) song_free(previous);
    if (!playing) {
        keys_close();
        fprintf(stderr, "quibplay: no sound output: %s\n", song_play_error());
        return PlayEnd::no_output;
    }
    print_song_line(song, title);
    if (header) {
        printf("Press Escape or q to quit\n");
        printf("=========================================================================\n");
        printf("Playing song...\n");
    }
    if (static bool told = false; !told && song_play_priority() == SONG_PRIORITY_ORDINARY && (told = true)) fprintf(stderr, "quibplay: the system granted the sound no priority over other work; a busy machine may interrupt it\n");

    bool leaving = false;  // a quit key, n or p: one more line is drawn first
    PlayEnd end = PlayEnd::quit;
    bool lost_told = false;
    std::optional<std::chrono::steady_clock::time_point> finished_at;  // when the end was first reported
    for (;;) {
        if (!lost_told && song_device_lost(song)) {
            fprintf(stderr, "\nquibplay: the sound device stopped taking sound (the sound server went away?); Escape or q quits\n");
            lost_told = true;
        }
        draw(song, steering, info.channels);
        note_order_heard(song, steering);
        // The line ends in a carriage return, which a line-buffered terminal would hold.
        fflush(stdout);
        // Escape, q or Q end the loop (so do Ctrl-C and termination requests, which main
        // then completes the same way: the song is freed and the console put back at exit).
        // The quit key's line has been drawn first, as for any key; so has n's and p's.
        // Played once through, the loop ends when the end has been heard.
        if (keys_interrupted()) end = PlayEnd::quit;
        if (leaving || keys_interrupted()) break;
        if (once && song_is_finished(song)) {
            const auto now = std::chrono::steady_clock::now();
            if (!finished_at) finished_at = now;
            if (next_follows || now - *finished_at >= kDeviceTail) {
                end = PlayEnd::finished;
                break;
            }
        }
        if (!keys_wait(kRedrawWaitMs)) continue;
        const int key = keys_get();
        if (is_quit_key(key)) {
            leaving = true;
        } else if (key == 'n' || key == 'p') {
            end = key == 'n' ? PlayEnd::next : PlayEnd::previous;
            leaving = true;
        } else if (key == ' ') {
            if (song_is_paused(song)) {
                song_resume(song);
            } else {
                song_pause(song);
            }
        } else if (key == kKeyLeft || key == kKeyRight) {
            move_order(song, steering, key == kKeyLeft ? -1 : 1);
        } else {
            steer(song, steering, key);
        }
    }
    // Below the meters, which stay as they were last drawn.
    for (int32_t i = 0; i < steering.meters; ++i) printf("\n");
    printf("\n");
    return end;
}
