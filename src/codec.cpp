/*
 * Converts bytes to and from URL-safe base64 and hexadecimal. OpenSSL's block functions do the
 * base64 work in the standard alphabet, so the two differing characters are swapped after encoding
 * and before decoding. Bad base64 is reported by returning false, bad hexadecimal by throwing
 * ValueError.
 */
#include "codec.hpp"

#include "errors.hpp"

#include <openssl/evp.h>

#include <array>
#include <climits>

namespace orvenda {
namespace {

// URL-safe alphabet -> OpenSSL's standard alphabet; 0 marks a character that
// a URL-safe token must not contain.
constexpr std::array<char, 256> TO_STANDARD = [] {
    std::array<char, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<char>(c);
    for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<char>(c);
    for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<char>(c);
    table['-'] = '+';
    table['_'] = '/';
    return table;
}();

// Every character not named here counts as 63, so pass only characters already mapped through
// TO_STANDARD.
int standard_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : 63;
}

}  // namespace

// Keeps the '=' padding: 4 bytes give 8 characters, and no bytes give an empty string.
std::string base64url_encode(const unsigned char* data, std::size_t size) {
    std::string out(4 * ((size + 2) / 3), '\0');
    // EVP_EncodeBlock takes an int length; encode in slices that keep the
    // 3-byte grouping so the slices join into one continuous encoding.
    constexpr std::size_t SLICE = 3 * (1 << 20);
    std::size_t written = 0;
    for (std::size_t at = 0; at < size; at += SLICE) {
        const std::size_t n = size - at < SLICE ? size - at : SLICE;
        // EVP_EncodeBlock also writes a NUL after its output; the next slice overwrites it, and
        // the last one lands on the string's own terminator.
        written += static_cast<std::size_t>(EVP_EncodeBlock(
            reinterpret_cast<unsigned char*>(out.data()) + written, data + at, static_cast<int>(n)));
    }
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

// Rewrites `text` in place into the standard alphabet, even when it then returns false; `out`
// holds the result only on true.
bool base64url_decode_destructive(std::string& text, std::string& out) {
    const std::size_t n = text.size();
    // Past this check there are at least four characters, so the look at the last two stays in
    // bounds.
    if (n == 0 || n % 4 != 0 || n > static_cast<std::size_t>(INT_MAX)) return false;
    std::size_t padding = 0;
    if (text[n - 1] == '=') padding = text[n - 2] == '=' ? 2 : 1;
    const std::size_t body = n - padding;
    bool valid = true;
    for (std::size_t i = 0; i < body; ++i) {
        const char c = TO_STANDARD[static_cast<unsigned char>(text[i])];
        valid &= c != 0;
        text[i] = c;
    }
    if (!valid) return false;
    // The bits below the last byte must be zero: one spelling per token.
    const int unused_mask = padding == 2 ? 0x0F : padding == 1 ? 0x03 : 0;
    // "QQ==" passes, as Q is 16 and its low four bits are zero; "QR==" is refused, as R is 17.
    if ((standard_value(text[body - 1]) & unused_mask) != 0) return false;
    out.resize(n / 4 * 3);
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" yields 3, and the resize below cuts
    // that to 1.
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(n));
    if (decoded < 0 || static_cast<std::size_t>(decoded) != out.size()) return false;
    out.resize(out.size() - padding);
    return true;
}

std::string hex_encode(const unsigned char* data, std::size_t size) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(DIGITS[data[i] >> 4]);
        out.push_back(DIGITS[data[i] & 0x0F]);
    }
    return out;
}

// Accepts both letter cases; empty input gives an empty string.
std::string hex_decode(std::string_view hex) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        // Checked before the odd length, so a bad character at the very end is reported by its
        // position.
        if (high < 0) throw ValueError("non-hexadecimal number found in salt at position " + std::to_string(i));
        if (i + 1 == hex.size()) throw ValueError("odd number of hexadecimal digits in salt");
        const int low = digit(hex[i + 1]);
        if (low < 0) throw ValueError("non-hexadecimal number found in salt at position " + std::to_string(i + 1));
        out.push_back(static_cast<char>(high << 4 | low));
    }
    return out;
}

}  // namespace orvenda
