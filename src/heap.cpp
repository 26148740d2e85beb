#include "heap.hpp"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvenda {

void return_free_memory_to_system() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace orvenda
