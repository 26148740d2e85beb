// Counts where a text occurs in this process's own writable memory (heap and
// other private mappings, freed blocks included), read through /proc/self/mem
// so that no byte is touched the language would call freed. The stack is left
// out: it holds the test's own locals.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace orvenda::test_support {

inline std::size_t count_in_process_memory(std::string_view needle) {
    std::ifstream maps("/proc/self/maps");
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0 || needle.empty()) return 0;
    std::size_t found = 0;
    constexpr std::size_t CHUNK = 1 << 16;
    char buffer[CHUNK + 256];  // on the stack, which is not scanned
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, name;
        fields >> range >> perms >> offset >> device >> inode >> name;
        if (perms.size() < 4 || perms[0] != 'r' || perms[1] != 'w' || perms[3] != 'p') continue;
        if (name == "[stack]" || name == "[vvar]" || name == "[vsyscall]") continue;
        unsigned long long begin = 0, end = 0;
        if (std::sscanf(range.c_str(), "%llx-%llx", &begin, &end) != 2) continue;
        if (end - begin > (1ull << 30)) continue;  // sanitizer shadow and reserved space
        std::size_t carry = 0;  // the last bytes of the previous chunk, for matches across chunks
        for (unsigned long long at = begin; at < end; at += CHUNK) {
            const std::size_t want = static_cast<std::size_t>(end - at < CHUNK ? end - at : CHUNK);
            const ssize_t got = ::pread(mem, buffer + carry, want, static_cast<off_t>(at));
            if (got <= 0) {
                carry = 0;
                continue;
            }
            const std::string_view chunk(buffer, carry + static_cast<std::size_t>(got));
            for (std::size_t p = chunk.find(needle); p != std::string_view::npos; p = chunk.find(needle, p + 1)) ++found;
            carry = std::min(needle.size() - 1, chunk.size());
            std::memmove(buffer, buffer + chunk.size() - carry, carry);
        }
    }
    ::close(mem);
    return found;
}

}  // namespace orvenda::test_support
