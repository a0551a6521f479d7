#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "memfile.h"
#include "playback.h"
#include "traklet.h"

static void banner() {
    printf("-------------------------------------------------------------\n");
    printf("TRAKLET example XM player.\n");
    printf("Plays one XM module through the sound card; Escape or q stops.\n");
    printf("-------------------------------------------------------------\n");
    printf("Syntax: quibplay infile.xm\n\n");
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

int main(int argc, char** argv) {
    // Installed before anything else, on every path, for the life of the process.
    set_file_callbacks(memfile_open, memfile_close, memfile_read, memfile_seek, memfile_tell);

    if (argc < 2) {
        banner();
        return 0;
    }
    // Only these exact words are options: any other argument is the song (./--help plays
    // a song of that name).
    const char* path = argv[1];
    if (strcmp(path, "--help") == 0 || strcmp(path, "-h") == 0) {
        banner();
        printf("Keys while playing: Escape, q or Q quit; Space pauses and resumes;\n");
        printf("Left and Right go to the previous and next order; 1 to 9 and 0 mute channels 1 to 10\n");
        printf("(the same key sounds it again); + and - play faster and slower (tempo 0.25 to 4,\n");
        printf("in steps of 0.1); j goes on to the next order where the pattern ends. A terminal\n");
        printf("with a line for every channel shows a level meter per channel under the status.\n");
        printf("Options: --once  stop at the song's end;  --rate R  play at R frames per second\n");
        printf("         (8000 to 192000, 44100 by default);  --help, -h  this text;\n");
        printf("         --version  the version.  E.g.: quibplay --rate 48000 --once song.xm\n");
        return 0;
    }
    if (strcmp(path, "--version") == 0) {
        printf("quibplay %s\n", TRAKLET_VERSION);
        return 0;
    }
    // --once and --rate R, in any order, before the song.
    bool once = false;
    int32_t rate = 44100;
    int next = 1;
    const char* option = "";
    for (; next < argc; ++next) {
        option = argv[next];
        if (strcmp(argv[next], "--once") == 0) {
            once = true;
        } else if (strcmp(argv[next], "--rate") == 0) {
            char* end = nullptr;
            const char* text = next + 1 < argc ? argv[++next] : "";
            errno = 0;
            const long value = strtol(text, &end, 10);
            if (errno != 0 || end == text || *end != '\0' || value < 8000 || value > 192000) {
                fprintf(stderr, "quibplay: --rate wants a whole number of frames per second from 8000 to 192000\n");
                return 1;
            }
            rate = static_cast<int32_t>(value);
        } else {
            break;
        }
    }
    if (next >= argc) {
        fprintf(stderr, "quibplay: %s needs a song\n", option);
        return 1;
    }
    path = argv[next];

    const char* reason = unreadable(path);
    Module* song = reason == nullptr ? song_load(path, nullptr) : nullptr;
    if (!song) {
        printf("Error loading song\n");
        fflush(stdout);
        fprintf(stderr, "quibplay: cannot load '%s': %s\n", path, reason != nullptr ? reason : song_load_error());
        return 1;
    }
    song_set_rate(song, rate);  // the device opens at the song's rate
    const bool played = playback_run(song, once);
    song_free(song);
    return played ? 0 : 1;
}
