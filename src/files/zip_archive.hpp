// Zip archives in memory, through libzip: packing a list of files, and
// unpacking one under limits, so that a hostile archive (a zip bomb, a
// thousand-fold entry count, a name that climbs out of the folder) is refused
// before anything is taken from it.
#pragma once

#include "archive_member.hpp"
#include "secret.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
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

// The archive's bytes (members deflated, but for a few bytes, which are
// stored; names flagged as UTF-8; each an owner-only file, mode 0600, where
// unzip keeps modes). The same
// members give the same bytes. Throws Failure if libzip fails.
[[nodiscard]] std::string make_zip(const std::vector<ZipMember>& members);

// Whether a name inside an archive would land outside the folder it is
// unpacked into: absolute, with a drive letter, or with a ".." step (either
// slash counts, as Windows reads both).
[[nodiscard]] bool leaves_archive(std::string_view name);

// An archive read one member at a time, from a file on disk (only the
// members taken are ever unpacked, so an archive of any size whose
// attachments are left out can be read) or from bytes in memory, which must
// outlive the reader. Every limit is checked against the archive's own
// listing when it is opened, before a byte is taken, and again against what
// unpacking really gives. Folders are not members. Throws ValueError, with a
// reason a user can act on, for a damaged or encrypted archive, too many
// entries, a file or a total over the limits, or a name that leaves the
// archive.
class ZipReader : public MemberSource {
public:
    ZipReader(const std::filesystem::path& path, const ArchiveLimits& limits, MemberFilter wanted);
    ZipReader(std::string_view bytes, const ArchiveLimits& limits, MemberFilter wanted);
    ~ZipReader() override;
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    bool next(ArchiveMember& out) override;
    [[nodiscard]] std::uint64_t bytes() const override { return bytes_; }
    [[nodiscard]] std::uint64_t taken() const override { return taken_; }

    struct State;

private:
    std::unique_ptr<State> state_;
    std::uint64_t bytes_ = 0;
    std::uint64_t taken_ = 0;
};

// Unpacks the files of the archive whose names `wanted` accepts; the others
// are only listed in `left_out`, with the size each would unpack to. The
// same rules as ZipReader's.
struct LeftOutMember {
    std::string name;
    std::uint64_t size = 0;
    bool operator==(const LeftOutMember&) const = default;
};
struct UnpackedZip {
    std::vector<ZipMember> files;
    std::vector<LeftOutMember> left_out;
};
[[nodiscard]] UnpackedZip unpack_zip(std::string_view archive, const ArchiveLimits& limits, MemberFilter wanted);

}  // namespace orvenda
