// How the program's heap treats the large buffers of a big call (a 10,000-note
// document is 12 MB, and a call passes through several such buffers). Left to
// itself the C library hands those pages back to the system as each buffer is
// freed, and the next call faults every page in again, which costs more than
// the copying itself. So freed memory is kept while calls come, and handed
// back once they stop (return_free_memory_to_system, on a timer).
#pragma once

namespace orvenda {

// Keeps freed heap memory for reuse instead of returning it at each free.
// Call once, first thing in main.
void keep_freed_memory_for_reuse();

// Hands freed heap pages back to the system: without this, what a large call
// freed (a 10,000-note unlock leaves about 24 MB) would count against the
// program for as long as it sits idle.
void return_free_memory_to_system();

}  // namespace orvenda
