// Sequences of saves to the host's held document, chosen by a stream of bytes:
// change sets as the page makes them and as no page would (members replaced,
// "notes" among them, ranges that do not fit, text that is not JSON), whole
// saves and locks. After every step the document the host holds must be
// canonical text whose index matches it, and equal to the page's own copy
// with the same steps applied as JSON.parse and plain JavaScript apply them.
// Shared by the randomised test (tests/host/change_sequences_test.cpp) and the
// fuzz target (fuzz/changes_fuzz.cpp).
//
// The storage folder must hold a folder where the metadata file belongs
// (hold_documents_only): every save then fails before its key derivation, and
// the session keeps what it was sent, as after any failed write. The steps
// are about what the host holds, and cost no derivation.
#pragma once

#include "api.hpp"
#include "document.hpp"
#include "errors.hpp"
#include "json_text.hpp"
#include "storage.hpp"
#include "utf8.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvenda::test_support {

// Makes every save fail before it seals (see above). Call with HOME (APPDATA)
// pointing at a throwaway folder.
inline void hold_documents_only() { std::filesystem::create_directories(get_storage_dir() / META_FILE_NAME); }

// Choices read from bytes; once they run out, every choice is 0.
class Choices {
public:
    Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    [[nodiscard]] bool done() const { return at_ >= size_; }

    // A number in [0, n).
    std::size_t below(std::size_t n) {
        const std::size_t value = next();
        return n <= 1 ? 0 : (n > 256 ? (value << 8 | next()) : value) % n;
    }

    // Up to `most` raw bytes.
    std::string bytes(std::size_t most) {
        std::string out;
        for (std::size_t n = below(most + 1); n > 0 && !done(); --n) out += static_cast<char>(next());
        return out;
    }

private:
    std::size_t next() { return at_ < size_ ? data_[at_++] : 0; }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A JSON object as JavaScript holds it: each name once, where it first came,
// with the value it last had; the values as canonical JSON text.
struct PageObject {
    std::vector<std::pair<std::string, std::string>> members;

    void set(const std::string& key, std::string value) {
        for (auto& member : members)
            if (member.first == key) {
                member.second = std::move(value);
                return;
            }
        members.emplace_back(key, std::move(value));
    }
    [[nodiscard]] const std::string* get(const std::string& key) const {
        for (const auto& member : members)
            if (member.first == key) return &member.second;
        return nullptr;
    }
    // As JSON.stringify writes it, in our canonical spacing.
    [[nodiscard]] std::string text() const {
        std::string out = "{";
        for (const auto& [key, value] : members) {
            if (out.size() > 1) out += ", ";
            out += json_quote(key) + ": " + value;
        }
        return out + "}";
    }
    // As JSON.parse reads the text; nullopt for text that is not a JSON object.
    static std::optional<PageObject> parse(const std::string& text) {
        JsonText json;
        try {
            json = parse_json(text);
        } catch (const ValueError&) {
            return std::nullopt;
        }
        if (json.kind != JsonKind::Object) return std::nullopt;
        PageObject object;
        for (const JsonChild& child : json.children) object.set(child.key, std::string(json.slice(child)));
        return object;
    }
    friend bool operator==(const PageObject&, const PageObject&) = default;
};

// The elements of a JSON array, as canonical texts; nullopt for anything else.
inline std::optional<std::vector<std::string>> array_elements(const std::string& text) {
    const JsonText json = parse_json(text);
    if (json.kind != JsonKind::Array) return std::nullopt;
    std::vector<std::string> out;
    for (const JsonChild& child : json.children) out.emplace_back(json.slice(child));
    return out;
}

inline std::string json_array(const std::vector<std::string>& elements) {
    std::string out = "[";
    for (const std::string& element : elements) out += (out.size() > 1 ? ", " : "") + element;
    return out + "]";
}

// The changes applied to the page's copy as their format says, by plain
// reading: members replaced or added, then "notes" made of ranges of the
// copy's notes array and new entries. Nullopt where that reading finds
// nothing to apply (not an object, a range past the notes, no notes array).
inline std::optional<PageObject> apply_as_page(const PageObject& document, const std::string& changes_text) {
    JsonText changes;
    try {
        changes = parse_json(changes_text);
    } catch (const ValueError&) {
        return std::nullopt;
    }
    if (changes.kind != JsonKind::Object) return std::nullopt;
    PageObject out = document;
    if (const JsonChild* members = changes.member("members")) {
        const std::optional<PageObject> replaced = PageObject::parse(std::string(changes.slice(*members)));
        if (!replaced) return std::nullopt;
        for (const auto& [key, value] : replaced->members) out.set(key, value);
    }
    if (const JsonChild* ops = changes.member("notes")) {
        const std::string* held = document.get("notes");
        const auto held_notes = held ? array_elements(*held) : std::nullopt;
        if (ops->kind != JsonKind::Array || !held_notes) return std::nullopt;
        std::vector<std::string> notes;
        const JsonText list = parse_json(std::string(changes.slice(*ops)));
        for (const JsonChild& element : list.children) {
            const JsonText op = parse_json(std::string(list.slice(element)));
            if (op.kind != JsonKind::Array || op.children.empty() || op.children[0].kind != JsonKind::String)
                return std::nullopt;
            const std::string& name = op.children[0].string_value;
            if (name == "put" && op.children.size() == 2) {
                notes.emplace_back(op.slice(op.children[1]));
                continue;
            }
            if (name != "keep" || op.children.size() != 3) return std::nullopt;
            std::array<std::size_t, 2> range{};
            for (std::size_t i = 0; i < 2; ++i) {
                const std::string_view digits = op.slice(op.children[i + 1]);
                const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), range[i]);
                if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
            }
            if (range[0] > held_notes->size() || range[1] > held_notes->size() - range[0]) return std::nullopt;
            notes.insert(notes.end(), held_notes->begin() + static_cast<std::ptrdiff_t>(range[0]),
                         held_notes->begin() + static_cast<std::ptrdiff_t>(range[0] + range[1]));
        }
        out.set("notes", json_array(notes));
    }
    return out;
}

namespace change_sequences {

inline const std::vector<std::string> NOTE_VALUES = {
    R"({"id": "a", "body": "x"})", R"({"id": "b", "body": "y\n\"q\" ё😀"})", R"("later")", "1", "null", "[]",
    R"({"id": "c", "id": "d"})", R"({"id": "e", "tags": ["t"], "versions": [{"body": ""}]})"};
inline const std::vector<std::string> SETTINGS_VALUES = {
    R"({"lang": "ru", "theme": "light", "has_pin": false})", R"({"lang": "en", "has_pin": true})", "{}", "5",
    R"({"has_pin": "yes", "has_pin": true})", R"({"has_pin": 1, "sort": "title"})"};
inline const std::vector<std::string> MEMBER_NAMES = {"settings", "notes", "extra", "later", "", "sé", "members"};
inline const std::vector<std::string> WHOLE_TEXTS = {
    R"({"notes": [1], "settings": {"has_pin": true}, "notes": [2, 3]})", R"({"settings": {"has_pin": true}})",
    R"({"notes": {"a": 1}})", R"({"settings": {}, "notes": [], "settings": {"has_pin": true}})", "[1]", "{}",
    R"({"notes": [)"};

}  // namespace change_sequences

// Runs one sequence against `api`, which it locks first. Returns an empty text,
// or what went wrong, with the steps that led there.
inline std::string run_change_sequence(Api& api, Choices& choose) {
    using namespace change_sequences;
    const std::string pin = json_quote("p");
    std::optional<PageObject> held;  // what the host must hold, as the page reads it
    std::string version;
    std::string steps;
    int labels = 0;
    (void)api.lock();

    auto pick = [&choose](const std::vector<std::string>& from) { return from[choose.below(from.size())]; };
    auto raw_text = [&choose] { return json_quote(to_valid_utf8(choose.bytes(12))); };
    auto some_notes = [&] {
        std::vector<std::string> notes;
        for (std::size_t n = choose.below(5); n > 0; --n) notes.push_back(choose.below(4) ? pick(NOTE_VALUES) : raw_text());
        return json_array(notes);
    };
    auto member_value = [&](const std::string& name) {
        if (name == "notes") return some_notes();
        if (name == "settings" || choose.below(2)) return pick(SETTINGS_VALUES);
        return pick(NOTE_VALUES);
    };
    auto next_label = [&labels] { return "v" + std::to_string(++labels); };
    auto versions = [&](const std::string& label) {
        const std::string base = choose.below(8) ? version : "stale";
        return "\"base\": " + json_quote(base) + ", \"label\": " + json_quote(label);
    };
    // Ranges of the held notes and new entries, as the page sends its edits.
    auto notes_ops = [&](std::size_t count) {
        std::string ops = "[";
        for (std::size_t n = choose.below(5); n > 0; --n) {
            if (ops.size() > 1) ops += ", ";
            if (count > 0 && choose.below(2)) {
                const std::size_t start = choose.below(count);
                ops += "[\"keep\", " + std::to_string(start) + ", " + std::to_string(1 + choose.below(count - start)) + "]";
            } else {
                ops += "[\"put\", " + (choose.below(4) ? pick(NOTE_VALUES) : raw_text()) + "]";
            }
        }
        return ops + "]";
    };
    auto held_notes_count = [&held]() -> std::optional<std::size_t> {
        const std::string* notes = held ? held->get("notes") : nullptr;
        const auto elements = notes ? array_elements(*notes) : std::nullopt;
        if (!elements) return std::nullopt;
        return elements->size();
    };

    auto check = [&]() -> std::string {
        const Api::Session session = api.session();
        if (!held) return session.current_payload ? "the host holds a document after a lock" : "";
        if (!session.current_payload) return "the host holds no document";
        const Document& document = *session.current_payload;
        Document again;
        try {
            again = parse_document(document.text);
        } catch (const ValueError& e) {
            return std::string("the held text does not parse: ") + e.what() + "\n" + document.text;
        }
        if (again.text != document.text) return "the held text is not canonical:\n" + document.text;
        bool same_members = again.members.size() == document.members.size();
        for (std::size_t i = 0; same_members && i < again.members.size(); ++i)
            same_members = again.members[i].key == document.members[i].key &&
                           again.members[i].value == document.members[i].value;
        if (!same_members || again.notes != document.notes || again.notes_count != document.notes_count ||
            again.has_pin != document.has_pin || again.is_object != document.is_object)
            return "the held index does not match its text:\n" + document.text;
        if (PageObject::parse(document.text) != held)
            return "the host holds\n" + document.text + "\nthe page has\n" + held->text();
        if (session.version != version) return "the host holds version " + session.version + ", not " + version;
        return "";
    };

    // A change set: applied as the page would apply it when the host takes it,
    // refused with the session as it was otherwise. `page_made`: a change set
    // the page makes, which the host must take.
    auto send_changes = [&](const std::string& changes, const std::string& label, bool page_made) -> std::string {
        steps += "changes " + changes + "\n";
        const std::optional<PageObject> before = held;
        const ResultRecord result = api.save_changes(pin, changes);
        if (result.error) {
            if (page_made) return "the host refused changes the page makes: " + *result.error;
            return "";  // the page sends the whole document next
        }
        if (!held) return "the host took changes with no document to apply them to";
        const JsonText parsed = parse_json(changes);
        const JsonChild* base = parsed.member("base");
        if (!base || base->string_value != version) return "the host took changes made to another version";
        const std::optional<PageObject> applied = apply_as_page(*before, changes);
        if (!applied) return "the host took changes that do not apply to the page's copy";
        held = applied;
        version = label;
        return "";
    };
    auto send_whole = [&](const std::string& text) -> std::string {
        steps += "whole " + text + "\n";
        const ResultRecord result = api.save_store(pin, text);
        if (result.error) return "";
        held = PageObject::parse(text);
        if (!held) return "the host took a whole document that is not a JSON object";
        version.clear();
        return "";
    };

    for (int step = 0; step < 48 && !choose.done(); ++step) {
        std::string failure;
        const std::size_t kind = choose.below(10);
        if (kind < 4) {  // an edit, as the page sends it
            if (!held || !held_notes_count()) {
                PageObject fresh = held.value_or(PageObject{});
                fresh.set("notes", some_notes());
                failure = send_whole(fresh.text());
            } else {
                const std::string label = next_label();
                std::string changes = "{\"base\": " + json_quote(version) + ", \"label\": " + json_quote(label) +
                                      ", \"notes\": " + notes_ops(*held_notes_count());
                if (choose.below(3) == 0) changes += ", \"members\": {\"settings\": " + pick(SETTINGS_VALUES) + "}";
                failure = send_changes(changes + "}", label, true);
            }
        } else if (kind < 6) {  // members replaced, any of them, and maybe notes too
            const std::string label = next_label();
            std::string members = "{";
            for (std::size_t n = 1 + choose.below(3); n > 0; --n) {
                const std::string name = pick(MEMBER_NAMES);
                members += (members.size() > 1 ? ", " : "") + json_quote(name) + ": " + member_value(name);
            }
            std::string changes = "{" + versions(label) + ", \"members\": " + members + "}";
            if (choose.below(2)) changes += ", \"notes\": " + notes_ops(held_notes_count().value_or(0));
            failure = send_changes(changes + "}", label, false);
        } else if (kind < 8) {  // a whole save, as the page sends it or as none would
            if (choose.below(2) && held) {
                PageObject changed = *held;
                changed.set("notes", some_notes());
                if (choose.below(2)) changed.set("settings", pick(SETTINGS_VALUES));
                failure = send_whole(changed.text());
            } else {
                failure = send_whole(choose.below(2) ? pick(WHOLE_TEXTS) : to_valid_utf8(choose.bytes(40)));
            }
        } else if (kind == 8) {
            steps += "lock\n";
            (void)api.lock();
            held.reset();
            version.clear();
        } else {  // changes that are not quite changes
            const std::string label = next_label();
            const std::string raw = to_valid_utf8(choose.bytes(40));
            const std::string changes = choose.below(2) ? raw : "{" + versions(label) + ", \"notes\": " + raw + "}";
            failure = send_changes(changes, label, false);
        }
        if (failure.empty()) failure = check();
        if (!failure.empty()) return failure + "\nafter these steps:\n" + steps;
    }
    return "";
}

}  // namespace orvenda::test_support
