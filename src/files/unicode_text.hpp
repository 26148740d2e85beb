// What file names need of Unicode beyond UTF-8 itself: which characters show
// nothing, and case folding. Both come from the system's own character
// tables (ICU on Linux, the Windows API on Windows), never from a table of ours.
#pragma once

#include <string>
#include <string_view>

namespace orvenda {

// Whether the code point is a control character or an invisible format one
// (Unicode's categories Cc and Cf: bidi controls such as U+202E, zero-width
// characters, the byte order mark). Windows' table knows the format
// characters of the Basic Multilingual Plane only.
[[nodiscard]] bool is_control_or_format(char32_t code_point);

// The text (UTF-8) without its control and format characters; a byte that is
// not well-formed UTF-8 becomes U+FFFD.
[[nodiscard]] std::string without_invisible(std::string_view text);

// The text (UTF-8) case-folded, so that names a case-insensitive disk takes
// for one fold alike: Unicode's simple case folding, one character for one
// ("ß" stays "ß"); on Windows the lowercase of the system's Unicode uppercase.
[[nodiscard]] std::string case_folded(std::string_view text);

}  // namespace orvenda
