/*
 * Fixes how notes are turned into files: the Markdown with its header, the plain text, the file
 * names and the archive. A note goes from JSON to NoteFields and from there to text, while a
 * document goes through markdown_files, which gives one named member per exported note, and is
 * then packed into a zip. File names depend on shared state: safe_file_name records each result in
 * the set it is given, so names meant for one folder must use the same set, and their order
 * decides which of them gets a number.
 */
#include "errors.hpp"
#include "json_text.hpp"
#include "note_files.hpp"
#include "temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace orvenda;
using nlohmann::json;

namespace {

// The note of tests/data/notes/sample.md, which the page's import reads back.
const json SAMPLE_NOTE = {{"id", "n1"},
                          {"title", "Groceries: \"weekly\""},
                          {"body", "- [ ] milk\n- [x] bread\n\nCall Аня about the list.\n"},
                          {"created", 1765700000000},
                          {"updated", 1765790000123},
                          {"pinned", true},
                          {"tags", {"Shopping", "дом", " ", 7}},
                          {"versions", {{{"title", "old"}, {"body", "old"}, {"time", 1}}}}};

// Goes through text, so that a note written in a test is read by the same parser as a real one.
NoteFields fields_of(const json& note) { return note_fields(parse_json(note.dump())); }

// The language matters only for a note with neither title nor text, whose file name is then a
// translated "Untitled".
Document document_of(const json& notes, const char* lang = "en") {
    return parse_document(json({{"settings", {{"lang", lang}}}, {"notes", notes}}).dump());
}

}  // namespace

TEST(NoteFiles, IsoTimes) {
    struct Case {
        std::int64_t ms;
        const char* text;
    };
    // -1 has to give the last millisecond of 1969, so the division must round down and not towards
    // zero. 2000 was a leap year though it ends a century, and the last row is the final
    // millisecond that fits a four-digit year.
    for (const Case& c : std::vector<Case>{{0, "1970-01-01T00:00:00.000Z"},
                                           {1765790000123, "2025-12-15T09:13:20.123Z"},
                                           {951782400000, "2000-02-29T00:00:00.000Z"},
                                           {-1, "1969-12-31T23:59:59.999Z"},
                                           {253402300799999, "9999-12-31T23:59:59.999Z"}}) {
        EXPECT_EQ(iso_time(c.ms), c.text) << c.ms;
    }
}

// Every time a note may hold is written so that our import reads it back to
// the same instant: years beyond 0 to 9999 with a sign and six digits, as
// ISO 8601 and JavaScript's dates extend them, and a time beyond any date
// as its number.
TEST(NoteFiles, TimesOfAnyYearAreWrittenToReadBackTheSame) {
    const json times = json::parse(test_support::read_file(ORVENDA_TEST_DATA "/notes/times.json"));
    // Without this an empty or shortened data file would let the loop pass having checked next to
    // nothing.
    ASSERT_GT(times.size(), 10u);
    for (const json& row : times) {
        const double ms = row[0].get<double>();
        const std::string text = row[1];
        SCOPED_TRACE(text);
        NoteFields note;
        note.created = ms;
        note.edited = ms;
        // The title line is written even when the title is empty, and the header ends with an
        // empty line even when no body follows.
        EXPECT_EQ(note_markdown(note), "---\ntitle: \"\"\ncreated: " + text + "\nedited: " + text + "\n---\n\n");
    }
}

TEST(NoteFiles, ANoteAsMarkdownAndAsText) {
    const NoteFields sample = fields_of(SAMPLE_NOTE);
    // Compared byte for byte with the data file, so a change to the header's format has to be made
    // in both places.
    EXPECT_EQ(note_markdown(sample), test_support::read_file(ORVENDA_TEST_DATA "/notes/sample.md"));
    EXPECT_EQ(note_plain_text(sample), "Groceries: \"weekly\"\n\n" + SAMPLE_NOTE["body"].get<std::string>());

    // Members that are missing or of another type are left out, not made up;
    // a title with a line break and control characters stays one JSON line.
    const NoteFields bare = fields_of({{"title", "one\ntwo\x01"}, {"body", "text"}, {"created", "yesterday"},
                                       {"updated", nullptr}, {"pinned", "yes"}, {"tags", "work"}});
    EXPECT_EQ(note_markdown(bare), "---\ntitle: \"one\\ntwo\\u0001\"\n---\n\ntext");
    EXPECT_EQ(note_plain_text(fields_of({{"body", "only text"}})), "only text");
    // A title alone ends with one line break, without the empty line that would part it from a
    // body.
    EXPECT_EQ(note_plain_text(fields_of({{"title", "only title"}})), "only title\n");
    EXPECT_THROW((void)note_fields(parse_json("[1]")), ValueError);
}

TEST(NoteFiles, SafeFileNames) {
    struct Case {
        // A null name means that the exact result isn't checked in the loop, only its length and
        // that it was recorded.
        const char* title;
        const char* name;
    };
    const std::string long_title(300, 'x');
    std::string emoji;
    // 80 characters but 320 bytes, so the limit in bytes is met before the one in characters.
    for (int i = 0; i < 80; ++i) emoji += "\xF0\x9F\x98\x80";  // 4 bytes each
    // The device check looks at the part before the first dot, and the underscore goes there:
    // "con.txt" gives con_.txt.md. COM10 and CONSOLE merely begin like device names and stay. Dots
    // and spaces are trimmed from both ends, so "..." leaves nothing and takes the fallback,
    // whereas " . / " still has its slash, now an underscore.
    const std::vector<Case> cases = {
        {"Groceries", "Groceries.md"},
        {"Заметка о встрече", "Заметка о встрече.md"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j.md"},
        {"  ..hidden name.. ", "hidden name.md"},
        {"line\nbreak\t\ttab\r\n", "line break tab.md"},
        {"bell\x07 and\x7f delete", "bell and delete.md"},
        {"CON", "CON_.md"},
        {"con.txt", "con_.txt.md"},
        {"lpt9", "lpt9_.md"},
        {"COM10", "COM10.md"},
        {"CONSOLE", "CONSOLE.md"},
        {"", "Untitled.md"},
        {" . / ", "_.md"},
        {"...", "Untitled.md"},
        {long_title.c_str(), nullptr},
        {emoji.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // A new set for each title, so that no name gets a number because of an earlier case.
        std::set<std::string> taken;
        const std::string name = safe_file_name(c.title, ".md", "Untitled", taken);
        if (c.name) {
            EXPECT_EQ(name, c.name);
        }
        // At most 200 bytes for the name itself and three for ".md".
        EXPECT_LE(name.size(), 203u);
        EXPECT_EQ(taken.size(), 1u);
    }
    std::set<std::string> taken;
    // Two limits apply, 80 characters and 200 bytes, and the one reached first counts. 300 letters
    // are cut to 80; emoji of four bytes are cut to 50, between characters and never inside one.
    EXPECT_EQ(safe_file_name(long_title, ".md", "U", taken), std::string(80, 'x') + ".md");
    EXPECT_EQ(safe_file_name(emoji, ".md", "U", taken).size(), 200u + 3);  // 50 whole characters
}

TEST(NoteFiles, DuplicateNamesAreNumberedAsWindowsComparesThem) {
    std::set<std::string> taken;
    std::vector<std::string> names;
    // One set for the whole list, so each name depends on those before it. "Note (2)" meets the
    // "note (2)" made for the second title and becomes "Note (2) (2)". "Note." loses its dot,
    // finds the plain name, 2 and 3 taken, and gets 4.
    for (const char* title : {"Note", "note", "NOTE", "Note (2)", "Заметка", "ЗАМЕТКА", "Ёлка", "ёлка", "Note."})
        names.push_back(safe_file_name(title, ".md", "Untitled", taken));
    EXPECT_EQ(names, (std::vector<std::string>{"Note.md", "note (2).md", "NOTE (3).md", "Note (2) (2).md", "Заметка.md",
                                               "ЗАМЕТКА (2).md", "Ёлка.md", "ёлка (2).md", "Note (4).md"}));
}

// Characters that reorder or hide text (Unicode's format characters: bidi
// controls, zero-width ones) would let a name show as another; Windows also
// keeps COM¹ to LPT³ for devices.
TEST(NoteFiles, NamesShowWhatTheyAreAndNameNoDevice) {
    struct Case {
        const char* title;
        const char* name;
    };
    // Format characters are dropped and not replaced by underscores, so a title made only of them
    // is empty and takes the fallback. A superscript counts as a device number only when it stands
    // alone after COM or LPT, which is why a doubled one passes.
    const std::vector<Case> cases = {
        {"\u202Eexe.md", "exe.md.md"},  // right-to-left override: showed as "dm.exe.md"
        {"a\u200Bb\u200Cc\u200Dd\u2060e", "abcde.md"},
        {"\u200Eleft\u200F right\u061C", "left right.md"},
        {"\u2066isolated\u2069 \u202Aembedded\u202C", "isolated embedded.md"},
        {"\uFEFFbom\u2062", "bom.md"},
        {"\u202E\u200B", "Untitled.md"},
        {"COM\u00B9", "COM\u00B9_.md"},
        {"com\u00B2", "com\u00B2_.md"},
        {"COM\u00B3", "COM\u00B3_.md"},
        {"LPT\u00B9.txt", "LPT\u00B9_.txt.md"},
        {"lpt\u00B2", "lpt\u00B2_.md"},
        {"Lpt\u00B3", "Lpt\u00B3_.md"},
        {"COM\u2074", "COM\u2074.md"},  // superscript four names no device
        {"COM\u00B9\u00B9", "COM\u00B9\u00B9.md"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::set<std::string> taken;
        EXPECT_EQ(safe_file_name(c.title, ".md", "Untitled", taken), c.name);
    }
}

// A case-insensitive disk takes names that differ only in case for one: they
// are compared as Unicode folds case, in every script.
TEST(NoteFiles, DuplicateNamesFoldCaseInEveryScript) {
    struct Case {
        // Titles are named in this order with one set; the first keeps its plain name and later
        // ones that fold to the same text are numbered.
        std::vector<const char*> titles;
        std::vector<const char*> names;
    };
    const std::vector<Case> cases = {
        {{"Über", "über", "ÜBER"}, {"Über.md", "über (2).md", "ÜBER (3).md"}},
        {{"ΟΔΟΣ", "οδος", "οδοσ"}, {"ΟΔΟΣ.md", "οδος (2).md", "οδοσ (3).md"}},
        {{"Ǆ", "ǅ", "ǆ"}, {"Ǆ.md", "ǅ (2).md", "ǆ (3).md"}},
        {{"Ԁ Ա Ⴀ", "ԁ ա ⴀ"}, {"Ԁ Ա Ⴀ.md", "ԁ ա ⴀ (2).md"}},  // Komi, Armenian, Georgian
        {{"\u212A", "k"}, {"\u212A.md", "k (2).md"}},  // the Kelvin sign folds to k
        {{"Straße", "STRASSE"}, {"Straße.md", "STRASSE.md"}},  // one character for one: ß is not ss
        {{"\u2126 ohm", "\u03A9 omega"}, {"\u2126 ohm.md", "\u03A9 omega.md"}},
        {{"\u2126", "\u03A9", "\u03C9"}, {"\u2126.md", "\u03A9 (2).md", "\u03C9 (3).md"}},  // the Ohm sign is Omega
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.titles.front());
        std::set<std::string> taken;
        std::vector<std::string> names;
        for (const char* title : c.titles) names.push_back(safe_file_name(title, ".md", "Untitled", taken));
        // Folding serves only the comparison: the names keep the letters of their titles, and even
        // the Kelvin sign is written as it was given.
        EXPECT_EQ(names, std::vector<std::string>(c.names.begin(), c.names.end()));
    }
}

TEST(NoteFiles, TheArchiveHasOneFilePerNoteOutsideTrash) {
    // Six entries give four files. The note in Trash and the entry that is a bare string are
    // passed over, a blank title is replaced by the first line of the body, and a note with
    // neither is "Untitled". The last note repeats the first one's title and is numbered.
    const json notes = {
        SAMPLE_NOTE,
        {{"title", "In Trash"}, {"body", "gone"}, {"deleted", 1765790000000}},
        {{"title", "  "}, {"body", "First line: of the text\nsecond"}, {"updated", 1765790000999}},
        {{"title", ""}, {"body", ""}},
        "an entry this version can't show",
        {{"title", "Groceries: \"weekly\""}, {"body", "same title"}},
    };
    const std::vector<ZipMember> files = markdown_files(document_of(notes));
    std::vector<std::string> names;
    for (const ZipMember& file : files) names.push_back(file.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Groceries_ _weekly_.md", "First line_ of the text.md", "Untitled.md",
                                               "Groceries_ _weekly_ (2).md"}));
    EXPECT_EQ(files[0].bytes, note_markdown(fields_of(SAMPLE_NOTE)));
    // Milliseconds become whole seconds with the rest cut off and not rounded: 1765790000123 and
    // 1765790000999 both give 1765790000. A note without an edit time gets 0.
    EXPECT_EQ(files[0].mtime, 1765790000);
    EXPECT_EQ(files[1].mtime, 1765790000);
    EXPECT_EQ(files[2].mtime, 0);

    EXPECT_EQ(markdown_files(document_of({{{"body", ""}}}, "ru"))[0].name, "Без названия.md");

    // Unpacks the finished zip with a filter that accepts every name, to show that packing keeps
    // both the order and the bytes of the members.
    const UnpackedZip unpacked = unpack_zip(markdown_zip(document_of(notes)), {}, [](std::string_view) { return true; });
    ASSERT_EQ(unpacked.files.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(unpacked.files[i].bytes, files[i].bytes);

    // Nothing to export is an error and not an empty archive, whether the notes are all in Trash,
    // none, absent or not a list. Parsing stands inside the check, so either of the two calls may
    // be the one that refuses.
    for (const char* doc : {R"({"notes": [{"title": "x", "deleted": 1}]})", R"({"notes": []})", R"({"settings": {}})",
                            R"({"notes": {"a": 1}})", "[]"}) {
        SCOPED_TRACE(doc);
        EXPECT_THROW((void)markdown_files(parse_document(doc)), ValueError);
    }
}
