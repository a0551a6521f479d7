// Public calls: what an application follows and steers while a song plays.
#include "output/output.h"
#include "player/engine.h"
#include "song/module.h"
#include "traklet.h"

namespace traklet_internal {

// A null song gives 0 events and leaves out untouched; otherwise the count comes straight from
// output_take_events.
extern "C" TRAKLET_API int32_t song_take_events(Module* song, SongEvent* out, int32_t max) {
    if (song == nullptr) return 0;
    return output_take_events(song, out, max);
}

// when must be exactly 0 or 1. Order and row are only tested for being negative here, so the
// answer for one that is too large comes from output_queue_jump.
extern "C" TRAKLET_API bool song_queue_jump(Module* song, int32_t order, int32_t row, int32_t when) {
    if (song == nullptr || (when != 0 && when != 1) || order < 0 || row < 0) return false;
    return output_queue_jump(song, order, row, when);
}

// The channel limit is the fixed kMaxChannelControls, not this song's own channel count, so true
// does not prove that the song has such a channel.
extern "C" TRAKLET_API bool song_set_channel_volume(Module* song, int32_t channel, float volume) {
    if (song == nullptr || channel < 0 || channel >= kMaxChannelControls) return false;
    // Any comparison with NaN is false, so the negated range refuses it; testing volume < 0 ||
    // volume > 4 would let it through.
    if (!(volume >= 0.0f && volume <= 4.0f)) return false;  // NaN too
    song_control_set_channel_volume(song, channel, volume);
    return true;
}

extern "C" TRAKLET_API bool song_get_channel_state(Module* song, int32_t channel, ChannelState* out) {
    if (song == nullptr) return false;
    return output_channel_state(song, channel, out);
}

// Both ends, 0.25 and 4.0, are accepted, and NaN fails the negated range.
extern "C" TRAKLET_API bool song_set_tempo_factor(Module* song, double factor) {
    if (song == nullptr || !(factor >= 0.25 && factor <= 4.0)) return false;
    song_control_set_tempo_factor(song, factor);
    return true;
}

extern "C" TRAKLET_API bool song_set_stereo_separation(Module* song, int32_t percent) {
    if (song == nullptr || percent < 0 || percent > 200) return false;
    song_control_set_stereo_separation(song, percent);
    return true;
}

// The -1 for a null song lies outside the 0 to 200 that the setter accepts, so it can't be
// mistaken for a percentage set there.
extern "C" TRAKLET_API int32_t song_get_stereo_separation(const Module* song) {
    if (song == nullptr) return -1;
    return song_control_stereo_separation(song);
}

// -1 is the lowest value let through; -2 and below are refused and leave the setting as it was.
extern "C" TRAKLET_API bool song_set_repeat(Module* song, int32_t repeat) {
    if (song == nullptr || repeat < -1) return false;
    player_set_repeat(song, repeat);
    return true;
}

}  // namespace traklet_internal
