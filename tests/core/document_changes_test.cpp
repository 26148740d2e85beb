/*
 * Tests apply_changes, which edits a held document from a short list of changes instead of
 * receiving it whole. Accepted changes must give the same text, counts and index as parsing the
 * finished document would. Changes that do not fit must be refused with an exact message.
 */
#include "document_changes.hpp"
#include "errors.hpp"

#include <gtest/gtest.h>

using namespace orvenda;

namespace {

// The four notes are of mixed kinds, and the Cyrillic text makes byte positions differ from
// character positions. The number 1.50 would show a rewrite of untouched members, for it must keep
// its last zero.
const char* const BASE = R"({"settings": {"lang": "ru", "has_pin": false}, "notes": [)"
                         R"({"id": "a", "body": "первая"}, {"id": "b", "body": "x"}, "later", {"id": "c"}], "extra": [1.50]})";

Document changed(const Document& base, const std::string& changes) {
    return apply_changes(base, parse_json(changes));
}

}  // namespace

// Each change, applied to the held document, gives the text the whole changed
// document has; and the result can take further changes (its index is right).
TEST(DocumentChanges, GiveTheCanonicalTextOfTheWholeDocument) {
    // A notes list builds the new array from left to right: keep copies count held notes from
    // start, put adds a value, and what neither mentions is gone. So keep 0, 1 and keep 2, 2 drop
    // note 1, and keep 3, 1 before keep 0, 3 moves the last note to the front. In members, a
    // repeated name stays at its first place with its last value, which is why y comes before z
    // and holds 3.
    const struct {
        const char* what;
        const char* changes;
        const char* whole;
    } cases[] = {
        {"nothing", R"({})", BASE},
        {"change a note", R"({"notes": [["keep", 0, 1], ["put", {"id": "b", "body": "y\n"}], ["keep", 2, 2]]})",
         R"({"settings": {"lang": "ru", "has_pin": false}, "notes": [{"id": "a", "body": "первая"}, )"
         R"({"id": "b", "body": "y\n"}, "later", {"id": "c"}], "extra": [1.50]})"},
        {"add at the end", R"({"notes": [["keep", 0, 4], ["put", {"id": "d"}]]})",
         R"({"settings": {"lang": "ru", "has_pin": false}, "notes": [{"id": "a", "body": "первая"}, )"
         R"({"id": "b", "body": "x"}, "later", {"id": "c"}, {"id": "d"}], "extra": [1.50]})"},
        {"delete one", R"({"notes": [["keep", 0, 1], ["keep", 2, 2]]})",
         R"({"settings": {"lang": "ru", "has_pin": false}, "notes": [{"id": "a", "body": "первая"}, "later", )"
         R"({"id": "c"}], "extra": [1.50]})"},
        {"reorder", R"({"notes": [["keep", 3, 1], ["keep", 0, 3]]})",
         R"({"settings": {"lang": "ru", "has_pin": false}, "notes": [{"id": "c"}, {"id": "a", "body": "первая"}, )"
         R"({"id": "b", "body": "x"}, "later"], "extra": [1.50]})"},
        {"delete all", R"({"notes": []})",
         R"({"settings": {"lang": "ru", "has_pin": false}, "notes": [], "extra": [1.50]})"},
        {"settings", R"({"members": {"settings": {"lang": "en", "has_pin": true, "theme": "dark"}}})",
         R"({"settings": {"lang": "en", "has_pin": true, "theme": "dark"}, "notes": [{"id": "a", "body": "первая"}, )"
         R"({"id": "b", "body": "x"}, "later", {"id": "c"}], "extra": [1.50]})"},
        {"new members where a JSON reader puts them", R"({"members": {"y": 1, "z": 2, "y": 3, "extra": 4}})",
         R"({"settings": {"lang": "ru", "has_pin": false}, "notes": [{"id": "a", "body": "первая"}, )"
         R"({"id": "b", "body": "x"}, "later", {"id": "c"}], "extra": 4, "y": 3, "z": 2})"},
        {"a new member and settings with the notes",
         R"({"members": {"settings": {}, "added": null}, "notes": [["put", 1], ["keep", 1, 1]]})",
         R"({"settings": {}, "notes": [1, {"id": "b", "body": "x"}], "extra": [1.50], "added": null})"},
    };
    // Parsed once for all the cases, since applying changes returns a new document and leaves this
    // one as it was.
    const Document base = parse_document(BASE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Document whole = parse_document(c.whole);
        const Document result = changed(base, c.changes);
        EXPECT_EQ(result.text, whole.text);
        EXPECT_EQ(result.notes_count, whole.notes_count);
        EXPECT_EQ(result.has_pin, whole.has_pin);
        // A further change finds its way through the new index.
        const std::string more = R"({"notes": [["put", "first"], ["keep", 0, )" + std::to_string(result.notes_count) +
                                 R"(]], "members": {"extra": 2}})";
        // Puts one note in front and keeps all the others, so each held position is looked up in
        // the result's index; a wrong offset there would garble the text.
        const Document after = changed(result, more);
        const Document whole_after = changed(whole, more);
        EXPECT_EQ(after.text, whole_after.text);
        // Compares the index itself, as a wrong entry might not show in this text.
        EXPECT_EQ(after.notes, whole_after.notes);
    }
}

TEST(DocumentChanges, ThatDoNotFitAreRefused) {
    // The base has four notes, so keep 2, 3 would end at 5. The huge start is the largest 64-bit
    // value: adding 2 wraps round to 1, so a check on the bare sum would let it pass.
    const struct {
        const char* base;
        const char* changes;
        const char* error;
    } cases[] = {
        {BASE, R"({"notes": [["keep", 2, 3]]})", "a keep range goes past the held notes"},
        {BASE, R"({"notes": [["keep", 18446744073709551615, 2]]})", "a keep range goes past the held notes"},
        {BASE, R"({"notes": [["keep", -1, 1]]})", "a keep range's start and count are whole numbers"},
        {BASE, R"({"notes": [["keep", 0.5, 1]]})", "a keep range's start and count are whole numbers"},
        {BASE, R"({"notes": [["keep", 0]]})", R"(each notes change is ["keep", start, count] or ["put", value])"},
        {BASE, R"({"notes": [["move", 0, 1]]})", R"(each notes change is ["keep", start, count] or ["put", value])"},
        {BASE, R"({"notes": [{"put": 1}]})", R"(each notes change is ["keep", start, count] or ["put", value])"},
        {BASE, R"({"notes": {"keep": 1}})", "the notes changes must be a JSON array"},
        {BASE, R"({"members": [1]})", "the changed members must be a JSON object"},
        // Replaced whole, the notes would leave the index of their entries behind.
        {BASE, R"({"members": {"notes": []}})", NOTES_AS_MEMBER_ERROR},
        {BASE, R"({"members": {"settings": {}, "notes": [1]}, "notes": [["keep", 0, 1]]})", NOTES_AS_MEMBER_ERROR},
        {R"({"settings": {}})", R"({"members": {"notes": []}})", NOTES_AS_MEMBER_ERROR},
        {R"({"notes": {"a": 1}})", R"({"notes": []})", "the held document has no notes array to change"},
        {R"({"settings": {}})", R"({"notes": []})", "the held document has no notes array to change"},
        {R"([1])", R"({})", "there is no notes document to change"},
        {BASE, R"([1])", "the changes must be a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changes);
        // The exception is caught by hand because EXPECT_THROW would check its type but not its
        // message.
        try {
            (void)changed(parse_document(c.base), c.changes);
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}
