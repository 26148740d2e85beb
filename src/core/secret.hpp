// Containers for secrets (key material, PINs, note text) that wipe their
// memory whenever they release it.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvenda {

template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        OPENSSL_cleanse(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

// Bytes wiped on destruction and on every reallocation.
using SecretBytes = std::vector<unsigned char, WipingAllocator<unsigned char>>;

// Overwrites every byte the string holds, its spare capacity and a short
// string's inline buffer included, and empties it.
inline void wipe(std::string& text) noexcept {
    OPENSSL_cleanse(text.data(), text.capacity());
    text.clear();
}

// Note text in a record that moves about (in a vector that grows, say): a
// short text lives inside the string object itself, so a plain move copies
// its bytes and leaves them where they were. This one wipes what a move
// leaves behind, and itself when destroyed; otherwise it is a std::string.
class WipingString : public std::string {
public:
    WipingString() = default;
    WipingString(std::string text) noexcept : std::string(std::move(text)) {}  // NOLINT(google-explicit-constructor): text
    WipingString(const char* text) : std::string(text) {}                      // NOLINT(google-explicit-constructor): text
    WipingString(const WipingString&) = default;
    WipingString(WipingString&& other) noexcept : std::string(std::move(other)) { wipe(other); }
    WipingString& operator=(const WipingString& other) {
        if (this != &other) {
            wipe(*this);
            std::string::operator=(other);
        }
        return *this;
    }
    WipingString& operator=(WipingString&& other) noexcept {
        if (this != &other) {
            wipe(*this);
            std::string::operator=(std::move(other));
            wipe(other);
        }
        return *this;
    }
    ~WipingString() { wipe(*this); }
};

// A text that wipes its bytes whenever it lets go of them: when destroyed,
// assigned over or moved from. (A wiping allocator is not enough for text:
// short strings live inside the string object, not in allocated memory.)
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text) noexcept : text_(std::move(text)) {}
    SecretText(const SecretText& other) : text_(other.text_) {}
    SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }
    SecretText& operator=(const SecretText& other) {
        if (this != &other) {
            wipe(text_);
            text_ = other.text_;
        }
        return *this;
    }
    SecretText& operator=(SecretText&& other) noexcept {
        if (this != &other) {
            wipe(text_);
            text_ = std::move(other.text_);
            wipe(other.text_);
        }
        return *this;
    }
    ~SecretText() { wipe(text_); }

    [[nodiscard]] const std::string& str() const noexcept { return text_; }
    operator std::string_view() const noexcept { return text_; }  // NOLINT(google-explicit-constructor): reads like text
    friend bool operator==(const SecretText& a, std::string_view b) noexcept { return a.text_ == b; }

private:
    std::string text_;
};

}  // namespace orvenda
