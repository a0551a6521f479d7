// A C11 program against traklet.h, built with -pedantic -Werror: the header is plain C, and
// the version, the rate limits, the block length, the named constants and a render work
// from C as from C++.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "traklet.h"

static int fail(const char* what) {
    fprintf(stderr, "c_consumer: %s\n", what);
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 2) return fail("usage: c_consumer SONG.xm");
    FILE* file = fopen(argv[1], "rb");
    if (file == NULL) return fail("cannot open the song");
    static unsigned char bytes[1 << 22];
    const size_t size = fread(bytes, 1, sizeof bytes, file);
    fclose(file);

    if (strcmp(traklet_version(), TRAKLET_VERSION_STRING) != 0) return fail("library and header versions differ");
    if (TRAKLET_VERSION != TRAKLET_VERSION_MAJOR * 10000 + TRAKLET_VERSION_MINOR * 100 + TRAKLET_VERSION_PATCH)
        return fail("version number");
    if (traklet_block_frames(TRAKLET_RATE_DEFAULT) != 884 || traklet_block_frames(48000) != 960 ||
        traklet_block_frames(TRAKLET_RATE_MIN - 1) != 0 || traklet_block_frames(TRAKLET_RATE_MAX + 1) != 0)
        return fail("block frames");

    Module* song = song_load_memory(bytes, size, NULL);
    if (song == NULL) return fail(song_load_error());
    SongInfo info;
    if (!song_get_info(song, &info) || info.format != TRAKLET_FORMAT_XM || strcmp(info.format_name, "XM") != 0)
        return fail("song info");
    if (song_get_frame(song) != -1) return fail("an idle song has no frame");
    if (!song_render_start(song)) return fail("render start");

    // Two seconds, in calls of 4096 frames.
    static int16_t pcm[2 * 4096];
    RenderStatus status;
    int loud = 0;
    for (int call = 0; call < 22; call++) {
        if (song_render(song, pcm, 4096, &status) != 4096) return fail("render");
        for (int i = 0; i < 2 * 4096; i++) loud += pcm[i] != 0;
    }
    if (loud == 0) return fail("the render is silent");
    if (song_get_frame(song) != 22 * 4096) return fail("frame after 22 calls of 4096 frames");

    // A seek lands on the start of the block holding its target.
    if (!song_seek_ms(song, 1000)) return fail("seek");
    const int64_t block = traklet_block_frames(TRAKLET_RATE_DEFAULT);
    if (song_get_frame(song) != TRAKLET_RATE_DEFAULT / block * block) return fail("seek landing");
    if (!song_queue_jump(song, 0, 0, TRAKLET_JUMP_END_OF_PATTERN)) return fail("queue jump");

    SongEvent events[4];
    (void)song_take_events(song, events, 0);
    SongPriority priority = (SongPriority)song_play_priority();
    (void)priority;
    printf("traklet %s from C: %s by %s, %d channels\n", traklet_version(), info.format_name, info.tracker,
           (int)info.channels);
    return song_free(song) ? 0 : fail("free");
}
