// A notes document of a chosen size, shaped like what the page saves: mostly
// Cyrillic text, millisecond timestamps, a few flags. Deterministic.
#pragma once

#include "json_text.hpp"

#include <cstdint>
#include <string>

namespace orvenda::bench {

// Builds the JSON text by hand, with only titles and bodies going through the string escaper. A
// count of zero or less gives an empty notes list.
inline std::string sample_document(int notes) {
    static const char* const WORDS[] = {"заметка", "встреча", "проект", "список", "покупки", "идея",
                                        "завтра", "позвонить", "отчёт", "важно", "Москва", "книга",
                                        "работа", "план", "неделя", "письмо", "note", "2026"};
    constexpr int WORD_COUNT = sizeof WORDS / sizeof *WORDS;
    std::uint32_t seed = 12345;
    // A linear congruential generator; unsigned overflow wraps, which serves as its modulus of
    // 2^32.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    auto words = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            // The separator takes a draw too, so four words use seven. An added or reordered draw
            // changes all the text after it.
            if (i) text += (next() % 17 == 0) ? "\n" : " ";
            // Drops the low eight bits, which repeat after short periods in such a generator.
            text += WORDS[(next() >> 8) % WORD_COUNT];
        }
        return text;
    };

    std::string doc = R"({"settings": {"lang": "ru", "theme": "light", "has_pin": true, "auto_lock_minutes": 5}, "notes": [)";
    for (int i = 0; i < notes; ++i) {
        if (i) doc += ", ";
        // Notes are 61 seconds apart, so note 2 gets 1760000122000. The sum needs 64 bits.
        const std::uint64_t created = 1760000000000ull + std::uint64_t(i) * 61000u;
        doc += R"({"id": "n)" + std::to_string(i) + R"(", "title": )";
        append_json_string(doc, words(4));
        doc += R"(, "body": )";
        append_json_string(doc, words(90));
        doc += R"(, "pinned": )" + std::string(i % 50 == 0 ? "true" : "false");
        doc += R"(, "created": )" + std::to_string(created) + R"(, "updated": )" + std::to_string(created + 4321);
        doc += "}";
    }
    doc += "]}";
    return doc;
}

}  // namespace orvenda::bench
