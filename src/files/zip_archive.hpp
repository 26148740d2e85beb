// Zip archives in memory, through libzip: packing a list of files, and
// unpacking one under limits, so that a hostile archive (a zip bomb, a
// thousand-fold entry count, a name that climbs out of the folder) is refused
// before anything is taken from it.
#pragma once

#include "secret.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvenda {

// One file in an archive: its name inside it (UTF-8, '/' between folders),
// its bytes and its modification time (seconds since 1970, UTC).
struct ZipMember {
    std::string name;
    WipingString bytes;  // note text
    std::int64_t mtime = 0;
};

struct ZipLimits {
    std::size_t max_entries = 20000;            // files and folders listed in the archive
    std::size_t max_member_bytes = 50u << 20;   // one file, unpacked
    std::size_t max_total_bytes = 100u << 20;   // every file taken, unpacked
};

// The archive's bytes (members deflated, but for a few bytes, which are
// stored; names flagged as UTF-8; each an owner-only file, mode 0600, where
// unzip keeps modes). The same
// members give the same bytes. Throws Failure if libzip fails.
[[nodiscard]] std::string make_zip(const std::vector<ZipMember>& members);

// Whether a name inside an archive would land outside the folder it is
// unpacked into: absolute, with a drive letter, or with a ".." step (either
// slash counts, as Windows reads both).
[[nodiscard]] bool leaves_archive(std::string_view name);

// Unpacks the files of the archive whose names `wanted` accepts; the others
// are only listed in `left_out`, with the size each would unpack to (folders
// are ignored). Every limit is checked
// against the archive's own listing before a byte is taken, and again against
// what unpacking really gives. Throws ValueError, with a reason a user can act
// on, for a damaged or encrypted archive, too many entries, a file or a total
// over the limits, or a name that leaves the archive.
struct LeftOutMember {
    std::string name;
    std::uint64_t size = 0;
    bool operator==(const LeftOutMember&) const = default;
};
struct UnpackedZip {
    std::vector<ZipMember> files;
    std::vector<LeftOutMember> left_out;
};
using ZipNameFilter = bool (*)(std::string_view name);
[[nodiscard]] UnpackedZip unpack_zip(std::string_view archive, const ZipLimits& limits, ZipNameFilter wanted);

}  // namespace orvenda
