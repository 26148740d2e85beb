/*
 * Exercises the sealing code from the bottom up: Fernet tokens against vectors read from JSON,
 * then key derivation, then sealing and opening under a PIN. Most token tests go through
 * open_or_error, which turns a ValueError into text, so an opened text and a failure can be
 * compared in one assertion. The tampering test starts from one valid token and changes it in many
 * ways, expecting the same failure text each time. The last test checks that the PIN verifier
 * shows nothing of the derived key material.
 */
#include "codec.hpp"
#include "errors.hpp"
#include "security.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

using namespace orvenda;
using nlohmann::json;

namespace {

// A file that can't be opened leaves nothing to parse, and json::parse then throws, so a wrong
// path fails the test instead of looping over no vectors.
json load_vectors(const char* name) {
    std::ifstream in(std::string(ORVENDA_TEST_DATA) + "/fernet/" + name);
    return json::parse(in);
}

// Decodes its own copy of the secret. A bad secret is recorded with EXPECT_TRUE, since the ASSERT
// macros can't be used in a function that returns a value.
SecretBytes key_from_secret(std::string secret) {
    EXPECT_TRUE(base64url_decode_in_place(secret));
    return SecretBytes(secret.begin(), secret.end());
}

// Opens with the key, or returns the failure text.
std::string open_or_error(const SecretBytes& key, const std::string& token) {
    // Only ValueError becomes text; another exception type leaves the helper and fails the test.
    try {
        return fernet_open(key, token);
    } catch (const ValueError& e) {
        return std::string("error: ") + e.what();
    }
}

// The prefix keeps a failure apart from an opened text, which matters where the right result is
// the empty string.
const std::string INVALID = std::string("error: ") + INVALID_PIN_OR_CORRUPTED;

}  // namespace

TEST(FernetVectors, GenerateGivesTheExactToken) {
    for (const json& v : load_vectors("generate.json")) {
        std::array<unsigned char, IV_SIZE> iv{};
        for (std::size_t i = 0; i < IV_SIZE; ++i) iv[i] = v["iv"][i].get<unsigned char>();
        // "1985-10-26T01:20:00-07:00"
        const std::uint64_t time = 499162800;
        // With the IV and time fixed, nothing random is left in the token and it can be compared
        // character by character. The time is 08:20 UTC, which is 5777 days of 86400 seconds plus
        // 30000.
        EXPECT_EQ(fernet_seal(key_from_secret(v["secret"]), v["src"].get<std::string>(), iv, time),
                  v["token"].get<std::string>());
    }
}

TEST(FernetVectors, VerifyOpensToTheText) {
    for (const json& v : load_vectors("verify.json"))
        EXPECT_EQ(open_or_error(key_from_secret(v["secret"]), v["token"]), v["src"].get<std::string>());
}

TEST(FernetVectors, InvalidTokensFailExceptThoseOnlyATimeCheckRejects) {
    // The timestamp is never compared with the clock, so tokens that are bad
    // only for their age open here (both seal the empty text).
    const std::set<std::string> opens_here = {"far-future TS (unacceptable clock skew)", "expired TTL"};
    for (const json& v : load_vectors("invalid.json")) {
        const std::string desc = v["desc"];
        SCOPED_TRACE(desc);
        const std::string result = open_or_error(key_from_secret(v["secret"]), v["token"]);
        // An empty result here means the token opened, since a failure would start with "error: ".
        if (opens_here.count(desc)) EXPECT_EQ(result, "");
        else EXPECT_EQ(result, INVALID);
    }
}

TEST(Kdf, MatchesPbkdf2HmacSha256KnownAnswer) {
    // PBKDF2-HMAC-SHA256("password", "salt", 1 iteration, 32 bytes).
    const SecretBytes out = Kdf("salt", 1).derive("password");
    EXPECT_EQ(hex_encode(out.data(), out.size()), "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
}

TEST(Kdf, IsOneShot) {
    Kdf kdf = get_kdf(std::string(16, 's'));
    (void)kdf.derive("1");
    // The input is the same as before, so the throw comes from using the object twice and not from
    // a bad PIN. Each derivation needs a new Kdf.
    EXPECT_THROW((void)kdf.derive("1"), Failure);
}

TEST(DeriveKey, IsAStableFernetKey) {
    const std::string salt(16, '\x07');
    const std::string key = derive_key("1234", salt);
    // 32 bytes make ten groups of three with two left over, so the text has 11 * 4 = 44 characters
    // and ends in '='.
    EXPECT_EQ(key.size(), 44u);
    EXPECT_EQ(key.back(), '=');
    EXPECT_EQ(key, derive_key("1234", salt));
    // Changing one digit of the PIN, or the salt alone, must change the key.
    EXPECT_NE(key, derive_key("1235", salt));
    EXPECT_NE(key, derive_key("1234", std::string(16, '\x08')));
}

TEST(SealAndOpen, RoundTripsAndFailsOnTheWrongPin) {
    const std::string salt = random_bytes(SALT_SIZE);
    const struct {
        const char* pin;
        const char* text;
    } cases[] = {
        {"", "the empty PIN seals like any other"},
        {"1234", "{\"notes\": []}"},
        {"пароль", "Кириллица, 漢字, emoji 😀 and a NUL \0 inside"},
        {"a very long passphrase with spaces and symbols !@#$%^&*()", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pin);
        const std::string text = c.text;
        // The salt is passed in and must come back unchanged, because opening needs the same one.
        const Sealed sealed = encrypt_data(text, c.pin, salt);
        EXPECT_EQ(sealed.salt, salt);
        EXPECT_EQ(decrypt_data(sealed.token, c.pin, salt), text);
        // Caught by hand because the message is checked too. Adding a letter gives a wrong PIN
        // even for the case where the right PIN is empty.
        try {
            (void)decrypt_data(sealed.token, std::string(c.pin) + "x", salt);
            ADD_FAILURE() << "opened under the wrong PIN";
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), INVALID_PIN_OR_CORRUPTED);
        }
    }
}

TEST(SealAndOpen, DrawsASaltWhenNoneIsGivenAndNeverRepeatsATokenOrSalt) {
    const Sealed a = encrypt_data("same text", "1");
    const Sealed b = encrypt_data("same text", "1");
    EXPECT_EQ(a.salt.size(), SALT_SIZE);
    EXPECT_NE(a.salt, b.salt);
    const Sealed c = encrypt_data("same text", "1", a.salt);
    EXPECT_NE(a.token, c.token);  // fresh IV every time
    // Both tokens give the same text with the first salt, so their difference lies in the sealing
    // and not in what they hold.
    EXPECT_EQ(decrypt_data(a.token, "1", a.salt), decrypt_data(c.token, "1", a.salt));
}

TEST(SealAndOpen, RejectsTextThatIsNotUtf8) {
    const std::string salt(16, 's');
    // The byte 0xff can't occur in UTF-8. Sealing accepts it, and the check happens on opening.
    const Sealed sealed = encrypt_data("\xff\xfe not UTF-8", "1", salt);
    EXPECT_THROW((void)decrypt_data(sealed.token, "1", salt), ValueError);
}

TEST(SealAndOpen, FailuresCarryTheirCause) {
    try {
        (void)decrypt_data("not a token", "1", std::string(16, 's'));
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), INVALID_PIN_OR_CORRUPTED);
        // std::throw_with_nested throws a type derived from both ValueError and
        // std::nested_exception, so this cast finds the second base. A plain ValueError would give
        // null, and the cause would be lost.
        EXPECT_NE(dynamic_cast<const std::nested_exception*>(&e), nullptr);
    }
}

TEST(Tampering, EveryTruncationAndEveryFlippedBitFails) {
    SecretBytes key(KEY_SIZE);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 7 + 3);
    std::array<unsigned char, IV_SIZE> iv{};
    iv.fill(0x5a);
    // 40 bytes of text: two cipher blocks, so every field has several bytes.
    const std::string token = fernet_seal(key, "forty bytes of secret notes for the test", iv, 1700000000);
    // The untouched token must open first, or the failures below would prove nothing.
    ASSERT_EQ(open_or_error(key, token), "forty bytes of secret notes for the test");

    // Starts at the empty string and stops one character short of the whole token.
    for (std::size_t length = 0; length < token.size(); ++length)
        ASSERT_EQ(open_or_error(key, token.substr(0, length)), INVALID) << "truncated to " << length;

    // Flip each bit of the decoded token: version, timestamp, IV, ciphertext, HMAC.
    std::string raw = token;
    ASSERT_TRUE(base64url_decode_in_place(raw));
    for (std::size_t byte = 0; byte < raw.size(); ++byte)
        for (int bit = 0; bit < 8; ++bit) {
            // A fresh copy each time keeps the change to exactly one bit.
            std::string changed = raw;
            changed[byte] = static_cast<char>(changed[byte] ^ (1 << bit));
            // Encoding the changed bytes again gives well-formed base64url, so the refusal has to
            // come from the checks behind the decoder.
            const std::string text =
                base64url_encode(reinterpret_cast<const unsigned char*>(changed.data()), changed.size());
            ASSERT_EQ(open_or_error(key, text), INVALID) << "byte " << byte << " bit " << bit;
        }

    // And each bit of the text itself, padding included.
    for (std::size_t at = 0; at < token.size(); ++at)
        for (int bit = 0; bit < 8; ++bit) {
            std::string changed = token;
            // A flip can give another letter of the alphabet or a character outside it: 'A'
            // becomes 'C' with bit 1 and '@' with bit 0.
            changed[at] = static_cast<char>(changed[at] ^ (1 << bit));
            ASSERT_EQ(open_or_error(key, changed), INVALID) << "char " << at << " bit " << bit;
        }

    // Anything before or after the token.
    EXPECT_EQ(open_or_error(key, token + "\n"), INVALID);
    EXPECT_EQ(open_or_error(key, " " + token), INVALID);
    EXPECT_EQ(open_or_error(key, token + token), INVALID);
}

TEST(PinVerifier, IsIndependentOfTheKeyMaterial) {
    const std::string salt(16, 'q');
    const std::string verifier = hash_pin("1234", salt);
    EXPECT_EQ(verifier.size(), 64u);
    EXPECT_EQ(verifier.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(verifier, hash_pin("1234", salt));
    EXPECT_NE(verifier, hash_pin("1235", salt));
    const SecretBytes material = derive_key_material("1234", salt);
    // Both sides are lowercase hex, so equal bytes would give equal text.
    EXPECT_NE(verifier, hex_encode(material.data(), material.size()));
    // Nor any half of it.
    EXPECT_EQ(verifier.find(hex_encode(material.data(), 16)), std::string::npos);
    // Sixteen bytes are 32 hex digits, looked for at every position in the verifier. The second
    // half starts at byte 16, so the material must hold at least 32 bytes.
    EXPECT_EQ(verifier.find(hex_encode(material.data() + 16, 16)), std::string::npos);
}
