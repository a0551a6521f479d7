// The ticks after a row's first: envelopes, fadeout, the running volume-column
// commands and effects, channel by channel, with the parameters the row stored.
#include "player/engine.h"
#include "player/player.h"
#include "player/sequencer_shared.h"
#include "player/waveforms.h"

namespace traklet_internal {

namespace {

// One channel's view of the tick being processed.
struct TickChannel {
    Engine* engine;
    const Module* song;
    Channel* ch;
    const NoteCell* cell;
    const Instrument* instrument;
    const Sample* sample;
};

int32_t clamp_volume(int32_t volume) { return volume < 0 ? 0 : (volume > 64 ? 64 : volume); }

// The position runs through -32..31 as a signed byte.
void advance_vibrato(Channel* ch) {
    ch->vibrato_pos = channel_advance_wave_position(ch->vibrato_pos, ch->vibrato_speed);
}

// Shared by 5, 6 and A. The volume bit is set even when nothing moves.
void slide_volume(Channel* ch) {
    ch->volume = player_nibble_slide(ch->volume, ch->volume_slide, 64);
    ch->update_flags |= kUpdateVolume;
}

// --- the volume column on later ticks ---------------------------------------------

// The plain slides (6, 7, D, E) repeat their first-tick action on every later tick.
void running_volume_column(Channel* ch, uint8_t b) {
    uint8_t y = low_nibble(b);
    switch (high_nibble(b)) {
        case 0x6:
        case 0x7:
        case 0xD:
        case 0xE:
            channel_volume_command(ch, b);
            break;
        case 0xB:
            ch->vibrato_depth = y;  // 0 is stored too
            channel_vibrato(ch);
            advance_vibrato(ch);
            break;
        case 0xF:
            channel_tone_portamento(ch);
            break;
        default:
            break;  // the rest act on the first tick only
    }
}

// --- running effects, one per effect ----------------------------------------------

// Semitone offsets by tick: none, x, y. Amiga offsets are the table's own gaps.
void arpeggio(TickChannel& t, uint8_t param) {
    if (param == 0) return;
    Channel* ch = t.ch;
    int32_t semitones = 0;
    switch (t.engine->state.tick % 3) {
        case 1: semitones = high_nibble(param); break;
        case 2: semitones = low_nibble(param); break;
        default: break;
    }
    if (t.song->rules.pitch == kPitchLinear) {
        ch->period_delta = 64 * semitones;
    } else {
        int32_t finetune = engine_finetune(t.engine, t.sample);
        ch->period_delta = player_note_period(t.song, ch->real_note + semitones, finetune) -
                           player_note_period(t.song, ch->real_note, finetune);
    }
    ch->update_flags |= kUpdateFrequency;
}

// Stops at the rules' lowest period in both period modes.
void porta_up(TickChannel& t, uint8_t) {
    Channel* ch = t.ch;
    ch->period -= 4 * ch->porta_up_speed;
    if (ch->period < t.song->rules.period_min) ch->period = t.song->rules.period_min;
    ch->period_delta = 0;
    ch->update_flags |= kUpdateFrequency;
}

// Stops at the rules' highest period.
void porta_down(TickChannel& t, uint8_t) {
    Channel* ch = t.ch;
    ch->period += 4 * ch->porta_down_speed;
    if (ch->period > t.song->rules.period_max) ch->period = t.song->rules.period_max;
    ch->period_delta = 0;
    ch->update_flags |= kUpdateFrequency;
}

// Under kRuleTonePortaOwnTarget a target of 0 is none: reached, or never set.
void slide_to_target(TickChannel& t) {
    Channel* ch = t.ch;
    const bool own = (t.song->rules.flags & kRuleTonePortaOwnTarget) != 0;
    if (own && ch->porta_target == 0) return;
    channel_tone_portamento(ch);
    if (own && ch->period == ch->porta_target) ch->porta_target = 0;
}

void tone_porta(TickChannel& t, uint8_t) {
    t.ch->period_delta = 0;
    slide_to_target(t);
}

void vibrato(TickChannel& t, uint8_t) {
    channel_vibrato(t.ch);
    advance_vibrato(t.ch);
}

void tone_porta_volume_slide(TickChannel& t, uint8_t) {
    t.ch->period_delta = 0;
    slide_to_target(t);
    slide_volume(t.ch);
}

void vibrato_volume_slide(TickChannel& t, uint8_t) {
    channel_vibrato(t.ch);
    advance_vibrato(t.ch);
    slide_volume(t.ch);
}

void tremolo(TickChannel& t, uint8_t) { channel_tremolo(t.ch); }

void volume_slide(TickChannel& t, uint8_t) { slide_volume(t.ch); }

// Sets no update bit: channels hear the new global volume when their volume is next
// recomputed.
void global_volume_slide(TickChannel& t, uint8_t) {
    PlayState& play = t.engine->state;
    play.global_volume = player_nibble_slide(play.global_volume, play.global_volume_slide, 64);
}

// Unlike the volume column's slides, this one keeps pan within 0..255.
void panning_slide(TickChannel& t, uint8_t) {
    Channel* ch = t.ch;
    ch->pan = player_nibble_slide(ch->pan, ch->pan_slide, 255);
    ch->update_flags |= kUpdatePan;
}

// The volume change of a multi retrigger. Op 0 leaves the volume bit alone; op 8
// changes nothing but still limits and sets the bit like the other ops.
void retrigger_volume(Channel* ch) {
    int32_t v = ch->volume;
    switch (ch->retrig_volume_op) {
        case 0: return;
        case 1: v -= 1; break;
        case 2: v -= 2; break;
        case 3: v -= 4; break;
        case 4: v -= 8; break;
        case 5: v -= 16; break;
        case 6: v = 2 * v / 3; break;  // truncates toward zero
        case 7: v >>= 1; break;        // arithmetic shift
        case 8: break;
        case 9: v += 1; break;
        case 10: v += 2; break;
        case 11: v += 4; break;
        case 12: v += 8; break;
        case 13: v += 16; break;
        case 14: v = 3 * v / 2; break;  // truncates toward zero
        case 15: v *= 2; break;
        default: return;
    }
    ch->volume = clamp_volume(v);
    ch->update_flags |= kUpdateVolume;
}

// Follows the row's own tick count, so the row's first tick never retriggers.
void multi_retrigger(TickChannel& t, uint8_t) {
    Channel* ch = t.ch;
    if (ch->retrig_interval == 0 || t.engine->state.tick % ch->retrig_interval != 0) return;
    retrigger_volume(ch);
    ch->update_flags |= kUpdateTrigger;
}

void tremor(TickChannel& t, uint8_t) { channel_tremor(t.ch); }

// --- note commands after the first tick --------------------------------------------

void retrigger(TickChannel& t, uint8_t y) {
    if (y == 0 || t.engine->state.tick % y != 0) return;
    t.ch->update_flags |= kUpdateFrequency | kUpdateVolume | kUpdateTrigger;
}

void note_cut(TickChannel& t, uint8_t y) {
    if (t.engine->state.tick != y) return;
    t.ch->volume = 0;
    t.ch->update_flags |= kUpdateVolume;
}

// The delayed note starts on tick y. On every other tick the voice's volume and pan
// stay as they are (the auto-vibrato step still refreshes the frequency).
void note_delay(TickChannel& t, uint8_t y) {
    Channel* ch = t.ch;
    if (t.engine->state.tick != y) {
        ch->update_flags &= ~kUpdateNoteDelayed;
        return;
    }
    channel_reset_instrument(ch, t.sample, t.song);
    ch->period = ch->note_period;
    ch->update_flags |= kUpdateFrequency;
    if (t.cell->volume != 0) channel_volume_command(ch, t.cell->volume);
    ch->update_flags |= kUpdateTrigger;
}

void running_effect(TickChannel& t) {
    uint8_t param = t.cell->param;
    switch (t.cell->command) {
        case kCmdArpeggio: arpeggio(t, param); break;
        case kCmdPortaUp: porta_up(t, param); break;
        case kCmdPortaDown: porta_down(t, param); break;
        case kCmdTonePorta: tone_porta(t, param); break;
        case kCmdVibrato: vibrato(t, param); break;
        case kCmdTonePortaVolumeSlide: tone_porta_volume_slide(t, param); break;
        case kCmdVibratoVolumeSlide: vibrato_volume_slide(t, param); break;
        case kCmdTremolo: tremolo(t, param); break;
        case kCmdVolumeSlide: volume_slide(t, param); break;
        case kCmdGlobalVolumeSlide: global_volume_slide(t, param); break;
        case kCmdPanningSlide: panning_slide(t, param); break;
        case kCmdMultiRetrigger: multi_retrigger(t, param); break;
        case kCmdTremor: tremor(t, param); break;
        case kCmdRetrigger: retrigger(t, param); break;
        case kCmdNoteCut: note_cut(t, param); break;
        case kCmdNoteDelay: note_delay(t, param); break;
        default: break;  // the rest act on the first tick only, or never
    }
}

void process_channel(Engine* engine, Channel* ch, const NoteCell* cell) {
    ChannelSound sound = channel_resolve(engine->song, ch);
    TickChannel t = {engine, engine->song, ch, cell, sound.instrument, sound.sample};

    ch->volume_delta = 0;
    ch->period_delta = 0;
    ch->update_flags = 0;

    // Key-off silencing without an envelope happened on the row's first tick.
    channel_step_volume_envelope(ch, sound.instrument);
    channel_step_pan_envelope(ch, sound.instrument);
    channel_fade(ch, sound.instrument);

    running_volume_column(ch, cell->volume);
    running_effect(t);

    channel_auto_vibrato(ch, sound.instrument);
    channel_update_voice(ch, sound.sample, engine);
}

}  // namespace

void player_process_tick(Engine* engine) {
    // The ticks after a row's first change sound only, never the song's timing (speed,
    // tempo, jumps, breaks, loops and delays all act on the first tick): a measuring
    // engine skips them.
    if (engine->measuring) return;
    const NoteCell* cells = player_row_cells(engine);
    if (cells == nullptr) return;
    int32_t count = player_channel_count(engine->song);
    for (int32_t i = 0; i < count; i++) process_channel(engine, &engine->channels[i], &cells[i]);
}

}  // namespace traklet_internal
