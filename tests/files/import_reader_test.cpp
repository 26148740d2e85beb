// An import read in steps: Joplin's tars and folders chosen whole, each under
// the limits a zip has; the parts each step hands over, bounded, and what
// they add up to, exactly; and an archive too large to read whole whose
// attachments are only listed.
#include "errors.hpp"
#include "folder_reader.hpp"
#include "import_reader.hpp"
#include "tar_archive.hpp"
#include "temp_home.hpp"
#include "unprivileged.hpp"
#include "zip_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace orvenda;
namespace fs = std::filesystem;

namespace {

using Named = std::vector<std::pair<std::string, std::string>>;

// What an import gives, as (name, text) and (name, "skipped: reason[, size]").
Named named(const ImportedFiles& read) {
    Named out;
    for (const ImportedFile& f : read.files)
        out.emplace_back(f.name, f.enex ? "enex: " + std::to_string(f.enex->notes.size()) + " notes" : std::string(f.text));
    for (const SkippedFile& f : read.skipped)
        out.emplace_back(f.name, "skipped: " + f.reason + (f.size >= 0 ? ", " + std::to_string(f.size) : ""));
    return out;
}

struct TarEntry {
    std::string name;
    std::string bytes;
    std::string link = {};      // a symbolic link to this, instead of a file
    std::string hardlink = {};  // a hard link to this
};

// A tar as Joplin writes one (pax), through libarchive's writer.
std::string make_tar(const std::vector<TarEntry>& entries) {
    std::size_t room = 10240;
    for (const TarEntry& e : entries) room += e.bytes.size() + 2048;
    std::string out(room, '\0');
    std::size_t used = 0;
    archive* tar = archive_write_new();
    archive_write_set_format_pax_restricted(tar);
    archive_write_open_memory(tar, out.data(), out.size(), &used);
    for (const TarEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, e.name.c_str());
        archive_entry_set_mtime(entry, 1700000000, 0);
        if (!e.link.empty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink_utf8(entry, e.link.c_str());
        } else if (!e.hardlink.empty()) {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink_utf8(entry, e.hardlink.c_str());
            archive_entry_set_size(entry, 0);
        } else {
            archive_entry_set_filetype(entry, e.name.ends_with("/") ? AE_IFDIR : AE_IFREG);
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.bytes.size()));
        }
        archive_entry_set_perm(entry, 0600);
        archive_write_header(tar, entry);
        if (!e.bytes.empty()) archive_write_data(tar, e.bytes.data(), e.bytes.size());
        archive_entry_free(entry);
    }
    archive_write_close(tar);
    archive_write_free(tar);
    out.resize(used);
    return out;
}

const std::string NOTE_ID = "0123456789abcdef0123456789abcdef";
const std::string RESOURCE_ID = "fedcba9876543210fedcba9876543210";
const std::string NOTE_ITEM = "A note\n\nIts text ![photo](:/" + RESOURCE_ID + ")\n\nid: " + NOTE_ID + "\ntype_: 1";

std::string refusal(const std::function<void()>& read) {
    try {
        read();
        return "";
    } catch (const ValueError& e) {
        return e.what();
    }
}

class ImportReaderTest : public test_support::TempHome {
protected:
    fs::path file(const std::string& name, const std::string& bytes) {
        const fs::path path = home_ / test_support::utf8_path(name);
        fs::create_directories(path.parent_path());
        test_support::write_file(path, bytes);
        return path;
    }
};

}  // namespace

// Joplin's .jex, picked or dropped, with or without a leading folder (and a
// tar under another name, known by its bytes): its items as text, its
// resources named with their sizes, a link (symbolic or hard) never followed.
TEST_F(ImportReaderTest, JoplinsTarIsReadWithItsResourcesSizes) {
    struct Case {
        const char* what;
        std::string name;
        std::string folder;
    };
    for (const Case& c : std::vector<Case>{{"flat", "notes.jex", ""},
                                           {"a leading folder", "Export.JEX", "export/"},
                                           {"a tar under another name", "joplin.zip", "./"}}) {
        SCOPED_TRACE(c.what);
        const std::string tar = make_tar({{c.folder + NOTE_ID + ".md", NOTE_ITEM},
                                          {c.folder + "resources/", ""},
                                          {c.folder + "resources/" + RESOURCE_ID + ".png", std::string(1000, 'p')},
                                          {c.folder + "passwords.md", "", "/etc/passwd"},
                                          {c.folder + "shadow.md", "", "", "../../etc/shadow"}});
        const std::string inside = c.folder == "./" ? "" : c.folder;
        const Named expected = {{c.name + "/" + inside + NOTE_ID + ".md", NOTE_ITEM},
                                {c.name + "/" + inside + "resources/" + RESOURCE_ID + ".png", "skipped: not-supported, 1000"},
                                {c.name + "/" + inside + "passwords.md", "skipped: link"},
                                {c.name + "/" + inside + "shadow.md", "skipped: link"}};
        EXPECT_EQ(named(read_import_files({file(c.name, tar)})), expected) << "picked";
        EXPECT_EQ(named(read_given_files({{c.name, tar}})), expected) << "dropped";
        const ImportedFiles read = read_import_files({file(c.name, tar)});
        EXPECT_EQ(read.files[0].modified, 1700000000000) << "the member's own time";
    }
}

TEST_F(ImportReaderTest, ATarThatBreaksARuleIsRefusedWhole) {
    const std::string fine = make_tar({{"a.md", "a"}, {"b.md", "b"}});
    std::string cut = make_tar({{"a.md", std::string(5000, 'a')}});
    cut.resize(1500);
    struct Case {
        const char* what;
        std::string tar;
        ArchiveLimits limits;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"a path that climbs out", make_tar({{"a.md", "a"}, {"../../x.md", "x"}}), {},
         "the tar file names a path outside the archive: ../../x.md"},
        {"an absolute path", make_tar({{"/etc/x.md", "x"}}), {}, "the tar file names a path outside the archive: /etc/x.md"},
        {"cut short", cut, {}, "the tar file is damaged"},
        {"not a tar at all", "just text, no headers", {}, "the tar file is damaged or not a tar file"},
        {"one entry more than allowed", fine, {1, 1024, 1024}, "the tar file holds more than the 1 entries"},
        {"a member over the limit", fine, {10, 0, 1024}, "a.md in the tar file is larger than 0 MB"},
        {"the members over the total", fine, {10, 1024, 1}, "the tar file holds more than 0 MB of text"},
        {"within every limit", fine, {2, 1, 2}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string why = refusal([&] { TarReader reader(std::string_view(c.tar), c.limits, is_imported_text); });
        EXPECT_TRUE(why.starts_with(c.refusal)) << why;
    }
    // Whole, when chosen: nothing of the import is read.
    EXPECT_EQ(refusal([&] { (void)read_import_files({file("a.md", "a"), file("climb.jex", cases[0].tar)}); }),
              "climb.jex: the tar file names a path outside the archive: ../../x.md");
}

// A tar is listed first and read after: one rewritten in between (an export
// still being written) can't make a member larger than the listing allowed,
// nor hand over more text than it counted.
TEST_F(ImportReaderTest, ATarThatChangesWhileItIsReadEndsTheImport) {
    const std::string photo = "resources/" + RESOURCE_ID + ".png";
    const std::string before = make_tar({{photo, std::string(200000, 'p')}, {NOTE_ID + ".md", NOTE_ITEM}});
    // The second header, its size field made 60 MB (octal) and its checksum made anew.
    const std::size_t header = 512 + (200000 + 511) / 512 * 512;
    ASSERT_EQ(before.substr(header, NOTE_ID.size() + 3), NOTE_ID + ".md");
    std::string after = before;
    std::snprintf(after.data() + header + 124, 12, "%011o", 60u << 20);
    std::fill_n(after.begin() + static_cast<std::ptrdiff_t>(header) + 148, 8, ' ');
    unsigned sum = 0;
    for (std::size_t i = 0; i < 512; ++i) sum += static_cast<unsigned char>(after[header + i]);
    std::snprintf(after.data() + header + 148, 8, "%06o", sum);
    const fs::path path = file("notes.jex", before);
    TarReader reader(path, {}, is_imported_text);
    {
        // Rewritten in place, as a program still exporting writes it.
        std::FILE* out = std::fopen(path.string().c_str(), "r+b");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(after.data(), 1, after.size(), out), after.size());
        std::fclose(out);
    }
    ArchiveMember member;
    ASSERT_TRUE(reader.next(member));
    EXPECT_EQ(member.name, photo);
    EXPECT_EQ(refusal([&] { reader.next(member); }), "the tar file changed while it was read: " + NOTE_ID + ".md");
    EXPECT_TRUE(member.bytes.empty()) << "nothing of the member was taken";
}

#ifndef _WIN32  // symbolic links
// A folder chosen: walked in name order as an archive's listing, its
// attachments named with their sizes; hidden folders not entered (named
// once), hidden files passed over but for notes (named); links never followed. A text bundle
// inside reads as it does in a zip.
TEST_F(ImportReaderTest, AFolderIsReadLikeAnArchiveAndNoLinkLeadsOutOfIt) {
    file("outside/secret.md", "not chosen");
    file("Vault/a.md", "# a");
    file("Vault/Sub/b.markdown", "b");
    file("Vault/Sub/photo.png", "12345");
    file("Vault/.obsidian/app.json", "{}");
    file("Vault/.trash/old.md", "old");
    file("Vault/.DS_Store", "x");
    file("Vault/.draft.md", "hidden, but a note");
    file("Vault/Bear.textbundle/text.md", "# Bear");
    file("Vault/Bear.textbundle/assets/x.png", "xy");
    file("Vault/empty.md", "");
    fs::create_symlink(home_ / "outside", home_ / "Vault" / "outside");
    fs::create_symlink(home_ / "outside" / "secret.md", home_ / "Vault" / "linked.md");
    const Named expected = {{"Vault/Bear.textbundle/text.md", "# Bear"},
                            {"Vault/Sub/b.markdown", "b"},
                            {"Vault/a.md", "# a"},
                            {"Vault/.draft.md", "skipped: hidden"},
                            {"Vault/.obsidian", "skipped: hidden"},
                            {"Vault/.trash", "skipped: hidden"},
                            {"Vault/Bear.textbundle/assets/x.png", "skipped: not-supported, 2"},
                            {"Vault/Sub/photo.png", "skipped: not-supported, 5"},
                            {"Vault/empty.md", "skipped: empty"},
                            {"Vault/linked.md", "skipped: link"},
                            {"Vault/outside", "skipped: link"}};
    const ImportedFiles read = read_import_files({home_ / "Vault"});
    EXPECT_EQ(named(read), expected);
    EXPECT_GT(read.files[0].modified, 0) << "the file's own time";
    ImportReader reader({home_ / "Vault"});
    EXPECT_EQ(reader.bytes(), 3u + 1 + 5 + 6 + 2) << "its files, hidden ones and links left out";
}
#endif

#ifndef _WIN32  // permissions that keep a file from being read
// A file or a folder inside that the user may not read is named, and the
// rest comes in: one of them never ends an import of all the others.
TEST_F(ImportReaderTest, WhatCantBeReadInAFolderIsNamedAndTheRestRead) {
    file("Vault/a.md", "# a");
    file("Vault/locked.md", "not mine");
    file("Vault/Closed/c.md", "c");
    file("Vault/z.md", "z");
    const std::string outcome = test_support::as_unprivileged(home_, [&]() -> std::string {
        fs::permissions(home_ / "Vault" / "locked.md", fs::perms::none);
        fs::permissions(home_ / "Vault" / "Closed", fs::perms::none);
        std::string problems;
        try {
            const Named expected = {{"Vault/a.md", "# a"},
                                    {"Vault/z.md", "z"},
                                    {"Vault/Closed", "skipped: unreadable"},
                                    {"Vault/locked.md", "skipped: unreadable"}};
            if (named(read_import_files({home_ / "Vault"})) != expected) problems += "not every other file was read; ";
        } catch (const std::exception& e) {
            problems += std::string("the import failed: ") + e.what();
        }
        fs::permissions(home_ / "Vault" / "Closed", fs::perms::owner_all);
        return problems;
    });
    EXPECT_EQ(outcome, "");
}
#endif

TEST_F(ImportReaderTest, AFolderOverTheLimitsIsRefusedWhole) {
    file("Vault/a.md", "aaaa");
    file("Vault/Sub/b.md", "bbbb");
    file("Vault/Sub/c.png", std::string(4096, 'c'));
    struct Case {
        const char* what;
        ArchiveLimits limits;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"more entries than allowed", {3, 1024, 1024}, "the folder holds more than the 3 files and folders"},
        {"a file taken over the limit", {10, 3, 1024}, "Sub/b.md in the folder is larger than 0 MB"},
        {"the files taken over the total", {10, 1024, 7}, "the folder holds more than 0 MB of text"},
        {"within every limit, attachments aside", {4, 4, 8}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string why = refusal([&] { FolderReader reader(home_ / "Vault", c.limits, is_imported_text); });
        EXPECT_TRUE(why.starts_with(c.refusal)) << why;
    }
    fs::resize_file(home_ / "Vault" / "a.md", (50u << 20) + 1);
    EXPECT_EQ(refusal([&] { (void)read_import_files({home_ / "Vault"}); }), "Vault: a.md in the folder is larger than 50 MB");
}

// Each step reads for a bounded time and hands over a bounded part; the parts
// add up to every note and file, exactly, with the bytes read rising to the
// whole and each source named once, where it ends.
TEST_F(ImportReaderTest, StepsAreBoundedAndAddUpToEverything) {
    std::string enex = "<?xml version=\"1.0\"?>\n<en-export>";
    const std::string body(900, 'x');
    for (int i = 0; i < 300; ++i)
        enex += "<note><title>N" + std::to_string(i) + "</title><content><![CDATA[<en-note>" + body +
                "</en-note>]]></content><resource><data>" + std::string(4000, 'A') + "</data></resource></note>";
    enex += "</en-export>";
    const fs::path big = file("Big.enex", enex);
    const fs::path cut = file("Cut.enex", enex.substr(0, enex.size() / 2));
    file("Folder/a.md", "a");
    file("Folder/b.md", "b");
    const std::vector<fs::path> chosen = {big, file("plain.md", "plain"), home_ / "Folder", cut};

    for (const auto& [what, step] : std::vector<std::pair<const char*, ImportStep>>{
             {"by size", {4096, std::chrono::hours(1), 2000}}, {"by time: one unit a step", {1u << 20, std::chrono::milliseconds(0), 2000}}}) {
        SCOPED_TRACE(what);
        ImportReader reader(chosen);
        EXPECT_EQ(reader.bytes(), enex.size() + 5 + 2 + enex.size() / 2);
        std::vector<std::string> titles;
        std::vector<std::string> ended;
        std::vector<std::string> texts;
        std::string cut_error;
        std::uint64_t read = 0;
        int parts = 0;
        while (!reader.done()) {
            const ImportedFiles part = reader.next(step);
            ++parts;
            std::size_t content = 0;
            for (const ImportedFile& f : part.files) {
                if (!f.enex) {
                    texts.push_back(f.name);
                    continue;
                }
                for (const EnexNote& note : f.enex->notes) {
                    if (f.name == "Big.enex") titles.push_back(note.title);
                    content += note.content.size();
                }
                if (f.name == "Cut.enex" && !f.enex->error.empty()) cut_error = f.enex->error;
            }
            EXPECT_LE(content, step.text_bytes + 64u * 1024) << "a part holds about a step's text, one unit more at most";
            for (const std::string& name : part.ended) ended.push_back(name);
            EXPECT_GE(reader.read(), read);
            read = reader.read();
        }
        ASSERT_EQ(titles.size(), 300u);
        for (int i = 0; i < 300; ++i) EXPECT_EQ(titles[i], "N" + std::to_string(i));
        EXPECT_EQ(texts, (std::vector<std::string>{"plain.md", "Folder/a.md", "Folder/b.md"}));
        EXPECT_EQ(ended, (std::vector<std::string>{"Big.enex", "plain.md", "Folder", "Cut.enex"}));
        EXPECT_FALSE(cut_error.empty()) << "the cut file says where it broke";
        EXPECT_EQ(read, reader.bytes());
        EXPECT_GT(parts, 20);
    }
}

// A Takeout over 50 MB whose weight is its photos: only its notes are ever
// unpacked, so it is read; the photo is named with its size.
TEST_F(ImportReaderTest, AnArchiveLargerThanAFileReadWholeIsReadForItsNotes) {
    const fs::path path = home_ / "takeout.zip";
    {
        int error = 0;
        zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr);
        const std::string note = R"({"title": "a", "textContent": "x"})";
        static const std::string photo((51u << 20), '\x7F');
        zip_source_t* text = zip_source_buffer(archive, note.data(), note.size(), 0);
        zip_file_add(archive, "Takeout/Keep/a.json", text, 0);
        zip_source_t* image = zip_source_buffer(archive, photo.data(), photo.size(), 0);
        const zip_int64_t at = zip_file_add(archive, "Takeout/Keep/a.jpg", image, 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0);
        ASSERT_EQ(zip_close(archive), 0);
    }
    ASSERT_GT(fs::file_size(path), 51u << 20);
    EXPECT_EQ(named(read_import_files({path})),
              (Named{{"takeout.zip/Takeout/Keep/a.json", R"({"title": "a", "textContent": "x"})"},
                     {"takeout.zip/Takeout/Keep/a.jpg", "skipped: not-supported, " + std::to_string(51u << 20)}}));
}
