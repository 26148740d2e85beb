// Text encodings of binary data: URL-safe base64 (Fernet) and lowercase hex (metadata).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvenda {

// URL-safe base64 with '=' padding, as Fernet writes it.
std::string base64url_encode(const unsigned char* data, std::size_t size);

// Decodes URL-safe base64 with '=' padding in place: `text` becomes the bytes.
// Returns false (text unspecified) for any character outside the alphabet, a
// wrong length, bad padding, or unused bits that are not zero, so every token
// has exactly one accepted spelling. Works in place because store files are
// large: no second buffer, no second pass.
bool base64url_decode_in_place(std::string& text);

std::string hex_encode(const unsigned char* data, std::size_t size);

// Decodes hex digits (either case). Throws ValueError naming the problem.
std::string hex_decode(std::string_view hex);

}  // namespace orvenda
