/*
 * Tests the JSON reader, which checks a text and rewrites it in one canonical layout while it
 * indexes the children of the root, and the notes document built on it. The first tests compare
 * the rewritten text or the error, through one helper that turns both into a string. The later
 * ones look at the index, at the size computed for string literals, and at the fields read from a
 * document.
 */
#include "document.hpp"
#include "errors.hpp"
#include "json_text.hpp"

#include <gtest/gtest.h>

using namespace orvenda;

namespace {

// Turns a refusal into text, so accepted and refused inputs fit the same comparisons. The two
// can't be confused, since no valid JSON text begins with the letter e.
std::string canonical(const std::string& text, JsonLayout layout = JsonLayout::Compact) {
    try {
        return parse_json(text, layout).text;
    } catch (const ValueError& e) {
        return std::string("error: ") + e.what();
    }
}

}  // namespace

TEST(CanonicalJson, CompactFormMatchesThePythonStyleSerialisation) {
    // Blanks and escapes are normalised, but member order, repeated names and the spelling of
    // numbers stay. Numbers are kept as text: 1.0 does not become 1, and an integer of thirty
    // digits loses none.
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {R"({"b":1,"a":2})", R"({"b": 1, "a": 2})"},  // member order kept
        {"  [ 1 ,2,\n3 ]  ", "[1, 2, 3]"},
        {"{}", "{}"},
        {"[]", "[]"},
        {R"({"a":{},"b":[],"c":[{}]})", R"({"a": {}, "b": [], "c": [{}]})"},
        {R"("Привет, мир")", R"("Привет, мир")"},                            // non-ASCII as itself
        {R"("\u041f\u0440\u0438")", R"("При")"},                             // escapes decoded
        {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},                       // surrogate pair
        {R"("q\"b\\s\/")", R"("q\"b\\s/")"},                                 // only what JSON needs
        {R"("\b\f\n\r\t\u0001\u001f\u007f")", "\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\""},
        {R"("\u0000")", R"("\u0000")"},
        {R"("\u2028")", "\"\xE2\x80\xA8\""},
        {"1700000000000", "1700000000000"},                                  // integers stay integers
        {"[0.1, 1.0, -0.0, 1e5, 1E-7, 2.5e+300, 123456789012345678901234567890]",
         "[0.1, 1.0, -0.0, 1e5, 1E-7, 2.5e+300, 123456789012345678901234567890]"},  // numbers as written
        {"[true,false,null]", "[true, false, null]"},
        {R"({"a":1,"a":2})", R"({"a": 1, "a": 2})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(canonical(c.input), c.expected);
        // Stable: the canonical form is its own canonical form.
        EXPECT_EQ(canonical(c.expected), c.expected);
    }
}

TEST(CanonicalJson, IndentedFormUsesTwoBlanksAndNoTrailingLineBreak) {
    // Containers without content stay on one line even in this layout, as the inner list and
    // object show.
    EXPECT_EQ(canonical(R"({"has_pin":true,"list":[1,{"x":[]}],"o":{}})", JsonLayout::Indented),
              "{\n  \"has_pin\": true,\n  \"list\": [\n    1,\n    {\n      \"x\": []\n    }\n  ],\n  \"o\": {}\n}");
    EXPECT_EQ(canonical("[]", JsonLayout::Indented), "[]");
    EXPECT_EQ(canonical("7", JsonLayout::Indented), "7");
}

TEST(CanonicalJson, RejectsTextThatIsNotJsonOrNotUtf8) {
    // The inputs are std::string because two of them hold a NUL byte; they are built with an
    // explicit length, or the literal would end at that byte.
    const struct {
        std::string input;
        const char* why;
    } cases[] = {
        {"", "empty"},
        {"{", "unterminated object"},
        {R"({"a":1,})", "trailing comma"},
        {"{'a': 1}", "single quotes"},
        {"[1] [2]", "two values"},
        {"NaN", "NaN is not JSON"},
        {"[01]", "leading zero"},
        {"[1.]", "bare decimal point"},
        {"\"a\tb\"", "raw control character in a string"},
        {R"("\x41")", "unknown escape"},
        {R"("\ud800")", "lone high surrogate"},
        {R"("\udc00")", "lone low surrogate"},
        {"\"\xff\"", "invalid UTF-8"},
        {"\"\xc0\xaf\"", "overlong UTF-8"},
        {"\"\xed\xa0\x80\"", "UTF-8 encoded surrogate"},
        {std::string("{}\0{}", 5), "NUL byte after the value"},
        {std::string("\"a\0b\"", 5), "NUL byte in a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Only the beginning is compared, as the rest depends on the parser's wording for each
        // fault.
        EXPECT_EQ(canonical(c.input).rfind("error: Invalid JSON", 0), 0u) << canonical(c.input);
    }
}

TEST(CanonicalJson, ErrorsSayWhereTheyAre) {
    // Bytes count from 0: the word tru fills 6 to 8, so the fault is at 9, where the closing brace
    // stands in place of the missing e.
    EXPECT_EQ(canonical(R"({"a": tru})"), "error: Invalid JSON: Invalid value. (at byte 9)");
}

TEST(CanonicalJson, ReadsNothingPastTheInput) {
    // The reader scans strings 16 bytes at a time; under AddressSanitizer this
    // catches a read past a buffer that holds exactly the text.
    for (std::size_t length = 0; length < 80; ++length) {
        // The lengths from 0 to 79 end the text at every position within a 16-byte block, several
        // blocks deep. Each is tried with and without its closing quote, since the unterminated
        // one tempts the scan to run on.
        std::string text(1, '"');
        text.append(length, 'a');
        for (const std::string& ending : {std::string("\""), std::string()}) {
            std::string exact = text + ending;
            // Drops spare capacity, which could otherwise hide a read beyond the end.
            exact.shrink_to_fit();
            (void)canonical(exact);
        }
    }
}

TEST(CanonicalJson, DeepNestingNeedsNoDeepStack) {
    // A reader that called itself for each level would need 200000 stack frames here. Brackets
    // directly inside one another get no blanks, so the input is already canonical.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_EQ(canonical(deep), deep);
}

TEST(CanonicalJson, IndexesTheRootsChildren) {
    const JsonText json = parse_json(R"({"s": "te\"xt", "n": [1, [2, 3], {}], "o": {"k": 1, "j": 2}, "s": null})");
    ASSERT_EQ(json.kind, JsonKind::Object);
    // Both members named s are kept in the index, so there are four children for three names.
    ASSERT_EQ(json.children.size(), 4u);
    // The string value is decoded, while the slice is the canonical text with its quotes and
    // escapes.
    EXPECT_EQ(json.children[0].string_value, "te\"xt");
    EXPECT_EQ(json.slice(json.children[0]), R"("te\"xt")");
    // Counts direct elements only: the nested [2, 3] is one of the three.
    EXPECT_EQ(json.children[1].count, 3u);
    EXPECT_EQ(json.slice(json.children[1]), "[1, [2, 3], {}]");
    EXPECT_EQ(json.children[2].count, 2u);
    EXPECT_EQ(json.slice(json.children[2]), R"({"k": 1, "j": 2})");
    ASSERT_NE(json.member("s"), nullptr);
    EXPECT_EQ(json.member("s")->kind, JsonKind::Null);  // the last of a name wins
    EXPECT_EQ(json.member("missing"), nullptr);

    const JsonText array = parse_json(R"(["pin", {"notes": []}])");
    EXPECT_EQ(array.kind, JsonKind::Array);
    // An array has no member names, so the lookup gives null even though one element is the string
    // asked for.
    EXPECT_EQ(array.member("pin"), nullptr);
    EXPECT_EQ(array.children[0].string_value, "pin");
    EXPECT_EQ(parse_json(R"("just text")").string_value, "just text");
}

// Buffers are sized by it before note text goes in: it must be exact.
TEST(CanonicalJson, TheSizeOfAStringLiteralIsKnownBeforeItIsWritten) {
    for (const std::string& text : {std::string(), std::string("plain"), std::string("\"quotes\" and \\ back"),
                                   std::string("\n\r\t\b\f"), std::string("\x01\x1f\x7f"), std::string("ё 😀"),
                                   std::string(1, '\0') + "after a NUL"}) {
        SCOPED_TRACE(text);
        // Sizes are in bytes and include what escaping adds, so the samples mix plain text, short
        // escapes, control characters and multi-byte letters.
        EXPECT_EQ(json_string_size(text), json_quote(text).size());
    }
}

TEST(Document, ReadsNotesCountAndHasPin) {
    // The has_pin field is JSON text, not a bool, so a string keeps its quotes and an object comes
    // out in canonical layout. Settings or notes of the wrong kind count as absent: has_pin is
    // then false and the number of notes 0.
    const struct {
        const char* json;
        std::size_t notes;
        const char* has_pin;
        bool is_object;
    } cases[] = {
        {R"({"settings": {"has_pin": true}, "notes": [{}, {}, {}]})", 3, "true", true},
        {R"({"settings": {"lang": "en"}, "notes": []})", 0, "false", true},
        {R"({"notes": [1]})", 1, "false", true},
        {R"({"settings": [], "notes": {}})", 0, "false", true},
        {R"({"settings": {"has_pin": "yes"}})", 0, R"("yes")", true},  // passed on as sent
        {R"({"settings": {"has_pin": {"a":[1]}}})", 0, R"({"a": [1]})", true},
        {"[1, 2]", 0, "false", false},
        {"null", 0, "false", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const Document document = parse_document(c.json);
        EXPECT_EQ(document.notes_count, c.notes);
        EXPECT_EQ(document.has_pin, c.has_pin);
        EXPECT_EQ(document.is_object, c.is_object);
    }
}

TEST(Document, FirstDocumentAndPrettyForm) {
    // The text is pinned byte for byte, and the fields beside it must agree with what that text
    // says.
    const Document first = default_initial_data();
    EXPECT_EQ(first.text, R"({"settings": {"lang": "ru", "theme": "light", "has_pin": false}, "notes": []})");
    EXPECT_EQ(first.notes_count, 0u);
    EXPECT_EQ(first.has_pin, "false");
    EXPECT_EQ(pretty_document(first),
              "{\n  \"settings\": {\n    \"lang\": \"ru\",\n    \"theme\": \"light\",\n    \"has_pin\": false\n  },\n"
              "  \"notes\": []\n}");
}
