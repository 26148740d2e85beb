// Tar archives (Joplin's .jex: an uncompressed tar, sometimes with a leading
// folder), read through libarchive one member at a time, from a file on disk
// or bytes in memory. The archive is read twice: a first pass over its
// headers alone (the members' bytes are skipped, by seeking on a file) checks
// the whole listing against the limits, so nothing is taken from an archive
// that breaks a rule anywhere; the second hands the members over.
#pragma once

#include "archive_member.hpp"

#include <filesystem>
#include <memory>
#include <string_view>

namespace orvenda {

// Whether bytes begin a tar archive: the POSIX or GNU magic of its first header.
[[nodiscard]] bool looks_like_tar(std::string_view start);

// Throws ValueError, with a reason a user can act on, for a damaged archive,
// too many entries, a member or a total over the limits, or a name that
// leaves the archive; links and other special entries are listed as left out
// ("link"), never followed. Compressed tars are not read: a .jex never is.
class TarReader : public MemberSource {
public:
    TarReader(const std::filesystem::path& path, const ArchiveLimits& limits, MemberFilter wanted);
    TarReader(std::string_view bytes, const ArchiveLimits& limits, MemberFilter wanted);  // the bytes outlive it
    ~TarReader() override;
    TarReader(const TarReader&) = delete;
    TarReader& operator=(const TarReader&) = delete;

    bool next(ArchiveMember& out) override;
    [[nodiscard]] std::uint64_t bytes() const override { return bytes_; }
    [[nodiscard]] std::uint64_t taken() const override { return taken_; }

    struct State;

private:
    void open_pass();
    void list();
    std::unique_ptr<State> state_;
    std::uint64_t bytes_ = 0;
    std::uint64_t taken_ = 0;
};

}  // namespace orvenda
