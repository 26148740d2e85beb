/*
 * Derives a 32-byte key from PIN and salt and uses it to seal text into Fernet tokens and open
 * them again. encrypt_data settles the salt, derives the key, draws the IV and calls fernet_seal,
 * which encrypts first and then signs. decrypt_data derives the same key and calls fernet_open,
 * which lets decode_authentic check form and HMAC before it decrypts. The key's first half signs
 * and its second half encrypts, so both directions must keep that split. hash_pin runs a
 * derivation of its own under a prefixed salt.
 */
#include "security.hpp"

#include "codec.hpp"
#include "errors.hpp"
#include "utf8.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>

namespace orvenda {
namespace {

constexpr unsigned char FERNET_VERSION = 0x80;
constexpr std::size_t HEADER_SIZE = 1 + 8 + IV_SIZE;  // version, timestamp, IV
constexpr std::size_t HMAC_SIZE = 32;
constexpr std::size_t HALF_KEY = KEY_SIZE / 2;
constexpr std::size_t BLOCK = 16;

// A distinct salt prefix keeps the verifier's derivation apart from the key's.
constexpr std::string_view VERIFIER_DOMAIN = "orvenda-pin-verifier\x01";

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherCtx new_cipher_ctx() {
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) throw Failure("OpenSSL could not allocate a cipher context");
    return ctx;
}

// Signs with the first HALF_KEY bytes of key; out must have room for 32 bytes.
void hmac_sha256(const unsigned char* key, const unsigned char* data, std::size_t size, unsigned char* out) {
    unsigned int out_len = 0;
    if (!HMAC(EVP_sha256(), key, static_cast<int>(HALF_KEY), data, size, out, &out_len) || out_len != HMAC_SIZE)
        throw Failure("HMAC-SHA256 failed");
}

void check_cipher_size(std::size_t size) {
    // Padding adds at most one block, so under this limit the padded length still fits the int
    // lengths of the EVP calls.
    if (size > static_cast<std::size_t>(INT_MAX) - BLOCK) throw Failure("text too large to seal");
}

}  // namespace

SecretBytes Kdf::derive(std::string_view password) {
    if (used_) throw Failure("a key derivation can be used only once");
    // Set before the work starts, so a derivation that fails uses up the object too.
    used_ = true;
    SecretBytes out(KEY_SIZE);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt_.data()), static_cast<int>(salt_.size()),
                          iterations_, EVP_sha256(), static_cast<int>(out.size()), out.data()) != 1)
        throw Failure("PBKDF2 key derivation failed");
    return out;
}

Kdf get_kdf(const std::string& salt) { return Kdf(salt); }

SecretBytes derive_key_material(std::string_view pin, const std::string& salt) { return get_kdf(salt).derive(pin); }

std::string derive_key(std::string_view pin, const std::string& salt) {
    const SecretBytes material = derive_key_material(pin, salt);
    return base64url_encode(material.data(), material.size());
}

std::string random_bytes(std::size_t count) {
    std::string out(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        throw Failure("the system's random source failed");
    return out;
}

std::string fernet_seal(const SecretBytes& key, std::string_view plain_text,
                        const std::array<unsigned char, IV_SIZE>& iv, std::uint64_t timestamp) {
    if (key.size() != KEY_SIZE) throw Failure("Fernet key must be 32 bytes");
    check_cipher_size(plain_text.size());
    // Padding adds 1 to 16 bytes: 20 bytes of text give 32, 16 also give 32, and an empty text
    // gives 16.
    const std::size_t cipher_size = (plain_text.size() / BLOCK + 1) * BLOCK;
    std::string raw(HEADER_SIZE + cipher_size + HMAC_SIZE, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(raw.data());

    bytes[0] = FERNET_VERSION;
    // Big-endian: i = 0 shifts by 56 and stores the top byte first.
    for (int i = 0; i < 8; ++i) bytes[1 + i] = static_cast<unsigned char>(timestamp >> (56 - 8 * i));
    std::memcpy(bytes + 9, iv.data(), IV_SIZE);

    CipherCtx ctx = new_cipher_ctx();
    int out1 = 0;
    int out2 = 0;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data() + HALF_KEY, iv.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), bytes + HEADER_SIZE, &out1,
                          reinterpret_cast<const unsigned char*>(plain_text.data()),
                          static_cast<int>(plain_text.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), bytes + HEADER_SIZE + out1, &out2) != 1 ||
        static_cast<std::size_t>(out1) + static_cast<std::size_t>(out2) != cipher_size)
        throw Failure("AES-128-CBC encryption failed");

    // The HMAC covers version, timestamp, IV and ciphertext, so it has to wait until encryption
    // has filled them all in.
    hmac_sha256(key.data(), bytes, HEADER_SIZE + cipher_size, bytes + HEADER_SIZE + cipher_size);
    return base64url_encode(bytes, raw.size());
}

namespace {

// Decodes the token in place and checks its form and its HMAC under the key.
bool decode_authentic(const SecretBytes& key, std::string& raw) {
    if (key.size() != KEY_SIZE) return false;
    if (!base64url_decode_in_place(raw)) return false;
    // The length test stands first because the subtraction after it would wrap on a short input;
    // the least accepted size is 25 + 16 + 32 = 73 bytes.
    if (raw.size() < HEADER_SIZE + BLOCK + HMAC_SIZE || (raw.size() - HEADER_SIZE - HMAC_SIZE) % BLOCK != 0 ||
        raw.size() > static_cast<std::size_t>(INT_MAX) || static_cast<unsigned char>(raw[0]) != FERNET_VERSION)
        return false;
    auto* bytes = reinterpret_cast<unsigned char*>(raw.data());
    const std::size_t signed_size = raw.size() - HMAC_SIZE;
    unsigned char expected[HMAC_SIZE];
    hmac_sha256(key.data(), bytes, signed_size, expected);
    const bool authentic = CRYPTO_memcmp(expected, bytes + signed_size, HMAC_SIZE) == 0;
    OPENSSL_cleanse(expected, sizeof expected);
    return authentic;
}

}  // namespace

bool fernet_verify(const SecretBytes& key, std::string_view token) {
    // Decoding overwrites its input, so it works on a copy of the caller's text.
    std::string raw(token);  // sealed bytes: nothing to wipe
    return decode_authentic(key, raw);
}

std::string fernet_open(const SecretBytes& key, std::string token) {
    // Declared to return a string, though it throws, so that the checks below can end in return
    // reject().
    auto reject = []() -> std::string { throw ValueError(INVALID_PIN_OR_CORRUPTED); };
    std::string raw = std::move(token);
    if (!decode_authentic(key, raw)) return reject();
    auto* bytes = reinterpret_cast<unsigned char*>(raw.data());
    const std::size_t signed_size = raw.size() - HMAC_SIZE;

    // Decrypt in place: OpenSSL allows the output to be exactly the input.
    const std::size_t cipher_size = signed_size - HEADER_SIZE;
    CipherCtx ctx = new_cipher_ctx();
    int out1 = 0;
    int out2 = 0;
    // The final call also checks and strips the padding; a mismatch there is reported just like a
    // failed HMAC.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data() + HALF_KEY, bytes + 9) != 1 ||
        EVP_DecryptUpdate(ctx.get(), bytes + HEADER_SIZE, &out1, bytes + HEADER_SIZE,
                          static_cast<int>(cipher_size)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), bytes + HEADER_SIZE + out1, &out2) != 1)
        return reject();
    // Cuts off padding and HMAC, then the header: with 20 bytes of text, raw shrinks from 89 to 25
    // + 20 = 45 bytes and then to 20.
    raw.resize(HEADER_SIZE + static_cast<std::size_t>(out1 + out2));
    raw.erase(0, HEADER_SIZE);
    return raw;
}

Sealed encrypt_data(std::string_view plain_text, std::string_view pin, std::optional<std::string> salt) {
    Sealed sealed;
    // A salt passed in is used unchanged, so the same PIN gives the same key again; the IV below
    // is still drawn afresh for each token.
    sealed.salt = salt ? std::move(*salt) : random_bytes(SALT_SIZE);
    sealed.key = derive_key_material(pin, sealed.salt);
    const SecretBytes& key = sealed.key;
    std::array<unsigned char, IV_SIZE> iv{};
    const std::string iv_bytes = random_bytes(IV_SIZE);
    std::memcpy(iv.data(), iv_bytes.data(), IV_SIZE);
    sealed.token = fernet_seal(key, plain_text, iv, static_cast<std::uint64_t>(std::time(nullptr)));
    return sealed;
}

std::string decrypt_data(std::string token, std::string_view pin, const std::string& salt) {
    try {
        // Inside the try, so that a failed derivation too comes out as the one ValueError with its
        // cause nested.
        const SecretBytes key = derive_key_material(pin, salt);
        std::string text = fernet_open(key, std::move(token));
        if (!is_valid_utf8(text)) {
            // The text is already decrypted here, so it's wiped before the throw rather than left
            // in freed memory.
            wipe(text);
            throw ValueError("sealed text is not valid UTF-8");
        }
        return text;
    } catch (...) {
        std::throw_with_nested(ValueError(INVALID_PIN_OR_CORRUPTED));
    }
}

bool equal_in_constant_time(std::string_view a, std::string_view b) noexcept {
    // Sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hash_pin(std::string_view pin, const std::string& salt) {
    std::string domain_salt(VERIFIER_DOMAIN);
    // The prefix gives PBKDF2 a different salt from the one derive_key_material uses for the same
    // PIN, so the verifier isn't the key.
    domain_salt += salt;
    const SecretBytes verifier = get_kdf(domain_salt).derive(pin);
    return hex_encode(verifier.data(), verifier.size());
}

}  // namespace orvenda
