// An Evernote attachment's base64 as it passes: decoded a block at a time
// into its MD5 (the hash its en-media tags name it by) and counted, never
// kept. Line breaks and blanks are skipped; the first character that is not
// base64 (or data after the padding) stops it: the size stays what was read,
// and there is no hash. An unfinished group of four at the end is dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace orvenda {

class AttachmentDigest {
public:
    AttachmentDigest();
    ~AttachmentDigest();
    AttachmentDigest(const AttachmentDigest&) = delete;
    AttachmentDigest& operator=(const AttachmentDigest&) = delete;
    [[nodiscard]] bool ready() const { return md5_ != nullptr; }

    void begin();
    // The element's text as the XML parser hands it over.
    void feed(std::string_view text) { decode(text, false); }
    // The start of a text up to its first byte that base64 never holds (the
    // '<' of the element's end tag): decoded, and its length answered.
    std::size_t take(std::string_view text) { return decode(text, true); }
    // The decoded size, and the hash in lower-case hex ("" when it stopped
    // on a character that was not base64).
    [[nodiscard]] std::uint64_t size() const { return size_; }
    [[nodiscard]] std::string finish();

private:
    std::size_t decode(std::string_view text, bool stop_before_other);
    void one(unsigned value);
    void put(unsigned bits, unsigned count);
    void flush();

    evp_md_ctx_st* md5_;
    std::array<unsigned char, 3 * 1024> out_{};
    std::size_t used_ = 0;
    unsigned group_ = 0;
    unsigned have_ = 0;
    unsigned padding_ = 0;
    std::uint64_t size_ = 0;
    bool bad_ = false;
};

}  // namespace orvenda
