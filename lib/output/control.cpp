// What an application follows and steers while a song plays: its events, queued jumps,
// channel volumes and states, and the tempo factor.
#include <cstring>

#include "output/output.h"
#include "player/sequencer_shared.h"
#include "traklet.h"

namespace traklet_internal {

namespace {

// The song's engine when it is playing or rendering; null otherwise.
Engine* active(Module* song) {
    if (song == nullptr || song->engine == nullptr) return nullptr;
    return song->engine->output->mode == OutputMode::idle ? nullptr : song->engine;
}

}  // namespace

extern "C" TRAKLET_API int32_t song_take_events(Module* song, SongEvent* out, int32_t max) {
    if (song == nullptr) return 0;
    __atomic_store_n(&song->events_wanted, uint8_t{1}, __ATOMIC_RELAXED);
    Engine* engine = active(song);
    if (engine == nullptr || out == nullptr || max <= 0) return 0;
    return event_queue_take(&engine->output->events, out, max);
}

extern "C" TRAKLET_API bool song_queue_jump(Module* song, int32_t order, int32_t row, int32_t when) {
    Engine* engine = active(song);
    if (engine == nullptr || (when != 0 && when != 1)) return false;
    if (order < 0 || order >= player_order_count(song) || row < 0) return false;
    if (row >= player_pattern_rows(song, order)) return false;
    const int64_t packed = (int64_t{when} << 40) | (int64_t{order} << 16) | row;
    engine->output->queued_jump.store(packed, std::memory_order_relaxed);
    return true;
}

extern "C" TRAKLET_API bool song_set_channel_volume(Module* song, int32_t channel, float volume) {
    if (song == nullptr || channel < 0 || channel >= kMaxChannelControls) return false;
    if (!(volume >= 0.0f && volume <= 4.0f)) return false;  // NaN too
    __atomic_store(&song->channel_volume[channel], &volume, __ATOMIC_RELAXED);
    return true;
}

extern "C" TRAKLET_API bool song_get_channel_state(Module* song, int32_t channel, ChannelState* out) {
    if (song == nullptr) return false;
    __atomic_store_n(&song->levels_wanted, uint8_t{1}, __ATOMIC_RELAXED);
    Engine* engine = active(song);
    if (engine == nullptr || out == nullptr || channel < 0 || channel >= player_channel_count(song)) return false;
    const OutputState* output = engine->output;
    // The block being heard (streaming) or the one being handed out (offline: the ring's one).
    const int32_t block =
        output->mode == OutputMode::streaming ? output->status_block.load(std::memory_order_relaxed) : 0;
    if (output->channel_states == nullptr) return false;
    const ChannelSnapshot& state = output->channel_states[static_cast<ptrdiff_t>(block) * kMaxChannels + channel];
    out->note = __atomic_load_n(&state.note, __ATOMIC_RELAXED);
    out->instrument = __atomic_load_n(&state.instrument, __ATOMIC_RELAXED);
    out->volume = __atomic_load_n(&state.volume, __ATOMIC_RELAXED);
    out->panning = __atomic_load_n(&state.panning, __ATOMIC_RELAXED);
    __atomic_load(&state.level_left, &out->level_left, __ATOMIC_RELAXED);
    __atomic_load(&state.level_right, &out->level_right, __ATOMIC_RELAXED);
    return true;
}

extern "C" TRAKLET_API bool song_set_tempo_factor(Module* song, double factor) {
    if (song == nullptr || !(factor >= 0.25 && factor <= 4.0)) return false;
    __atomic_store(&song->tempo_factor, &factor, __ATOMIC_RELAXED);
    return true;
}

}  // namespace traklet_internal
