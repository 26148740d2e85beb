// The command-line companion's commands over the notes store, with injected
// streams so they run in-process in tests.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace orvenda {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_STORE_ERROR = 1;
inline constexpr int EXIT_USAGE = 2;

// Reads the PIN; nullopt when there is none to read.
using PinReader = std::function<std::optional<std::string>()>;

// The first line of `in`, its line ending stripped; an empty line is the empty PIN.
std::optional<std::string> read_pin_line(std::istream& in);

// Runs `orvenda-cli <args...>` (args without the program name) and returns the
// exit status: 0 success, 1 the store can't be opened or written, 2 usage.
int run_cli(const std::vector<std::string>& args, const PinReader& read_pin, std::ostream& out, std::ostream& err);

}  // namespace orvenda
