// UTF-8 validation for text that enters or leaves the store, and repair of
// text from outside it (error messages that quote file names) before it is
// sent to the page, which only takes well-formed UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvenda {

// The code point that starts at byte `at` of `text`, and its length in bytes;
// a byte that starts no well-formed sequence reads as U+FFFD, one byte long.
struct DecodedChar {
    char32_t code_point;
    std::size_t length;
};
[[nodiscard]] DecodedChar decode_utf8(std::string_view text, std::size_t at) noexcept;

// Appends the code point (at most U+10FFFF, no surrogate) as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// The text with each byte that is not part of a well-formed sequence replaced
// by U+FFFD; well-formed text comes back unchanged.
[[nodiscard]] std::string to_valid_utf8(std::string text);

}  // namespace orvenda
