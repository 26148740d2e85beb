// Evernote's export read as a stream: the fixtures' notes (tests/data/import,
// MIT), a bare '&' mended in pieces of any size, CDATA split in two, a file
// cut short keeping the notes before the cut, attachments never held.
#include "enex_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace orvenda;

namespace {

std::string fixture(const std::string& name) {
    std::ifstream file(std::filesystem::path(ORVENDA_TEST_DATA) / "import" / "enex" / name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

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
    const Case cases[] = {
        {R"(<a alt="Tom & Jerry">)", R"(<a alt="Tom &amp; Jerry">)"},
        {R"(<a alt="&amp; &lt; &#38; &#x26; &nbsp;">)", R"(<a alt="&amp; &lt; &#38; &#x26; &nbsp;">)"},
        {R"(<a alt="&#; &#x; &1; &a b;">)", R"(<a alt="&amp;#; &amp;#x; &amp;1; &amp;a b;">)"},
        {"<c><![CDATA[a & b ]] ]]> & <![CDATA[&]]></c>", "<c><![CDATA[a & b ]] ]]> &amp; <![CDATA[&]]></c>"},
        {"<t>ends with &", "<t>ends with &amp;"},
        {"<t>& <![CDATA[ never closed & ", "<t>&amp; <![CDATA[ never closed & "},
    };
    for (const Case& c : cases) {
        for (std::size_t piece = 1; piece <= 12; ++piece) {
            SCOPED_TRACE(std::string(c.in) + " in pieces of " + std::to_string(piece));
            EXPECT_EQ(mended(c.in, piece), c.out);
        }
    }
}

TEST(EnexReader, TheFixturesNotesTheirTimesTagsContentAndResources) {
    const EnexRead pdf = read_enex(fixture("test-noteWithPdf.enex"));
    EXPECT_EQ(pdf.error, "");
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
    EXPECT_EQ(attributes.notes[0].title, R"(\\Test//)");
    EXPECT_EQ(attributes.notes[0].tags.size(), 2u);

    const EnexRead image = read_enex(fixture("image-size.enex"));
    ASSERT_EQ(image.notes.size(), 1u);
    ASSERT_EQ(image.notes[0].resources.size(), 1u);
    EXPECT_TRUE(image.notes[0].resources[0].hash.starts_with("5fae300a")) << image.notes[0].resources[0].hash;

    const EnexRead checklist = read_enex(fixture("test-checklist.enex"));
    ASSERT_EQ(checklist.notes.size(), 1u);
    EXPECT_NE(checklist.notes[0].content.find("--en-todo:true"), std::string::npos);
}

TEST(EnexReader, BadXmlAndOddShapesLoseNothingBeforeTheFault) {
    const std::string note_a = "<note><title> A &amp; B </title><content><![CDATA[<en-note>one ]]]]><![CDATA[> two</en-note>]]></content>"
                               "<created>20230120T204520Z</created><tag>x</tag><tag> </tag>"
                               "<task><title>Call</title><taskStatus>completed</taskStatus><taskGroupNoteLevelID>g1</taskGroupNoteLevelID></task>"
                               "<resource><data encoding=\"base64\">aGVs\nbG8=</data><mime>text/plain</mime>"
                               "<resource-attributes><file-name>h.txt</file-name></resource-attributes></resource></note>";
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
        SCOPED_TRACE(cut);
        const EnexRead part = read_enex(std::string_view(whole).substr(0, cut));
        EXPECT_FALSE(part.error.empty());
        EXPECT_LT(part.notes.size(), 3u);
        for (const EnexNote& note : part.notes) EXPECT_FALSE(note.title.empty());
    }
    const EnexRead broken = read_enex(enex(note_a + "<note><title>bad</titel></note>" + note_b));
    EXPECT_EQ(broken.notes.size(), 1u);
    EXPECT_NE(broken.error.find("line"), std::string::npos) << broken.error;

    EXPECT_TRUE(looks_like_enex("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<en-export>"));
    EXPECT_FALSE(looks_like_enex("# A note about <en-export> files"));
}

// A note's text is held whole until its element closes: one of more than
// 50 MB (a damaged or a hostile file; Evernote's own are far smaller) stops
// the file there, as a fault does, instead of filling the memory and then
// the page's.
TEST(EnexReader, ANoteTextOverTheLimitStopsTheFileAndKeepsTheNotesBefore) {
    const std::string small = "<note><title>Small</title><content><![CDATA[<en-note>fine</en-note>]]></content></note>";
    const std::string huge = "<note><title>Huge</title><content><![CDATA[<en-note>" + std::string((50u << 20) + 1, 'x') +
                             "</en-note>]]></content></note>";
    const EnexRead read = read_enex(enex(small + huge + small));
    ASSERT_EQ(read.notes.size(), 1u);
    EXPECT_EQ(read.notes[0].title, "Small");
    EXPECT_NE(read.error.find("a note's text is larger than 50 MB"), std::string::npos) << read.error;
}
