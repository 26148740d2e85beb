#include "codec.hpp"

#include "errors.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

namespace orvenda {
namespace {

// Runs over whole store files: a branch-free byte loop the compiler vectorises.
void to_url_alphabet(std::string& text) {
    char* p = text.data();
    for (std::size_t i = 0, n = text.size(); i < n; ++i) {
        const char c = p[i];
        p[i] = c == '+' ? '-' : c == '/' ? '_' : c;
    }
}

// Six-bit values of the URL-safe alphabet; 0x80 marks everything else.
constexpr std::array<std::uint8_t, 256> DECODE = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(0x80);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}();

}  // namespace

std::string base64url_encode(const unsigned char* data, std::size_t size) {
    std::string out(4 * ((size + 2) / 3), '\0');
    // EVP_EncodeBlock takes an int length; encode in slices that keep the
    // 3-byte grouping so the slices join into one continuous encoding.
    constexpr std::size_t SLICE = std::size_t{3} << 20;
    std::size_t written = 0;
    for (std::size_t at = 0; at < size; at += SLICE) {
        const std::size_t n = size - at < SLICE ? size - at : SLICE;
        written += static_cast<std::size_t>(EVP_EncodeBlock(
            reinterpret_cast<unsigned char*>(out.data()) + written, data + at, static_cast<int>(n)));
    }
    to_url_alphabet(out);
    return out;
}

bool base64url_decode_in_place(std::string& text) {
    const std::size_t n = text.size();
    if (n == 0 || n % 4 != 0) return false;
    std::size_t padding = 0;
    if (text[n - 1] == '=') padding = text[n - 2] == '=' ? 2 : 1;

    auto* p = reinterpret_cast<std::uint8_t*>(text.data());
    std::uint8_t bad = 0;
    std::size_t out = 0;
    // Every quad is read whole before its three bytes are written, and the
    // write position never passes the read position.
    const std::size_t full = padding ? n - 4 : n;
    for (std::size_t i = 0; i < full; i += 4) {
        const std::uint8_t a = DECODE[p[i]], b = DECODE[p[i + 1]], c = DECODE[p[i + 2]], d = DECODE[p[i + 3]];
        bad |= a | b | c | d;
        p[out] = static_cast<std::uint8_t>(a << 2 | b >> 4);
        p[out + 1] = static_cast<std::uint8_t>(b << 4 | c >> 2);
        p[out + 2] = static_cast<std::uint8_t>(c << 6 | d);
        out += 3;
    }
    if (padding) {
        const std::uint8_t a = DECODE[p[n - 4]], b = DECODE[p[n - 3]];
        const std::uint8_t c = padding == 1 ? DECODE[p[n - 2]] : 0;
        bad |= a | b | c;
        // The bits below the last byte must be zero: one spelling per token.
        if ((padding == 2 ? (b & 0x0F) : (c & 0x03)) != 0) return false;
        p[out++] = static_cast<std::uint8_t>(a << 2 | b >> 4);
        if (padding == 1) p[out++] = static_cast<std::uint8_t>(b << 4 | c >> 2);
    }
    if (bad & 0x80) return false;
    text.resize(out);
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
        if (high < 0) throw ValueError("non-hexadecimal number found in salt at position " + std::to_string(i));
        if (i + 1 == hex.size()) throw ValueError("odd number of hexadecimal digits in salt");
        const int low = digit(hex[i + 1]);
        if (low < 0) throw ValueError("non-hexadecimal number found in salt at position " + std::to_string(i + 1));
        out.push_back(static_cast<char>(high << 4 | low));
    }
    return out;
}

}  // namespace orvenda
