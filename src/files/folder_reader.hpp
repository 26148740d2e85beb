// A folder chosen for an import (an Obsidian vault, a Markdown export with a
// folder per notebook, any folder of .md files), walked as an archive is
// listed and read one file at a time, under the same limits. Links are never
// followed (a link to a folder outside would read what the user did not
// choose): each is listed as left out. Hidden folders (".obsidian", ".trash",
// ".git") are not entered: each is listed once as left out; hidden files are
// passed over, but for those of a kind imported, which are listed as left out.
// A file or a folder inside that may not be read (its permissions) is listed
// as left out too, and the rest is read.
#pragma once

#include "archive_member.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace orvenda {

class FolderReader : public MemberSource {
public:
    // Walks the folder at once, in name order; throws ValueError, naming the
    // file, when a limit is passed (too many entries, a file taken over the
    // limit of one, all of them over the total), and Failure when the folder
    // chosen can't be read.
    FolderReader(const std::filesystem::path& root, const ArchiveLimits& limits, MemberFilter wanted);

    // A file's bytes are read as it is handed over (a file that has grown past
    // the limit since is refused then).
    bool next(ArchiveMember& out) override;
    [[nodiscard]] std::uint64_t bytes() const override { return bytes_; }
    [[nodiscard]] std::uint64_t taken() const override { return taken_; }

private:
    struct Entry {
        std::filesystem::path path;
        std::string name;  // inside the folder, '/' between folders
        std::uint64_t size = 0;
        std::int64_t mtime = 0;
        std::string left_out;  // "hidden" (a folder not entered), "link", "unreadable"; "" for a file
        bool wanted = false;
    };
    // False, having listed nothing, for a folder inside that may not be read.
    bool walk(const std::filesystem::path& folder, const std::string& prefix);
    void read(const Entry& entry, ArchiveMember& out) const;

    ArchiveLimits limits_;
    MemberFilter wanted_;
    std::vector<Entry> entries_;
    std::size_t listed_ = 0;  // files and folders seen, against the limit
    std::size_t taken_ = 0;   // bytes of the files taken, against the total
    std::size_t at_ = 0;
    std::uint64_t bytes_ = 0;
};

}  // namespace orvenda
