// song_play, song_stop, the block renderer and the streaming thread.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "mixer/mixer.h"
#include "output/device.h"
#include "output/output.h"
#include "output/status.h"
#include "player/player.h"
#include "player/sequencer_shared.h"
#include "traklet.h"

namespace traklet_internal {

namespace {

std::atomic<int32_t> play_priority{SONG_PRIORITY_ORDINARY};

// The priority is known before song_play returns, so song_play_priority tells of this play;
// the streaming thread raises itself first thing.
void wait_for_priority(const OutputState* output) {
    while (output->priority.load(std::memory_order_acquire) < 0) std::this_thread::yield();
    play_priority.store(output->priority.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void stop_streaming() {
    Engine* engine = streaming_engine.load();
    if (engine != nullptr) output_engine_free(engine);
}

// The engine streaming now, where another song may take over its device: it plays at the
// song's rate and has not failed. A sound server takes a second or two to start a stream,
// so a playlist keeps the device rather than closing and opening it for every song.
Engine* device_to_keep(const Module* song) {
    Engine* engine = streaming_engine.load();
    if (engine == nullptr || engine->output->song == song) return nullptr;
    const OutputState* output = engine->output;
    if (output->device == nullptr || output->ring == nullptr || output->thread_finished.load() != 0 ||
        output_device_failed(output->device) || engine->rate != player_song_rate(song)) {
        return nullptr;
    }
    return engine;
}

// Moves the device and the ring from the engine streaming until now to `engine` and frees
// the old one: its thread stops first, and the device goes on playing the ring throughout.
void take_device(Engine* engine, Engine* old) {
    OutputState* from = old->output;
    OutputState* to = engine->output;
    from->stop_requested.store(1);
    while (from->mixing_in_progress.load() != 0) std::this_thread::yield();
    if (from->thread.joinable()) from->thread.join();
    to->device = from->device;
    to->ring = from->ring;
    to->mix_allocation = from->mix_allocation;
    to->mix_buffer = from->mix_buffer;
    to->ring_blocks = from->ring_blocks;
    to->block_events = from->block_events;
    to->channel_states = from->channel_states;
    if (from->paused.load() != 0) output_device_pause(to->device, false);
    from->device = nullptr;
    from->ring = nullptr;
    from->mix_allocation = nullptr;
    from->block_events = nullptr;
    from->channel_states = nullptr;
    output_engine_free(old);
}

// Starts the streaming thread of a play whose ring is filled and whose device plays it;
// false (the play stopped) when no thread can start, as no exception leaves the library.
bool start_thread(Engine* engine) {
    OutputState* output = engine->output;
    output->stop_requested.store(0);
    try {
        output->thread = std::thread(output_thread, engine);
    } catch (const std::system_error& error) {
        song_stop(output->song);
        output_set_play_error("cannot start the streaming thread: %s", error.what());
        return false;
    }
    wait_for_priority(output);
    return true;
}

// song_play where the song takes over the streaming device: the block being handed to the
// device now and the next one play out as they are (the copier may be reading the next one
// already); from the one after, the ring is the new song's, rendered here.
bool continue_device(Engine* engine, Engine* old) {
    OutputState* output = engine->output;
    output->seek_engine = output_seek_engine_create(engine);
    if (output->seek_engine == nullptr) {
        stop_streaming();
        output_engine_free(engine);
        output_set_play_error("out of memory");
        return false;
    }
    take_device(engine, old);
    streaming_engine.store(engine);
    const int32_t playing = output_playing_block(output_device_position(output->device), output->block_frames);
    // Nothing of the old song reaches the new one's events or channel states.
    for (int32_t b = 0; b < output->ring_blocks; b++) output->block_events[b].count = 0;
    memset(output->channel_states, 0, static_cast<size_t>(output->ring_blocks) * kMaxChannels * sizeof(ChannelSnapshot));
    output->published_block = playing;
    output->status_block.store(playing);
    output->fill_block = (playing + 2) % kBlockCount;
    while (output->fill_block != playing) output_render_block(engine);
    return start_thread(engine);
}

}  // namespace

extern "C" TRAKLET_API bool song_play(Module* song) {
    output_set_play_error("%s", "");
    if (song == nullptr) {
        output_set_play_error("no song");
        return false;
    }
    // Whatever streams stops, unless this song takes over its device; an offline render of
    // this song ends.
    Engine* kept = device_to_keep(song);
    if (kept == nullptr) stop_streaming();
    if (song->engine != nullptr) output_engine_free(song->engine);

    // No exceptions from the library: a failed allocation is a failed start.
    Engine* engine = output_engine_create(song);
    if (engine == nullptr) {
        output_set_play_error("out of memory");
        return false;
    }
    output_engine_reset(engine);
    OutputState* output = engine->output;
    output->mode = OutputMode::streaming;
    if (kept != nullptr) return continue_device(engine, kept);
    streaming_engine.store(engine);

    output->device = output_device_open(engine->rate);
    if (output->device == nullptr) {
        output_engine_free(engine);  // nothing of the play stays; the backend said why
        return false;
    }

    output->seek_engine = output_seek_engine_create(engine);
    if (output->seek_engine == nullptr || !output_allocate_buffers(output, kBlockCount)) {
        song_stop(song);
        output_set_play_error("out of memory");
        return false;
    }

    // Prefill: every block once, on this thread; the song's first ticks run here.
    do {
        output_render_block(engine);
    } while (output->fill_block != 0);

    const uint32_t ring_bytes = static_cast<uint32_t>(kBlockCount * output->block_frames) * 4;
    if (!output_device_start(output->device, output->ring, ring_bytes)) {
        song_stop(song);
        return false;  // the backend said why
    }
    return start_thread(engine);
}

extern "C" TRAKLET_API int32_t song_play_priority(void) {
    return play_priority.load(std::memory_order_relaxed);
}

extern "C" TRAKLET_API bool song_stop(Module* song) {
    if (song == nullptr) return false;
    // Only the song's own play or render stops; whatever another song plays goes on.
    if (song->engine != nullptr) output_engine_free(song->engine);
    return true;
}

int32_t output_playing_block(uint64_t byte_position, int32_t block_frames) {
    const uint64_t frames = byte_position / 4;
    const uint64_t ring_frames = static_cast<uint64_t>(kBlockCount) * static_cast<uint64_t>(block_frames);
    return static_cast<int32_t>(frames % ring_frames) / block_frames;
}

namespace {

// Records an event in the block being rendered, when the song's events are wanted.
void record_event(OutputState* output, int32_t kind, const PlayState& play, int64_t frame) {
    BlockEvents& block = output->block_events[output->fill_block];
    if (block.count == block.capacity) {
        const int32_t capacity = block.capacity == 0 ? 16 : block.capacity * 2;
        void* grown = realloc(block.events, static_cast<size_t>(capacity) * sizeof(SongEvent));
        if (grown == nullptr) return;  // out of memory: the event is dropped
        block.events = static_cast<SongEvent*>(grown);
        block.capacity = capacity;
    }
    block.events[block.count++] = SongEvent{kind, play.order, play.row, frame};
}

// A queued jump due at this tick (the first of a row) becomes the song's pending position,
// as a jump and a break would make it, and starts a new pass.
void take_queued_jump(Engine* engine) {
    OutputState* output = engine->output;
    PlayState& play = engine->state;
    const int64_t jump = output->queued_jump.load(std::memory_order_relaxed);
    if (jump == kJumpNone || play.tick != 0) return;
    const int32_t when = static_cast<int32_t>(jump >> 40);
    // At a pattern's end the pending order is set: by a jump, a break or the end of its rows.
    if (when == 1 && play.next_order < 0) return;
    int64_t expected = jump;
    if (!output->queued_jump.compare_exchange_strong(expected, kJumpNone)) return;  // replaced meanwhile
    play.next_order = static_cast<int32_t>((jump >> 16) & 0xFFFF);
    play.next_row = static_cast<int32_t>(jump & 0xFFFF);
    player_restart_pass(engine);
}

// Frames of the tick just run: the tempo's frames, divided by the tempo factor.
int32_t tick_frames(const Engine* engine) {
    const double factor = engine->output->tempo_factor;
    if (factor == 1.0) return engine->state.samples_per_tick;
    const int32_t frames = static_cast<int32_t>(engine->state.samples_per_tick / factor);
    return frames > 0 ? frames : 1;
}

}  // namespace

int32_t output_run_block(Engine* engine, float* region) {
    PlayState& play = engine->state;
    OutputState* output = engine->output;
    const int32_t block_frames = output->block_frames;
    const bool events = region != nullptr && output->block_events != nullptr &&
                        __atomic_load_n(&output->song->events_wanted, __ATOMIC_RELAXED) != 0;
    if (events) {
        BlockEvents& block = output->block_events[output->fill_block];
        block.count = 0;
        block.first_frame = static_cast<int64_t>(play.frames_rendered - output->event_base);
        if (output->event_landing) {
            record_event(output, SONG_EVENT_ORDER, play, block.first_frame);
            output->event_order = play.order;
        }
    }
    output->event_landing = false;
    int32_t countdown = play.samples_to_tick;
    int32_t done = 0;
    // After the last pass the rest is silence: no tick runs, no voice moves, the time stops.
    while (done < block_frames && !engine->finished) {
        if (countdown == 0) {
            take_queued_jump(engine);
            const int64_t frame = static_cast<int64_t>(play.frames_rendered - output->event_base);
            const int32_t passes = engine->passes_done;
            const bool row_start = play.tick == 0;
            const bool goes_on = player_step(engine);
            if (events) {
                if (engine->finished) {
                    record_event(output, SONG_EVENT_END, play, frame);
                } else if (row_start) {
                    if (engine->passes_done != passes) record_event(output, SONG_EVENT_LOOP, play, frame);
                    if (play.order != output->event_order) {
                        record_event(output, SONG_EVENT_ORDER, play, frame);
                        output->event_order = play.order;
                    }
                    record_event(output, SONG_EVENT_ROW, play, frame);
                }
            }
            if (!goes_on) break;
            countdown = tick_frames(engine);  // read after the tick: a tempo change counts now
        }
        const int32_t left = block_frames - done;
        const int32_t run = countdown < left ? countdown : left;
        if (region != nullptr) {
            mixer_mix(&engine->mixer, region + static_cast<ptrdiff_t>(done) * 2, run);
        } else {
            mixer_skip(&engine->mixer, run);
        }
        done += run;
        countdown -= run;
        // The time follows the exact frame count, so it never drifts from the sound; the
        // 32-bit field wraps as an unsigned count after about 49 days.
        play.frames_rendered += static_cast<uint64_t>(run);
        play.time_ms = static_cast<int32_t>(
            static_cast<uint32_t>(play.frames_rendered * 1000u / static_cast<uint64_t>(engine->rate)));
    }
    play.samples_to_tick = countdown;  // a tick's countdown runs on across blocks
    return done;
}

void output_publish_events(OutputState* output, int32_t block, int64_t before, int32_t* published) {
    const BlockEvents& events = output->block_events[block];
    while (*published < events.count && events.events[*published].frame < before) {
        event_queue_push(&output->events, events.events[*published]);
        ++*published;
    }
}

namespace {

// What each channel sounds like at the end of the block, for song_get_channel_state.
void record_channels(Engine* engine, ChannelSnapshot* states) {
    const int32_t count = player_channel_count(engine->song);
    const Mixer& mixer = engine->mixer;
    for (int32_t c = 0; c < count; c++) {
        const Channel& channel = engine->channels[c];
        const Voice& voice = *channel.voice;
        const bool sounding = voice.sample != nullptr;
        const int32_t volume = channel.volume < 0 ? 0 : (channel.volume > 64 ? 64 : channel.volume);
        // The channel's two voices: the note playing and the one it left fading out.
        const Voice& a = mixer.voices[c];
        const Voice& b = mixer.voices[c + kPairOffset];
        float a_left, a_right, b_left, b_right;
        mixer_voice_level(a, a_left, a_right);
        mixer_voice_level(b, b_left, b_right);
        float left = (a_left > b_left ? a_left : b_left) * (1.0f / 32768.0f);
        float right = (a_right > b_right ? a_right : b_right) * (1.0f / 32768.0f);
        ChannelSnapshot& state = states[c];
        __atomic_store_n(&state.note, sounding ? channel.note + 1 : 0, __ATOMIC_RELAXED);
        __atomic_store_n(&state.instrument, sounding ? channel.instrument + 1 : 0, __ATOMIC_RELAXED);
        __atomic_store_n(&state.volume, volume, __ATOMIC_RELAXED);
        __atomic_store_n(&state.panning, voice.mix_pan, __ATOMIC_RELAXED);
        __atomic_store(&state.level_left, &left, __ATOMIC_RELAXED);
        __atomic_store(&state.level_right, &right, __ATOMIC_RELAXED);
    }
}

}  // namespace

int32_t output_render_block(Engine* engine) {
    OutputState* output = engine->output;
    output->tempo_factor = song_control_tempo_factor(engine->song);
    engine->mixer.levels = __atomic_load_n(&output->song->levels_wanted, __ATOMIC_RELAXED) != 0;
    if (engine->mixer.levels) mixer_clear_peaks(&engine->mixer);
    const int32_t block_frames = output->block_frames;
    const int32_t base = output->fill_block * block_frames;
    float* region = output->mix_buffer + static_cast<ptrdiff_t>(base) * 2;
    memset(region, 0, static_cast<size_t>(block_frames) * 2 * sizeof(float));
    const int64_t first_frame = static_cast<int64_t>(engine->state.frames_rendered);
    const int32_t done = output_run_block(engine, region);
    status_record(output->status[output->fill_block], engine->state, engine->finished, first_frame);
    record_channels(engine, output->channel_states + static_cast<ptrdiff_t>(output->fill_block) * kMaxChannels);

    mixer_clip_to_16bit(output->ring + static_cast<ptrdiff_t>(base) * 2, region, block_frames);
    output->fill_block++;
    if (output->fill_block == output->ring_blocks) output->fill_block = 0;
    return done;
}

int output_thread(Engine* engine) {
    OutputState* output = engine->output;
    output->thread_finished.store(0);
    output->priority.store(output_device_raise_priority(output->device), std::memory_order_release);
    while (output->stop_requested.load() == 0) {
        // A seek moves its own engine a slice at a time; the ring goes on being refilled from
        // the place the song is leaving until the new one is ready.
        const int64_t seek = output->seek_blocks.exchange(-1);
        if (seek >= 0) output_seek_request(engine, seek);
        bool landed = false;
        if (output->seek_target >= 0) {
            output->mixing_in_progress.store(1);
            landed = output_seek_slice(engine, kSeekSliceUs);
            output->mixing_in_progress.store(0);
        }
        const int32_t playing =
            output_playing_block(output_device_position(output->device), output->block_frames);
        // The events of every block heard up to the one being heard go out first: the blocks
        // the device has left behind are rendered again below, with the events of later ticks.
        while (output->published_block != playing) {
            output->published_block = output->published_block + 1 == kBlockCount ? 0 : output->published_block + 1;
            int32_t published = 0;
            output_publish_events(output, output->published_block, INT64_MAX, &published);
        }
        // Once a seek lands, everything after the block being heard is rendered again from there.
        if (landed) output->fill_block = playing + 1 == kBlockCount ? 0 : playing + 1;
        // Re-render every block the device has left behind, in ring order.
        while (output->fill_block != playing) {
            output->mixing_in_progress.store(1);
            output_render_block(engine);
            output->mixing_in_progress.store(0);
        }
        // The getters read the block being heard.
        output->status_block.store(playing, std::memory_order_relaxed);
        // A block's time between looks at the device: the ring holds two seconds, so this
        // only sets how soon the status, the events and a seek follow the device (the status
        // moves by whole blocks anyway), and every wake-up costs the player time. A seek's
        // slices alternate with shorter sleeps.
        std::this_thread::sleep_for(std::chrono::milliseconds(output->seek_target >= 0 ? 5 : 20));
    }
    output->thread_finished.store(1);
    return 0;
}

}  // namespace traklet_internal
