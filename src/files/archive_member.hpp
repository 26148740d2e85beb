// What an import reads from an archive or a folder, one member at a time: the
// zip, tar and folder readers hand their members over in this one shape, each
// having checked its whole listing against the same limits first, so that a
// hostile source (a zip bomb, a thousand-fold entry count, a name or a link
// that climbs out) is refused before anything is taken from it.
#pragma once

#include "secret.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace orvenda {

struct ArchiveLimits {
    std::size_t max_entries = 20000;            // files and folders listed
    std::size_t max_member_bytes = 50u << 20;   // one file taken, unpacked
    std::size_t max_total_bytes = 100u << 20;   // every file taken, unpacked
};

// Which members are taken (their bytes read); the others are only listed.
using MemberFilter = bool (*)(std::string_view name);

struct ArchiveMember {
    std::string name;          // UTF-8, '/' between folders, inside the source
    std::uint64_t size = 0;    // its bytes, unpacked
    std::uint64_t packed = 0;  // what it takes of the source's bytes (progress)
    std::int64_t mtime = 0;    // seconds since 1970, UTC; 0 when unknown
    bool wanted = false;       // `bytes` holds it; else it was only listed
    std::string left_out;      // why a member that is not taken was left out: "" (not a kind taken), "hidden", "link"
    WipingString bytes;
};

// A source of members, in its own order. next() fills `out` and answers
// true, or answers false at the end; it throws ValueError, with a reason a
// user can act on, for a member that turns out damaged.
class MemberSource {
public:
    virtual ~MemberSource() = default;
    virtual bool next(ArchiveMember& out) = 0;
    // The bytes the whole source takes (the file's size, or the folder's files').
    [[nodiscard]] virtual std::uint64_t bytes() const = 0;
    // The bytes of the members it takes, as its listing gives them.
    [[nodiscard]] virtual std::uint64_t taken() const = 0;
};

// A file opened for reading by its path, wide on Windows (never through a
// code page): the archive libraries read it through the C library's FILE.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;
// Throws Failure, naming the file, when it can't be opened.
[[nodiscard]] OpenFile open_for_reading(const std::filesystem::path& path);
// The same, but null for a file that is there and may not be read (its permissions).
[[nodiscard]] OpenFile open_if_allowed(const std::filesystem::path& path);

// When the file was last written, in ms since 1970 (UTC); 0 when unknown.
[[nodiscard]] std::int64_t written_ms(const std::filesystem::path& path);

// "12 MB", for the reasons given.
[[nodiscard]] std::string mib_text(std::size_t bytes);

}  // namespace orvenda
