/*
 * Checks how chosen or dropped files become an import, and how a document becomes export bytes and
 * a file name. Import tests write files under the temporary home_, or hand over names with bytes
 * held in memory, then flatten the ImportedFiles into pairs of name and outcome that compare in
 * one go. Some also pass the result through append_members and parse it, since the JSON reply has
 * rules of its own, such as when a size is given. Problems with one file show up in the skipped
 * list, while a broken limit or a bad archive throws and leaves no result. Export tests compare
 * exact bytes, names and the answer on whether to ask before replacing.
 */
#include "document.hpp"
#include "errors.hpp"
#include "file_exchange.hpp"
#include "note_files.hpp"
#include "temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace orvenda;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// E9 would open a three-byte sequence in UTF-8, but a space follows it where a continuation byte
// must stand, so decoding fails at the fourth byte.
const std::string LATIN1 = "caf\xE9 cr\xE8me";  // not UTF-8

class FileExchange : public test_support::TempHome {
protected:
    // Writes the bytes under home_ and gives back the path, so a call can stand directly in a list
    // of chosen paths. It creates no folders: a name with a slash needs its folder made first.
    fs::path file(const std::string& name, const std::string& bytes) {
        const fs::path path = home_ / test_support::utf8_path(name);
        test_support::write_file(path, bytes);
        return path;
    }
    // Puts the files read first and the skipped ones after, each list in its own order. A test
    // therefore pins the order within each list, but not how the two were interleaved among the
    // chosen files.
    static std::vector<std::pair<std::string, std::string>> named(const ImportedFiles& read) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const ImportedFile& f : read.files)
            out.emplace_back(f.name, f.enex ? "enex: " + std::to_string(f.enex->notes.size()) + " notes" : std::string(f.text));
        // The prefix keeps a skipped file apart from one read. The size is left out here, so tests
        // that care about it look at the JSON reply.
        for (const SkippedFile& f : read.skipped) out.emplace_back(f.name, "skipped: " + f.reason);
        return out;
    }
};

// Gives the message of the ValueError that refuses an import, or an empty string when the import
// goes through. Another kind of exception isn't caught and fails the test that called it.
std::string refusal(const std::vector<fs::path>& paths) {
    try {
        (void)read_import_files(paths);
        return "";
    } catch (const ValueError& e) {
        return e.what();
    }
}

}  // namespace

TEST_F(FileExchange, ImportReadsTextUnpacksZipsAndNamesWhatItSkips) {
    // The byte order mark and the "b" are two literals because a hex escape takes in every hex
    // digit that follows: "\xBFb" would be read as one number too large for a char.
    const std::string zip = make_zip({{"notes/a.md", "# a", 0},
                                      {"b.TXT", "\xEF\xBB\xBF" "b", 0},
                                      {"photo.jpg", "\xFF\xD8", 0},
                                      {"old.md", LATIN1, 0}});
    // The zip comes last, so its members end both lists below. A file holding just a line break
    // counts as text, not as empty.
    const ImportedFiles read = read_import_files({file("Список.md", "\xEF\xBB\xBF" "- [ ] молоко"),
                                                  file("plain.txt", "\n"), file("backup.json", "{}"),
                                                  file("legacy.txt", LATIN1), file("picture.png", "\x89PNG"),
                                                  file("archive.zip", zip)});
    EXPECT_EQ(named(read), (std::vector<std::pair<std::string, std::string>>{
                               {"Список.md", "- [ ] молоко"},
                               {"plain.txt", "\n"},
                               {"backup.json", "{}"},
                               {"archive.zip/notes/a.md", "# a"},
                               {"archive.zip/b.TXT", "b"},
                               {"legacy.txt", "skipped: not-utf8"},
                               {"picture.png", "skipped: not-supported"},
                               {"archive.zip/photo.jpg", "skipped: not-supported"},
                               {"archive.zip/old.md", "skipped: not-utf8"}}));
    // append_members adds the members without the braces around them, so they are put on before
    // parsing. The comparison is of the whole object: a size given for legacy.txt, a file picked
    // on its own, would fail it.
    std::string members;
    read.append_members(members);
    EXPECT_EQ(json::parse("{" + members + "}")["skipped"][0], json({{"name", "legacy.txt"}, {"reason", "not-utf8"}}));
}

TEST_F(FileExchange, ImportIsRefusedWholeOverTheLimitsOrForADamagedZip) {
    const fs::path fine = file("fine.md", "fine");
    const fs::path big = file("big.md", "");
    // resize_file fills the new room with zeros, so a file of 52,428,801 bytes, one over the
    // limit, needs no such string in memory.
    fs::resize_file(big, (50u << 20) + 1);
    const fs::path exactly = file("exactly.txt", "");
    fs::resize_file(exactly, 50u << 20);  // zeros: UTF-8, and just within the limit
    std::string damaged = make_zip({{"a.md", "text", 0}});
    // A zip ends with the record that leads to its directory, at least 22 bytes long. Taking 5
    // bytes off the end leaves that record incomplete, though the member's own data is still
    // whole.
    damaged.resize(damaged.size() - 5);

    // The fine file comes first, so this also shows that a file already accepted doesn't save the
    // import.
    EXPECT_EQ(refusal({fine, big}), "big.md is larger than 50 MB");
    EXPECT_EQ(refusal({fine, exactly}), "");
    EXPECT_TRUE(refusal({fine, file("broken.zip", damaged)}).starts_with("broken.zip: the zip file is damaged"));
    EXPECT_EQ(refusal({file("climb.zip", make_zip({{"../../x.md", "x", 0}}))}),
              "climb.zip: the zip file names a path outside the archive: ../../x.md");
    // Each file passes the limit for one file, as the check above shows, but three make 150 MB.
    // The same path given three times counts three times.
    EXPECT_EQ(refusal({exactly, exactly, exactly}), "the files chosen hold more than 100 MB of text together");
    // A missing file is reported as a Failure, so this can't go through refusal(), which expects a
    // ValueError.
    EXPECT_THROW((void)read_import_files({home_ / "missing.md"}), Failure);

    // Dropped files go the same way.
    EXPECT_EQ(named(read_given_files({{"d.md", "dropped"}, {"e.txt", LATIN1}})),
              (std::vector<std::pair<std::string, std::string>>{{"d.md", "dropped"}, {"e.txt", "skipped: not-utf8"}}));
}

// Other apps' exports: their JSON and XML come as text, zips under other
// names (Bear's backups, text bundles, or any name at all when the bytes are
// a zip's) are unpacked, and the attachments left out are named with their
// size, for the page's placeholders. Times come from the zip or the disk.
TEST_F(FileExchange, OtherAppsExportsAreReadWithTheirAttachmentsSizes) {
    // The third value is the member's time in seconds. The reply gives milliseconds, so 1700000000
    // comes back as about 1700000000000.
    const std::string bear = make_zip({{"A.textbundle/text.md", "# A", 1700000000},
                                       {"A.textbundle/info.json", "{}", 1700000000},
                                       {"A.textbundle/assets/dot.png", "\x89PNG1234", 1700000000}});
    const std::string keep = make_zip({{"Takeout/Keep/a.json", "{\"title\":\"a\"}", 0},
                                       {"Takeout/Keep/a.html", "<p>a</p>", 0}});
    const std::string one_note = "<?xml version=\"1.0\"?>\n<en-export><note><title>T</title><content><![CDATA[<en-note>x</en-note>]]>"
                                 "</content></note></en-export>";
    const fs::path enex = file("Notebook.enex", one_note);
    // Set after the file is written, as writing would bring the time back to now. A day's distance
    // tells the file's own time from the time of the import.
    fs::last_write_time(enex, fs::file_time_type::clock::now() - std::chrono::hours(24));
    // The same bytes under two names: inside a zip the .enex is read and the .xml skipped, so
    // there the name decides.
    const std::string enex_zip = make_zip({{"books/Work.enex", one_note, 0}, {"books/plain.xml", one_note, 0}});
    // sn.txt holds the bytes of a zip, and its members must come out as those of takeout.ZIP do,
    // under the name sn.txt.
    const ImportedFiles read = read_import_files({file("tags.bear2bk", bear), file("takeout.ZIP", keep),
                                                  file("sn.txt", keep), enex, file("photo.png", "\x89PNG"),
                                                  file("evernote.zip", enex_zip)});
    EXPECT_EQ(named(read), (std::vector<std::pair<std::string, std::string>>{
                               {"tags.bear2bk/A.textbundle/text.md", "# A"},
                               {"tags.bear2bk/A.textbundle/info.json", "{}"},
                               {"takeout.ZIP/Takeout/Keep/a.json", "{\"title\":\"a\"}"},
                               {"sn.txt/Takeout/Keep/a.json", "{\"title\":\"a\"}"},
                               {"Notebook.enex", "enex: 1 notes"},
                               {"evernote.zip/books/Work.enex", "enex: 1 notes"},
                               {"tags.bear2bk/A.textbundle/assets/dot.png", "skipped: not-supported"},
                               {"takeout.ZIP/Takeout/Keep/a.html", "skipped: not-supported"},
                               {"sn.txt/Takeout/Keep/a.html", "skipped: not-supported"},
                               {"photo.png", "skipped: not-supported"},
                               {"evernote.zip/books/plain.xml", "skipped: not-supported"}}));
    std::string members;
    read.append_members(members);
    const json reply = json::parse("{" + members + "}");
    // The size is of the bytes in the archive: 89, "PNG" and "1234" make 1 + 3 + 4 = 8.
    EXPECT_EQ(reply["skipped"][0], json({{"name", "tags.bear2bk/A.textbundle/assets/dot.png"}, {"reason", "not-supported"},
                                         {"size", 8}}));
    EXPECT_EQ(reply["skipped"][3], json({{"name", "photo.png"}, {"reason", "not-supported"}})) << "no size for a file picked";
    // Zip's basic time field counts in steps of two seconds, hence the room of 2000 ms.
    EXPECT_NEAR(reply["files"][0]["modified"].get<double>(), 1700000000000.0, 2000.0);
    // Worked out anew after the read, so it is later than the time set on the file by however long
    // the test took; the minute allowed below covers that.
    const double day_ago = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
        (std::chrono::system_clock::now() - std::chrono::hours(24)).time_since_epoch()).count());
    // Index 4 is Notebook.enex, after the two files from tags.bear2bk and one each from
    // takeout.ZIP and sn.txt.
    EXPECT_NEAR(reply["files"][4]["modified"].get<double>(), day_ago, 60000.0);
    // "bytes" is the size of the whole export, not of the note. What the note lacks is still
    // there, as an empty string or an empty array.
    EXPECT_EQ(reply["files"][4]["enex"], json({{"bytes", one_note.size()}, {"notes", {{{"title", "T"}, {"created", ""},
        {"updated", ""}, {"tags", json::array()}, {"content", "<en-note>x</en-note>"}, {"resources", json::array()},
        {"tasks", json::array()}}}}}));
    EXPECT_FALSE(reply["files"][4].contains("text"));
    // Dropped, read from the bytes the page holds.
    EXPECT_EQ(named(read_given_files({{"Dropped.enex", one_note}, {"notes.txt", one_note}})),
              (std::vector<std::pair<std::string, std::string>>{{"Dropped.enex", "enex: 1 notes"}, {"notes.txt", "enex: 1 notes"}}));
}

// One empty file, whether picked, dropped or packed in a zip, is skipped and
// named; everything else of the import goes on.
TEST_F(FileExchange, AnEmptyFileIsSkippedAndTheRestIsRead) {
    using Read = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        std::vector<GivenFile> given;
        Read read;
    };
    // bom.txt is three bytes long in the zip, yet nothing is left once the mark is dropped, so it
    // must count as empty just as blank.md does.
    const std::string zip_with_empty = make_zip({{"a.md", "# a", 0}, {"blank.md", "", 0}, {"bom.txt", "\xEF\xBB\xBF", 0}});
    // Two cases fix which reason wins: a zip of no bytes is "empty" and not a damaged archive that
    // ends the import, and an empty photo.jpg is "not-supported", because its kind counts before
    // its size.
    const std::vector<Case> cases = {
        {"an empty note file", {{"empty.md", ""}, {"fine.md", "fine"}}, {{"fine.md", "fine"}, {"empty.md", "skipped: empty"}}},
        {"an empty backup", {{"fine.txt", "x"}, {"backup.json", ""}}, {{"fine.txt", "x"}, {"backup.json", "skipped: empty"}}},
        {"a byte order mark alone", {{"bom.md", "\xEF\xBB\xBF"}}, {{"bom.md", "skipped: empty"}}},
        {"an empty zip file", {{"empty.zip", ""}, {"fine.md", "fine"}}, {{"fine.md", "fine"}, {"empty.zip", "skipped: empty"}}},
        {"empty files in a zip", {{"notes.zip", zip_with_empty}},
         {{"notes.zip/a.md", "# a"}, {"notes.zip/blank.md", "skipped: empty"}, {"notes.zip/bom.txt", "skipped: empty"}}},
        {"an empty file of a kind not imported", {{"photo.jpg", ""}}, {{"photo.jpg", "skipped: not-supported"}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(named(read_given_files(c.given)), c.read) << "dropped";
        // Several cases use the name fine.md, so each gets a folder of its own, named by its
        // index, and no case meets the files of another.
        const fs::path folder = home_ / std::to_string(i);
        fs::create_directory(folder);
        std::vector<fs::path> picked;
        for (const GivenFile& f : c.given) {
            picked.push_back(folder / test_support::utf8_path(f.name));
            test_support::write_file(picked.back(), f.bytes);
        }
        // The same expectation as for dropped files: the names reported hold no folder, so both
        // ways in must give equal results.
        EXPECT_EQ(named(read_import_files(picked)), c.read) << "picked in the Open dialog";
    }
}

// The page shows the reply's names in its summary: a bidi control or another
// invisible character must not make one file look like another there.
TEST(ImportReply, NamesShowNoInvisibleCharacters) {
    struct Case {
        const char* given;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"\u202Egpj.md", "gpj.md"},                        // right-to-left override: showed as "dm.jpg"
        {"a\u200Bb\u200Dc\u2060d.md", "abcd.md"},           // zero-width space, joiner, word joiner
        {"\u2067\u05D0\u2069 \u200Fnote.txt", "\u05D0 note.txt"},  // an isolate and a right-to-left mark
        {"\uFEFFbom.md", "bom.md"},
        {"Заметка 📝.md", "Заметка 📝.md"},
    };
    // The table's names go first, so that reply["files"][i] belongs to cases[i]. The two added
    // after them cover a skipped file and names inside a zip.
    std::vector<GivenFile> given;
    for (const Case& c : cases) given.push_back({c.given, "text"});
    given.push_back({"\u202Eexe.jpg", "x"});
    given.push_back({"in.zip", make_zip({{"\u202Dx\u202C.md", "y", 0}, {"\u200E.png", "z", 0}})});
    std::string members;
    read_given_files(given).append_members(members);
    const json reply = json::parse("{" + members + "}");
    // Five names from the table and x.md from the zip make six. It has to be an ASSERT, because
    // indexing a const json array past its end is undefined.
    ASSERT_EQ(reply["files"].size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(reply["files"][i]["name"], cases[i].shown) << i;
    EXPECT_EQ(reply["files"][cases.size()]["name"], "in.zip/x.md");
    // The zip member carries its size of 1 and the dropped file none. The mark before ".png" is
    // gone too, leaving a name that is just the extension.
    EXPECT_EQ(reply["skipped"], json({{{"name", "exe.jpg"}, {"reason", "not-supported"}},
                                      {{"name", "in.zip/.png"}, {"reason", "not-supported"}, {"size", 1}}}));
}

TEST(ExportFiles, EachKindWritesWhatTheCommandLineWould) {
    const json document = {{"settings", {{"lang", "en"}}},
                           {"notes", {{{"title", "Plan"}, {"body", "text"}, {"updated", 1765790000123}},
                                      {{"title", "Old"}, {"body", "x"}, {"deleted", 1}}}}};
    const Document parsed = parse_document(document.dump());
    EXPECT_EQ(export_bytes(ExportKind::Json, document.dump()), pretty_document(parsed) + "\n");
    // Comparing two separate runs byte for byte also requires markdown_zip to give the same bytes
    // for the same document each time.
    EXPECT_EQ(export_bytes(ExportKind::MarkdownZip, document.dump()), markdown_zip(parsed));
    // A single note is passed here, not the document. Its time is in milliseconds: 1765790000
    // seconds make 09:13:20 on that day, and the 123 left over becomes .123.
    EXPECT_EQ(export_bytes(ExportKind::Markdown, document["notes"][0].dump()),
              "---\ntitle: \"Plan\"\nedited: 2025-12-15T09:13:20.123Z\n---\n\ntext");
    // Text takes two shapes: a JSON string is written as it stands, and a note becomes its title,
    // a blank line and its body.
    EXPECT_EQ(export_bytes(ExportKind::Text, json("as it is").dump()), "as it is");
    EXPECT_EQ(export_bytes(ExportKind::Text, document["notes"][0].dump()), "Plan\n\ntext");

    struct Wrong {
        ExportKind kind;
        const char* content;
    };
    // The first four are valid JSON of a shape the kind doesn't take; a bare string suits Text but
    // not Markdown. The last doesn't parse at all, and must still surface as a ValueError.
    for (const Wrong& w : std::vector<Wrong>{{ExportKind::Json, "[]"},
                                             {ExportKind::MarkdownZip, R"({"notes": []})"},
                                             {ExportKind::Markdown, R"("text")"},
                                             {ExportKind::Text, "[1]"},
                                             {ExportKind::Json, "{not json"}}) {
        SCOPED_TRACE(w.content);
        EXPECT_THROW((void)export_bytes(w.kind, w.content), ValueError);
    }
}

// What is written is the name the user was asked about. A name typed without
// the extension gets it; when that names a file that exists, which the Save
// dialog's question about overwriting never named (GTK asks about the name as
// typed), the user must be asked again. Names in any script stay as given
// (on Windows no code page may stand in the way).
TEST_F(FileExchange, TheNameWrittenIsTheOneTheUserWasAskedAbout) {
    const std::string scripts = "Заметки メモ 📝";
    // A plain "notes" exists beside "notes.zip", so the table can tell the name typed from the
    // name written: as JSON, "notes" becomes notes.json, which is free, and nothing is asked.
    for (const char* existing : {"notes.zip", "notes", "Заметки メモ 📝.json"}) file(existing, "kept");
    struct Case {
        ExportKind kind;
        std::string chosen;
        std::string written;
        bool ask;
    };
    // ask is true just where an extension was added and the longer name exists. With "notes.zip"
    // typed in full the file exists too, but nothing was added, so it stays false.
    const std::vector<Case> cases = {
        {ExportKind::MarkdownZip, "notes", "notes.zip", true},
        {ExportKind::Json, "notes", "notes.json", false},
        {ExportKind::MarkdownZip, "notes.zip", "notes.zip", false},  // the dialog asked about this very name
        {ExportKind::MarkdownZip, "notes.ZIP", "notes.ZIP", false},
        {ExportKind::Text, "notes.md", "notes.md", false},  // an extension of the user's own is kept
        {ExportKind::Markdown, "new", "new.md", false},
        {ExportKind::Json, scripts, scripts + ".json", true},
        {ExportKind::MarkdownZip, scripts, scripts + ".zip", false},
        {ExportKind::Text, scripts + ".txt", scripts + ".txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen + " as " + std::string(export_extension(c.kind)));
        const ExportTarget target = export_target(home_ / test_support::utf8_path(c.chosen), c.kind);
        EXPECT_EQ(test_support::utf8_text(target.path.filename()), c.written);
        // Adding an extension may change the last part of the path alone, never the folder chosen.
        EXPECT_EQ(target.path.parent_path(), home_);
        EXPECT_EQ(target.ask_to_replace, c.ask);
    }
}

TEST(ExportFiles, KindsAndTheNamesOffered) {
    EXPECT_EQ(export_kind_named("markdown-zip"), ExportKind::MarkdownZip);
    EXPECT_EQ(export_kind_named("text"), ExportKind::Text);
    EXPECT_EQ(export_kind_named("pdf"), std::nullopt);
    struct Case {
        ExportKind kind;
        const char* suggested;
        const char* name;
    };
    // The kind's own extension is recognised in any case and written in lower case, while another
    // one stays and gets the right one after it: notes.md is offered as notes.md.txt, though
    // export_target keeps it when typed. The slash and the colon each become an underscore, an
    // empty name gets a fallback, and "nul" gets an underscore because Windows reserves it for a
    // device.
    for (const Case& c : std::vector<Case>{{ExportKind::MarkdownZip, "Orvenda notes 2026-12-15", "Orvenda notes 2026-12-15.zip"},
                                           {ExportKind::Json, "backup.JSON", "backup.json"},
                                           {ExportKind::Markdown, "a/b: c", "a_b_ c.md"},
                                           {ExportKind::Text, "notes.md", "notes.md.txt"},
                                           {ExportKind::Text, "", "Orvenda.txt"},
                                           {ExportKind::Text, "nul", "nul_.txt"}}) {
        EXPECT_EQ(export_file_name(c.kind, c.suggested), c.name) << c.suggested;
    }
}
