/*
 * Saves and unlocks an encrypted text with bare OpenSSL and POSIX calls, so that a store's timings
 * can be set against the cost of the primitives alone. The save derives its keys, builds a binary
 * token of header, ciphertext and HMAC, encodes it as base64 and hands it to the durable write.
 * The unlock walks the same layout backwards, so the two must agree on offsets, key halves and
 * encoding. Failures are thrown as std::runtime_error.
 */
#include "raw_floor.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>

namespace orvenda::bench {
namespace {

// Both directions take their offsets from this: the version is byte 0, the timestamp bytes 1 to 8,
// the IV bytes 9 to 24, and the ciphertext starts at 25.
constexpr std::size_t HEADER = 1 + 8 + 16;  // version, timestamp, IV
constexpr std::size_t MAC = 32;

using Bytes = std::unique_ptr<unsigned char[]>;

// Buffers are left uninitialised: the floor pays for no work it doesn't need.
Bytes buffer(std::size_t size) { return std::make_unique_for_overwrite<unsigned char[]>(size); }

// Reads errno, so call it straight after the call that failed, before another can overwrite it.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Owns one descriptor and closes it on every way out, exceptions included. A negative value is a
// failed open and is left alone.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

void raw_pbkdf2(std::string_view pin, std::string_view salt, unsigned char (&out)[32]) {
    if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), 100000,
                          EVP_sha256(), 32, out) != 1)
        throw std::runtime_error("PBKDF2 failed");
}

// The target's name never points at a half-written file: the data is complete and flushed under
// the temporary name before the rename replaces the old file.
void raw_durable_write(const std::filesystem::path& target, std::string_view data, bool sync_folder) {
    const std::string temp = target.string() + ".tmp";
    {
        Fd file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
        if (file.fd < 0) fail("open " + temp);
        // write may take only part of the data, so the loop goes on from where it stopped and
        // retries after a signal. Empty data skips it and leaves an empty file.
        for (std::size_t at = 0; at < data.size();) {
            const ssize_t n = ::write(file.fd, data.data() + at, data.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail("write " + temp);
            at += static_cast<std::size_t>(n);
        }
        if (::fsync(file.fd) != 0) fail("fsync " + temp);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) fail("rename " + temp);
    if (sync_folder) {
        // The rename is an entry in the folder, so it needs a flush of its own to survive a power
        // loss. The target must have a folder part, since an empty parent path can't be opened.
        Fd folder{::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        if (folder.fd < 0 || ::fsync(folder.fd) != 0) fail("fsync folder of " + temp);
    }
}

void floor_save(const std::filesystem::path& target, std::string_view plain_text, std::string_view pin,
                std::string_view salt, std::string_view verifier_salt) {
    unsigned char key[32];
    unsigned char verifier[32];
    raw_pbkdf2(pin, salt, key);
    // Derived for its cost alone: the verifier is never written, only wiped at the end.
    raw_pbkdf2(pin, verifier_salt, verifier);

    // CBC padding adds 1 to 16 bytes, a whole block when the text already fits: 15 bytes become
    // 16, and 16 become 32.
    const std::size_t cipher_size = (plain_text.size() / 16 + 1) * 16;
    const std::size_t raw_size = HEADER + cipher_size + MAC;
    Bytes raw = buffer(raw_size);
    raw[0] = 0x80;
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    // Big-endian: the shift runs from 56 down to 0, so the highest byte comes first.
    for (int i = 0; i < 8; ++i) raw[1 + i] = static_cast<unsigned char>(now >> (56 - 8 * i));
    if (RAND_bytes(raw.get() + 9, 16) != 1) throw std::runtime_error("RAND_bytes failed");

    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int out1 = 0;
    int out2 = 0;
    // The key's second half encrypts and its first half signs. Update writes the whole blocks and
    // Final adds the padded last one right after them, at out1.
    const bool sealed = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key + 16, raw.get() + 9) == 1 &&
                        EVP_EncryptUpdate(ctx, raw.get() + HEADER, &out1,
                                          reinterpret_cast<const unsigned char*>(plain_text.data()),
                                          static_cast<int>(plain_text.size())) == 1 &&
                        EVP_EncryptFinal_ex(ctx, raw.get() + HEADER + out1, &out2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!sealed || static_cast<std::size_t>(out1 + out2) != cipher_size) throw std::runtime_error("AES failed");
    unsigned int mac_size = 0;
    // Signs the header as well as the ciphertext and puts the result directly behind them.
    if (!HMAC(EVP_sha256(), key, 16, raw.get(), HEADER + cipher_size, raw.get() + HEADER + cipher_size, &mac_size))
        throw std::runtime_error("HMAC failed");

    // Four characters for every three bytes begun, plus the closing null EVP_EncodeBlock writes: a
    // 73-byte token needs 101. The null isn't counted in text_size, so it stays out of the file.
    Bytes text = buffer(4 * ((raw_size + 2) / 3) + 1);
    const int text_size = EVP_EncodeBlock(text.get(), raw.get(), static_cast<int>(raw_size));
    raw_durable_write(target, std::string_view(reinterpret_cast<const char*>(text.get()), text_size), false);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(verifier, sizeof verifier);
}

std::size_t floor_unlock(const std::filesystem::path& file, std::string_view pin, std::string_view salt) {
    unsigned char key[32];
    raw_pbkdf2(pin, salt, key);

    Fd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat info {};
    if (in.fd < 0 || ::fstat(in.fd, &info) != 0) fail("open " + file.string());
    const auto text_size = static_cast<std::size_t>(info.st_size);
    Bytes text = buffer(text_size);
    // Reads exactly the size fstat gave; a file that ends sooner fails here.
    for (std::size_t at = 0; at < text_size;) {
        const ssize_t n = ::read(in.fd, text.get() + at, text_size - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("read " + file.string());
        at += static_cast<std::size_t>(n);
    }

    Bytes raw = buffer(text_size / 4 * 3);
    const int decoded = EVP_DecodeBlock(raw.get(), text.get(), static_cast<int>(text_size));
    if (decoded < 0) throw std::runtime_error("base64 decoding failed");
    std::size_t raw_size = static_cast<std::size_t>(decoded);
    // The 73-byte token is 100 characters ending in two signs; it decodes to 75 bytes, and taking
    // off one per sign gives 73 again.
    for (std::size_t i = text_size; i > 0 && text[i - 1] == '='; --i) --raw_size;  // padding decodes as zeros
    // The smallest token holds one cipher block. This also keeps the subtractions below from
    // wrapping around.
    if (raw_size < HEADER + 16 + MAC) throw std::runtime_error("token too short");

    const std::size_t signed_size = raw_size - MAC;
    unsigned char mac[32];
    unsigned int mac_size = 0;
    // Checked before decryption, so altered bytes or a wrong PIN stop here.
    if (!HMAC(EVP_sha256(), key, 16, raw.get(), signed_size, mac, &mac_size) ||
        CRYPTO_memcmp(mac, raw.get() + signed_size, MAC) != 0)
        throw std::runtime_error("HMAC mismatch");

    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int out1 = 0;
    int out2 = 0;
    // Decrypts in place, over the ciphertext, which spares a second buffer.
    const bool opened =
        ctx && EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key + 16, raw.get() + 9) == 1 &&
        EVP_DecryptUpdate(ctx, raw.get() + HEADER, &out1, raw.get() + HEADER, static_cast<int>(signed_size - HEADER)) ==
            1 &&
        EVP_DecryptFinal_ex(ctx, raw.get() + HEADER + out1, &out2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key, sizeof key);
    if (!opened) throw std::runtime_error("AES failed");
    return static_cast<std::size_t>(out1 + out2);
}

}  // namespace orvenda::bench
