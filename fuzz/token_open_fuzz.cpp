// Opening a token: any bytes, any key. It opens or fails with the one value
// failure; nothing else may leave it, and nothing may crash.
#include "errors.hpp"
#include "security.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < orvenda::KEY_SIZE) return 0;
    const orvenda::SecretBytes key(data, data + orvenda::KEY_SIZE);
    const std::string token(reinterpret_cast<const char*>(data) + orvenda::KEY_SIZE, size - orvenda::KEY_SIZE);
    try {
        const std::string text = orvenda::fernet_open(key, token);
        // What opened must seal back to a token that opens to the same text.
        std::array<unsigned char, orvenda::IV_SIZE> iv{};
        if (orvenda::fernet_open(key, orvenda::fernet_seal(key, text, iv, 0)) != text) std::abort();
    } catch (const orvenda::ValueError& e) {
        if (std::strcmp(e.what(), orvenda::INVALID_PIN_OR_CORRUPTED) != 0) std::abort();
    }
    return 0;
}
