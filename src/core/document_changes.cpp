/*
 * Builds the changed document by splicing slices of the held text with the new values, without
 * parsing the result. The change set is checked first and sorted into replaced members and a list
 * of note views. Those views point into the held text and the put texts, so both must stay alive
 * and unmoved until the new text is written. The parts are then laid out in member order,
 * measured, and copied into one buffer, with the new spans recorded on the way. The held document
 * is only read.
 */
#include "document_changes.hpp"

#include "errors.hpp"
#include "secret.hpp"

#include <charconv>
#include <limits>
#include <optional>
#include <unordered_set>

namespace orvenda {
namespace {

// Searches from the back because the last of several equal names is the one that counts;
// members.size() means the name is absent.
std::size_t last_index_of(const std::vector<Document::Member>& members, std::string_view key) {
    for (std::size_t i = members.size(); i-- > 0;)
        if (members[i].key == key) return i;
    return members.size();
}

std::size_t whole_number(const JsonText& op, std::size_t at) {
    if (at >= op.children.size() || op.children[at].kind != JsonKind::Number)
        throw ValueError("a keep range needs a start and a count");
    const std::string_view text = op.slice(op.children[at]);
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digits must run to the end of the value: -1, 1.5 and 1e3 are refused, and so is a number
    // too large for size_t.
    if (error != std::errc() || end != text.data() + text.size())
        throw ValueError("a keep range's start and count are whole numbers");
    return value;
}

// Wipes the new entries' texts when they are let go: they are notes.
struct PutTexts {
    std::vector<std::string> texts;
    ~PutTexts() {
        for (std::string& text : texts) wipe(text);
    }
};

}  // namespace

Document apply_changes(const Document& base, const JsonText& changes) {
    if (!base.is_object) throw ValueError("there is no notes document to change");
    if (changes.kind != JsonKind::Object) throw ValueError("the changes must be a JSON object");
    const std::string_view base_text = base.text;
    auto base_slice = [&base_text](const Document::Span& span) {
        return base_text.substr(span.first, span.second - span.first);
    };

    // Members replaced whole: the last of each name counts, as a JSON reader keeps it.
    std::optional<JsonText> replaced;
    if (const JsonChild* members = changes.member("members")) {
        if (members->kind != JsonKind::Object) throw ValueError("the changed members must be a JSON object");
        replaced = parse_json(std::string(changes.slice(*members)));
        // The held notes are indexed entry by entry, and later changes splice
        // by that index: the notes change only through "notes" below.
        if (replaced->member("notes")) throw ValueError(NOTES_AS_MEMBER_ERROR);
    }
    // Returns a view into `replaced`, or nullopt when the change set leaves that member alone.
    auto replacement = [&replaced](std::string_view key) -> std::optional<std::string_view> {
        if (!replaced) return std::nullopt;
        const JsonChild* child = replaced->member(key);
        if (!child) return std::nullopt;
        return replaced->slice(*child);
    };

    // The new notes array, as pieces of the held one and new entries.
    const std::size_t notes_at = last_index_of(base.members, "notes");
    std::vector<std::string_view> notes;
    PutTexts puts;
    const JsonChild* ops = changes.member("notes");
    if (ops) {
        if (ops->kind != JsonKind::Array) throw ValueError("the notes changes must be a JSON array");
        // The recorded spans must belong to the member being rewritten: the last "notes" has to
        // open with a bracket, and there must be one span for each counted entry.
        if (notes_at == base.members.size() || base.notes.size() != base.notes_count ||
            base_text[base.members[notes_at].value.first] != '[')
            throw ValueError("the held document has no notes array to change");
        puts.texts.reserve(ops->elements.size());  // views into them must not move
        for (const auto& [begin, end] : ops->elements) {
            const JsonText op = parse_json(std::string(changes.text, begin, end - begin));
            const bool is_op = op.kind == JsonKind::Array && !op.children.empty() &&
                               op.children[0].kind == JsonKind::String;
            // An op that is not an array starting with a string gets an empty name, which matches
            // neither form and ends in the throw below.
            const std::string& name = is_op ? op.children[0].string_value : std::string();
            if (name == "keep" && op.children.size() == 3) {
                const std::size_t start = whole_number(op, 1);
                const std::size_t count = whole_number(op, 2);
                // Subtracting instead of adding start and count avoids overflow. With 5 held
                // notes, start 3 allows a count of up to 2; start 5 with count 0 is valid and
                // keeps nothing.
                if (start > base.notes.size() || count > base.notes.size() - start)
                    throw ValueError("a keep range goes past the held notes");
                // Ranges may come in any order: ["keep", 2, 1] followed by ["keep", 0, 2] moves
                // the third note to the front. Held notes that no range names are dropped.
                for (std::size_t i = start; i < start + count; ++i) notes.push_back(base_slice(base.notes[i]));
            } else if (name == "put" && op.children.size() == 2) {
                // Each op adds at most one text, so the reserve above is enough. A short string
                // may store its characters inside the object itself, so a reallocation here would
                // leave earlier views dangling.
                puts.texts.emplace_back(op.slice(op.children[1]));
                notes.push_back(puts.texts.back());
            } else {
                throw ValueError(R"(each notes change is ["keep", start, count] or ["put", value])");
            }
        }
    }

    // The new text, written once into a buffer of its final size: no part of
    // it is left behind in a freed buffer.
    struct Part {
        std::string key;
        std::string quoted_key;
        std::string_view value;
        bool is_notes = false;
    };
    std::vector<Part> parts;
    for (std::size_t i = 0; i < base.members.size(); ++i) {
        const Document::Member& member = base.members[i];
        const bool last_of_name = last_index_of(base.members, member.key) == i;
        Part part{member.key, json_quote(member.key), base_slice(member.value), i == notes_at && ops};
        // Of several held members with the same name, only the last takes the new value; the
        // earlier ones are copied as they were.
        if (const auto value = last_of_name ? replacement(member.key) : std::nullopt) part.value = *value;
        parts.push_back(std::move(part));
    }
    // New members go at the end, each where its name first appears, with the
    // value it last has: as a JSON reader builds the object.
    if (replaced) {
        std::unordered_set<std::string_view> seen;
        for (const JsonChild& child : replaced->children)
            if (seen.insert(child.key).second && last_index_of(base.members, child.key) == base.members.size())
                parts.push_back({child.key, json_quote(child.key), *replacement(child.key), false});
    }

    // An upper bound that must cover every separator written below, or the string would grow and
    // leave note text in a freed buffer. Each part adds 4 for ": " and ", ", so {"a": 1} reserves
    // 10 for its 8 characters.
    std::size_t size = 2;
    for (const Part& part : parts) {
        size += part.quoted_key.size() + 4;
        if (!part.is_notes) size += part.value.size();
    }
    if (ops) {
        size += 2;
        for (std::string_view note : notes) size += note.size() + 2;
    }

    Document next;
    next.text.reserve(size);
    std::string& out = next.text;
    out += '{';
    for (const Part& part : parts) {
        if (out.size() > 1) out += ", ";
        out += part.quoted_key;
        out += ": ";
        const std::size_t begin = out.size();
        if (part.is_notes) {
            out += '[';
            for (std::string_view note : notes) {
                // A JSON value cannot end in an opening bracket, so finding one here means that no
                // entry has been written yet.
                if (out.back() != '[') out += ", ";
                next.notes.emplace_back(out.size(), out.size() + note.size());
                out += note;
            }
            out += ']';
        } else {
            out += part.value;
        }
        // Parts follow the order of the held members, with new ones after them, so an index into
        // base.members names the same member in next.members.
        next.members.push_back({part.key, {begin, out.size()}});
    }
    out += '}';

    if (ops) next.notes_count = next.notes.size();
    else if (notes_at < base.members.size()) {
        next.notes = base.notes;
        next.notes_count = base.notes_count;
        // The spans moved with everything before them.
        const std::size_t shift = next.members[notes_at].value.first - base.members[notes_at].value.first;
        for (Document::Span& span : next.notes) span = {span.first + shift, span.second + shift};
    }
    next.has_pin = base.has_pin;
    // Settings are replaced as a whole, so the held has_pin no longer applies: new settings
    // without that member give "false", even if the held value was true.
    if (const auto settings = replacement("settings")) {
        next.has_pin = "false";
        const JsonText parsed = parse_json(std::string(*settings));
        if (const JsonChild* has_pin = parsed.member("has_pin")) next.has_pin = parsed.slice(*has_pin);
    }
    return next;
}

}  // namespace orvenda
