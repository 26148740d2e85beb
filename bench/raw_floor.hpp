// The floor of unlock and save: the primitives they stand on (OpenSSL and POSIX
// calls, none of the store's code) run over the same bytes. What a store
// operation costs beyond its floor is what our own code adds.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace orvenda::bench {

// One PBKDF2-HMAC-SHA256 derivation: 32 bytes, 100000 iterations.
void raw_pbkdf2(std::string_view pin, std::string_view salt, unsigned char (&out)[32]);

// Writes `data` to a new file beside `target`, fsyncs it and renames it over
// `target`; with `sync_folder`, fsyncs the folder after the rename too.
void raw_durable_write(const std::filesystem::path& target, std::string_view data, bool sync_folder);

// Save floor: two derivations (key and verifier), AES-128-CBC encryption and
// HMAC-SHA256 in the token layout, EVP_EncodeBlock, and one raw_durable_write
// without the folder sync. The file holds standard base64, which is what
// floor_unlock's EVP_DecodeBlock reads; it is as long as the store's token.
void floor_save(const std::filesystem::path& target, std::string_view plain_text, std::string_view pin,
                std::string_view salt, std::string_view verifier_salt);

// Unlock floor: one derivation, one read of a file floor_save wrote,
// EVP_DecodeBlock, HMAC-SHA256 over the raw token, AES-128-CBC decryption.
// Returns the size of the plain text.
std::size_t floor_unlock(const std::filesystem::path& file, std::string_view pin, std::string_view salt);

}  // namespace orvenda::bench
