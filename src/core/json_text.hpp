// JSON text in one canonical form: validated, re-written in a single streaming
// pass, with an index of the root value's direct children.
//
// Compact form: ", " and ": " separators, no indentation, no line breaks.
// Indented form: two blanks per level, "," and ": " separators. Both keep the
// order of object members, write non-ASCII characters as themselves, escape
// only what JSON requires (with Python's short escapes), and keep every number
// exactly as written, so integers stay integers and doubles keep their value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvenda {

enum class JsonKind { Null, Boolean, Number, String, Array, Object };
enum class JsonLayout { Compact, Indented };

// A direct child of the root: an object member or an array element.
struct JsonChild {
    std::string key;           // member name; empty for array elements
    JsonKind kind = JsonKind::Null;
    std::size_t begin = 0;     // its canonical text is text.substr(begin, end - begin)
    std::size_t end = 0;
    std::size_t count = 0;     // members or elements, for objects and arrays
    std::string string_value;  // the decoded text, for strings
    // For arrays: where each element's canonical text lies, as [begin, end).
    std::vector<std::pair<std::size_t, std::size_t>> elements;
};

// Its texts are wiped when it is destroyed: a notes document passes through.
struct JsonText {
    JsonText() = default;
    JsonText(const JsonText&) = default;
    JsonText(JsonText&&) noexcept = default;
    JsonText& operator=(const JsonText&) = default;
    JsonText& operator=(JsonText&&) noexcept = default;
    ~JsonText();

    std::string text;
    JsonKind kind = JsonKind::Null;
    std::vector<JsonChild> children;
    std::string string_value;  // the decoded text, when the value itself is a string

    // The last member of that name (as a JSON reader keeps it), or null.
    [[nodiscard]] const JsonChild* member(std::string_view key) const;
    [[nodiscard]] std::string_view slice(const JsonChild& child) const {
        return std::string_view(text).substr(child.begin, child.end - child.begin);
    }
};

// Parses any JSON value and returns it in canonical form. The input buffer is
// reused as scratch space and wiped, as is every buffer the output outgrows.
// Throws ValueError with the reason and byte offset for text that is not
// valid JSON or not valid UTF-8.
[[nodiscard]] JsonText parse_json(std::string text, JsonLayout layout = JsonLayout::Compact);

// The members of a JSON object read before the first error in its text, for
// learning who sent a message that is not valid JSON further on. Only direct
// members with scalar values are kept; strings come decoded, other scalars as
// written. Never throws.
struct LeadingMember {
    std::string key;
    JsonKind kind = JsonKind::Null;
    std::string value;
};
[[nodiscard]] std::vector<LeadingMember> leading_members(std::string_view text);

// Appends `value` as a JSON string literal in canonical form.
void append_json_string(std::string& out, std::string_view value);

// `value` as a JSON string literal.
[[nodiscard]] std::string json_quote(std::string_view value);

// The length of that literal, quotes included: room to make before appending
// note text, so that the buffer it goes to never outgrows itself (a grown
// buffer leaves the old one's bytes behind, unwiped).
[[nodiscard]] std::size_t json_string_size(std::string_view value);

}  // namespace orvenda
