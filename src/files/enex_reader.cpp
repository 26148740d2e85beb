#include "enex_reader.hpp"

#include "attachment_digest.hpp"
#include "errors.hpp"
#include "log.hpp"

#include <expat.h>

#include <array>
#include <cstring>
#include <fstream>

namespace orvenda {
namespace {

constexpr std::size_t PIECE = 64u << 10;
constexpr std::string_view CDATA_OPEN = "<![CDATA[";
constexpr std::string_view CDATA_CLOSE = "]]>";
constexpr std::size_t LONGEST_REFERENCE = 40;  // "&" + name + ";": longer is no entity of ENML's

// ASCII names only: an ampersand before any other letter counts as bare and gets escaped.
bool name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 1: "&..." at `at` starts a reference; 0: it doesn't; -1: can't tell yet.
int starts_reference(std::string_view text, std::size_t at) {
    // `i` runs ahead of the ampersand, and running out of text gives -1, since the next piece may
    // bring the rest. "&amp;" gives 1, "& b" gives 0, and "&am" at the end of a piece gives -1.
    // The length limit bounds how much feed() can hold back for an answer.
    std::size_t i = at + 1;
    const auto more = [&] { return i < text.size(); };
    if (!more()) return -1;
    if (text[i] == '#') {
        ++i;
        if (!more()) return -1;
        const bool hex = text[i] == 'x';
        if (hex) ++i;
        const std::size_t digits = i;
        while (more() && (hex ? hex_digit(text[i]) : (text[i] >= '0' && text[i] <= '9')) && i - at < LONGEST_REFERENCE) ++i;
        if (!more()) return -1;
        // At least one digit is needed: "&#;" and "&#x;" are not references.
        return text[i] == ';' && i > digits ? 1 : 0;
    }
    if (!name_start(text[i])) return 0;
    while (more() && name_char(text[i]) && i - at < LONGEST_REFERENCE) ++i;
    if (!more()) return -1;
    return text[i] == ';' ? 1 : 0;
}

// The next '&' or '<' of a text: memchr for each, each position kept until
// passed (find_first_of asks memchr of the two characters for every byte,
// and a gigabyte of base64 holds neither).
class MarkupFinder {
public:
    explicit MarkupFinder(std::string_view text) : text_(text), amp_(text.find('&')), open_(text.find('<')) {}
    std::size_t next(std::size_t from) {
        if (amp_ < from) amp_ = text_.find('&', from);
        if (open_ < from) open_ = text_.find('<', from);
        return std::min(amp_, open_);
    }

private:
    std::string_view text_;
    std::size_t amp_;
    std::size_t open_;
};

// Text of nothing but blanks comes back empty, which is how end() drops blank tags.
std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

void AmpersandMender::feed(std::string_view in, bool last, std::string& out) {
    std::string buffer;
    std::string_view text = in;
    if (!held_.empty()) {
        buffer = std::move(held_);
        held_.clear();
        buffer.append(in);
        text = buffer;
    }
    std::size_t i = 0;
    MarkupFinder markup(text);
    const auto hold = [&](std::size_t from) { held_.assign(text.substr(from)); };
    while (i < text.size()) {
        if (in_cdata_) {
            const std::size_t end = text.find(CDATA_CLOSE, i);
            if (end == std::string_view::npos) {
                // The last two bytes may be the start of "]]>".
                const std::size_t keep = last ? text.size() : std::max(i, text.size() - std::min<std::size_t>(2, text.size()));
                out.append(text.substr(i, keep - i));
                if (!last) hold(keep);
                return;
            }
            out.append(text.substr(i, end + CDATA_CLOSE.size() - i));
            i = end + CDATA_CLOSE.size();
            in_cdata_ = false;
            continue;
        }
        const std::size_t at = markup.next(i);
        if (at == std::string_view::npos) {
            out.append(text.substr(i));
            return;
        }
        out.append(text.substr(i, at - i));
        if (text[at] == '<') {
            const std::string_view rest = text.substr(at);
            if (!last && rest.size() < CDATA_OPEN.size() && CDATA_OPEN.starts_with(rest)) return hold(at);
            if (rest.starts_with(CDATA_OPEN)) {
                out.append(CDATA_OPEN);
                i = at + CDATA_OPEN.size();
                in_cdata_ = true;
            } else {
                out += '<';
                i = at + 1;
            }
            continue;
        }
        const int reference = starts_reference(text, at);
        if (reference < 0 && !last) return hold(at);
        out.append(reference > 0 ? "&" : "&amp;");
        i = at + 1;
    }
}

struct EnexParser::State {
    XML_Parser parser = nullptr;
    AmpersandMender mender;
    EnexRead read;
    std::vector<std::string> path;  // open elements, from en-export down
    std::string* capture = nullptr;
    std::string text;               // the element captured
    EnexNote note;
    bool in_note = false;
    EnexResource resource;
    EnexTask task;
    AttachmentDigest digest;
    bool decoding = false;
    bool stopped = false;
    static constexpr std::size_t MAX_NOTE_TEXT = 50u << 20;
    bool too_large = false;  // a note's text passed MAX_NOTE_TEXT
    // Where expat's input stands, and where the last attachment's <data> tag
    // ended in it: while the two are the same, the attachment's base64 goes
    // to its digest without passing through expat (EnexParser::feed).
    std::uint64_t parsed = 0;
    std::uint64_t data_tag_end = 0;
    std::uint64_t lines_passed = 0;  // line breaks in the base64 expat never saw, for the error's line

    // The element around the innermost open one, or empty at the root. The view points into
    // `path`, so it must not be used after that entry is popped.
    [[nodiscard]] std::string_view parent() const { return path.size() >= 2 ? std::string_view(path[path.size() - 2]) : ""; }

    void start(std::string_view name) {
        path.emplace_back(name);
        if (name == "note" && !in_note) {
            in_note = true;
            note = EnexNote{};
            return;
        }
        if (!in_note) return;
        // The same name means different things by its parent: "title" under "note" is the note's,
        // under "task" the task's.
        const std::string_view up = parent();
        if (up == "note") {
            if (name == "title" || name == "created" || name == "updated" || name == "tag" || name == "content") begin();
            else if (name == "resource") resource = EnexResource{};
            else if (name == "task") task = EnexTask{};
        } else if (up == "resource") {
            if (name == "mime") begin();
            else if (name == "data") begin_data();
        } else if ((up == "resource-attributes" && name == "file-name") ||
                   (up == "task" && (name == "title" || name == "taskStatus" || name == "taskGroupNoteLevelID"))) {
            begin();
        }
    }

    void begin() {
        text.clear();
        capture = &text;
    }

    void begin_data() {
        digest.begin();
        decoding = true;
        data_tag_end = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser)) +
                       static_cast<std::uint64_t>(XML_GetCurrentByteCount(parser));
    }

    // Just after an attachment's <data> tag, with nothing of what follows
    // seen by expat yet.
    [[nodiscard]] bool at_attachment_text() const { return decoding && !capture && parsed == data_tag_end; }

    void data(std::string_view piece) {
        if (capture) {
            // Held whole until the element closes: past the limit of a
            // text file, the file stops here as at a fault.
            if (capture->size() + piece.size() > MAX_NOTE_TEXT) {
                too_large = true;
                XML_StopParser(parser, XML_FALSE);
                return;
            }
            capture->append(piece);
            return;
        }
        if (decoding) digest.feed(piece);
    }

    void end(std::string_view name) {
        const std::string_view up = parent();
        if (capture) {
            capture = nullptr;
            if (up == "note") {
                if (name == "title") note.title = trimmed(text);
                else if (name == "created") note.created = trimmed(text);
                else if (name == "updated") note.updated = trimmed(text);
                else if (name == "tag") { if (std::string tag = trimmed(text); !tag.empty()) note.tags.push_back(std::move(tag)); }
                else if (name == "content") { note.content.assign(text); wipe(text); }
            } else if (up == "resource" && name == "mime") {
                resource.mime = trimmed(text);
            } else if (name == "file-name") {
                resource.file_name = trimmed(text);
            } else if (up == "task") {
                if (name == "title") task.title = trimmed(text);
                else if (name == "taskStatus") task.status = trimmed(text);
                else task.group = trimmed(text);
            }
            text.clear();
        } else if (in_note && up == "resource" && name == "data" && decoding) {
            resource.hash = digest.finish();
            resource.size = digest.size();
            decoding = false;
        } else if (in_note && up == "note" && name == "resource") {
            note.resources.push_back(std::move(resource));
        } else if (in_note && up == "note" && name == "task") {
            note.tasks.push_back(std::move(task));
        } else if (in_note && name == "note" && up != "note") {
            read.notes.push_back(std::move(note));
            in_note = false;
        }
        path.pop_back();
    }
};

namespace {

void XMLCALL on_start(void* user, const XML_Char* name, const XML_Char** /*attributes*/) {
    static_cast<EnexParser::State*>(user)->start(name);
}
void XMLCALL on_end(void* user, const XML_Char* name) { static_cast<EnexParser::State*>(user)->end(name); }
void XMLCALL on_text(void* user, const XML_Char* text, int size) {
    static_cast<EnexParser::State*>(user)->data(std::string_view(text, static_cast<std::size_t>(size)));
}
// An entity of ENML's DTD (&nbsp; and the like), which is never loaded.
void XMLCALL on_skipped(void* user, const XML_Char* name, int /*parameter*/) {
    auto* state = static_cast<EnexParser::State*>(user);
    // A blank stands in for nbsp; other skipped entities leave nothing. Outside a captured element
    // there is nowhere to put either.
    if (state->capture) state->capture->append(std::string_view(name) == "nbsp" ? " " : "");
}

}  // namespace

EnexParser::EnexParser() : state_(std::make_unique<State>()) {
    state_->parser = XML_ParserCreate("UTF-8");
    if (!state_->parser || !state_->digest.ready()) throw Failure("can't start reading the Evernote file");
    XML_SetUserData(state_->parser, state_.get());
    XML_SetElementHandler(state_->parser, on_start, on_end);
    XML_SetCharacterDataHandler(state_->parser, on_text);
    XML_SetSkippedEntityHandler(state_->parser, on_skipped);
    XML_SetParamEntityParsing(state_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

EnexParser::~EnexParser() {
    if (state_->parser) XML_ParserFree(state_->parser);
    wipe(state_->text);
    wipe(state_->note.content);
}

bool EnexParser::stopped() const { return state_->stopped; }

namespace {

// Where the next <data ...> tag ends in a text (just past its '>'), or the
// text's end. Only a guess from the bytes: whether it is an attachment's
// tag, and whether expat stands at its end, EnexParser::feed asks expat.
std::size_t after_data_tag(std::string_view text) {
    for (std::size_t at = text.find("<data"); at != std::string_view::npos; at = text.find("<data", at + 1)) {
        if (at + 5 >= text.size()) break;
        const char next = text[at + 5];
        if (next != '>' && next != ' ' && next != '\t' && next != '\r' && next != '\n') continue;
        const std::size_t close = text.find('>', at + 5);
        return close == std::string_view::npos ? text.size() : close + 1;
    }
    return text.size();
}

std::uint64_t line_breaks(std::string_view text) {
    std::uint64_t count = 0;
    for (const char* p = text.data(), *end = p + text.size(); (p = static_cast<const char*>(std::memchr(p, '\n', end - p))); ++p)
        ++count;
    return count;
}

}  // namespace

// The mender and expat read everything but an attachment's base64, most of
// the bytes of an export: that goes straight to its digest from just after
// its <data> tag up to the first byte base64 never holds ('<' of its end
// tag), and they read on from there. What they skip is only the alphabet,
// '=' and blanks, which they would have handed over as they are.
void EnexParser::feed(std::string_view piece, bool last) {
    State& s = *state_;
    if (s.stopped) return;
    s.read.bytes += piece.size();
    std::string mended;
    // The mender and expat take the piece up to the end of the next <data>
    // tag at a time (the mender holds nothing back after a tag's '>').
    const auto parse = [&](std::string_view text, bool final) {
        mended.clear();
        s.mender.feed(text, final, mended);
        s.parsed += mended.size();
        const bool read = XML_Parse(s.parser, mended.data(), static_cast<int>(mended.size()), final ? 1 : 0) != XML_STATUS_ERROR;
        wipe(mended);
        if (read) return;
        s.stopped = true;
        s.read.error = "line " + std::to_string(XML_GetCurrentLineNumber(s.parser) + s.lines_passed) + ": " +
                       (s.too_large ? "a note's text is larger than " + std::to_string(State::MAX_NOTE_TEXT >> 20) + " MB"
                                    : std::string(XML_ErrorString(XML_GetErrorCode(s.parser))));
    };
    std::string_view rest = piece;
    bool finished = false;
    while (!s.stopped) {
        if (s.at_attachment_text() && s.mender.idle()) {
            const std::string_view base64 = rest.substr(0, s.digest.take(rest));
            s.lines_passed += line_breaks(base64);
            rest.remove_prefix(base64.size());
            if (rest.empty()) break;
        }
        const std::size_t cut = after_data_tag(rest);
        finished = last && cut == rest.size();
        parse(rest.substr(0, cut), finished);
        rest.remove_prefix(cut);
        if (rest.empty()) break;
    }
    if (last && !finished && !s.stopped) parse({}, true);
}

// Moves the result out, so it is to be called once, after the last piece.
EnexRead EnexParser::take() { return std::move(state_->read); }

std::vector<EnexNote> EnexParser::take_notes() {
    std::vector<EnexNote> notes;
    notes.swap(state_->read.notes);
    return notes;
}

std::uint64_t EnexParser::bytes() const { return state_->read.bytes; }

const std::string& EnexParser::error() const { return state_->read.error; }

EnexRead read_enex(std::string_view bytes) {
    EnexParser parser;
    // The loop leaves the final piece, up to 64 KB, for the call that marks the end: 150,000 bytes
    // go as 65,536, 65,536 and 18,928.
    while (bytes.size() > PIECE && !parser.stopped()) {
        parser.feed(bytes.substr(0, PIECE), false);
        bytes.remove_prefix(PIECE);
    }
    parser.feed(bytes, true);
    return parser.take();
}

EnexRead read_enex_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw Failure("can't open " + path_text(path.filename()));
    EnexParser parser;
    std::string piece(PIECE, '\0');
    while (!parser.stopped()) {
        file.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<std::size_t>(file.gcount());
        // A short read marks the end. A file of exactly 131,072 bytes gives two full pieces, then
        // an empty one that is last.
        const bool last = got < piece.size();
        parser.feed(std::string_view(piece.data(), got), last);
        if (last) break;
    }
    wipe(piece);
    return parser.take();
}

bool looks_like_enex(std::string_view start) {
    start = start.substr(0, 4096);
    // A UTF-8 byte order mark may come before the XML and would hide the "<" looked for next.
    if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
    const std::size_t first = start.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || start.substr(first, 1) != "<") return false;
    // The root may follow an XML declaration and a DOCTYPE, so it is searched for anywhere in the
    // first 4,096 bytes. "<!DOCTYPE en-export" alone does not match.
    return start.find("<en-export") != std::string_view::npos;
}

}  // namespace orvenda
