// Hands freed heap pages back to the system. The allocator keeps what a large
// call freed (a 10,000-note unlock leaves about 24 MB), which would otherwise
// count against the program for as long as it sits idle.
#pragma once

namespace orvenda {

void return_free_memory_to_system();

}  // namespace orvenda
