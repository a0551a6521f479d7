#include "heap_meter.h"

#include <atomic>
#include <cstddef>

namespace {

std::atomic<int64_t> in_use{0};
std::atomic<int64_t> peak{0};
std::atomic<int64_t> baseline{0};

void note_allocated(int64_t bytes) {
    const int64_t now = in_use.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    int64_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void note_released(int64_t bytes) { in_use.fetch_sub(bytes, std::memory_order_relaxed); }

}  // namespace

void heap_meter_start() {
    const int64_t now = in_use.load();
    baseline.store(now);
    peak.store(now);
}

int64_t heap_meter_peak() { return peak.load() - baseline.load(); }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HEAP_METER_SANITIZER_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HEAP_METER_SANITIZER_HOOKS 1
#endif
#endif

#if HEAP_METER_SANITIZER_HOOKS
// The sanitizers own malloc; they report each block through hooks instead (declared
// here: not every compiler ships the header).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* block);
}

namespace {
void on_malloc(const volatile void*, size_t size) { note_allocated(static_cast<int64_t>(size)); }
void on_free(const volatile void* block) {
    note_released(static_cast<int64_t>(__sanitizer_get_allocated_size(block)));
}
const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
}  // namespace

#else
// The C library's allocator under the public names, so every block in the process passes
// here; sizes are what the allocator hands out (malloc_usable_size).
#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);

namespace {
int64_t usable(void* block) { return block ? static_cast<int64_t>(malloc_usable_size(block)) : 0; }
void* counted(void* block) {
    note_allocated(usable(block));
    return block;
}
}  // namespace

void* malloc(size_t size) { return counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) { return counted(__libc_calloc(count, size)); }
void free(void* block) {
    note_released(usable(block));
    __libc_free(block);
}
void* realloc(void* block, size_t size) {
    const int64_t before = usable(block);
    void* grown = __libc_realloc(block, size);
    // A failed realloc leaves the block as it was; a realloc to 0 may release it. A moved
    // block briefly exists twice: counted so.
    if (grown || size == 0) {
        note_allocated(usable(grown));
        note_released(before);
    }
    return grown;
}
void* memalign(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }
int posix_memalign(void** out, size_t alignment, size_t size) {
    void* block = __libc_memalign(alignment, size);
    if (!block) return 12;  // ENOMEM
    *out = counted(block);
    return 0;
}
}
#endif
