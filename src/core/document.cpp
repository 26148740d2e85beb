/*
 * Parses JSON once into canonical text and records where its members and notes lie, so that later
 * changes can copy slices instead of parsing everything again.
 */
#include "document.hpp"

#include "json_text.hpp"
#include "secret.hpp"

namespace orvenda {

Document::~Document() { wipe(text); }

Document parse_document(std::string json) {
    JsonText parsed = parse_json(std::move(json));
    Document document;
    document.is_object = parsed.kind == JsonKind::Object;
    if (const JsonChild* notes = parsed.member("notes"); notes && notes->kind == JsonKind::Array) {
        document.notes_count = notes->count;
        document.notes = notes->elements;
    }
    if (document.is_object)
        for (const JsonChild& child : parsed.children) document.members.push_back({child.key, {child.begin, child.end}});
    // Settings are parsed separately to reach has_pin, which keeps its default when settings is
    // absent or not an object.
    if (const JsonChild* settings = parsed.member("settings"); settings && settings->kind == JsonKind::Object) {
        const JsonText inner = parse_json(std::string(parsed.slice(*settings)));
        if (const JsonChild* has_pin = inner.member("has_pin")) document.has_pin = inner.slice(*has_pin);
    }
    // The spans recorded above are offsets, not pointers, so they still hold after the text moves.
    document.text = std::move(parsed.text);
    return document;
}

Document default_initial_data() {
    return parse_document(R"({"settings": {"lang": "ru", "theme": "light", "has_pin": false}, "notes": []})");
}

std::string pretty_document(const Document& document) {
    return parse_json(document.text, JsonLayout::Indented).text;
}

}  // namespace orvenda
