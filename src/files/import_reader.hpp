// What an import reads, in steps: the files chosen in the Open dialog, a
// folder chosen in the folder dialog, or the bytes of files dropped on the
// window. Everything chosen is checked before a note is read (sizes, the
// listings of archives and folders), so an import that breaks a rule is
// refused whole; then each step reads on for a bounded time and hands over a
// bounded part: the page converts one part while the next is read, and the
// page's other calls, queued behind a step, never wait long. Evernote's
// exports are streamed, their notes handed over as they close, so a file of
// any size is read in the memory of a few notes; zips and tars are read
// from the disk one member at a time, and their attachments never unpacked.
#pragma once

#include "archive_member.hpp"
#include "enex_reader.hpp"
#include "secret.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvenda {

inline constexpr std::size_t MAX_IMPORT_FILE_BYTES = 50u << 20;    // one file read whole, picked or unpacked
inline constexpr std::size_t MAX_IMPORT_TOTAL_BYTES = 100u << 20;  // every file one import reads whole, together
inline constexpr std::size_t MAX_IMPORT_ENTRIES = 20000;           // in one archive or folder

// A file name's extension with its dot, in lower case ("" for none).
[[nodiscard]] std::string lower_extension(std::string_view name);

// The kinds of file an import reads as text: notes as Markdown or text, our
// backups and other apps' JSON, Evernote's XML. The page tells the formats
// apart by what the files hold.
[[nodiscard]] bool is_imported_text(std::string_view name);
// The kinds read as archives: zips (ours and other apps' exports, Bear's
// backups, text bundles packed in one file) and Joplin's tars. Any file of a
// kind imported whose bytes open as a zip or a tar is read as one, whatever
// its name says.
[[nodiscard]] bool is_imported_archive(std::string_view name);

// A file read for an import: its name (a member of an archive or a folder as
// "archive.zip/inner/name.md", "Folder/inner/name.md").
struct ImportedFile {
    std::string name;
    WipingString text;          // UTF-8, a byte order mark removed
    std::int64_t modified = 0;  // ms since 1970, UTC, as the file system or the archive gives it; 0 when unknown
    // An Evernote export, read as a stream: its notes instead of the text. A
    // large file comes in parts, one per step, each with the notes that
    // closed in it; `bytes` and `error` say how far it has been read.
    std::unique_ptr<EnexRead> enex;
};
// A file left out, and why: "not-utf8" (its text is not UTF-8), "not-supported"
// (not a kind imported, or inside an archive not a text kind: other apps'
// attachments, which the page names with their size), "empty" (no bytes, or
// a byte order mark alone), "hidden" (a hidden folder of a folder chosen,
// not entered), "link" (a link in a folder or a tar, never followed).
struct SkippedFile {
    std::string name;
    std::string reason;
    std::int64_t size = -1;  // bytes, -1 when not known
};
struct ImportedFiles {
    ImportedFiles() = default;
    ImportedFiles(ImportedFiles&&) noexcept = default;
    ImportedFiles& operator=(ImportedFiles&&) noexcept = default;
    ImportedFiles(const ImportedFiles&) = delete;
    ImportedFiles& operator=(const ImportedFiles&) = delete;
    ~ImportedFiles();

    std::vector<ImportedFile> files;
    std::vector<SkippedFile> skipped;
    std::vector<std::string> ended;  // the sources (files or folders chosen) read to their end in this part

    // {"files": [{"name", "text", "modified"?}, ...], "skipped": [{"name",
    // "reason", "size"?}, ...], "ended": [names]} as three members; an
    // Evernote export's file as {"name", "enex": {"notes": [{"title",
    // "created", "updated", "tags", "content", "resources": [{"mime",
    // "name", "hash", "size"}], "tasks": [{"title", "status", "group"}]}],
    // "error"?, "bytes"}}, for a result record. The page shows the names:
    // they go without control and format characters (a bidi control would
    // make one name look like another).
    void append_members(std::string& out) const;
    // What those members take as JSON, at most: room made at once.
    [[nodiscard]] std::size_t json_size() const;
};

// A file the page already holds (dropped on the window), by name and bytes.
struct GivenFile {
    std::string name;
    WipingString bytes;
};

// How much one step reads at most: it stops at the first unit of reading (a
// file, an archive's member, 64 KB of an Evernote export) that passes one of
// these, and always reads one. The first parts hold less text: 64 KB, then
// twice as much each time, up to `text_bytes`.
struct ImportStep {
    std::size_t text_bytes = 1u << 20;        // text and ENML handed over
    std::chrono::milliseconds time{100};
    std::size_t names = 2000;                 // files left out, named
};

class ImportReader {
public:
    // Files and folders chosen, in order. Throws ValueError (naming the
    // file) when the import is refused whole: a file to be read whole over
    // 50 MB, a damaged archive, one with more than 20,000 entries or a path
    // that leaves it, a folder over the same limits, or more than 100 MB of
    // text read whole together (Evernote's exports stream, and count for
    // nothing there); a Failure when a file can't be read.
    explicit ImportReader(const std::vector<std::filesystem::path>& chosen);
    // The same for files dropped on the window, given by name and bytes.
    explicit ImportReader(std::vector<GivenFile> given);
    ~ImportReader();
    ImportReader(const ImportReader&) = delete;
    ImportReader& operator=(const ImportReader&) = delete;

    [[nodiscard]] std::uint64_t bytes() const { return bytes_; }  // all there is to read
    [[nodiscard]] std::uint64_t read() const;                      // read so far
    [[nodiscard]] bool done() const { return at_ >= sources_.size(); }

    // The next part, in order. Throws as the constructor does for what only
    // reading finds (a member damaged inside), after which the import is over.
    [[nodiscard]] ImportedFiles next(const ImportStep& step = {});

    class Source;

private:
    void plan(std::string name, std::uint64_t size, std::unique_ptr<Source> source);
    std::vector<std::unique_ptr<Source>> sources_;
    std::size_t at_ = 0;
    std::size_t parts_ = 0;  // handed over so far
    std::uint64_t bytes_ = 0;
    std::uint64_t text_ = 0;  // read whole, together, against MAX_IMPORT_TOTAL_BYTES
};

// The whole import at once, as one part (for tests and benchmarks).
[[nodiscard]] ImportedFiles read_import_files(const std::vector<std::filesystem::path>& paths);
[[nodiscard]] ImportedFiles read_given_files(std::vector<GivenFile> given);

}  // namespace orvenda
