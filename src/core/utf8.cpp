/*
 * Decodes, encodes, checks and repairs UTF-8. Whole texts are checked by simdjson; sequence_length
 * applies the same rules to one sequence at a time, for decode_utf8 and for the repair in
 * to_valid_utf8. Both treat a result of 0 as one bad byte and step past it, so a scan always moves
 * on.
 */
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
    // Only the second byte's range depends on the first: ED A0 80, for one, would encode the
    // surrogate U+D800. C0 and C1 are refused below because they could only start overlong forms.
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
    // The length test comes first, so a sequence cut off by the end of the text gives 0 without
    // reading past it.
    if (left < length || p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return length;
}

}  // namespace

DecodedChar decode_utf8(std::string_view text, std::size_t at) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const std::size_t length = sequence_length(p, text.size() - at);
    if (length == 0) return {0xFFFD, 1};
    // Indexed by length; entry 0 is never used. E2 82 AC gives 2, then 0x82, then 0x20AC.
    static constexpr unsigned char LEAD_BITS[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t code_point = p[0] & LEAD_BITS[length];
    for (std::size_t i = 1; i < length; ++i) code_point = (code_point << 6) | (p[i] & 0x3F);
    return {code_point, length};
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        // U+1F600 becomes F0 9F 98 80.
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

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
        // Dropping just one byte keeps a valid one behind it: E2 82 41 becomes two U+FFFD and an
        // A.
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
