// A game's way to play a song through SDL2: the device opens at its own rate, SDL's audio
// callback renders the song in floats, and the main loop prints each row with the time it
// is heard in the song.
//
//   traklet-sdl-play SONG.xm          plays the song once through, then quits
//   SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=out.raw traklet-sdl-play SONG.xm   (no sound card)
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "traklet.h"

struct Player {
    Module* song;
    SDL_atomic_t finished;  // set by the callback once the song has ended
};

// SDL's audio thread asks for `bytes` of stereo floats: the song renders them, silence after its end.
static void SDLCALL fill_audio(void* user, Uint8* stream, int bytes) {
    Player* player = static_cast<Player*>(user);
    const int32_t frames = bytes / static_cast<int>(2 * sizeof(float));
    const int32_t done = song_render_float(player->song, reinterpret_cast<float*>(stream), frames, nullptr);
    if (done < frames) {
        std::memset(stream + done * 2 * sizeof(float), 0, static_cast<size_t>(frames - done) * 2 * sizeof(float));
        SDL_AtomicSet(&player->finished, 1);
    }
}

// Rows rendered so far, with the time in the song where each is heard.
static void print_rows(Module* song, int32_t rate) {
    SongEvent events[64];
    for (int32_t count; (count = song_take_events(song, events, 64)) > 0;) {
        for (int32_t i = 0; i < count; ++i) {
            if (events[i].kind != SONG_EVENT_ROW) continue;
            std::printf("%8.3f s  frame %8lld  order %3d  row %3d\n", static_cast<double>(events[i].frame) / rate,
                        static_cast<long long>(events[i].frame), events[i].order, events[i].row);
        }
    }
    std::fflush(stdout);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: traklet-sdl-play SONG.xm\n");
        return 2;
    }
    std::vector<char> bytes;
    if (FILE* file = std::fopen(argv[1], "rb")) {
        char chunk[65536];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(file);
    }
    Player player = {song_load_memory(bytes.data(), bytes.size(), nullptr), {0}};
    if (player.song == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], song_load_error());
        return 1;
    }
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    // Ask for the default device's own rate (48000 Hz where SDL cannot tell) in stereo floats;
    // SDL may keep another rate, and converts to the device's sample format if it has to.
    SDL_AudioSpec want{}, have{};
    if (SDL_GetDefaultAudioInfo(nullptr, &want, 0) != 0) want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = fill_audio;
    want.userdata = &player;
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0 || !song_set_rate(player.song, have.freq)) {
        std::fprintf(stderr, "cannot open the sound device: %s\n", device == 0 ? SDL_GetError() : "rate out of range");
        SDL_Quit();
        return 1;
    }
    SongInfo info{};
    song_get_info(player.song, &info);
    std::printf("%s: %d channels, %.1f s, on \"%s\" at %d Hz, %d frames a callback\n", argv[1], info.channels,
                static_cast<double>(song_duration_ms(player.song)) / 1000, SDL_GetCurrentAudioDriver(), have.freq,
                have.samples);
    song_set_repeat(player.song, 0);          // once through
    song_take_events(player.song, nullptr, 0);  // keep the events from the start on
    song_render_start(player.song);
    SDL_PauseAudioDevice(device, 0);  // the callback starts

    while (SDL_AtomicGet(&player.finished) == 0) {
        print_rows(player.song, have.freq);
        SDL_Delay(10);  // a game would draw a frame here
    }
    print_rows(player.song, have.freq);
    SDL_CloseAudioDevice(device);
    song_free(player.song);
    SDL_Quit();
    return 0;
}
