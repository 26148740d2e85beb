// Files in and out of the app, chosen by the user in the system's dialogs:
// what an export writes for each kind (what an import reads is
// import_reader's). Nothing here shows a dialog; the window does, and hands
// over the paths chosen.
#pragma once

#include "import_reader.hpp"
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

}  // namespace orvenda
