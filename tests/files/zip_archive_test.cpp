#include "errors.hpp"
#include "zip_archive.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace orvenda;

namespace {

bool any_name(std::string_view) { return true; }
bool markdown_only(std::string_view name) { return name.ends_with(".md"); }

// The message of the ValueError that unpacking throws, or "" when it unpacks.
std::string refusal(const std::string& archive, const ArchiveLimits& limits = {}) {
    try {
        (void)unpack_zip(archive, limits, any_name);
        return "";
    } catch (const ValueError& e) {
        return e.what();
    }
}

// Overwrites four bytes in place, so the archive keeps its length and offsets found earlier stay
// valid. The caller must make sure that at + 3 lies inside the string.
void put_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t get_le(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    // Goes from the highest byte down. The cast matters where char is signed: a byte such as 0xFF
    // would otherwise widen to a negative number and set all the upper bits. The bytes 2D 01 give
    // 0x01 << 8 | 0x2D = 301.
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// What the central directory says of each entry: the system that made it and
// the file mode that unzip on that system gives it.
struct EntryMode {
    unsigned made_by_system;  // 3: Unix
    std::uint32_t mode;       // the high half of the external attributes
};
std::vector<EntryMode> entry_modes(const std::string& archive) {
    const std::size_t end = archive.rfind("PK\x05\x06");  // the end record: no comment follows ours
    if (end == std::string::npos) return {};
    std::vector<EntryMode> out;
    // In the end record, offset 16 holds where the central directory starts and offset 10 how many
    // entries it has.
    std::size_t at = get_le(archive, end + 16, 4);
    for (std::uint32_t n = get_le(archive, end + 10, 2); n > 0; --n) {
        // A record without its signature gives an empty list, so the caller's size check fails
        // instead of modes being read from the wrong place.
        if (archive.compare(at, 4, "PK\x01\x02") != 0) return {};
        // The system is the high byte of the "version made by" field. External attributes of
        // 0x81800000 shift down to 0x8180, which is 0100600 in octal.
        out.push_back({get_le(archive, at + 4, 2) >> 8, get_le(archive, at + 38, 4) >> 16});
        // A record is 46 fixed bytes followed by the name, the extra field and the comment, whose
        // lengths stand at 28, 30 and 32. For "a.md" with neither extra field nor comment the step
        // is 46 + 4 = 50.
        at += 46 + get_le(archive, at + 28, 2) + get_le(archive, at + 30, 2) + get_le(archive, at + 32, 2);
    }
    return out;
}

}  // namespace

TEST(ZipArchive, PacksAndUnpacksNamesBytesAndTimes) {
    // The photo's bytes are given with their length, 4, because the last one is zero and a plain
    // literal would end before it.
    const std::vector<ZipMember> members = {
        {"Заметка.md", "---\ntitle: \"Заметка\"\n---\n\nтекст", 1765790000},
        {"empty.md", "", 1700000000},
        {"folder/photo.jpg", std::string("\xFF\xD8\xFF\x00", 4), 1700000000},
    };
    const std::string archive = make_zip(members);
    EXPECT_EQ(make_zip(members), archive) << "the same members give the same bytes";

    const UnpackedZip unpacked = unpack_zip(archive, {}, markdown_only);
    ASSERT_EQ(unpacked.files.size(), 2u);
    // Files come out in the order they went in, and the photo left out is the last member, so one
    // index serves both lists.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(unpacked.files[i].name, members[i].name);
        EXPECT_EQ(unpacked.files[i].bytes, members[i].bytes);
        EXPECT_NEAR(unpacked.files[i].mtime, members[i].mtime, 2);  // DOS times count in 2 s steps
    }
    ASSERT_EQ(unpacked.left_out.size(), 1u);
    EXPECT_EQ(unpacked.left_out[0].name, "folder/photo.jpg");
    EXPECT_THROW((void)make_zip({}), ValueError);
}

TEST(ZipArchive, LimitsRefuseTheWholeArchiveBeforeAnythingIsTaken) {
    const std::string zeros(60u << 20, '\0');  // deflates to about 60 KB: a small zip bomb
    const std::string kilobyte(1024, 'x');
    struct Case {
        const char* what;
        std::vector<ZipMember> members;
        ArchiveLimits limits;
        const char* refusal;  // the start of the reason; "" for none
    };
    const std::vector<Case> cases = {
        {"one file unpacks past 50 MB", {{"a.md", "small", 0}, {"bomb.md", zeros, 0}}, {},
         "bomb.md in the zip file is larger than 50 MB unpacked"},
        {"the files together unpack past the total", {{"1.md", kilobyte, 0}, {"2.md", kilobyte, 0}, {"3.md", kilobyte, 0}},
         {10, 1024, 3071}, "the zip file unpacks to more than "},
        {"the files together just within the total", {{"1.md", kilobyte, 0}, {"2.md", kilobyte, 0}, {"3.md", kilobyte, 0}},
         {10, 1024, 3072}, ""},
        {"as many entries as allowed", {{"1.md", "", 0}, {"2.md", "", 0}, {"3/", "", 0}}, {3, 1024, 1024}, ""},
        {"one entry more than allowed", {{"1.md", "", 0}, {"2.md", "", 0}, {"3.md", "", 0}, {"4.md", "", 0}},
         {3, 1024, 1024}, "the zip file holds 4 entries, more than the 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(refusal(make_zip(c.members), c.limits).starts_with(c.refusal)) << refusal(make_zip(c.members), c.limits);
    }

    std::vector<ZipMember> many;
    for (int i = 0; i < 20001; ++i) many.push_back({std::to_string(i) + ".md", "x", 0});
    EXPECT_EQ(refusal(make_zip(many)),
              "the zip file holds 20001 entries, more than the 20000 that can be imported at once");
}

TEST(ZipArchive, NamesThatLeaveTheArchiveAreRefused) {
    struct Case {
        const char* name;
        bool leaves;
    };
    // Both slashes separate parts of a path, and a leading slash or a drive letter leaves the
    // archive too. Two dots count only as a whole part: "a..b.md", "..md" and "..." are ordinary
    // names.
    for (const Case& c : std::vector<Case>{{"../evil.md", true},
                                           {"notes/../../evil.md", true},
                                           {"notes\\..\\..\\evil.md", true},
                                           {"..", true},
                                           {"/etc/evil.md", true},
                                           {"\\evil.md", true},
                                           {"C:evil.md", true},
                                           {"c:\\evil.md", true},
                                           {"notes/a..b.md", false},
                                           {"..md", false},
                                           {"notes/.../x.md", false},
                                           {"notes/x.md", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(leaves_archive(c.name), c.leaves);
        // A harmless entry comes first, to show that one bad name refuses the whole archive and
        // not just its own entry.
        const std::string archive = make_zip({{"fine.md", "kept?", 0}, {c.name, "x", 0}});
        EXPECT_EQ(refusal(archive), c.leaves ? std::string("the zip file names a path outside the archive: ") + c.name : "");
    }
}

// The archive is owner-only on disk; unzip on Linux must not make its notes
// writable by anyone, whatever the member.
TEST(ZipArchive, EntriesAreOwnerOnlyRegularFiles) {
    const std::vector<ZipMember> members = {{"a.md", "deflated text, deflated text, deflated text, deflated text!", 0},
                                            {"stored.md", "few bytes", 0},
                                            {"empty.md", "", 0},
                                            {"folder/Заметка.md", "текст", 1765790000}};
    const std::vector<EntryMode> modes = entry_modes(make_zip(members));
    // Must hold before the loop, which uses one index for both lists; it also catches the empty
    // list that entry_modes gives for a directory it can't read.
    ASSERT_EQ(modes.size(), members.size());
    for (std::size_t i = 0; i < modes.size(); ++i) {
        SCOPED_TRACE(members[i].name);
        EXPECT_EQ(modes[i].made_by_system, 3u);
        // 0100000 marks a regular file and 0600 lets its owner read and write; group and others
        // get nothing.
        EXPECT_EQ(modes[i].mode, 0100600u) << std::oct << modes[i].mode;
    }
}

// Every truncation is refused; every flipped byte is refused or changes
// nothing in what is unpacked (a name or a time may change; text never does).
TEST(ZipArchive, DamageIsRefusedAndNeverYieldsOtherText) {
    const std::string text = "a note, repeated so that it deflates. a note, repeated so that it deflates.";
    const std::string archive = make_zip({{"note.md", text, 1765790000}});
    // Stops one byte short of the full length, since the whole archive is valid.
    for (std::size_t length = 0; length < archive.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_NE(refusal(archive.substr(0, length)), "") << "truncated to " << length;
    }
    for (std::size_t at = 0; at < archive.size(); ++at) {
        std::string damaged = archive;
        // XOR with a value other than zero changes the byte whatever it was: 'P', 0x50, becomes
        // 0x0A.
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        try {
            // any_name takes the file even when the flipped byte is in its name, so its text is
            // still compared.
            const UnpackedZip unpacked = unpack_zip(damaged, {}, any_name);
            for (const ZipMember& file : unpacked.files) EXPECT_EQ(file.bytes, text) << "byte " << at;
        } catch (const ValueError&) {
        }
    }
    EXPECT_TRUE(refusal("not a zip at all").starts_with("the zip file is damaged or not a zip file"));
}

// A file whose listing promises fewer bytes than it unpacks to (a bomb that
// lies about its size) is caught while unpacking.
TEST(ZipArchive, AnEntryThatUnpacksToMoreThanItListsIsRefused) {
    std::string archive = make_zip({{"liar.md", std::string(100000, 'a'), 0}});
    const std::size_t local = archive.find("PK\x03\x04");
    const std::size_t central = archive.find("PK\x01\x02");
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(central, std::string::npos);
    // The unpacked size stands at offset 22 of the local header and 24 of the central one. Both
    // get 10, so the two listings agree with each other and only the data, 100000 bytes,
    // contradicts them.
    put_le32(archive, local + 22, 10);
    put_le32(archive, central + 24, 10);
    EXPECT_TRUE(refusal(archive).starts_with("the zip file is damaged")) << refusal(archive);
}

// A symbolic link stored in a zip (as zip -y keeps one from a folder of notes)
// holds the path it points to, not a note: it is named as a link, as in a
// folder or a tar, and never read as a note's text.
TEST(ZipArchive, ALinkInsideIsNamedAndNeverTakenAsText) {
    std::string archive = make_zip({{"a.md", "a note", 0}, {"linked.md", "../outside/secret.md", 0}});
    std::size_t central = archive.find("PK\x01\x02");
    central = archive.find("PK\x01\x02", central + 4);  // the second entry's
    ASSERT_NE(central, std::string::npos);
    put_le32(archive, central + 38, 0120777u << 16);
    ZipReader reader(std::string_view(archive), {}, markdown_only);
    ArchiveMember member;
    ASSERT_TRUE(reader.next(member));
    EXPECT_TRUE(member.wanted);
    EXPECT_EQ(std::string(member.bytes), "a note");
    ASSERT_TRUE(reader.next(member));
    EXPECT_EQ(member.name, "linked.md");
    EXPECT_FALSE(member.wanted);
    EXPECT_EQ(member.left_out, "link");
    EXPECT_TRUE(member.bytes.empty());
    EXPECT_FALSE(reader.next(member));
}
