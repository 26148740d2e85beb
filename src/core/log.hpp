// The program's log: one plain line per event on standard output.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvenda {

// Writes the line and flushes, so lines survive a crash and reach pipes at once.
void log_line(std::string_view line);

// A path as UTF-8 text, for log lines and messages on every platform.
std::string path_text(const std::filesystem::path& path);

}  // namespace orvenda
