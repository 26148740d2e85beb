/*
 * Checks JSON text and rewrites it in canonical form, noting where the root's direct children lie.
 * parse_json validates the UTF-8, pads the buffer and lets the RapidJSON reader decode strings
 * inside it; the reader's events drive CanonicalWriter, which appends to JsonText::text and
 * records offsets into it. leading_members runs the same reader over a copy, with a handler that
 * keeps what was read before the first error. Keys and strings are written by append_json_string,
 * whose escape table json_string_size shares, so the two agree on lengths.
 */
#include "json_text.hpp"

#include "errors.hpp"
#include "secret.hpp"
#include "utf8.hpp"

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace orvenda {
namespace {

// What JSON requires escaped: '"', '\\' and the control characters.
// 0 = copy, 1 = short escape, 2 = \u00XX.
constexpr std::array<unsigned char, 256> ESCAPE_CLASS = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 2;
    for (unsigned char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) table[c] = 1;
    return table;
}();

char short_escape(char c) {
    switch (c) {
        case '\b': return 'b';
        case '\f': return 'f';
        case '\n': return 'n';
        case '\r': return 'r';
        case '\t': return 't';
        default: return c;  // '"' and '\\' stand for themselves
    }
}

// depth() counts the open containers around a value: 0 for the root, 1 for its children, 2 for
// theirs; deeper values are written but not indexed. In {"a":[1,2]} the array is a child at depth
// 1, while 1 and 2 arrive at depth 2 and raise its count to 2. A method that returns false stops
// the reader with an error.
class CanonicalWriter {
public:
    CanonicalWriter(JsonText& result, JsonLayout layout) : result_(result), out_(result.text), layout_(layout) {}

    bool Null() { return scalar(JsonKind::Null, "null"); }
    bool Bool(bool b) { return scalar(JsonKind::Boolean, b ? "true" : "false"); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return scalar(JsonKind::Number, {s, n}); }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        const std::string_view value(s, n);
        // Widened before multiplying: SizeType has 32 bits by default, so 6 * n would wrap from
        // 715,827,883 bytes on.
        make_room(6 * std::size_t{n});  // every byte escaped as \u00XX at worst
        begin_value(JsonKind::String);
        if (depth() == 1) result_.children.back().string_value.assign(value);
        else if (depth() == 0) result_.string_value.assign(value);
        append_json_string(out_, value);
        end_value();
        return true;
    }
    bool StartObject() { return open(JsonKind::Object, '{'); }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        make_room(6 * std::size_t{n});
        separate();
        // The child is only created when its value starts, so its name waits here for begin_value.
        if (depth() == 1) pending_key_.assign(s, n);
        append_json_string(out_, {s, n});
        out_ += ": ";
        after_key_ = true;
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return close('}'); }
    bool StartArray() { return open(JsonKind::Array, '['); }
    bool EndArray(rapidjson::SizeType) { return close(']'); }

    // Unused with kParseNumbersAsStringsFlag, but part of the handler concept.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }

private:
    struct Level {
        bool empty = true;
    };

    std::size_t depth() const { return levels_.size(); }

    // Grows the output by hand before it would grow by itself, so that no
    // buffer holding note text is freed without being wiped first. `more` is
    // the most the next value adds, besides separators and indentation.
    void make_room(std::size_t more) {
        // The 8 covers the fixed extras: a key needs at most 6, for a comma and line break, two
        // quotes, a colon and a blank.
        const std::size_t needed = out_.size() + more + 2 * depth() + 8;
        if (needed <= out_.capacity()) return;
        std::string bigger;
        bigger.reserve(std::max(needed, 2 * out_.capacity()));
        // Copy, wipe, then swap: the buffer that `bigger` frees on return is the old one, already
        // blank.
        bigger = out_;
        wipe(out_);
        out_.swap(bigger);
    }

    void newline_and_indent(std::size_t level) {
        out_ += '\n';
        out_.append(2 * level, ' ');
    }

    // Writes what goes before an array element or an object key.
    void separate() {
        if (levels_.empty()) return;
        Level& level = levels_.back();
        if (!level.empty) out_ += layout_ == JsonLayout::Compact ? ", " : ",";
        if (layout_ == JsonLayout::Indented) newline_and_indent(depth());
        level.empty = false;
    }

    // Runs before a container is pushed, and end_value after it is popped, so both see the depth
    // of the value itself. Only array elements need a separator here: Key has written a member's,
    // and the root gets none.
    void begin_value(JsonKind kind) {
        if (after_key_) after_key_ = false;
        else separate();
        if (depth() == 1) {
            JsonChild& child = result_.children.emplace_back();
            child.key = std::move(pending_key_);
            pending_key_.clear();
            child.kind = kind;
            // Taken after separator and indentation, so the range covers the value without its
            // key.
            child.begin = out_.size();
        } else if (depth() == 2) {
            JsonChild& parent = result_.children.back();
            ++parent.count;
            // An empty range for now; end_value sets its end once the element and all it contains
            // are written.
            if (parent.kind == JsonKind::Array) parent.elements.emplace_back(out_.size(), out_.size());
        } else if (depth() == 0) {
            result_.kind = kind;
        }
    }

    void end_value() {
        if (depth() == 1) {
            result_.children.back().end = out_.size();
        } else if (depth() == 2) {
            JsonChild& parent = result_.children.back();
            if (parent.kind == JsonKind::Array) parent.elements.back().second = out_.size();
        }
    }

    bool scalar(JsonKind kind, std::string_view text) {
        make_room(text.size());
        begin_value(kind);
        out_ += text;
        end_value();
        return true;
    }

    bool open(JsonKind kind, char bracket) {
        make_room(1);
        begin_value(kind);
        out_ += bracket;
        levels_.push_back({});
        return true;
    }

    bool close(char bracket) {
        make_room(1);
        // Read before the pop, as the flag belongs to the level being closed, while the
        // indentation below needs the outer depth. An empty container stays {} or [] in both
        // layouts.
        const bool empty = levels_.back().empty;
        levels_.pop_back();
        if (layout_ == JsonLayout::Indented && !empty) newline_and_indent(depth());
        out_ += bracket;
        end_value();
        return true;
    }

    JsonText& result_;
    std::string& out_;
    JsonLayout layout_;
    std::vector<Level> levels_;
    std::string pending_key_;
    bool after_key_ = false;
};

// Collects the root object's scalar members until the reader stops.
class LeadingMembersReader {
public:
    explicit LeadingMembersReader(std::vector<LeadingMember>& out) : out_(out) {}

    bool Null() { return scalar(JsonKind::Null, "null"); }
    bool Bool(bool b) { return scalar(JsonKind::Boolean, b ? "true" : "false"); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return scalar(JsonKind::Number, {s, n}); }
    bool String(const char* s, rapidjson::SizeType n, bool) { return scalar(JsonKind::String, {s, n}); }
    bool StartObject() {
        if (depth_ == 0) root_is_object_ = true;
        return open();
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        if (depth_ == 1) key_.assign(s, n);
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(); }
    bool EndArray(rapidjson::SizeType) { return close(); }
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }

private:
    bool scalar(JsonKind kind, std::string_view text) {
        // Depth 1 alone would also match the elements of a root array. From {"a":{"b":1},"c":2}
        // only c is kept, since b's value arrives at depth 2.
        if (depth_ == 1 && root_is_object_) out_.push_back({key_, kind, std::string(text)});
        // A scalar root has no members to collect, so false ends the parse.
        return depth_ > 0;
    }
    bool open() {
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::vector<LeadingMember>& out_;
    std::string key_;
    int depth_ = 0;
    bool root_is_object_ = false;
};

[[noreturn]] void reject(const std::string& reason) { throw ValueError("Invalid JSON: " + reason); }

}  // namespace

JsonText::~JsonText() {
    wipe(text);
    wipe(string_value);
    for (JsonChild& child : children) wipe(child.string_value);
}

// Searches from the back so that the last duplicate wins: {"a":1,"a":2} gives the 2. Array
// elements have empty keys, which an empty `key` would match without the kind test. The pointer
// leads into `children` and holds only while that vector is unchanged.
const JsonChild* JsonText::member(std::string_view key) const {
    if (kind != JsonKind::Object) return nullptr;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (it->key == key) return &*it;
    return nullptr;
}

void append_json_string(std::string& out, std::string_view value) {
    out += '"';
    // `run` marks the first byte not yet written: each escape first flushes the plain bytes before
    // it, then restarts the run behind itself.
    const char* run = value.data();
    const char* const end = value.data() + value.size();
    for (const char* p = run; p != end; ++p) {
        const unsigned char cls = ESCAPE_CLASS[static_cast<unsigned char>(*p)];
        if (cls == 0) continue;
        out.append(run, p);
        if (cls == 1) {
            out += '\\';
            out += short_escape(*p);
        } else {
            static constexpr char HEX[] = "0123456789abcdef";
            out += "\\u00";
            out += HEX[static_cast<unsigned char>(*p) >> 4];
            out += HEX[static_cast<unsigned char>(*p) & 0x0F];
        }
        run = p + 1;
    }
    out.append(run, end);
    out += '"';
}

std::size_t json_string_size(std::string_view value) {
    std::size_t size = value.size() + 2;
    for (const char c : value) {
        const unsigned char cls = ESCAPE_CLASS[static_cast<unsigned char>(c)];
        size += cls == 1 ? 1 : cls == 2 ? 5 : 0;
    }
    return size;
}

std::string json_quote(std::string_view value) {
    std::string out;
    append_json_string(out, value);
    return out;
}

std::vector<LeadingMember> leading_members(std::string_view text) {
    std::vector<LeadingMember> members;
    // The reader needs a terminated buffer, with room for its 16-byte scans.
    std::string copy;
    copy.reserve(text.size() + 16);
    copy.assign(text);
    LeadingMembersReader handler(members);
    rapidjson::Reader reader;
    rapidjson::StringStream stream(copy.c_str());
    (void)reader.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag>(stream, handler);
    // A failed parse still yields members: {"id":7,"x":tru stops at the broken literal with id
    // already collected.
    return members;
}

JsonText parse_json(std::string text, JsonLayout layout) {
    // Bound to the parameter itself, so it wipes whichever buffer `text` owns on leaving, by
    // return or throw, even after the swap below.
    struct WipeOnExit {
        std::string& scratch;
        ~WipeOnExit() { wipe(scratch); }
    } wipe_scratch{text};
    // Has to precede the parse, which overwrites the text and doesn't check its encoding under the
    // flags used.
    if (!is_valid_utf8(text)) reject("the text is not valid UTF-8");
    // The reader's SIMD string scan loads whole aligned 16-byte blocks and so
    // reads up to 15 bytes past the end; they must belong to our buffer.
    if (text.capacity() < text.size() + 16) {
        std::string padded;
        padded.reserve(text.size() + 16);
        padded = text;
        wipe(text);
        text.swap(padded);
    }

    JsonText result;
    // Only a first guess, since separators can lengthen the text ([1,2] becomes [1, 2]); make_room
    // handles the rest.
    result.text.reserve(text.size() + text.size() / 8 + 16);
    CanonicalWriter writer(result, layout);
    rapidjson::Reader reader;
    // Strings are decoded inside `text` and the handler gets pointers into it, so from here on
    // only its size still describes the input.
    rapidjson::InsituStringStream stream(text.data());
    // The iterative parser keeps its nesting state on the heap, so deeply nested input can't
    // exhaust the call stack.
    constexpr unsigned FLAGS =
        rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
    const rapidjson::ParseResult parsed = reader.Parse<FLAGS>(stream, writer);
    if (parsed.IsError())
        reject(std::string(rapidjson::GetParseError_En(parsed.Code())) + " (at byte " +
               std::to_string(parsed.Offset()) + ")");
    // The reader stops at the first NUL byte; anything after it is not JSON.
    if (stream.Tell() != text.size()) reject("unexpected NUL byte (at byte " + std::to_string(stream.Tell()) + ")");
    // The input was valid UTF-8, so only a \u escape can have put a surrogate
    // in the output: the reader lets a lone low surrogate ("\udc00") through,
    // as the bytes ED B0..BF xx. 0xED is rare, so this check costs nothing.
    for (const char* p = result.text.data(), *end = p + result.text.size();
         (p = static_cast<const char*>(std::memchr(p, '\xED', static_cast<std::size_t>(end - p)))) != nullptr; ++p)
        if (p + 1 < end && static_cast<unsigned char>(p[1]) >= 0xA0) reject("a \\u escape stands for a lone surrogate");
    return result;
}

}  // namespace orvenda
