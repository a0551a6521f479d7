#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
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
        printf("Left and Right go to the previous and next order.\n");
        printf("Options: --once SONG  stop at the song's end;  --help, -h  this text;\n");
        printf("         --version  the version.\n");
        return 0;
    }
    if (strcmp(path, "--version") == 0) {
        printf("quibplay %s\n", TRAKLET_VERSION);
        return 0;
    }
    const bool once = strcmp(path, "--once") == 0;
    if (once) {
        if (argc < 3) {
            fprintf(stderr, "quibplay: --once needs a song\n");
            return 1;
        }
        path = argv[2];
    }

    const char* reason = unreadable(path);
    Module* song = reason == nullptr ? song_load(path, nullptr) : nullptr;
    if (!song) {
        printf("Error loading song\n");
        fflush(stdout);
        fprintf(stderr, "quibplay: cannot load '%s': %s\n", path, reason != nullptr ? reason : song_load_error());
        return 1;
    }
    const bool played = playback_run(song, once);
    song_free(song);
    return played ? 0 : 1;
}
