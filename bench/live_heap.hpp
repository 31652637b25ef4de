#pragma once
// Counts the bytes the process holds from malloc, block by block, by standing in for glibc's
// allocation functions (which do the work). mallinfo also counts what the allocator keeps for
// reuse, such as every thread's cache of freed blocks, and so does not tell what the program
// itself keeps.
//
// Include it in one benchmark file only: it defines malloc and friends for the executable.
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
void __libc_free(void* block);
}

namespace live_heap {

// One counter per thread, written by that thread alone, so that counting costs no locked
// instruction and threads never contend for a cache line (a process with more threads than
// counters would share some, and miscount). A block freed by another thread than the one that
// took it lowers the freeing thread's counter: only the sum means anything.
struct alignas(64) Counter {
    std::atomic<std::int64_t> bytes{0};
};
inline constexpr std::size_t counter_count = 512;
inline Counter counters[counter_count];
inline std::atomic<std::size_t> counters_taken{0};

inline void add(std::int64_t bytes) {
    thread_local Counter* own = &counters[counters_taken.fetch_add(1) % counter_count];
    own->bytes.store(own->bytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
}

inline std::int64_t size_of(void* block) { return block ? std::int64_t(malloc_usable_size(block)) : 0; }

inline void* counted(void* block) {
    add(size_of(block));
    return block;
}

// The bytes of every block taken and not yet freed.
inline std::size_t bytes_in_use() {
    std::int64_t sum = 0;
    for (const Counter& counter : counters) sum += counter.bytes.load(std::memory_order_relaxed);
    return sum > 0 ? std::size_t(sum) : 0;
}

}  // namespace live_heap

extern "C" {
void* malloc(std::size_t size) noexcept { return live_heap::counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) noexcept { return live_heap::counted(__libc_calloc(count, size)); }
void* realloc(void* block, std::size_t size) noexcept {
    const std::int64_t before = live_heap::size_of(block);
    void* moved = __libc_realloc(block, size);
    // A failed realloc keeps the old block; a zero size frees it.
    if (!moved && size != 0) return nullptr;
    live_heap::add(live_heap::size_of(moved) - before);
    return moved;
}
void free(void* block) noexcept {
    live_heap::add(-live_heap::size_of(block));
    __libc_free(block);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
    return live_heap::counted(__libc_memalign(alignment, size));
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept { return memalign(alignment, size); }
int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
    void* taken = memalign(alignment, size);
    if (!taken && size != 0) return 12;  // ENOMEM
    *block = taken;
    return 0;
}
void* valloc(std::size_t size) noexcept { return live_heap::counted(__libc_valloc(size)); }
void* pvalloc(std::size_t size) noexcept { return live_heap::counted(__libc_pvalloc(size)); }
}
