/*
 * Turns the notes of the JSON document into Markdown files with a front matter, and those into one
 * zip archive. markdown_files goes through the document's note ranges, reads each into a
 * NoteFields, picks a name and renders the bytes; markdown_zip passes the list on to make_zip. The
 * set of taken names lives as long as one export, so the order of the notes decides which of two
 * equal titles gets a number. Times stay optional doubles until they are written, as a date in the
 * front matter and as whole seconds for the archive.
 */
#include "note_files.hpp"

#include "civil_time.hpp"
#include "errors.hpp"
#include "secret.hpp"
#include "unicode_text.hpp"
#include "utf8.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace orvenda {
namespace {

constexpr std::size_t MAX_NAME_CHARS = 80;
// Bytes of UTF-8, while the limit above counts code points: a title of three-byte characters stops
// at 66 of them (198 bytes), before it reaches 80.
constexpr std::size_t MAX_NAME_BYTES = 200;
// A zip entry's time is left at 0 beyond year 9999 (and as far before 1970).
constexpr double MAX_TIME_MS = 253402300799999.0;
// The times a date can name, either side of 1970: those of a JavaScript Date,
// which the page reads the front matter's times into (years -271821 to 275760).
constexpr double MAX_DATE_MS = 8.64e15;

std::optional<double> number_of(const JsonText& note, const JsonChild& child) {
    if (child.kind != JsonKind::Number) return std::nullopt;
    // The number is read from its raw JSON text, independent of the locale. One too large for a
    // double, such as 1e999, gives an error and counts as absent.
    const std::string_view text = note.slice(child);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Windows' device names, whatever the case, and with any extension: CON,
// PRN, AUX, NUL, and COM and LPT with a digit from 1 to 9 or a superscript
// one to three.
bool is_device_name(std::string_view stem) {
    static constexpr std::array<std::string_view, 4> PLAIN = {"con", "prn", "aux", "nul"};
    static constexpr std::array<std::string_view, 12> NUMBERS = {"1", "2", "3", "4", "5", "6", "7", "8", "9",
                                                                 "\u00B9", "\u00B2", "\u00B3"};
    std::string lower(stem);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    for (std::string_view name : PLAIN)
        if (lower == name) return true;
    if (!lower.starts_with("com") && !lower.starts_with("lpt")) return false;
    // All that follows the three letters has to match, as UTF-8 bytes: com1 and lpt³ are devices,
    // com and com10 are not.
    const std::string_view number = std::string_view(lower).substr(3);
    for (std::string_view n : NUMBERS)
        if (number == n) return true;
    return false;
}

bool trimmed_away(char c) { return c == ' ' || c == '.'; }

std::string first_line(std::string_view body) {
    // Cut before the search, so a long body without a line break is not copied whole. A body that
    // starts with a line break gives an empty text, and the file then takes the fallback name.
    body = body.substr(0, 120);
    return std::string(body.substr(0, body.find('\n')));
}

}  // namespace

std::string iso_time(std::int64_t ms) {
    const CivilTime c = civil_time(ms);
    const std::int64_t year = c.year;
    char text[48];
    // The sign is in the format and the year is passed without it, so that six digits follow: -1
    // gives -000001, where %06d of -1 itself would give -00001.
    const char* year_format = year >= 0 && year <= 9999 ? "%04d" : year < 0 ? "-%06d" : "+%06d";
    const int at = std::snprintf(text, sizeof text, year_format, static_cast<int>(year < 0 ? -year : year));
    std::snprintf(text + at, sizeof text - static_cast<std::size_t>(at), "-%02u-%02uT%02u:%02u:%02u.%03uZ",
                  c.month, c.day, c.hour, c.minute, c.second, c.milli);
    return text;
}

namespace {

// A note's time as the front matter gives it: the date of `ms`, to the
// millisecond below, within the range of a JavaScript Date; beyond, where no
// date is left to name, the number itself. Either reads back to the same time
// through the page's import.
std::string front_matter_time(double ms) {
    // The range check comes first, since converting a double beyond 64 bits to an integer is
    // undefined. Rounding down rather than toward zero keeps times before 1970 in order: -0.5
    // becomes -1, not 0.
    if (std::fabs(ms) <= MAX_DATE_MS) return iso_time(static_cast<std::int64_t>(std::floor(ms)));
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, ms);
    return error == std::errc() ? std::string(text, end) : std::string("null");
}

}  // namespace

NoteFields note_fields(const JsonText& note) {
    if (note.kind != JsonKind::Object) throw ValueError("a note must be a JSON object");
    NoteFields fields;
    if (const JsonChild* title = note.member("title"); title && title->kind == JsonKind::String)
        fields.title = title->string_value;
    if (const JsonChild* body = note.member("body"); body && body->kind == JsonKind::String)
        fields.body = body->string_value;
    if (const JsonChild* created = note.member("created")) fields.created = number_of(note, *created);
    if (const JsonChild* updated = note.member("updated")) fields.edited = number_of(note, *updated);
    if (const JsonChild* pinned = note.member("pinned"); pinned && pinned->kind == JsonKind::Boolean)
        fields.pinned = note.slice(*pinned) == "true";
    // Any number puts the note in Trash, 0 included; null or a text leaves it outside.
    if (const JsonChild* deleted = note.member("deleted")) fields.in_trash = number_of(note, *deleted).has_value();
    if (const JsonChild* tags = note.member("tags"); tags && tags->kind == JsonKind::Array) {
        // A child gives the range of its value, not the elements inside, so the list is parsed
        // again from its own text.
        const JsonText list = parse_json(std::string(note.slice(*tags)));
        for (const JsonChild& tag : list.children) {
            if (tag.kind != JsonKind::String) continue;
            // Blank tags are dropped; the others keep the blanks around them.
            if (tag.string_value.find_first_not_of(" \t\r\n") == std::string::npos) continue;
            fields.tags.push_back(tag.string_value);
        }
    }
    return fields;
}

std::string note_markdown(const NoteFields& note) {
    std::string out;
    out.reserve(note.title.size() + note.body.size() + 200);
    out += "---\ntitle: ";
    // Quoted as JSON, so a colon, a quote or a line break in the title can't end the value or
    // start another member. An empty title is still written, as "".
    append_json_string(out, note.title);
    // Each line brings the line break before it, not after, so any of them can be missing and the
    // closing marks still start on a line of their own.
    auto time_line = [&out](const char* key, const std::optional<double>& ms) {
        if (!ms) return;
        out += "\n";
        out += key;
        out += ": ";
        out += front_matter_time(*ms);
    };
    time_line("created", note.created);
    time_line("edited", note.edited);
    if (!note.tags.empty()) {
        out += "\ntags: [";
        for (std::size_t i = 0; i < note.tags.size(); ++i) {
            if (i) out += ", ";
            append_json_string(out, note.tags[i]);
        }
        out += "]";
    }
    // Absent and false differ here: a note without the member gets no line.
    if (note.pinned) out += *note.pinned ? "\npinned: true" : "\npinned: false";
    out += "\n---\n\n";
    out += note.body;
    return out;
}

std::string note_plain_text(const NoteFields& note) {
    if (note.title.empty()) return note.body;
    if (note.body.empty()) return note.title + "\n";
    return note.title + "\n\n" + note.body;
}

std::string safe_file_name(std::string_view title, std::string_view extension, std::string_view fallback,
                           std::set<std::string>& taken) {
    std::string name;
    std::size_t chars = 0;
    // A run of blanks is held back here until a character follows it, so blanks at either end
    // vanish and a run inside becomes one space.
    bool blank = false;
    for (std::size_t at = 0; at < title.size() && chars < MAX_NAME_CHARS;) {
        const auto [cp, length] = decode_utf8(title, at);
        at += length;
        const bool space = cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0xA0 || cp == 0x2028 || cp == 0x2029;
        if (space) {
            blank = !name.empty();
            continue;
        }
        // Controls and invisible format characters show nothing, or change
        // how the rest shows (after U+202E a name reads backwards): left out.
        if (is_control_or_format(cp)) continue;
        std::string piece;
        // Replaced rather than dropped, so the parts stay apart: a/b: c becomes a_b_ c.
        if (cp == '<' || cp == '>' || cp == ':' || cp == '"' || cp == '/' || cp == '\\' || cp == '|' || cp == '?' ||
            cp == '*')
            piece = "_";
        else
            append_utf8(piece, cp);
        // The pending space is counted with the character, and a character that doesn't fit ends
        // the name before it, so no UTF-8 sequence is cut in the middle.
        if (name.size() + (blank ? 1 : 0) + piece.size() > MAX_NAME_BYTES) break;
        if (blank) {
            name += ' ';
            ++chars;
            blank = false;
        }
        name += piece;
        ++chars;
    }
    // Trimming can leave nothing, or uncover a device name (.con becomes con), so the fallback and
    // the device check come after it.
    const std::size_t first = name.find_first_not_of(" .");
    name = first == std::string::npos ? std::string() : name.substr(first);
    while (!name.empty() && trimmed_away(name.back())) name.pop_back();
    if (name.empty()) name = fallback;
    // Windows goes by the part before the first dot, so the underscore goes there: NUL becomes
    // NUL_, con.old becomes con_.old.
    if (is_device_name(name.substr(0, name.find('.')))) name.insert(name.find('.') == std::string::npos ? name.size() : name.find('.'), "_");

    std::string chosen = name + std::string(extension);
    // Names are compared folded and with their extension: after Notes.md, a note called NOTES
    // becomes NOTES (2).md. The number comes on top of the length limits above.
    for (int n = 2; taken.count(case_folded(chosen)); ++n)
        chosen = name + " (" + std::to_string(n) + ")" + std::string(extension);
    taken.insert(case_folded(chosen));
    return chosen;
}

std::vector<ZipMember> markdown_files(const Document& document) {
    if (!document.is_object || document.notes.size() != document.notes_count)
        throw ValueError("the notes document has no list of notes");
    const JsonText whole = parse_json(document.text);
    std::string lang;
    if (const JsonChild* settings = whole.member("settings"); settings && settings->kind == JsonKind::Object) {
        const JsonText inner = parse_json(std::string(whole.slice(*settings)));
        if (const JsonChild* l = inner.member("lang"); l && l->kind == JsonKind::String) lang = l->string_value;
    }
    // Any language but en, or none, gives the Russian name.
    const std::string fallback = lang == "en" ? "Untitled" : "Без названия";

    std::vector<ZipMember> files;
    std::set<std::string> taken;
    for (const auto& [begin, end] : document.notes) {
        const JsonText note = parse_json(document.text.substr(begin, end - begin));
        if (note.kind != JsonKind::Object) continue;  // an entry this version can't show is no note
        NoteFields fields = note_fields(note);
        if (fields.in_trash) continue;
        std::string shown = fields.title;
        if (shown.find_first_not_of(" \t\r\n") == std::string::npos) shown = first_line(fields.body);
        ZipMember file;
        file.name = safe_file_name(shown, ".md", fallback, taken);
        file.bytes = note_markdown(fields);
        // Whole seconds, rounded down: 1500 ms gives 1 and -1500 ms gives -2. A note without an
        // edited time gets 0.
        file.mtime = fields.edited && std::fabs(*fields.edited) <= MAX_TIME_MS
                         ? static_cast<std::int64_t>(std::floor(*fields.edited / 1000))
                         : 0;
        // note_markdown has copied the body into the file by now, so this copy is no longer
        // needed.
        wipe(fields.body);
        files.push_back(std::move(file));
    }
    if (files.empty()) throw ValueError("there are no notes to export outside Trash");
    return files;
}

std::string markdown_zip(const Document& document) {
    std::vector<ZipMember> files = markdown_files(document);
    std::string zip = make_zip(files);
    // make_zip has closed its archive by now, and libzip no longer reads from these bytes.
    for (ZipMember& file : files) wipe(file.bytes);
    return zip;
}

}  // namespace orvenda
