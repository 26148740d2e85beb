/*
 * Pins down the base64url and hex codecs with round trips, known answers and malformed text.
 * Encoded strings go back through decode, which turns a refusal by the in-place decoder into a
 * marker string, so results and rejections are compared the same way. Hex refusals arrive as a
 * ValueError instead.
 */
#include "codec.hpp"
#include "errors.hpp"

#include <gtest/gtest.h>

using namespace orvenda;

namespace {

// Takes the text by value because the decoder overwrites its argument; the caller's string stays
// as it was.
std::string decode(std::string text) {
    if (!base64url_decode_in_place(text)) return "<rejected>";
    return text;
}

}  // namespace

TEST(Base64Url, RoundTripsEveryLengthAndByte) {
    std::string data;
    for (int length = 0; length < 300; ++length) {
        const std::string encoded = base64url_encode(reinterpret_cast<const unsigned char*>(data.data()), data.size());
        EXPECT_EQ(encoded.find_first_of("+/"), std::string::npos);
        EXPECT_EQ(encoded.size() % 4, 0u);
        // The decoder rejects empty text, so length 0 has no round trip.
        if (!data.empty()) {
            EXPECT_EQ(decode(encoded), data) << "length " << length;
        }
        // 37 is odd, so the first 256 bytes take every value once.
        data.push_back(static_cast<char>(length * 37 + 11));
    }
}

TEST(Base64Url, EncodesAcrossInternalSlices) {
    // Longer than one 3 MiB slice, and not a multiple of 3.
    std::string data(3 * (1 << 20) + 7, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131);
    EXPECT_EQ(decode(base64url_encode(reinterpret_cast<const unsigned char*>(data.data()), data.size())), data);
}

TEST(Base64Url, RejectsAnythingButTheOneSpelling) {
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"", "empty"},
        {"aGVsbG8", "length not a multiple of 4"},
        {"aGV+bG8=", "standard alphabet '+'"},
        {"aGV/bG8=", "standard alphabet '/'"},
        {"aGVs bG8=", "blank inside"},
        {"aGVsbG8=\n", "line break after"},
        {"aGVsbG9=", "unused bits set before one '='"},
        {"aGVsbB==", "unused bits set before '=='"},
        {"a===", "three padding characters"},
        {"====", "only padding"},
        {"aG=sbG8=", "padding inside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(decode(c.text), "<rejected>");
    }
    // One '=' leaves two unused bits: '8' is 60, 111100, and passes, while '9' is 61, 111101, and
    // fails.
    EXPECT_EQ(decode("aGVsbG8="), "hello");
    EXPECT_EQ(decode("aGVsbA=="), "hell");
    EXPECT_EQ(decode("_-8="), "\xff\xef");
}

TEST(Hex, EncodesLowercaseAndDecodesEitherCase) {
    const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(hex_encode(bytes, sizeof bytes), "000fa0ff");
    // The length is given because the first byte is NUL and would end the string at once.
    EXPECT_EQ(hex_decode("000FA0ff"), std::string("\x00\x0f\xa0\xff", 4));
    EXPECT_EQ(hex_decode(""), "");
}

TEST(Hex, RejectsMalformedTextWithAValueFailure) {
    for (const char* bad : {"0", "abc", "zz", "0g", " 00", "00 "}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)hex_decode(bad), ValueError);
    }
}
