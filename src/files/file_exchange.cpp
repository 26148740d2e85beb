/*
 * Turns the page's JSON text into the bytes of an export, and settles the name and path it is
 * saved under. A word from the page becomes a kind, and the kind then picks both the writer in
 * export_bytes and the extension that the two naming functions add. No file is written here: the
 * one look at the disk is whether a path completed with an extension exists.
 */
#include "file_exchange.hpp"

#include "document.hpp"
#include "errors.hpp"
#include "json_text.hpp"
#include "log.hpp"
#include "note_files.hpp"
#include "secret.hpp"
#include "unicode_text.hpp"
#include "utf8.hpp"

#include <set>

namespace orvenda {

std::optional<ExportKind> export_kind_named(std::string_view name) {
    if (name == "markdown-zip") return ExportKind::MarkdownZip;
    if (name == "json") return ExportKind::Json;
    if (name == "markdown") return ExportKind::Markdown;
    if (name == "text") return ExportKind::Text;
    return std::nullopt;
}

std::string_view export_extension(ExportKind kind) {
    switch (kind) {
        case ExportKind::MarkdownZip: return ".zip";
        case ExportKind::Json: return ".json";
        case ExportKind::Markdown: return ".md";
        case ExportKind::Text: return ".txt";
    }
    return "";
}

std::string export_bytes(ExportKind kind, std::string_view content_json) {
    switch (kind) {
        case ExportKind::MarkdownZip:
        case ExportKind::Json: {
            const Document document = parse_document(std::string(content_json));
            // An argument that parses but is no object is refused before either writer sees it.
            if (!document.is_object) throw ValueError("the notes document must be a JSON object");
            return kind == ExportKind::Json ? pretty_document(document) + "\n" : markdown_zip(document);
        }
        case ExportKind::Markdown: {
            const JsonText note = parse_json(std::string(content_json));
            NoteFields fields = note_fields(note);
            std::string out = note_markdown(fields);
            wipe(fields.body);
            return out;
        }
        case ExportKind::Text: {
            JsonText text = parse_json(std::string(content_json));
            if (text.kind == JsonKind::Object) {
                NoteFields fields = note_fields(text);
                std::string out = note_plain_text(fields);
                wipe(fields.body);
                return out;
            }
            if (text.kind != JsonKind::String) throw ValueError("the text to export must be a note or a text");
            std::string out = std::move(text.string_value);
            return out;
        }
    }
    // Reached only by a value outside the enumerators, as each case above returns or throws.
    throw ValueError("unknown kind of export");
}

std::string export_file_name(ExportKind kind, std::string_view suggested) {
    const std::string_view ext = export_extension(kind);
    std::string stem(suggested);
    // Stem and extension go to safe_file_name apart, so the kind's own is cut off first: "Plan.MD"
    // for Markdown gives "Plan", while "Plan.txt" stays whole.
    if (lower_extension(stem) == ext) stem.erase(stem.size() - ext.size());
    std::set<std::string> taken;
    return safe_file_name(stem, ext, "Orvenda", taken);
}

ExportTarget export_target(const std::filesystem::path& chosen, ExportKind kind) {
    ExportTarget target{chosen};
    // An extension of another kind counts too: "plan.v2" is kept as typed, and the dialog has
    // asked about that very name.
    if (chosen.has_extension()) return target;
    const std::string_view ext = export_extension(kind);
    // `+=` appends without a separator, where `/=` would name a file inside a folder: "plan"
    // becomes "plan.md".
    target.path += std::filesystem::path(std::u8string(ext.begin(), ext.end()));
    std::error_code error;
    target.ask_to_replace = std::filesystem::exists(target.path, error);
    return target;
}

}  // namespace orvenda
