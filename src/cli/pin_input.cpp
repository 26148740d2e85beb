/*
 * Takes the first line from read_pin_line, drops one leading byte order mark and returns the rest
 * only when it is valid UTF-8.
 */
#include "pin_input.hpp"

#include "cli_commands.hpp"
#include "errors.hpp"
#include "utf8.hpp"

#include <string_view>

namespace orvenda {

std::optional<std::string> read_utf8_pin_line(std::istream& in) {
    std::optional<std::string> line = read_pin_line(in);
    if (!line) return line;
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    // A line holding just the mark becomes the empty PIN.
    if (std::string_view(*line).substr(0, BOM.size()) == BOM) line->erase(0, BOM.size());
    if (!is_valid_utf8(*line))
        throw Failure("the PIN on standard input is not UTF-8 text; send it as UTF-8, as the app does");
    return line;
}

}  // namespace orvenda
