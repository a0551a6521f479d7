#include <cstdio>

#include "memfile.h"
#include "playback.h"
#include "traklet.h"

int main(int argc, char** argv) {
    // Installed before anything else, on every path, for the life of the process.
    set_file_callbacks(memfile_open, memfile_close, memfile_read, memfile_seek, memfile_tell);

    if (argc < 2) {
        printf("-------------------------------------------------------------\n");
        printf("TRAKLET example XM player.\n");
        printf("Plays one XM module through the sound card; Escape stops.\n");
        printf("-------------------------------------------------------------\n");
        printf("Syntax: quibplay infile.xm\n\n");
        return 0;
    }

    Module* song = song_load(argv[1], nullptr);
    if (!song) {
        printf("Error loading song\n");
        return 0;
    }
    playback_run(song);
    song_free(song);
    return 0;
}
