/*
 * Carries song events from rendering to the application through a linked list of fixed-size
 * chunks. output_publish_events appends a block's due events at the tail, and output_take_events
 * drains them from the head. The two sides meet in each chunk's count and next link, where release
 * stores pair with acquire loads, so pushing takes no lock.
 */
#include "output/events.h"

#include <new>

#include "output/output.h"

namespace traklet_internal {

namespace {

EventChunk* new_chunk() {
    EventChunk* chunk = new (std::nothrow) EventChunk;
    if (chunk == nullptr) return nullptr;
    chunk->count.store(0, std::memory_order_relaxed);
    chunk->next.store(nullptr, std::memory_order_relaxed);
    chunk->taken = 0;
    return chunk;
}

}  // namespace

bool event_queue_init(EventQueue* queue) {
    queue->head = queue->tail = new_chunk();
    queue->lost = false;
    return queue->head != nullptr;
}

void event_queue_push(EventQueue* queue, const SongEvent& event) {
    EventChunk* tail = queue->tail;
    if (tail == nullptr) return;
    int32_t count = tail->count.load(std::memory_order_relaxed);
    if (count == kEventChunkEvents) {
        EventChunk* next = new_chunk();
        if (next == nullptr) {
            queue->lost = true;  // out of memory: the event cannot be kept
            return;
        }
        // The writer does not touch the full chunk after this store, so a reader that sees the
        // link may delete it.
        tail->next.store(next, std::memory_order_release);
        queue->tail = tail = next;
        count = 0;
    }
    tail->events[count] = event;
    // Stored after the event itself, so a reader that sees the new count also sees the whole
    // event.
    tail->count.store(count + 1, std::memory_order_release);
}

int32_t event_queue_take(EventQueue* queue, SongEvent* out, int32_t max) {
    std::lock_guard<std::mutex> lock(queue->readers);
    int32_t got = 0;
    while (got < max && queue->head != nullptr) {
        EventChunk* head = queue->head;
        const int32_t count = head->count.load(std::memory_order_acquire);
        if (head->taken < count) {
            out[got++] = head->events[head->taken++];
            continue;
        }
        if (count < kEventChunkEvents) break;  // the writer is still filling it
        EventChunk* next = head->next.load(std::memory_order_acquire);
        // A drained full chunk stays the head until it has a successor, because the writer still
        // has to link one to it.
        if (next == nullptr) break;
        queue->head = next;
        delete head;
    }
    return got;
}

void event_queue_free(EventQueue* queue) {
    EventChunk* chunk = queue->head;
    while (chunk != nullptr) {
        EventChunk* next = chunk->next.load(std::memory_order_relaxed);
        delete chunk;
        chunk = next;
    }
    queue->head = queue->tail = nullptr;
}

// Stops at the first event not before the limit, so events must be in frame order. With frames 0,
// 100 and 200, a limit of 200 pushes two and leaves the cursor at 2 for the next call.
void output_publish_events(OutputState* output, int32_t block, int64_t before, int32_t* published) {
    const BlockEvents& events = output->block_events[block];
    while (*published < events.count && events.events[*published].frame < before) {
        event_queue_push(&output->events, events.events[*published]);
        ++*published;
    }
}

int32_t output_take_events(Module* song, SongEvent* out, int32_t max) {
    // Asking is enough for the blocks rendered from now on to keep their events.
    __atomic_store_n(&song->events_wanted, uint8_t{1}, __ATOMIC_RELAXED);
    Engine* engine = output_active_engine(song);
    if (engine == nullptr || out == nullptr || max <= 0) return 0;
    return event_queue_take(&engine->output->events, out, max);
}

}  // namespace traklet_internal
