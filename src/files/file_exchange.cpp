/*
 * Turns files picked or dropped into one ImportedFiles, and notes given as JSON into the bytes,
 * name and path of an export. On the way in, a Reader takes the files one after another, sorts
 * each into Evernote export, zip archive or plain text, and gathers what it accepts and what it
 * skips; append_members then writes that result out as JSON. An unsuitable file is listed with a
 * reason, while a breach of a limit or a damaged archive throws and ends the import. On the way
 * out, the ExportKind picks both the renderer and the extension.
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

#include <chrono>
#include <fstream>
#include <set>

namespace orvenda {
namespace {

// Looks for the dot only after the last slash or backslash, so a folder's dot doesn't count.
// "a.b/Note.MD" gives ".md", while "a.b/note" and "a.b/.md" give an empty string: a leading dot
// makes a hidden name, not an extension.
std::string lower_extension(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(base.substr(dot));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    return ext;
}

// Tests for the signature of a zip's first local file header. An archive with no entries starts
// with a different one, so it is taken for a zip only by its extension.
bool is_zip(std::string_view bytes) { return bytes.starts_with(std::string_view("PK\x03\x04", 4)); }

// Gives 0, which ImportedFile reads as "unknown", when the time can't be had: a missing date
// doesn't stop an import.
std::int64_t file_time_ms(const std::filesystem::path& path) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    if (error) return 0;
    const auto since = std::chrono::file_clock::to_sys(written).time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

std::string mib(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// Holds the state of one import, so every file of that import must go through the same Reader: the
// running total and the order of the results depend on it. If a file throws, the result goes with
// the Reader, and its destructor wipes the texts gathered so far.
class Reader {
public:
    ImportedFiles result;

    // One file's bytes, by its name: a zip is unpacked, text is checked. An
    // empty file is named and skipped, the rest goes on.
    void take(const std::string& name, std::string bytes, std::int64_t modified = 0) {
        if (bytes.size() > MAX_IMPORT_FILE_BYTES) throw ValueError(name + " is larger than " + mib(MAX_IMPORT_FILE_BYTES));
        const std::string ext = lower_extension(name);
        // The name is judged before the bytes: a zip called "photo.jpg" is skipped here, whereas
        // one called "notes.md" passes and is unpacked further down.
        if (!is_imported_archive(name) && !is_imported_text(name)) {
            result.skipped.push_back({name, "not-supported"});
            wipe(bytes);
            return;
        }
        if (bytes.empty()) {
            result.skipped.push_back({name, "empty"});
            return;
        }
        if (ext == ".enex" || (ext != ".json" && looks_like_enex(bytes))) {
            enex(name, read_enex(bytes));
            wipe(bytes);
            return;
        }
        // Either sign is enough. A file named .zip whose bytes are no archive still goes to
        // unpack_zip rather than being read as text.
        if (is_imported_archive(name) || is_zip(bytes)) {
            ZipLimits limits;
            limits.max_entries = MAX_ZIP_ENTRIES;
            limits.max_member_bytes = MAX_IMPORT_FILE_BYTES;
            // The subtraction can't wrap, because text() throws as soon as total_ passes the
            // maximum. With 30 MB of text already read, this archive may unpack to 70 MB.
            limits.max_total_bytes = MAX_IMPORT_TOTAL_BYTES - total_;
            UnpackedZip unpacked;
            try {
                // The filter admits text kinds only, so an archive within the archive is not
                // unpacked in turn.
                unpacked = unpack_zip(bytes, limits, [](std::string_view member) { return is_imported_text(member); });
            } catch (const ValueError& e) {
                // Puts the archive's name in front, since several files may have been picked and
                // the inner message need not say which one failed.
                throw ValueError(name + ": " + e.what());
            }
            wipe(bytes);
            const std::string folder = name + "/";
            for (const LeftOutMember& other : unpacked.left_out)
                result.skipped.push_back({folder + other.name, "not-supported", static_cast<std::int64_t>(other.size)});
            // A member's time is in seconds and becomes milliseconds: 1700000000 turns into
            // 1700000000000. Zero or less is passed on as 0, unknown.
            for (ZipMember& member : unpacked.files)
                text(folder + member.name, std::move(member.bytes), member.mtime > 0 ? member.mtime * 1000 : 0);
            return;
        }
        text(name, std::move(bytes), modified);
    }

    // Stores notes already parsed, leaving the text empty; the non-null pointer is what later
    // tells append_members which form to write. It is public so that read_import_files can hand
    // over an export it streamed from disk.
    void enex(std::string name, EnexRead read, std::int64_t modified = 0) {
        ImportedFile file{std::move(name), {}, modified, std::make_unique<EnexRead>(std::move(read))};
        result.files.push_back(std::move(file));
    }

private:
    // Last stop for a picked file and for each unpacked member. Members haven't been through the
    // checks in take(), so the test for an Evernote export is made here as well.
    void text(std::string name, std::string bytes, std::int64_t modified) {
        if (lower_extension(name) == ".enex" || looks_like_enex(std::string_view(bytes).substr(0, 4096))) {
            enex(std::move(name), read_enex(bytes), modified);
            wipe(bytes);
            return;
        }
        // The mark goes before the test for emptiness, so a file of just these three bytes is
        // reported as "empty" rather than imported as a blank note.
        if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
        if (bytes.empty()) {
            result.skipped.push_back({std::move(name), "empty"});
            return;
        }
        if (!is_valid_utf8(bytes)) {
            wipe(bytes);
            result.skipped.push_back({std::move(name), "not-utf8"});
            return;
        }
        // Counted only once the text is accepted and without its mark, so skipped files use up
        // none of the allowance.
        total_ += bytes.size();
        if (total_ > MAX_IMPORT_TOTAL_BYTES)
            throw ValueError("the files chosen hold more than " + mib(MAX_IMPORT_TOTAL_BYTES) + " of text together");
        result.files.push_back({std::move(name), std::move(bytes), modified, nullptr});
    }

    // Bytes of text accepted so far, over all files and archives of this import.
    std::size_t total_ = 0;
};

// Checks the size before allocating, then asks for exactly that many bytes. A file that shrank in
// between comes up short and throws Failure instead of yielding text padded with zeros. An empty
// file returns an empty string, which take() lists as skipped.
std::string read_limited(const std::filesystem::path& path) {
    const std::string name = path_text(path.filename());
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) throw Failure("can't read " + name + ": " + error.message());
    if (size > MAX_IMPORT_FILE_BYTES) throw ValueError(name + " is larger than " + mib(MAX_IMPORT_FILE_BYTES));
    // Unbuffered: the bytes go straight into the result, leaving no copy of
    // the notes in a stream buffer that is freed unwiped.
    std::ifstream file;
    // Must come before open(): libstdc++ ignores a change of buffer once the file is open.
    file.rdbuf()->pubsetbuf(nullptr, 0);
    file.open(path, std::ios::binary);
    if (!file) throw Failure("can't open " + name);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (file.gcount() != static_cast<std::streamsize>(bytes.size())) throw Failure("can't read " + name);
    return bytes;
}

}  // namespace

// Wipes both forms a file can take, plain text and the ENML of parsed notes. After a move the
// vectors are empty and there is nothing left to do.
ImportedFiles::~ImportedFiles() {
    for (ImportedFile& file : files) {
        wipe(file.text);
        if (file.enex)
            for (EnexNote& note : file.enex->notes) wipe(note.content);
    }
}

namespace {

void append_strings(std::string& out, const std::vector<std::string>& list) {
    out += "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        append_json_string(out, list[i]);
    }
    out += "]";
}

// Each separator is written ahead of an item, except the first, so empty lists come out as "[]".
// When reading stopped early, the notes that closed before that are still written, with the error
// beside them.
void append_enex(std::string& out, const EnexRead& read) {
    out += "{\"notes\": [";
    for (std::size_t i = 0; i < read.notes.size(); ++i) {
        const EnexNote& note = read.notes[i];
        out += i ? ", {\"title\": " : "{\"title\": ";
        append_json_string(out, note.title);
        out += ", \"created\": ";
        append_json_string(out, note.created);
        out += ", \"updated\": ";
        append_json_string(out, note.updated);
        out += ", \"tags\": ";
        append_strings(out, note.tags);
        out += ", \"content\": ";
        append_json_string(out, note.content);
        out += ", \"resources\": [";
        for (std::size_t r = 0; r < note.resources.size(); ++r) {
            const EnexResource& res = note.resources[r];
            out += r ? ", {\"mime\": " : "{\"mime\": ";
            append_json_string(out, res.mime);
            out += ", \"name\": ";
            append_json_string(out, res.file_name);
            out += ", \"hash\": ";
            append_json_string(out, res.hash);
            out += ", \"size\": " + std::to_string(res.size) + "}";
        }
        out += "], \"tasks\": [";
        for (std::size_t t = 0; t < note.tasks.size(); ++t) {
            const EnexTask& task = note.tasks[t];
            out += t ? ", {\"title\": " : "{\"title\": ";
            append_json_string(out, task.title);
            out += ", \"status\": ";
            append_json_string(out, task.status);
            out += ", \"group\": ";
            append_json_string(out, task.group);
            out += "}";
        }
        out += "]}";
    }
    out += "], \"bytes\": " + std::to_string(read.bytes);
    if (!read.error.empty()) {
        out += ", \"error\": ";
        append_json_string(out, read.error);
    }
    out += "}";
}

}  // namespace

// Writes no outer braces: the caller supplies them, along with a comma if other members come
// before or after.
void ImportedFiles::append_members(std::string& out) const {
    out += "\"files\": [";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out += i ? ", {\"name\": " : "{\"name\": ";
        append_json_string(out, without_invisible(files[i].name));
        if (files[i].enex) {
            out += ", \"enex\": ";
            append_enex(out, *files[i].enex);
        } else {
            out += ", \"text\": ";
            append_json_string(out, files[i].text);
        }
        // An unknown time is left out altogether, so that 0 isn't taken for a date in 1970.
        if (files[i].modified != 0) out += ", \"modified\": " + std::to_string(files[i].modified);
        out += "}";
    }
    out += "], \"skipped\": [";
    for (std::size_t i = 0; i < skipped.size(); ++i) {
        out += i ? ", {\"name\": " : "{\"name\": ";
        append_json_string(out, without_invisible(skipped[i].name));
        out += ", \"reason\": ";
        append_json_string(out, skipped[i].reason);
        // Tests against -1, not 0: a member known to hold zero bytes still gets its size.
        if (skipped[i].size >= 0) out += ", \"size\": " + std::to_string(skipped[i].size);
        out += "}";
    }
    out += "]";
}

// Also serves as the filter for zip members, so a kind added here is accepted inside archives too.
bool is_imported_text(std::string_view name) {
    const std::string ext = lower_extension(name);
    return ext == ".md" || ext == ".txt" || ext == ".markdown" || ext == ".json" || ext == ".enex";
}

bool is_imported_archive(std::string_view name) {
    const std::string ext = lower_extension(name);
    return ext == ".zip" || ext == ".bear2bk" || ext == ".textpack" || ext == ".textbundle";
}

// The match is exact, case included; any other name gives nullopt.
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

// The two whole-document kinds share one parse and one check; the two single-note kinds parse a
// note instead. The body in the note's fields is wiped once the output has been built from it.
std::string export_bytes(ExportKind kind, std::string_view content_json) {
    switch (kind) {
        case ExportKind::MarkdownZip:
        case ExportKind::Json: {
            const Document document = parse_document(std::string(content_json));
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
            // An object is taken as a note and rendered; a JSON string is written as it stands,
            // without a title. Numbers, arrays and the rest are refused.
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
    throw ValueError("unknown kind of export");
}

std::string export_file_name(ExportKind kind, std::string_view suggested) {
    const std::string_view ext = export_extension(kind);
    std::string stem(suggested);
    // Removes the extension so that it isn't doubled when safe_file_name is given it again:
    // "Plan.MD" exported as Markdown becomes "Plan". Another kind's extension stays in the stem.
    if (lower_extension(stem) == ext) stem.erase(stem.size() - ext.size());
    // Starts empty, as a single name is offered and has no others to clash with.
    std::set<std::string> taken;
    return safe_file_name(stem, ext, "Orvenda", taken);
}

ExportTarget export_target(const std::filesystem::path& chosen, ExportKind kind) {
    ExportTarget target{chosen};
    // Any extension counts, not just the kind's: "notes" becomes "notes.md", but "v1.2" is kept
    // because ".2" passes for one. The name is then the one the dialog saw, so no second question
    // is needed.
    if (chosen.has_extension()) return target;
    const std::string_view ext = export_extension(kind);
    // Appends to the file name itself, where the / operator would begin a new path component. The
    // u8string tells the path that the characters are UTF-8 on every platform.
    target.path += std::filesystem::path(std::u8string(ext.begin(), ext.end()));
    std::error_code error;
    // With an error code given, a failed check doesn't throw but counts as "doesn't exist".
    target.ask_to_replace = std::filesystem::exists(target.path, error);
    return target;
}

ImportedFiles read_import_files(const std::vector<std::filesystem::path>& paths) {
    Reader reader;
    for (const std::filesystem::path& path : paths) {
        std::string name = path_text(path.filename());
        // Evernote's exports run to gigabytes: read as a stream, never whole.
        if (lower_extension(name) == ".enex") reader.enex(std::move(name), read_enex_file(path), file_time_ms(path));
        else reader.take(name, read_limited(path), file_time_ms(path));
    }
    // The result is a member, not a local variable, so a plain return would call for the deleted
    // copy constructor.
    return std::move(reader.result);
}

ImportedFiles read_given_files(std::vector<GivenFile> given) {
    Reader reader;
    // No time comes with these files, so modified keeps its default of 0.
    for (GivenFile& file : given) reader.take(file.name, std::move(file.bytes));
    return std::move(reader.result);
}

}  // namespace orvenda
