// Evernote's export read as a stream: the fixtures' notes (tests/data/import,
// MIT), a bare '&' mended in pieces of any size, CDATA split in two, a file
// cut short keeping the notes before the cut, attachments never held.
#include "enex_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace orvenda;

namespace {

// Opens the file in binary, so line endings and bytes reach the reader as they are on disk. A
// fixture that can't be opened yields an empty text and no error here; the callers' checks on the
// number of notes are what fail then.
std::string fixture(const std::string& name) {
    std::ifstream file(std::filesystem::path(ORVENDA_TEST_DATA) / "import" / "enex" / name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The loop runs only while more than one piece is left, so the last bytes always go in with the
// final flag set, even when the length is a multiple of `piece`: 24 bytes in pieces of 12 make one
// ordinary feed and one final one. `piece` must be at least 1, or the loop would never shorten the
// text.
std::string mended(std::string_view text, std::size_t piece) {
    AmpersandMender mender;
    std::string out;
    while (text.size() > piece) {
        mender.feed(text.substr(0, piece), false, out);
        text.remove_prefix(piece);
    }
    mender.feed(text, true, out);
    return out;
}

// Leaves the loop once the parser has stopped, yet still makes the closing call, which then
// carries all that is left and not just one piece. The parser therefore has to accept a feed after
// it has stopped. The result is taken only after that final feed, since a cut-off file can be told
// from a pause between pieces only there.
EnexRead read_in_pieces(std::string_view text, std::size_t piece) {
    EnexParser parser;
    while (text.size() > piece && !parser.stopped()) {
        parser.feed(text.substr(0, piece), false);
        text.remove_prefix(piece);
    }
    parser.feed(text, true);
    return parser.take();
}

std::string enex(const std::string& notes) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/pub/evernote-export4.dtd\">\n"
           "<en-export export-date=\"20230220T204656Z\" application=\"Evernote\" version=\"10.51.7\">" + notes + "</en-export>\n";
}

}  // namespace

TEST(AmpersandMender, MendsABareAmpersandOutsideCdataInPiecesOfAnySize) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Only a complete reference keeps its ampersand: `&#;` and `&#x;` have no digits, `&1;` starts
    // with a digit and `&a b;` is broken by a blank. In the CDATA case `]] ` with a blank doesn't
    // close the section, only `]]>` does, so the ampersand after it is mended and the one in the
    // next section is not. The last two end in the middle of something, which only the final feed
    // can settle.
    const Case cases[] = {
        {R"(<a alt="Tom & Jerry">)", R"(<a alt="Tom &amp; Jerry">)"},
        {R"(<a alt="&amp; &lt; &#38; &#x26; &nbsp;">)", R"(<a alt="&amp; &lt; &#38; &#x26; &nbsp;">)"},
        {R"(<a alt="&#; &#x; &1; &a b;">)", R"(<a alt="&amp;#; &amp;#x; &amp;1; &amp;a b;">)"},
        {"<c><![CDATA[a & b ]] ]]> & <![CDATA[&]]></c>", "<c><![CDATA[a & b ]] ]]> &amp; <![CDATA[&]]></c>"},
        {"<t>ends with &", "<t>ends with &amp;"},
        {"<t>& <![CDATA[ never closed & ", "<t>&amp; <![CDATA[ never closed & "},
    };
    for (const Case& c : cases) {
        // Pieces this small split `&nbsp;`, `<![CDATA[` and `]]>` at every position, so the mender
        // has to carry a half-seen reference or marker over to the next feed. One large piece
        // would never exercise that.
        for (std::size_t piece = 1; piece <= 12; ++piece) {
            SCOPED_TRACE(std::string(c.in) + " in pieces of " + std::to_string(piece));
            EXPECT_EQ(mended(c.in, piece), c.out);
        }
    }
}

TEST(EnexReader, TheFixturesNotesTheirTimesTagsContentAndResources) {
    const EnexRead pdf = read_enex(fixture("test-noteWithPdf.enex"));
    EXPECT_EQ(pdf.error, "");
    // ASSERT and not EXPECT wherever an element is read next: it leaves the test at once, where
    // EXPECT would go on to index an empty vector.
    ASSERT_EQ(pdf.notes.size(), 1u);
    ASSERT_EQ(pdf.notes[0].resources.size(), 1u);
    const EnexResource& r = pdf.notes[0].resources[0];
    EXPECT_EQ(r.mime, "application/pdf");
    EXPECT_EQ(r.file_name, "sample.pdf");
    EXPECT_TRUE(r.hash.starts_with("4b41a347")) << r.hash;
    EXPECT_GT(r.size, 0u);
    EXPECT_NE(pdf.notes[0].content.find("<en-media"), std::string::npos);
    EXPECT_FALSE(pdf.notes[0].created.empty());

    const EnexRead attributes = read_enex(fixture("test-note-attributes.enex"));
    ASSERT_EQ(attributes.notes.size(), 1u);
    // A raw string: the title holds two real backslashes, which must come through unchanged.
    EXPECT_EQ(attributes.notes[0].title, R"(\\Test//)");
    EXPECT_EQ(attributes.notes[0].tags.size(), 2u);

    const EnexRead image = read_enex(fixture("image-size.enex"));
    ASSERT_EQ(image.notes.size(), 1u);
    ASSERT_EQ(image.notes[0].resources.size(), 1u);
    EXPECT_TRUE(image.notes[0].resources[0].hash.starts_with("5fae300a")) << image.notes[0].resources[0].hash;

    const EnexRead checklist = read_enex(fixture("test-checklist.enex"));
    ASSERT_EQ(checklist.notes.size(), 1u);
    // The ticked state of a checklist item travels as a style within the note's content, not in a
    // field of its own.
    EXPECT_NE(checklist.notes[0].content.find("--en-todo:true"), std::string::npos);
}

TEST(EnexReader, BadXmlAndOddShapesLoseNothingBeforeTheFault) {
    // The first CDATA section ends in `]]` and the second starts with `>`, the usual way to write
    // `]]>` inside CDATA; joined, they give it back. The blanks around the title are to be trimmed
    // and the blank tag dropped. The base64 is broken by a newline: `aGVs` gives 3 bytes and
    // `bG8=` gives 2, hence the size of 5 below.
    const std::string note_a = "<note><title> A &amp; B </title><content><![CDATA[<en-note>one ]]]]><![CDATA[> two</en-note>]]></content>"
                               "<created>20230120T204520Z</created><tag>x</tag><tag> </tag>"
                               "<task><title>Call</title><taskStatus>completed</taskStatus><taskGroupNoteLevelID>g1</taskGroupNoteLevelID></task>"
                               "<resource><data encoding=\"base64\">aGVs\nbG8=</data><mime>text/plain</mime>"
                               "<resource-attributes><file-name>h.txt</file-name></resource-attributes></resource></note>";
    // Bare ampersands in each place they can turn up: within CDATA, where they are legal, and in
    // an attribute and in element text, where an XML parser would stop at them unless they are
    // mended first.
    const std::string note_b = "<note><title>Caption</title><content><![CDATA[<en-note><img alt=\"AI & me\"/></en-note>]]></content>"
                               "<resource><data>x</data><recognition><![CDATA[<recoIndex alt=\"a & b\"/>]]></recognition>"
                               "<resource-attributes><file-name alt=\"Q & A\">q&a.png</file-name></resource-attributes></resource></note>";
    const std::string whole = enex(note_a + note_b + note_a);

    const EnexRead read = read_enex(whole);
    EXPECT_EQ(read.error, "");
    ASSERT_EQ(read.notes.size(), 3u) << "a bare & does not stop the file";
    EXPECT_EQ(read.notes[0].title, "A & B");
    EXPECT_EQ(read.notes[0].content, "<en-note>one ]]> two</en-note>") << "CDATA split in two is joined";
    EXPECT_EQ(read.notes[0].tags, std::vector<std::string>{"x"});
    ASSERT_EQ(read.notes[0].tasks.size(), 1u);
    EXPECT_EQ(read.notes[0].tasks[0].status, "completed");
    EXPECT_EQ(read.notes[0].tasks[0].group, "g1");
    ASSERT_EQ(read.notes[0].resources.size(), 1u);
    EXPECT_EQ(read.notes[0].resources[0].size, 5u);
    EXPECT_EQ(read.notes[0].resources[0].hash, "5d41402abc4b2a76b9719d911017c592");  // MD5 of "hello"
    EXPECT_EQ(read.notes[1].resources[0].file_name, "q&a.png");
    EXPECT_EQ(read.notes[2].title, "A & B") << "identical notes all come";

    // Cut anywhere: the notes that closed before the cut stay, and the error says where.
    for (const std::size_t cut : {whole.size() / 2, whole.size() - 20, std::size_t{120}}) {
        // Half the size falls inside the second note. Twenty bytes off the end removes exactly
        // `</note></en-export>` and the newline, so the third note is complete but for its closing
        // tag and must not be counted. 120 bytes end two characters into the <en-export> tag,
        // before any note.
        SCOPED_TRACE(cut);
        const EnexRead part = read_enex(std::string_view(whole).substr(0, cut));
        EXPECT_FALSE(part.error.empty());
        EXPECT_LT(part.notes.size(), 3u);
        for (const EnexNote& note : part.notes) EXPECT_FALSE(note.title.empty());
    }
    // The mismatched closing tag costs its own note and everything after it: note_b is well formed
    // but is never reached, so one note remains.
    const EnexRead broken = read_enex(enex(note_a + "<note><title>bad</titel></note>" + note_b));
    EXPECT_EQ(broken.notes.size(), 1u);
    EXPECT_NE(broken.error.find("line"), std::string::npos) << broken.error;

    // A byte order mark before the XML declaration is allowed, while a mere mention of <en-export>
    // in other text is not enough.
    EXPECT_TRUE(looks_like_enex("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<en-export>"));
    EXPECT_FALSE(looks_like_enex("# A note about <en-export> files"));
}

// A note's text is held whole until its element closes: one of more than
// 50 MB (a damaged or a hostile file; Evernote's own are far smaller) stops
// the file there, as a fault does, instead of filling the memory and then
// the page's.
TEST(EnexReader, ANoteTextOverTheLimitStopsTheFileAndKeepsTheNotesBefore) {
    const std::string small = "<note><title>Small</title><content><![CDATA[<en-note>fine</en-note>]]></content></note>";
    // 50u << 20 is 52,428,800, so the run of x alone is one byte over. The small note behind it
    // shows that reading stops there: skipping just the huge note would give two notes.
    const std::string huge = "<note><title>Huge</title><content><![CDATA[<en-note>" + std::string((50u << 20) + 1, 'x') +
                             "</en-note>]]></content></note>";
    const EnexRead read = read_enex(enex(small + huge + small));
    ASSERT_EQ(read.notes.size(), 1u);
    EXPECT_EQ(read.notes[0].title, "Small");
    EXPECT_NE(read.error.find("a note's text is larger than 50 MB"), std::string::npos) << read.error;
}

// An attachment's base64 goes to its digest past expat where it can: the
// same sizes, hashes and error lines whatever the pieces the file comes in.
TEST(EnexReader, AttachmentsSizesAndHashesInPiecesOfAnySize) {
    constexpr const char* HELLO = "5d41402abc4b2a76b9719d911017c592";  // MD5 of "hello"
    constexpr const char* HEL = "";                                    // stopped: no hash
    struct Case {
        const char* data;  // the <data> element, tags and all
        std::uint64_t size;
        const char* hash;
    };
    // The size counts the bytes decoded before a stop: `aGVs` ahead of the '*' gives 3. Bad base64
    // ends only that attachment's digest, not the file, so the error stays empty in all of these
    // cases.
    const Case cases[] = {
        {"<data encoding=\"base64\">aGVs\nbG8=</data>", 5, HELLO},
        {"<data encoding=\"base64\">\r\n  aGVs\r\n\tbG8=\r\n</data>", 5, HELLO},
        {"<data>aGVsbG8\n=</data>", 5, HELLO},
        {"<data encoding=\"base64\" note=\"a>b\">aGVsbG8=</data>", 5, HELLO},  // a '>' inside the tag
        {"<data>aGVs&#98;G8=</data>", 5, HELLO},                             // a reference expat reads
        {"<data>aGVs<!-- <data>QUFB</data> -->bG8=</data>", 5, HELLO},       // a comment expat leaves out
        {"<data>aGVs<![CDATA[bG8=]]></data>", 5, HELLO},
        {"<data>aGVs*bG8=</data>", 3, HEL},                                  // not base64 from the '*' on
        {"<data>aGVsbG8=QQ==</data>", 5, HEL},                               // data after the padding
        {"<data>aGVsbG8</data>", 3, "46356afe55fa3cea9cbe73ad442cad47"},    // the unfinished group dropped: "hel"
        {"<data></data>", 0, "d41d8cd98f00b204e9800998ecf8427e"},
    };
    for (const Case& c : cases) {
        // Two decoys: a <data> within the content's CDATA and one directly under the note. Neither
        // belongs to a resource, so neither may add an attachment or bytes to the real one.
        const std::string note = std::string("<note><title>T</title><content><![CDATA[<en-note><data>x</data></en-note>]]></content>"
                                             "<data>QUFB</data><resource>") + c.data + "<mime>text/plain</mime></resource></note>";
        // The same note twice, so that anything left over from the first attachment, such as a
        // stopped digest or an unfinished group, would show in the second.
        const std::string whole = enex(note + note);
        // Pieces of 1 split every tag and base64 group; whole.size() skips the loop and hands over
        // everything in a single final feed.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{16},
                                        std::size_t{29}, std::size_t{64}, std::size_t{200}, whole.size()}) {
            SCOPED_TRACE(std::string(c.data) + " in pieces of " + std::to_string(piece));
            const EnexRead read = read_in_pieces(whole, piece);
            EXPECT_EQ(read.error, "");
            ASSERT_EQ(read.notes.size(), 2u);
            for (const EnexNote& n : read.notes) {
                EXPECT_EQ(n.content, "<en-note><data>x</data></en-note>");
                ASSERT_EQ(n.resources.size(), 1u);
                EXPECT_EQ(n.resources[0].size, c.size);
                EXPECT_EQ(n.resources[0].hash, c.hash);
                EXPECT_EQ(n.resources[0].mime, "text/plain");
            }
        }
    }

    // A fault after lines of base64 is named on its own line; a file cut inside them keeps the notes before.
    std::string lines;
    // Each line is 12 base64 characters, or 9 bytes, so the 40 lines make an attachment of 360
    // bytes.
    for (int i = 0; i < 40; ++i) lines += "QUFBQUFBQUFB\n";
    const std::string good = "<note><title>A</title><resource><data>\n" + lines + "</data></resource></note>\n";
    const std::string broken = enex(good + good + "<note><title>bad</titel></note>");
    const std::uint64_t line = 1 + static_cast<std::uint64_t>(std::count(broken.begin(), broken.begin() + broken.find("</titel>"), '\n'));
    for (const std::size_t piece : {std::size_t{5}, std::size_t{64}, std::size_t{300}, broken.size()}) {
        SCOPED_TRACE(piece);
        const EnexRead read = read_in_pieces(broken, piece);
        EXPECT_EQ(read.notes.size(), 2u);
        EXPECT_EQ(read.error.substr(0, read.error.find(':')), "line " + std::to_string(line));
        // Finds the first base64 of the second note and cuts 100 characters later. At 13
        // characters a line that is 9 characters into the eighth line, so only the first note has
        // closed, and its attachment must keep its full size.
        const EnexRead cut = read_in_pieces(std::string_view(broken).substr(0, broken.find("QUFB", broken.find("</note>")) + 100), piece);
        EXPECT_EQ(cut.notes.size(), 1u);
        EXPECT_FALSE(cut.error.empty());
        EXPECT_EQ(cut.notes[0].resources[0].size, 40u * 9);
    }
}
