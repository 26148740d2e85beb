// Key derivation from the PIN, sealing and opening of Fernet tokens, and the
// PIN verifier. Holds no state and touches no files.
#pragma once

#include "secret.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvenda {

#ifndef ORVENDA_FUZZING_BUILD
inline constexpr int KDF_ITERATIONS = 100000;
#else
inline constexpr int KDF_ITERATIONS = 1;  // fuzzers only: see the top-level CMakeLists.txt
#endif
inline constexpr std::size_t KEY_SIZE = 32;
inline constexpr std::size_t SALT_SIZE = 16;
inline constexpr std::size_t IV_SIZE = 16;

// One-shot PBKDF2-HMAC-SHA256: 32 bytes of output, the given salt, 100000 iterations.
class Kdf {
public:
    explicit Kdf(std::string salt, int iterations = KDF_ITERATIONS) : salt_(std::move(salt)), iterations_(iterations) {}
    // Derives once; a second call throws Failure. Throws Failure if OpenSSL fails.
    [[nodiscard]] SecretBytes derive(std::string_view password);

private:
    std::string salt_;
    int iterations_;
    bool used_ = false;
};

[[nodiscard]] Kdf get_kdf(const std::string& salt);

// The 32 bytes of key material for this PIN and salt.
[[nodiscard]] SecretBytes derive_key_material(std::string_view pin, const std::string& salt);

// The Fernet key: the key material in URL-safe base64, 44 characters.
[[nodiscard]] std::string derive_key(std::string_view pin, const std::string& salt);

// Fresh bytes from OpenSSL's CSPRNG. Throws Failure if it can't deliver.
[[nodiscard]] std::string random_bytes(std::size_t count);

// A Fernet token under 32 bytes of key material (signing key first, then the
// encryption key), with the given IV and timestamp.
[[nodiscard]] std::string fernet_seal(const SecretBytes& key, std::string_view plain_text,
                                      const std::array<unsigned char, IV_SIZE>& iv, std::uint64_t timestamp);

// Opens a Fernet token. The HMAC is checked in constant time before anything is
// decrypted, and the timestamp is never compared with the clock. `token` is
// consumed (decoded in place). Throws ValueError(INVALID_PIN_OR_CORRUPTED).
[[nodiscard]] std::string fernet_open(const SecretBytes& key, std::string token);

// Whether the token is a well-formed Fernet token whose HMAC verifies under
// the key: what fernet_open checks before it decrypts, without decrypting.
[[nodiscard]] bool fernet_verify(const SecretBytes& key, std::string_view token);

struct Sealed {
    std::string token;  // the Fernet token, ASCII
    std::string salt;   // the 16 salt bytes used
    SecretBytes key;    // the key material it was sealed under: lives as long as this record
};

// Seals UTF-8 text under the PIN. Draws a fresh salt when none is given.
// Failures of the random source or the derivation pass on as Failure.
[[nodiscard]] Sealed encrypt_data(std::string_view plain_text, std::string_view pin,
                                  std::optional<std::string> salt = std::nullopt);

// Opens a token as read from the store file and returns its UTF-8 text.
// Every failure is ValueError(INVALID_PIN_OR_CORRUPTED), the cause nested in it.
[[nodiscard]] std::string decrypt_data(std::string token, std::string_view pin, const std::string& salt);

// Whether two texts are equal, in a time that does not depend on where they
// first differ (their lengths are not secret).
[[nodiscard]] bool equal_in_constant_time(std::string_view a, std::string_view b) noexcept;

// The PIN verifier: 64 lowercase hex digits from a derivation of its own, so it
// never equals the key material and reveals nothing of it.
[[nodiscard]] std::string hash_pin(std::string_view pin, const std::string& salt);

}  // namespace orvenda
