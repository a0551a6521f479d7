// What the row processing and the tick effects share: finding the current row's
// cells, resolving a channel's instrument and sample, stepping the envelopes and the
// fadeout. Every lookup stays inside the song's records, whatever the file held.
#pragma once
#include <cstdint>

#include "player/channel.h"
#include "player/engine.h"
#include "player/player.h"
#include "song/module.h"

namespace traklet_internal {

// Order positions the song plays, kept within the 256 entries of orders.
inline int32_t player_order_count(const Module* song) {
    if (song->song_length <= 0) return 0;
    return song->song_length > kOrderSlots ? kOrderSlots : song->song_length;
}

// Channels processed per row: never more than there are channel records.
inline int32_t player_channel_count(const Module* song) {
    if (song->channel_count <= 0) return 0;
    return song->channel_count > kMaxChannels ? kMaxChannels : song->channel_count;
}

// The pattern an order position names, or null when the song has none by that number.
inline const Pattern* player_order_pattern(const Module* song, int32_t order) {
    if (order < 0 || order >= kOrderSlots || song->patterns == nullptr) return nullptr;
    int32_t number = song->orders[order];
    if (number >= song->pattern_count) return nullptr;
    return &song->patterns[number];
}

// Rows of the pattern at an order position; 0 for a missing pattern.
inline int32_t player_pattern_rows(const Module* song, int32_t order) {
    const Pattern* pattern = player_order_pattern(song, order);
    return pattern == nullptr || pattern->rows < 0 ? 0 : pattern->rows;
}

// Cells of the current row, channel 0 first; null for an empty row: no channels, a
// pattern without cells, or a row at or beyond the pattern's end.
inline const NoteCell* player_row_cells(const Engine* engine) {
    const Module* song = engine->song;
    const int32_t row = engine->state.row;
    if (player_channel_count(song) == 0) return nullptr;
    const Pattern* pattern = player_order_pattern(song, engine->state.order);
    if (pattern == nullptr || pattern->cells == nullptr) return nullptr;
    if (row < 0 || row >= pattern->rows) return nullptr;
    return pattern->cells + static_cast<int64_t>(row) * song->channel_count;
}

// An effect parameter's two nibbles.
inline uint8_t high_nibble(uint8_t param) { return param >> 4; }
inline uint8_t low_nibble(uint8_t param) { return param & 0x0F; }

// Slides stop at their limit; a value already beyond the other limit stays where it is.
inline int32_t player_slide_up(int32_t value, int32_t amount, int32_t max) {
    value += amount;
    return value > max ? max : value;
}

inline int32_t player_slide_down(int32_t value, int32_t amount) {
    value -= amount;
    return value < 0 ? 0 : value;
}

// A remembered slide parameter: up by the high nibble, else down by the low one (up wins
// when both are set, nothing moves when both are 0).
inline int32_t player_nibble_slide(int32_t value, uint8_t param, int32_t max) {
    if (high_nibble(param) != 0) return player_slide_up(value, high_nibble(param), max);
    if (low_nibble(param) != 0) return player_slide_down(value, low_nibble(param));
    return value;
}

struct ChannelSound {
    const Instrument* instrument;  // never null: the placeholder stands in
    const Sample* sample;    // never null: the placeholder stands in
};

// The instrument and sample a channel's instrument and note select. An instrument
// number out of range gives both placeholders; a note beyond the 96 map entries, a
// map entry of kMaxSamplesPerInstrument or more, or an empty slot gives the placeholder sample.
inline ChannelSound channel_resolve(const Module* song, const Channel* channel) {
    if (channel->instrument >= song->instrument_count || song->instruments == nullptr) {
        return {&placeholder_instrument, &song->placeholder_sample};
    }
    const Instrument* instrument = &song->instruments[channel->instrument];
    if (channel->note >= sizeof(instrument->note_sample_map)) {
        return {instrument, &song->placeholder_sample};
    }
    uint8_t slot = instrument->note_sample_map[channel->note];
    if (slot >= kMaxSamplesPerInstrument || instrument->samples[slot] == nullptr) {
        return {instrument, &song->placeholder_sample};
    }
    return {instrument, instrument->samples[slot]};
}

inline void channel_step_volume_envelope(Channel* c, const Instrument* ins) {
    if ((ins->vol_env.flags & kEnvelopeOn) == 0 || c->vol_env.done != 0) return;
    channel_envelope_step(c, &c->vol_env, &ins->vol_env, kUpdateVolume);
}

inline void channel_step_pan_envelope(Channel* c, const Instrument* ins) {
    if ((ins->pan_env.flags & kEnvelopeOn) == 0 || c->pan_env.done != 0) return;
    channel_envelope_step(c, &c->pan_env, &ins->pan_env, kUpdatePan);
}

// After a key-off the fade level falls by the instrument's fadeout each tick.
inline void channel_fade(Channel* c, const Instrument* ins) {
    if (c->key_off == 0) return;
    c->fadeout_volume -= ins->fadeout;
    if (c->fadeout_volume < 0) c->fadeout_volume = 0;
    c->update_flags |= kUpdateVolume;
}

}  // namespace traklet_internal
