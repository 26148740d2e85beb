// Files in and out of the app, chosen by the user in the system's dialogs:
// what an export writes for each kind, and what an import reads from the
// files picked (zip archives unpacked, text checked). Nothing here shows a
// dialog; the window does, and hands over the paths chosen.
#pragma once

#include "enex_reader.hpp"
#include "secret.hpp"
#include "zip_archive.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvenda {

inline constexpr std::size_t MAX_IMPORT_FILE_BYTES = 50u << 20;    // one file picked, or one unpacked
inline constexpr std::size_t MAX_IMPORT_TOTAL_BYTES = 100u << 20;  // everything one import reads
inline constexpr std::size_t MAX_ZIP_ENTRIES = 20000;

// What an export writes, by the name the page gives it.
enum class ExportKind { MarkdownZip, Json, Markdown, Text };
[[nodiscard]] std::optional<ExportKind> export_kind_named(std::string_view name);
[[nodiscard]] std::string_view export_extension(ExportKind kind);  // ".zip", ".json", ".md", ".txt"

// The bytes of an export from the page's argument (its JSON text): for
// "markdown-zip" the notes document, one Markdown file per note outside Trash;
// for "json" the notes document, indented, as the command-line export
// --pretty writes it; for "markdown" one note as a Markdown file; for "text"
// one note as plain text (its title, a blank line, its text), or a text
// written as it is. Throws ValueError for an argument of the wrong kind.
[[nodiscard]] std::string export_bytes(ExportKind kind, std::string_view content_json);

// The name offered in the Save dialog: the suggestion made safe, with the
// kind's extension (added when the suggestion lacks it).
[[nodiscard]] std::string export_file_name(ExportKind kind, std::string_view suggested);

// Where an export is written, from the path chosen in the Save dialog: a
// name typed without an extension gets the kind's, as the filter promised.
// The user must be asked again (`ask_to_replace`) when that names a file that
// exists: the dialog's own question about overwriting named the name as
// typed (GTK asks so). The path stays as the system gave it, wide on Windows,
// never converted through a code page.
struct ExportTarget {
    std::filesystem::path path;
    bool ask_to_replace = false;
};
[[nodiscard]] ExportTarget export_target(const std::filesystem::path& chosen, ExportKind kind);

// The kinds of file an import reads as text: notes as Markdown or text, our
// backups and other apps' JSON, Evernote's XML. The page tells the formats
// apart by what the files hold.
[[nodiscard]] bool is_imported_text(std::string_view name);
// The kinds read as zip archives: ours and other apps' exports, Bear's
// backups, text bundles packed in one file. Any file of a kind imported whose
// bytes open as a zip is read as one, whatever its name says.
[[nodiscard]] bool is_imported_archive(std::string_view name);

// A file read for an import: its name (a zip's member as "archive.zip/inner/name.md").
struct ImportedFile {
    std::string name;
    WipingString text;        // UTF-8, a byte order mark removed
    std::int64_t modified = 0;  // ms since 1970, UTC, as the file system or the zip gives it; 0 when unknown
    std::unique_ptr<EnexRead> enex;  // an Evernote export, read as a stream: its notes instead of the text
};
// A file left out, and why: "not-utf8" (its text is not UTF-8), "not-supported"
// (not a kind imported, or inside a zip not a text kind: other apps'
// attachments, which the page names with their size), "empty" (no bytes, or
// a byte order mark alone).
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

    // {"files": [{"name", "text", "modified"?}, ...], "skipped": [{"name",
    // "reason", "size"?}, ...]} as two members; an Evernote export's file as
    // {"name", "enex": {"notes": [{"title", "created", "updated", "tags",
    // "content", "resources": [{"mime", "name", "hash", "size"}], "tasks":
    // [{"title", "status", "group"}]}], "error"?, "bytes"}}, for a result record. The page shows the names: they go
    // without control and format characters (a bidi control would make one
    // name look like another).
    void append_members(std::string& out) const;
};

// Reads the files picked, in order. A file is read whole or not at all, and
// the import as a whole is refused (ValueError, naming the file) when a file
// is over 50 MB, a zip is damaged, holds more than 20,000 entries or a path
// that leaves it, or everything together is over 100 MB; a Failure when a
// file can't be read.
[[nodiscard]] ImportedFiles read_import_files(const std::vector<std::filesystem::path>& paths);

// The same for files the page already holds (dropped on the window), given
// by name and bytes.
struct GivenFile {
    std::string name;
    WipingString bytes;
};
[[nodiscard]] ImportedFiles read_given_files(std::vector<GivenFile> given);

}  // namespace orvenda
