// What an application steers and follows while a song plays: queued jumps and the
// channels' states.
#include "output/output.h"
#include "player/block.h"
#include "player/sequencer_shared.h"

namespace traklet_internal {

bool output_queue_jump(Module* song, int32_t order, int32_t row, int32_t when) {
    Engine* engine = output_active_engine(song);
    if (engine == nullptr) return false;
    if (order >= player_order_count(song) || row >= player_pattern_rows(song, order)) return false;
    player_queue_jump(engine, order, row, when);
    return true;
}

bool output_channel_state(Module* song, int32_t channel, ChannelState* out) {
    // Asking is enough for the blocks rendered from now on to keep their levels.
    __atomic_store_n(&song->levels_wanted, uint8_t{1}, __ATOMIC_RELAXED);
    Engine* engine = output_active_engine(song);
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

}  // namespace traklet_internal
