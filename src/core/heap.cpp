#include "heap.hpp"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvenda {

void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
    // Buffers up to the allocator's largest threshold (32 MB) come from the
    // heap rather than a mapping of their own, and a free never shrinks it.
    // One heap for every thread: a thread's own heap is given back whole once
    // it is empty, whatever the threshold, and the call worker's empties after
    // every call.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

void return_free_memory_to_system() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace orvenda
