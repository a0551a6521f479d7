#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "memfile.h"
#include "playback.h"
#include "song_files.h"
#include "traklet.h"

static void banner() {
    printf("-------------------------------------------------------------\n");
    printf("TRAKLET example XM player.\n");
    printf("Plays XM modules through the sound card; Escape or q stops.\n");
    printf("-------------------------------------------------------------\n");
    printf("Syntax: quibplay infile.xm\n\n");
}

static void help() {
    banner();
    printf("Usage: quibplay [options] FILE|DIR...  (directories are walked for .xm files)\n");
    printf("Keys while playing: Escape, q or Q quit; Space pauses and resumes;\n");
    printf("Left and Right go to the previous and next order; 1 to 9 and 0 mute channels 1 to 10\n");
    printf("(the same key sounds it again); + and - play faster and slower (tempo 0.25 to 4,\n");
    printf("in steps of 0.1); [ and ] bring the channels closer together and further apart\n");
    printf("(stereo separation 0 to 200 percent in steps of 10, 0 is mono); j goes on to the next\n");
    printf("order where the pattern ends; n and p go to the next and previous song. A terminal\n");
    printf("with a line for every channel shows a level meter per channel under the status.\n");
    printf("Each song plays once through and the next starts; the last one repeats until you quit.\n");
    printf("Options (before the songs):\n");
    printf("  --once         the last song too plays once, then quibplay ends\n");
    printf("  --loop         after the last song, start the list again\n");
    printf("  --shuffle      play the songs in a random order\n");
    printf("  --repeat-song  every song repeats until n, p or a quit key\n");
    printf("  --rate R       play at R frames per second (%d to %d, %d by default)\n", TRAKLET_RATE_MIN,
           TRAKLET_RATE_MAX, TRAKLET_RATE_DEFAULT);
    printf("  --help, -h     this text;  --version  the version\n");
    printf("A song that cannot be loaded is reported and skipped; the exit code is then 1.\n");
    printf("E.g.: quibplay --rate 48000 --once song.xm;  quibplay --shuffle --loop music/\n");
}

// Why `path` cannot be read as a file, or null. The in-memory file opens anything it
// cannot read as empty, which would hide the reason.
static const char* unreadable(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) return strerror(errno);
    if (S_ISDIR(info.st_mode)) return "is a directory";
    FILE* file = fopen(path, "rb");
    if (file == nullptr) return strerror(errno);
    fclose(file);
    return nullptr;
}

struct PlayOptions {
    bool once = false;         // --once
    bool loop = false;         // --loop
    bool shuffle = false;      // --shuffle
    bool repeat_song = false;  // --repeat-song
    int32_t rate = TRAKLET_RATE_DEFAULT;  // --rate R
};

// The song's passes: every song but the last plays once through (so the next can start);
// the last repeats without end, as a single song always has, unless --once; --loop leaves
// no last song; --repeat-song repeats every one.
static bool plays_once(const PlayOptions& options, bool last) {
    if (options.repeat_song) return false;
    return !last || options.loop || options.once;
}

int main(int argc, char** argv) {
    // Installed before anything else, on every path, for the life of the process.
    set_file_callbacks(memfile_open, memfile_close, memfile_read, memfile_seek, memfile_tell);

    if (argc < 2) {
        banner();
        return 0;
    }
    // Only these exact first words are options of their own: any other argument is a song
    // or a playing option (./--help plays a song of that name).
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
        help();
        return 0;
    }
    if (strcmp(argv[1], "--version") == 0) {
        printf("quibplay %s\n", traklet_version());
        return 0;
    }
    // The playing options, in any order, before the songs; "--" ends them.
    PlayOptions options;
    int next = 1;
    const char* option = "";
    for (; next < argc; ++next) {
        option = argv[next];
        if (strcmp(option, "--once") == 0) {
            options.once = true;
        } else if (strcmp(option, "--loop") == 0) {
            options.loop = true;
        } else if (strcmp(option, "--shuffle") == 0) {
            options.shuffle = true;
        } else if (strcmp(option, "--repeat-song") == 0) {
            options.repeat_song = true;
        } else if (strcmp(option, "--rate") == 0) {
            char* end = nullptr;
            const char* text = next + 1 < argc ? argv[++next] : "";
            errno = 0;
            const long value = strtol(text, &end, 10);
            if (errno != 0 || end == text || *end != '\0' || value < TRAKLET_RATE_MIN || value > TRAKLET_RATE_MAX) {
                fprintf(stderr, "quibplay: --rate wants a whole number of frames per second from %d to %d\n",
                        TRAKLET_RATE_MIN, TRAKLET_RATE_MAX);
                return 1;
            }
            options.rate = static_cast<int32_t>(value);
        } else if (strcmp(option, "--") == 0) {
            ++next;
            break;
        } else {
            break;
        }
    }
    if (next >= argc) {
        fprintf(stderr, "quibplay: %s needs a song\n", option);
        return 1;
    }
    const std::vector<std::string> arguments(argv + next, argv + argc);
    std::vector<std::string> problems;
    std::vector<SongFile> songs = song_files(arguments, problems);
    for (const std::string& problem : problems) fprintf(stderr, "quibplay: %s\n", problem.c_str());
    if (options.shuffle) std::shuffle(songs.begin(), songs.end(), std::mt19937(std::random_device{}()));
    // One file named alone keeps the player's first words on a failed load.
    const bool single = arguments.size() == 1 && songs.size() == 1 && songs[0].path == arguments[0];

    const int32_t count = static_cast<int32_t>(songs.size());
    std::vector<bool> refused(songs.size(), false);
    int32_t refused_count = 0;
    bool skipped = !problems.empty();
    bool header = true;  // the keys' header goes before the first song's status
    int32_t index = 0;
    int step = 1;  // +1 going on, -1 going back (p)
    Module* previous = nullptr;  // the song heard until the next one plays
    while (count > 0 && refused_count < count) {
        if (index >= count) {
            if (!options.loop) break;
            index = 0;
        }
        if (index < 0) {
            // Back before the first song: the last with --loop, else the first again.
            index = options.loop ? count - 1 : 0;
            if (!options.loop) step = 1;
        }
        if (refused[static_cast<size_t>(index)]) {
            index += step;
            continue;
        }
        const std::string& path = songs[static_cast<size_t>(index)].path;
        const char* reason = unreadable(path.c_str());
        Module* song = reason == nullptr ? song_load(path.c_str(), nullptr) : nullptr;
        if (song == nullptr) {
            if (single) {
                printf("Error loading song\n");
                fflush(stdout);
            }
            fprintf(stderr, "quibplay: cannot load '%s': %s\n", path.c_str(),
                    reason != nullptr ? reason : song_load_error());
            refused[static_cast<size_t>(index)] = true;
            refused_count++;
            skipped = true;
            index += step;
            continue;
        }
        song_set_rate(song, options.rate);  // the device opens at the song's rate
        // Appended piece by piece: GCC 12 warns falsely about "[" + a string (MinGW, -Werror).
        std::string title = "[";
        ((((title += std::to_string(index + 1)) += '/') += std::to_string(count)) += "] ") += song_file_base_name(path);
        // A song that ends by itself hands its device to the next one (at the same rate).
        const bool once = plays_once(options, index == count - 1);
        const bool next_follows = once && (index < count - 1 || options.loop);
        const PlayEnd end = playback_run(song, once, title.c_str(), header, previous, next_follows);
        previous = song;
        header = false;
        if (end == PlayEnd::no_output) {
            song_free(song);
            return 1;
        }
        if (end == PlayEnd::quit) break;
        step = end == PlayEnd::previous ? -1 : 1;
        index += step;
    }
    if (previous != nullptr) song_free(previous);  // the last song heard
    return skipped ? 1 : 0;
}
