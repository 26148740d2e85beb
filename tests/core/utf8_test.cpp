/*
 * Checks how UTF-8 text is repaired, decoded and encoded again. One table sends whole strings
 * through the repair and then asks the validator whether the result is valid; the other decodes
 * one character at offset 0 and encodes its code point back. Both hold to the same unit of damage:
 * one bad byte stands for one U+FFFD.
 */
#include "utf8.hpp"

#include <gtest/gtest.h>

using namespace orvenda;

namespace {

constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

TEST(Utf8Test, RepairReplacesEachBadByteAndKeepsTheRest) {
    const struct {
        const char* name;
        std::string input;
        // Expected text counts bytes, not broken sequences: the two bytes E2 82 at the end of a
        // string give two replacements, and the surrogate ED A0 80 gives three.
        std::string expected;
    } cases[] = {
        {"ascii", "plain", "plain"},
        {"all lengths", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x9D", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x9D"},
        {"empty", "", ""},
        {"stray continuation", "a\x80" "b", std::string("a") + R + "b"},
        {"invalid lead", "\xFF\xFE", std::string(R) + R},
        {"cut short at the end", "ok\xE2\x82", std::string("ok") + R + R},
        {"cut short by ascii", "\xF0\x9F" "x", std::string(R) + R + "x"},
        {"overlong two bytes", "\xC0\xAF", std::string(R) + R},
        {"overlong three bytes", "\xE0\x80\xAF", std::string(R) + R + R},
        {"surrogate", "\xED\xA0\x80", std::string(R) + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", std::string(R) + R + R + R},
        {"a file name in Latin-1", "can't read /home/Jos\xE9/notes", std::string("can't read /home/Jos") + R + "/notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string repaired = to_valid_utf8(c.input);
        EXPECT_EQ(repaired, c.expected);
        EXPECT_TRUE(is_valid_utf8(repaired));
    }
}

TEST(Utf8Test, DecodesEachCodePointAndEncodesItBack) {
    const struct {
        std::string text;
        char32_t code_point;
        std::size_t length;
    } cases[] = {
        {"a", U'a', 1},          {"\xC3\xA9", U'é', 2},  {"\xE2\x82\xAC", U'€', 3}, {"\xF0\x9F\x93\x9D", U'📝', 4},
        {"\x80", 0xFFFD, 1},     {"\xC0\xAF", 0xFFFD, 1}, {"\xED\xA0\x80", 0xFFFD, 1}, {"\xF0\x9F\x93", 0xFFFD, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The added "z" puts an ASCII byte after the sequence, so F0 9F 93 is broken off by a
        // character and not by the end of the text. The length must still be 1, so that a caller
        // stepping by it goes on at 9F and never skips good text.
        const DecodedChar decoded = decode_utf8(c.text + "z", 0);
        EXPECT_EQ(decoded.code_point, c.code_point);
        EXPECT_EQ(decoded.length, c.length);
        std::string encoded;
        append_utf8(encoded, decoded.code_point);
        // Bad input can't come back as it was: 0x80 has length 1 but is encoded as the three bytes
        // of U+FFFD.
        EXPECT_EQ(encoded, c.code_point == 0xFFFD ? R : c.text);
    }
}
