// A row's first tick: notes, instruments, the volume column, key-off, the first
// envelope step, and each effect's first-tick action, channel by channel.
#include "player/engine.h"
#include "player/player.h"
#include "player/sequencer_shared.h"

namespace traklet_internal {

namespace {

// One channel's view of the row being processed.
struct RowChannel {
    Engine* engine;
    const Module* song;
    Channel* ch;
    const NoteCell* cell;
    const Instrument* instrument;
    const Sample* sample;
    int32_t old_period;  // before the row touched the channel, for the note delay
    int32_t old_volume;
    int32_t old_pan;
    bool* jump;          // a position jump came earlier in this row
};

// Back to the envelope's start at a level that changes nothing; the 16.16 value carries over.
void restart_envelope(EnvelopeState* env, int32_t level) {
    env->level = level;
    env->point = 0;
    env->tick = 0;
    env->delta = 0;
    env->done = 0;
}

bool has_note(const NoteCell* cell) { return cell->note != 0 && cell->note != kNoteKeyOff; }

// --- first-tick actions, one per effect -------------------------------------------
// The target the row's tone portamento slides toward.
void set_porta_target(RowChannel& r) {
    if ((r.song->rules.flags & kRuleTonePortaOwnTarget) == 0) r.ch->porta_target = r.ch->note_period;
    else if (has_note(r.cell)) r.ch->porta_target = r.ch->note_period;
}


void porta_up(RowChannel& r, uint8_t param) {
    if (param != 0) r.ch->porta_up_speed = param;
}

void porta_down(RowChannel& r, uint8_t param) {
    if (param != 0) r.ch->porta_down_speed = param;
}

// The note only sets the target; it neither changes pitch nor restarts the sample.
void tone_porta(RowChannel& r, uint8_t param) {
    if (param != 0) r.ch->porta_speed = param;
    set_porta_target(r);
    r.ch->update_flags &= ~(kUpdateFrequency | kUpdateTrigger);
}

// Applied at the current position; the position moves on the later ticks only.
void vibrato(RowChannel& r, uint8_t param) {
    if (high_nibble(param) != 0) r.ch->vibrato_speed = high_nibble(param);
    if (low_nibble(param) != 0) r.ch->vibrato_depth = low_nibble(param);
    if ((r.song->rules.flags & kRuleVibratoSkipsFirstTick) == 0) channel_vibrato(r.ch);
}


// Keeps porta_speed: only the slide takes the parameter.
void tone_porta_volume_slide(RowChannel& r, uint8_t param) {
    set_porta_target(r);
    if (param != 0) r.ch->volume_slide = param;
    r.ch->update_flags &= ~(kUpdateFrequency | kUpdateTrigger);
}

void vibrato_volume_slide(RowChannel& r, uint8_t param) {
    if (param != 0) r.ch->volume_slide = param;
    if ((r.song->rules.flags & kRuleVibratoSkipsFirstTick) == 0) channel_vibrato(r.ch);
}

void tremolo(RowChannel& r, uint8_t param) {
    if (high_nibble(param) != 0) r.ch->tremolo_speed = high_nibble(param);
    if (low_nibble(param) != 0) r.ch->tremolo_depth = low_nibble(param);
}

void set_panning(RowChannel& r, uint8_t param) {
    r.ch->pan = param;
    r.ch->update_flags |= kUpdatePan;
}

// Offsets in units of 256 frames. One at or past the loop end cannot start the
// sample, so the voice keeps its sample and plays it again from the beginning.
void sample_offset(RowChannel& r, uint8_t param) {
    if (param != 0) r.ch->sample_offset = param;
    uint32_t offset = static_cast<uint32_t>(r.ch->sample_offset) * 256;
    uint32_t end = static_cast<uint32_t>(r.sample->loop_start) +
                   static_cast<uint32_t>(r.sample->loop_length);
    if (offset < end) {
        r.ch->voice->start_offset = static_cast<int32_t>(offset);
    } else {
        r.ch->update_flags &= ~kUpdateTrigger;
        r.ch->update_flags |= kUpdateRewind;
    }
}

void volume_slide(RowChannel& r, uint8_t param) {
    if (param != 0) r.ch->volume_slide = param;
}

// Past the end goes to order 0, not to the restart position.
void position_jump(RowChannel& r, uint8_t param) {
    r.engine->state.next_order = param >= player_order_count(r.song) ? 0 : param;
    r.engine->state.next_row = 0;
    *r.jump = true;
}

// The row is decimal by nibbles; above 63 it falls back to 0.
void pattern_break(RowChannel& r, uint8_t param) {
    int32_t row = 10 * high_nibble(param) + low_nibble(param);
    r.engine->state.next_row = row > 63 ? 0 : row;
    if (!*r.jump) r.engine->state.next_order = r.engine->state.order + 1;
    if (r.engine->state.next_order >= player_order_count(r.song)) r.engine->state.next_order = 0;
}

// Not limited to 64: the voice update scales whatever is stored.
void set_volume(RowChannel& r, uint8_t param) {
    r.ch->volume = param;
    r.ch->update_flags |= kUpdateVolume;
}

void set_global_volume(RowChannel& r, uint8_t param) {
    r.engine->state.global_volume = param > 64 ? 64 : param;
    r.ch->update_flags |= kUpdateVolume;
}

// One memory for the whole song.
void global_volume_slide(RowChannel& r, uint8_t param) {
    if (param != 0) r.engine->state.global_volume_slide = param;
}

// Moves the volume envelope only. The search stops at the last point in use and never
// reads past the point array, whatever count the instrument claims.
void set_envelope_position(RowChannel& r, uint8_t param) {
    const Instrument* ins = r.instrument;
    if ((ins->vol_env.flags & kEnvelopeOn) == 0) return;
    int32_t count = ins->vol_env.count;
    if (count > kEnvelopePoints - 1) count = kEnvelopePoints - 1;
    if (count < 1) return;
    const EnvelopePoint* p = ins->vol_env.points;
    EnvelopeState& env = r.ch->vol_env;

    int32_t j = 0;
    while (j < count && j + 1 < kEnvelopePoints && param > p[j + 1].tick) j++;
    env.point = j;
    if (j >= count - 1) {
        env.level = p[count - 1].value;
        env.done = 1;
        return;
    }
    env.done = 0;
    env.tick = param;
    // 16.16 values; computed wide and kept to 32 bits as the channel holds them.
    int32_t span = p[j + 1].tick - p[j].tick;
    int64_t rise = (static_cast<int64_t>(p[j + 1].value) - p[j].value) * 65536;
    env.delta = span == 0 ? 0 : static_cast<int32_t>(rise / span);
    env.point = j + 1;
    int64_t value = static_cast<int64_t>(param - p[j].tick) * env.delta +
                    static_cast<int64_t>(p[j].value) * 65536;
    env.value = static_cast<int32_t>(value);
    env.level = env.value >> 16;
}

void panning_slide(RowChannel& r, uint8_t param) {
    if (param == 0) return;
    r.ch->pan_slide = param;
    r.ch->update_flags |= kUpdatePan;
}

// Operation and interval are remembered together.
void multi_retrigger(RowChannel& r, uint8_t param) {
    if (param == 0) return;
    r.ch->retrig_volume_op = high_nibble(param);
    r.ch->retrig_interval = low_nibble(param);
}

void tremor(RowChannel& r, uint8_t param) {
    if (param != 0) {
        r.ch->tremor_on = high_nibble(param) + 1;
        r.ch->tremor_off = low_nibble(param) + 1;
    }
    channel_tremor(r.ch);
}

// No limits on the period: the fine slides go as far as they are told.
void extra_fine_porta_up(RowChannel& r, uint8_t y) {
    if (y != 0) r.ch->xfine_porta_up = y;
    r.ch->period -= r.ch->xfine_porta_up;
}

void extra_fine_porta_down(RowChannel& r, uint8_t y) {
    if (y != 0) r.ch->xfine_porta_down = y;
    r.ch->period += r.ch->xfine_porta_down;
}

// --- the fine commands, on the first tick only ---------------------------------

void fine_porta_up(RowChannel& r, uint8_t y) {
    if (y != 0) r.ch->fine_porta_up = y;
    r.ch->period -= 4 * r.ch->fine_porta_up;
}

void fine_porta_down(RowChannel& r, uint8_t y) {
    if (y != 0) r.ch->fine_porta_down = y;
    r.ch->period += 4 * r.ch->fine_porta_down;
}

// Changes the sample's finetune for the rest of the play: every later note of that sample
// hears it. The song's record stays as loaded.
void set_finetune(RowChannel& r, uint8_t y) { engine_set_finetune(r.engine, r.sample, static_cast<int8_t>(y)); }

// A section ending in E6y plays y + 1 times; loop_row outlives the pattern.
void pattern_loop(RowChannel& r, uint8_t y) {
    Channel* ch = r.ch;
    if (y == 0) {
        ch->loop_row = r.engine->state.row;
        return;
    }
    if (ch->loop_count == 0) {
        ch->loop_count = y;
    } else {
        ch->loop_count--;
    }
    if (ch->loop_count != 0) r.engine->state.next_row = ch->loop_row;
}

void coarse_panning(RowChannel& r, uint8_t y) {
    r.ch->pan = y * 16;
    r.ch->update_flags |= kUpdatePan;
}

// EA and EB share one memory.
void fine_volume_up(RowChannel& r, uint8_t y) {
    if (y != 0) r.ch->fine_volume_slide = y;
    r.ch->volume = player_slide_up(r.ch->volume, r.ch->fine_volume_slide, 64);
    r.ch->update_flags |= kUpdateVolume;
}

void fine_volume_down(RowChannel& r, uint8_t y) {
    if (y != 0) r.ch->fine_volume_slide = y;
    r.ch->volume = player_slide_down(r.ch->volume, r.ch->fine_volume_slide);
    r.ch->update_flags |= kUpdateVolume;
}

// The old note sounds on until the delay runs out: nothing reaches the voice now,
// and the old pitch, volume and pan come back. The tick effects start the note.
void note_delay(RowChannel& r, uint8_t) {
    r.ch->update_flags &= ~kUpdateNoteDelayed;
    r.ch->volume = r.old_volume;
    r.ch->period = r.old_period;
    r.ch->pan = r.old_pan;
}

void set_tempo(RowChannel& r, uint8_t param) {
    if ((r.song->rules.flags & kRuleTempoAfterFirstTick) != 0) r.engine->state.pending_bpm = param;
    else player_set_bpm(r.engine, param);
}

// Uses the speed as it stands at this channel: an F in a later channel comes too late.
void pattern_delay(RowChannel& r, uint8_t y) { r.engine->state.pattern_delay = y * r.engine->state.speed; }

void first_tick_effect(RowChannel& r) {
    uint8_t param = r.cell->param;
    switch (r.cell->command) {
        case kCmdPortaUp: porta_up(r, param); break;
        case kCmdPortaDown: porta_down(r, param); break;
        case kCmdTonePorta: tone_porta(r, param); break;
        case kCmdVibrato: vibrato(r, param); break;
        case kCmdTonePortaVolumeSlide: tone_porta_volume_slide(r, param); break;
        case kCmdVibratoVolumeSlide: vibrato_volume_slide(r, param); break;
        case kCmdTremolo: tremolo(r, param); break;
        case kCmdSetPanning: set_panning(r, param); break;
        case kCmdSampleOffset: sample_offset(r, param); break;
        case kCmdVolumeSlide: volume_slide(r, param); break;
        case kCmdPositionJump: position_jump(r, param); break;
        case kCmdSetVolume: set_volume(r, param); break;
        case kCmdPatternBreak: pattern_break(r, param); break;
        case kCmdSetSpeed: r.engine->state.speed = param; break;
        case kCmdSetTempo: set_tempo(r, param); break;
        case kCmdGlobalVolume: set_global_volume(r, param); break;
        case kCmdGlobalVolumeSlide: global_volume_slide(r, param); break;
        case kCmdEnvelopePosition: set_envelope_position(r, param); break;
        case kCmdPanningSlide: panning_slide(r, param); break;
        case kCmdMultiRetrigger: multi_retrigger(r, param); break;
        case kCmdTremor: tremor(r, param); break;
        case kCmdExtraFinePortaUp: extra_fine_porta_up(r, param); break;
        case kCmdExtraFinePortaDown: extra_fine_porta_down(r, param); break;
        case kCmdFinePortaUp: fine_porta_up(r, param); break;
        case kCmdFinePortaDown: fine_porta_down(r, param); break;
        case kCmdVibratoWaveform: r.ch->wave_control = (r.ch->wave_control & 0xF0) | param; break;
        case kCmdSetFinetune: set_finetune(r, param); break;
        case kCmdPatternLoop: pattern_loop(r, param); break;
        case kCmdTremoloWaveform: r.ch->wave_control = (r.ch->wave_control & 0x0F) | (param << 4); break;
        case kCmdCoarsePanning: coarse_panning(r, param); break;
        case kCmdFineVolumeUp: fine_volume_up(r, param); break;
        case kCmdFineVolumeDown: fine_volume_down(r, param); break;
        case kCmdNoteDelay: note_delay(r, param); break;
        case kCmdPatternDelay: pattern_delay(r, param); break;
        default: break;  // arpeggio and key-off act elsewhere; retrigger and note cut later
    }
}

// --- one channel, in the order that decides which setting wins ------------------

void process_channel(Engine* engine, Channel* ch, const NoteCell* cell, bool* jump) {
    const Module* song = engine->song;
    bool porta = cell->command == kCmdTonePorta || cell->command == kCmdTonePortaVolumeSlide;
    if (cell->instrument != 0 && !porta) ch->instrument = cell->instrument - 1;
    if (has_note(cell) && !porta) ch->note = cell->note - 1;

    ChannelSound sound = channel_resolve(song, ch);
    RowChannel r = {engine, song, ch, cell, sound.instrument, sound.sample,
                    ch->period, ch->volume, ch->pan, jump};

    if ((song->rules.flags & kRuleTremoloKeepsOffset) != 0 && ch->last_command == kCmdTremolo &&
        cell->command != kCmdTremolo) {
        ch->volume += ch->volume_delta;
    }
    ch->volume_delta = 0;
    ch->update_flags = 0;
    ch->last_command = cell->command;

    if (has_note(cell)) {
        ch->real_note = static_cast<uint8_t>(sound.sample->relative_note + cell->note - 1);
        ch->note_period = player_note_period(song, ch->real_note, engine_finetune(engine, sound.sample));
        if (!porta) ch->period = ch->note_period;
        ch->update_flags = kUpdateTrigger;
    }
    ch->period_delta = 0;
    ch->update_flags |= kUpdateFrequency | kUpdateVolume;

    // Instrument defaults, then the volume column over them, then key-off.
    if (cell->instrument != 0) channel_reset_instrument(ch, sound.sample, song);
    if (cell->volume != 0) channel_volume_command(ch, cell->volume);
    if (cell->note == kNoteKeyOff || cell->command == kCmdKeyOff) ch->key_off = 1;

    if (sound.instrument->vol_env.flags & kEnvelopeOn) {
        channel_step_volume_envelope(ch, sound.instrument);
    } else if (ch->key_off != 0) {
        ch->vol_env.level = 0;  // without an envelope a key-off silences at once
    }
    channel_step_pan_envelope(ch, sound.instrument);
    channel_fade(ch, sound.instrument);

    first_tick_effect(r);

    channel_auto_vibrato(ch, sound.instrument);
    channel_update_voice(ch, sound.sample, engine);
}

}  // namespace

void player_process_row(Engine* engine) {
    engine->state.next_order = -1;
    engine->state.next_row = -1;
    bool jump = false;

    const NoteCell* cells = player_row_cells(engine);
    if (cells == nullptr) return;
    int32_t count = player_channel_count(engine->song);
    for (int32_t i = 0; i < count; i++) {
        process_channel(engine, &engine->channels[i], &cells[i], &jump);
    }
}

void channel_reset_instrument(Channel* channel, const Sample* sample, const Module* song) {
    channel->volume = sample->default_volume;
    if ((song->rules.flags & kRuleSamplesSetPan) != 0) channel->pan = sample->default_pan;
    restart_envelope(&channel->vol_env, 64);
    restart_envelope(&channel->pan_env, 32);
    channel->key_off = 0;
    channel->fadeout_volume = 65536;
    channel->autovib_pos = 0;
    channel->autovib_sweep = 0;
    // A control nibble of 4 or more keeps the waveform running across notes.
    if ((channel->wave_control & 0x0F) < 4) channel->vibrato_pos = 0;
    if ((channel->wave_control >> 4) < 4) channel->tremolo_pos = 0;
    channel->tremor_count = 0;
    channel->update_flags |= kUpdateVolume | kUpdatePan;
}

}  // namespace traklet_internal
