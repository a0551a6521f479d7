// Song events on their way from the thread that renders to the application: a queue with
// one writer (the rendering thread, which never waits for the reader) and readers taking
// turns, in chunks that the writer adds as it needs them, so that no event is lost.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "traklet.h"

namespace traklet_internal {

constexpr int32_t kEventChunkEvents = 256;

struct EventChunk {
    SongEvent events[kEventChunkEvents];
    std::atomic<int32_t> count;        // written by the writer, published with release
    std::atomic<EventChunk*> next;     // set by the writer once the chunk is full
    int32_t taken;                     // the readers' position
};

struct EventQueue {
    EventChunk* head;      // the readers' chunk
    EventChunk* tail;      // the writer's chunk
    std::mutex readers;    // readers take turns; the writer never takes it
    bool lost;             // a chunk could not be allocated: events were dropped (writer only)
};

// An empty queue with one chunk; false when memory ran out.
bool event_queue_init(EventQueue* queue);
// Writer: appends one event.
void event_queue_push(EventQueue* queue, const SongEvent& event);
// Readers: up to `max` of the oldest events into `out`; returns how many.
int32_t event_queue_take(EventQueue* queue, SongEvent* out, int32_t max);
// Frees every chunk; no writer or reader may be running.
void event_queue_free(EventQueue* queue);

}  // namespace traklet_internal
