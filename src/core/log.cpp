#include "log.hpp"

#include <cstdio>
#include <mutex>

namespace orvenda {

void log_line(std::string_view line) {
    // Lines come from the window's thread and from the call queue's.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace orvenda
