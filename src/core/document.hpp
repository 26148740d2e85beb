// The notes document: the JSON object that the page edits and the store seals,
// held as its canonical text with the two facts the host reads from it.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace orvenda {

// Its text is wiped when it is destroyed.
struct Document {
    Document() = default;
    Document(const Document&) = default;
    Document(Document&&) noexcept = default;
    Document& operator=(const Document&) = default;
    Document& operator=(Document&&) noexcept = default;
    ~Document();

    using Span = std::pair<std::size_t, std::size_t>;  // [begin, end) in text

    // A member of the document object: its name and where its value lies.
    struct Member {
        std::string key;
        Span value;
    };

    std::string text;              // canonical compact JSON, the text that is sealed
    std::size_t notes_count = 0;   // entries of the "notes" array; 0 when absent
    std::string has_pin = "false"; // settings.has_pin as JSON, as the page sent it; false when absent
    bool is_object = true;
    std::vector<Member> members;   // the object's members, in order
    std::vector<Span> notes;       // where each entry of "notes" lies, when it is an array
};

// Parses a notes document from JSON text (any JSON value is accepted; callers
// that need an object check is_object). Throws ValueError for text that is not
// valid JSON or not valid UTF-8.
[[nodiscard]] Document parse_document(std::string json);

// The first document: settings (lang "ru", theme "light", has_pin false) and no notes.
[[nodiscard]] Document default_initial_data();

// The document as indented JSON (two blanks per level), for people to read.
[[nodiscard]] std::string pretty_document(const Document& document);

}  // namespace orvenda
