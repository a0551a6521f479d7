// Moving an engine to a place in the song exactly as a play from the start reaches it:
// at once (fast-forward), or a slice at a time on an engine of its own while the song
// goes on streaming (a seek run).
#pragma once
#include <cstdint>

#include "player/engine.h"

namespace traklet_internal {

// A streaming seek: the engine it runs on and how far it has come. The streaming thread's only.
struct SeekRun {
    Engine* engine;  // seek_engine_create; null until allocated
    int64_t target;  // blocks from the start the seek lands at; -1: none running
    int64_t done;    // blocks the engine has run from the start; -1: none yet
};

// Puts the engine where a play from the start is after `blocks` blocks, exactly: the
// sequencer, the voices and the end of the song as rendering would leave them.
void seek_fast_forward(Engine* engine, int64_t blocks);

// The engine a seek runs on: the song's, with no output, at `engine`'s rate and block size;
// null when memory ran out. Freed with seek_engine_free (null is allowed).
Engine* seek_engine_create(const Engine* engine);
void seek_engine_free(Engine* seek);

// Sets the run's target: blocks from the start.
void seek_request(Engine* engine, SeekRun* run, int64_t blocks);
// Moves the run's engine toward its target for about `budget_us` microseconds at most; once
// it is there (or the song has ended on the way), `engine` takes its place and true is
// returned.
bool seek_slice(Engine* engine, SeekRun* run, int64_t budget_us);

}  // namespace traklet_internal
