/*
 * Turns base64 arriving in pieces of any length into an MD5 and a byte count. begin() must come
 * before each attachment; decode() then carries an unfinished group of four from one piece to the
 * next, and put() gathers the decoded bytes in a buffer that flush() passes to the hash. finish()
 * hashes what remains and ends the digest.
 */
#include "attachment_digest.hpp"

#include <openssl/evp.h>

namespace orvenda {
namespace {

// All three marks lie above 63, so OR-ing four table values shows in one comparison whether any is
// not a digit.
constexpr unsigned char BLANK = 64;
constexpr unsigned char PAD = 65;
constexpr unsigned char BAD = 128;

// Six-bit values of base64's alphabet; blanks, '=' and everything else marked.
constexpr std::array<unsigned char, 256> VALUE = [] {
    std::array<unsigned char, 256> table{};
    table.fill(BAD);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (unsigned char i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
    for (const char c : {' ', '\t', '\r', '\n'}) table[static_cast<unsigned char>(c)] = BLANK;
    table['='] = PAD;
    return table;
}();

}  // namespace

AttachmentDigest::AttachmentDigest() : md5_(EVP_MD_CTX_new()) {}

AttachmentDigest::~AttachmentDigest() { EVP_MD_CTX_free(md5_); }

void AttachmentDigest::begin() {
    EVP_DigestInit_ex(md5_, EVP_md5(), nullptr);
    used_ = 0;
    group_ = 0;
    have_ = 0;
    padding_ = 0;
    size_ = 0;
    bad_ = false;
}

std::string AttachmentDigest::finish() {
    flush();
    if (bad_) return {};
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    EVP_DigestFinal_ex(md5_, digest.data(), &length);
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        hex += DIGITS[digest[i] >> 4];
        hex += DIGITS[digest[i] & 15];
    }
    return hex;
}

std::size_t AttachmentDigest::decode(std::string_view text, bool stop_before_other) {
    const auto* const start = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* p = start;
    const unsigned char* const end = p + text.size();
    while (p < end && !bad_) {
        // Whole groups of four at a time: most of a line.
        if (have_ == 0 && padding_ == 0) {
            // Entered only between groups, since digits held over from an earlier piece must be
            // completed by one() first.
            while (end - p >= 4) {
                const unsigned a = VALUE[p[0]], b = VALUE[p[1]], c = VALUE[p[2]], d = VALUE[p[3]];
                if ((a | b | c | d) > 63) break;
                put(a << 18 | b << 12 | c << 6 | d, 3);
                p += 4;
            }
            if (p == end) break;
        }
        // The byte is left unread and bad_ stays unset, so the caller can go on from it and the
        // hash remains valid.
        if (VALUE[*p] == BAD && stop_before_other) break;
        one(VALUE[*p++]);
    }
    return static_cast<std::size_t>(p - start);
}

void AttachmentDigest::one(unsigned value) {
    if (value == BLANK) return;
    if (value == BAD || (value < 64 && padding_)) {
        bad_ = true;
        return;
    }
    if (value == PAD) {
        // "xx==" ends in one byte, "xxx=" in two; a third '=' or one too soon is no base64.
        if (have_ + padding_ < 2 || have_ + padding_ >= 4) {
            bad_ = true;
            return;
        }
        ++padding_;
        if (have_ + padding_ == 4) {
            // Shifts the digits up to 24 bits: "TQ==" holds 12 bits, moves by 12 and yields one
            // byte; "TWE=" holds 18, moves by 6 and yields two.
            put(group_ << (6 * padding_), have_ - 1);
            have_ = 0;
            group_ = 0;
            padding_ = 4;  // the end: nothing but blanks may follow
        }
        return;
    }
    group_ = group_ << 6 | value;
    if (++have_ == 4) {
        put(group_, 3);
        have_ = 0;
        group_ = 0;
    }
}

// Writes three bytes whatever the count, and the next call overwrites the surplus. Flushing once
// fewer than three places are free keeps those writes inside the buffer.
void AttachmentDigest::put(unsigned bits, unsigned count) {
    out_[used_] = static_cast<unsigned char>(bits >> 16);
    out_[used_ + 1] = static_cast<unsigned char>(bits >> 8);
    out_[used_ + 2] = static_cast<unsigned char>(bits);
    used_ += count;
    size_ += count;
    if (used_ > out_.size() - 3) flush();
}

void AttachmentDigest::flush() {
    EVP_DigestUpdate(md5_, out_.data(), used_);
    used_ = 0;
}

}  // namespace orvenda
