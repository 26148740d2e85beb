// The PIN as the command-line program reads it from a pipe or a file: the
// store must get the same UTF-8 bytes that the page sends for that PIN.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace orvenda {

// The first line of `in` (see read_pin_line) read as UTF-8: a byte order mark
// before it is skipped, as Windows tools write one. Throws Failure when the
// line is not UTF-8 (text in a legacy code page, say): no PIN chosen in the
// app has those bytes, and a store sealed under them could never be opened
// there. nullopt when `in` holds no line at all.
std::optional<std::string> read_utf8_pin_line(std::istream& in);

}  // namespace orvenda
