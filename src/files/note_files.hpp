// Notes as files a person can keep anywhere: one Markdown file per note, named
// after its title, with a short front matter, and the archive of them all.
// The desktop program's export and the command-line companion both write
// through here, so the same notes always give the same files.
//
// A note file:
//
//   ---
//   title: "Groceries"
//   created: 2026-12-15T09:30:00.000Z
//   edited: 2026-12-15T10:02:13.517Z
//   tags: ["Shopping", "home"]
//   pinned: false
//   ---
//
//   the note's text, unchanged
//
// Each front matter value is written as JSON (a quoted text, a list, a
// boolean, a number) or as a UTC time to the millisecond, all of which YAML
// reads the same way; members the note lacks are left out.
#pragma once

#include "document.hpp"
#include "json_text.hpp"
#include "zip_archive.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvenda {

// A time in milliseconds since 1970 (UTC) as "YYYY-MM-DDTHH:MM:SS.mmmZ"; a
// year before 0 or after 9999 with a sign and six digits, as ISO 8601's
// extended years and JavaScript's Date.parse have it ("-000001-…", "+010000-…").
[[nodiscard]] std::string iso_time(std::int64_t ms);

// The fields of a note that the files carry. Absent members stay empty.
struct NoteFields {
    std::string title;
    std::string body;
    std::optional<double> created;
    std::optional<double> edited;  // the note's "updated"
    std::vector<std::string> tags;
    std::optional<bool> pinned;
    bool in_trash = false;         // "deleted" holds a time
};

// Reads a note object of the notes document. Throws ValueError for a value
// that is not a JSON object; members of the wrong type count as absent.
[[nodiscard]] NoteFields note_fields(const JsonText& note);

// The note as a Markdown file: front matter, a blank line, the text.
[[nodiscard]] std::string note_markdown(const NoteFields& note);

// The note as plain text: its title, a blank line and its text (the title
// alone, or the text alone, when the other is empty).
[[nodiscard]] std::string note_plain_text(const NoteFields& note);

// A file name made of a title, safe on Windows and Linux: no characters
// either refuses, none that show nothing or reorder what follows (Unicode's
// control and format characters), no device names (CON, NUL, COM¹, ...), no
// leading or trailing dots or blanks, at most 80 characters and 200 bytes
// before `extension`. `fallback` stands in for a title that leaves nothing. A
// name already in `taken` (compared without regard to case, as Unicode folds
// it) gets " (2)", " (3)", ... before the extension; the name chosen is added
// to `taken`, case-folded.
[[nodiscard]] std::string safe_file_name(std::string_view title, std::string_view extension,
                                         std::string_view fallback, std::set<std::string>& taken);

// The files of every note outside Trash, in the document's order, named after
// their titles (an untitled note after its first line). Each file's time is
// the note's edited time. Throws ValueError when the document has no notes
// array, and when no note is left to write.
[[nodiscard]] std::vector<ZipMember> markdown_files(const Document& document);

// markdown_files packed as one zip archive.
[[nodiscard]] std::string markdown_zip(const Document& document);

}  // namespace orvenda
