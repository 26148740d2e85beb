#include "utf8.hpp"

#include <simdjson.h>

namespace orvenda {

namespace {

// Length of the well-formed sequence at p, or 0 if its first byte can't start
// one (the table of well-formed byte sequences of Unicode, chapter 3).
std::size_t sequence_length(const unsigned char* p, std::size_t left) {
    const unsigned char first = p[0];
    if (first < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        if (first == 0xE0) low = 0xA0;   // overlong
        if (first == 0xED) high = 0x9F;  // surrogates
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0) low = 0x90;   // overlong
        if (first == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (left < length || p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept {
    return simdjson::validate_utf8(text.data(), text.size());
}

std::string to_valid_utf8(std::string text) {
    if (is_valid_utf8(text)) return text;
    std::string out;
    out.reserve(text.size() + 16);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t left = text.size();
    while (left > 0) {
        const std::size_t length = sequence_length(p, left);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++p;
            --left;
        } else {
            out.append(reinterpret_cast<const char*>(p), length);
            p += length;
            left -= length;
        }
    }
    return out;
}

}  // namespace orvenda
