// Small songs for driving the tick handler directly: written with the XM writer, loaded,
// and put at their start exactly as playback does. No audio is rendered.
#pragma once
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "mixer/voice.h"
#include "output/output.h"
#include "player/engine.h"
#include "player/channel.h"
#include "player/player.h"
#include "song_fixture.h"
#include "song/module.h"
#include "traklet.h"
#include "xm_writer.h"

namespace traklet_internal {

namespace seqtest {

constexpr uint8_t kC4 = 49;  // cell note of C-4: real_note 48, linear period 4608
constexpr uint8_t kE4 = 53;  // real_note 52, linear period 4352
constexpr int32_t kSampleLength = 4000;
constexpr uint8_t kSampleVolume = 48;

inline int32_t linear_period(uint8_t cell_note) { return 7680 - 64 * (cell_note - 1); }

// One instrument with one 8-bit sample (no loop, volume 48, pan 128) that every note
// maps to; `patterns` patterns of `rows` rows, played in order; speed 6, 125 BPM.
inline XmSong basic_song(int32_t channels = 2, int32_t rows = 16, int32_t patterns = 1) {
    XmSong xm;
    xm.channel_count = channels;
    for (int32_t i = 0; i < patterns; i++) {
        XmPattern pattern;
        pattern.rows = rows;
        xm.patterns.push_back(pattern);
        xm.orders.push_back(static_cast<uint8_t>(i));
    }
    XmInstrument instrument;
    XmSample sample;
    sample.data.assign(kSampleLength, 0);
    for (int32_t i = 0; i < kSampleLength; i++) sample.data[i] = (i % 64) - 32;
    sample.volume = kSampleVolume;
    instrument.samples.push_back(sample);
    xm.instruments.push_back(instrument);
    return xm;
}

inline XmCell& cell(XmSong& xm, int32_t pattern, int32_t row, int32_t channel) {
    return xm_cell_at(xm.patterns[pattern], xm.channel_count, row, channel);
}

inline XmCell note_cell(uint8_t note, uint8_t effect = 0, uint8_t param = 0,
                        uint8_t volume = 0) {
    XmCell c;
    c.note = note;
    c.instrument = 1;
    c.volume = volume;
    c.effect = effect;
    c.param = param;
    return c;
}

inline XmCell effect_cell(uint8_t effect, uint8_t param, uint8_t volume = 0) {
    XmCell c;
    c.volume = volume;
    c.effect = effect;
    c.param = param;
    return c;
}

// A loaded song at its start on an engine of its own; both released at scope end.
struct LoadedSong {
    Module* song = nullptr;
    explicit LoadedSong(const XmSong& xm) : song(load_song_bytes(xm_write(xm))) {
        if (song != nullptr && output_engine_create(song) != nullptr) output_engine_reset(song->engine);
    }
    ~LoadedSong() {
        if (song != nullptr) song_free(song);
    }
    LoadedSong(const LoadedSong&) = delete;
    LoadedSong& operator=(const LoadedSong&) = delete;
    Module* operator->() const { return song; }
    Engine* engine() const { return song->engine; }
    PlayState& play() const { return song->engine->state; }
    Channel* channels() const { return song->engine->channels; }
    Voice* voices() const { return song->engine->mixer.voices; }
};

inline void run_ticks(Engine* engine, int32_t ticks) {
    for (int32_t i = 0; i < ticks; i++) player_tick(engine);
}

// Plays one whole row; returns how many ticks it lasted.
inline int32_t play_row(Engine* engine) {
    int32_t ticks = 0;
    do {
        player_tick(engine);
        ticks++;
    } while (engine->state.tick != 0);
    return ticks;
}

struct RowVisit {
    int32_t order;
    int32_t row;
    int32_t ticks;
    bool operator==(const RowVisit& o) const {
        return order == o.order && row == o.row && ticks == o.ticks;
    }
};

inline std::ostream& operator<<(std::ostream& out, const RowVisit& v) {
    return out << "(order " << v.order << ", row " << v.row << ", " << v.ticks << " ticks)";
}

// The rows the song walks through, with their lengths in ticks.
inline std::vector<RowVisit> walk(Engine* engine, int32_t rows) {
    const PlayState& play = engine->state;
    std::vector<RowVisit> visits;
    for (int32_t i = 0; i < rows; i++) {
        player_tick(engine);
        RowVisit visit = {play.order, play.row, 1};
        while (play.tick != 0) {
            player_tick(engine);
            visit.ticks++;
        }
        visits.push_back(visit);
    }
    return visits;
}

}  // namespace seqtest

}  // namespace traklet_internal
